#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class TickSource;

enum class RaceState
{
    Idle,
    Running,
    Stopped
};

// Face colour of a race button; BtnFace is the system's button colour.
enum class ButtonFace
{
    BtnFace,
    Green,
    Yellow,
    Red,
    Black
};

// The four race actions, in the order of the buttons.
enum class RaceAction
{
    Start,
    Finish,
    Stop,
    Reset
};

// One finish as it was taken: its tick and the start number given with it.
struct FinishRecord
{
    uint32_t Tick = 0;
    QString StartNumber;

    bool operator==(const FinishRecord&) const = default;
};

// The state machine of one race: its ticks, the finish counter, which actions
// are available and how their buttons look, and the protocol row's texts of each finish.
// Every tick is taken first thing in its action, before any table or display work.
class RaceControl
{
public:
    explicit RaceControl(const TickSource& ticks);

    // Start: takes StartTick and sets FinishCount to 0.
    void Start();
    // Finish: takes LapTick, counts the finish and returns its protocol row's
    // texts: place, start number, time, gap and speed. `dist` is the race
    // distance in metres, `acc` the time format. `at` is the tick of the
    // moment the finish happened, where it is known (a key's press, the light
    // barrier's line change); it never lies before the start or the previous
    // finish, nor after now.
    QStringList Finish(const QString& startNumber, int dist, int acc, std::optional<uint32_t> at = std::nullopt);
    // Stop: takes StopTick.
    void Stop();
    // A confirmed Reset: StopTick := StartTick, back to Idle. Clearing the
    // protocol is the caller's part.
    void Reset();
    // Puts back a race that an earlier run of the program recorded (after a
    // crash): its state, its ticks on today's counter and its finish count.
    void Restore(RaceState state, uint32_t startTick, uint32_t lapTick, uint32_t stopTick, uint32_t firstFinishTick,
                 int32_t finishCount);

    RaceState State() const { return state_; }
    bool IsRunning() const { return state_ == RaceState::Running; }
    bool ActionEnabled(RaceAction action) const;
    ButtonFace Face(RaceAction action) const;
    // "ZIEL " and the place the next finisher will get during a race, else "ZIEL".
    QString LapCaption() const;

    // The texts of the protocol row of a finish at `tick` in `place`, with gaps
    // counted from `firstTick`.
    QStringList RowTexts(int place, const QString& startNumber, uint32_t tick, uint32_t firstTick, int dist,
                         int acc) const;
    // Puts the finish counters after a correction: `count` finishes, the first
    // and the last at these ticks.
    void SetFinishes(int32_t count, uint32_t firstTick, uint32_t lapTick);

    // Race time now (running), or the final race time (stopped/idle).
    int32_t ElapsedMs() const;
    int32_t LapMs() const;

    uint32_t StartTick = 0;
    uint32_t LapTick = 0;
    uint32_t StopTick = 0;
    uint32_t FirstFinishTick = 0;
    int32_t FinishCount = 0;

private:
    const TickSource& ticks_;
    RaceState state_ = RaceState::Idle;
};

// Average speed in km/h over `dist` metres in `ms` milliseconds, one decimal,
// the locale's decimal separator. A duration of 0 ms (a finish in the tick of
// the start) has no speed: the text is empty.
QString SpeedText(int dist, int32_t ms);
