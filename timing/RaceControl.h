#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class ProtocolTable;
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

// The state machine of one race: its ticks, the finish counter, which actions
// are available and how their buttons look, and the protocol row of each finish.
// Every tick is taken first thing in its action, before any table or display work.
class RaceControl
{
public:
    RaceControl(const TickSource& ticks, ProtocolTable& table);

    // Start: takes StartTick and sets FinishCount to 0.
    void Start();
    // Finish: takes LapTick, counts the finish and writes its protocol row
    // (AddFinishRow). `dist` is the race distance in metres, `acc` the time format.
    void Finish(const QString& startNumber, int dist, int acc);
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

    // Race time now (running), or the final race time (stopped/idle).
    int32_t ElapsedMs() const;
    int32_t LapMs() const;

    uint32_t StartTick = 0;
    uint32_t LapTick = 0;
    uint32_t StopTick = 0;
    uint32_t FirstFinishTick = 0;
    int32_t FinishCount = 0;

private:
    void AddFinishRow(const QString& startNumber, const QString& timeText, const QString& gapText, int dist);

    const TickSource& ticks_;
    ProtocolTable& table_;
    RaceState state_ = RaceState::Idle;
};

// Average speed in km/h over `dist` metres in `ms` milliseconds, one decimal,
// the locale's decimal separator. A duration of 0 ms (a finish in the tick of
// the start) has no speed: the text is empty.
QString SpeedText(int dist, int32_t ms);
