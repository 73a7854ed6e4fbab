/*
 * Holds one race's state and its millisecond ticks, and turns each finish into protocol row texts.
 * Start, Finish and Stop take their tick from TickSource before anything else. ActionEnabled and
 * Face derive each button's availability and colour from the single state, so the buttons lead
 * from Idle to Running to Stopped and back to Idle. Every duration is a TickDiff of two ticks.
 * Restore and SetFinishes overwrite the counters directly, for recovery and for corrections.
 */
#include "timing/RaceControl.h"

#include "timing/DurationText.h"
#include "timing/TickSource.h"

#include <QLocale>

RaceControl::RaceControl(const TickSource& ticks) : ticks_(ticks) {}

void RaceControl::Start()
{
    StartTick = ticks_.GetTickCount();
    state_ = RaceState::Running;
    // Only the counter is cleared here; LapTick and FirstFinishTick keep their old values until
    // the first Finish sets both.
    FinishCount = 0;
}

QStringList RaceControl::Finish(const QString& startNumber, int dist, int acc, std::optional<uint32_t> at)
{
    const uint32_t now = ticks_.GetTickCount();
    // The earliest moment a finish may carry: the previous finish, or the start when this is the
    // first finish.
    const uint32_t earliest = FinishCount > 0 ? LapTick : StartTick;
    // A missing stamp, or one later than now, falls back to now; a stamp before the earliest
    // moment is raised to it. Example: with the previous finish at 5000, at = 4990 gives LapTick
    // 5000, so finish times never decrease.
    if (!at || TickDiff(now, *at) < 0)
        LapTick = now;
    else
        LapTick = TickDiff(*at, earliest) < 0 ? earliest : *at;
    ++FinishCount;
    // Every later row's gap counts from this tick, so the first row's gap is 0.
    if (FinishCount == 1)
        FirstFinishTick = LapTick;
    return RowTexts(FinishCount, startNumber, LapTick, FirstFinishTick, dist, acc);
}

QStringList RaceControl::RowTexts(int place, const QString& startNumber, uint32_t tick, uint32_t firstTick, int dist,
                                  int acc) const
{
    // The race time also feeds the speed; a finish at the start tick gives 0 ms and an empty speed
    // cell.
    const int32_t ms = TickDiff(tick, StartTick);
    return {PlaceText(place), startNumber, DurationText(ms, acc),
            DurationText(TickDiff(tick, firstTick), acc), SpeedText(dist, ms)};
}

void RaceControl::SetFinishes(int32_t count, uint32_t firstTick, uint32_t lapTick)
{
    FinishCount = count;
    FirstFinishTick = firstTick;
    LapTick = lapTick;
}

void RaceControl::Stop()
{
    StopTick = ticks_.GetTickCount();
    state_ = RaceState::Stopped;
}

void RaceControl::Reset()
{
    // With equal ticks, ElapsedMs reports 0 while Idle.
    StopTick = StartTick;
    state_ = RaceState::Idle;
}

void RaceControl::Restore(RaceState state, uint32_t startTick, uint32_t lapTick, uint32_t stopTick,
                          uint32_t firstFinishTick, int32_t finishCount)
{
    state_ = state;
    StartTick = startTick;
    LapTick = lapTick;
    StopTick = stopTick;
    FirstFinishTick = firstFinishTick;
    FinishCount = finishCount;
}

bool RaceControl::ActionEnabled(RaceAction action) const
{
    switch (action) {
    case RaceAction::Start:
        return state_ == RaceState::Idle;
    case RaceAction::Finish:
    case RaceAction::Stop:
        return state_ == RaceState::Running;
    case RaceAction::Reset:
        return state_ == RaceState::Stopped;
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

ButtonFace RaceControl::Face(RaceAction action) const
{
    if (action == RaceAction::Start && state_ == RaceState::Idle)
        return ButtonFace::Green;
    if (action == RaceAction::Finish && state_ == RaceState::Running)
        return ButtonFace::Yellow;
    if (action == RaceAction::Stop && state_ == RaceState::Running)
        return ButtonFace::Red;
    if (action == RaceAction::Reset && state_ == RaceState::Stopped)
        return ButtonFace::Black;
    return ButtonFace::BtnFace;
}

QString RaceControl::LapCaption() const
{
    if (state_ != RaceState::Running)
        return QStringLiteral("ZIEL");
    // Example: after 3 finishes the caption reads "ZIEL 4".
    return QStringLiteral("ZIEL ") + QString::number(FinishCount + 1);
}

int32_t RaceControl::ElapsedMs() const
{
    // Measured against the live counter while running; otherwise frozen at StopTick.
    return TickDiff(state_ == RaceState::Running ? ticks_.GetTickCount() : StopTick, StartTick);
}

int32_t RaceControl::LapMs() const
{
    return TickDiff(LapTick, StartTick);
}

QString SpeedText(int dist, int32_t ms)
{
    if (ms == 0)
        return QString();
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Example: 10000 m in 1800000 ms gives 10000 / 1800000 * 3600 = 20.0 km/h, written without
    // group separators.
    return locale.toString(double(dist) / ms * 3600, 'f', 1);
}
