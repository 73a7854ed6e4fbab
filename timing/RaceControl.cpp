#include "timing/RaceControl.h"

#include "timing/DurationText.h"
#include "timing/TickSource.h"

#include <QLocale>

RaceControl::RaceControl(const TickSource& ticks) : ticks_(ticks) {}

void RaceControl::Start()
{
    StartTick = ticks_.GetTickCount();
    state_ = RaceState::Running;
    FinishCount = 0;
}

QStringList RaceControl::Finish(const QString& startNumber, int dist, int acc)
{
    LapTick = ticks_.GetTickCount();
    ++FinishCount;
    if (FinishCount == 1)
        FirstFinishTick = LapTick;
    const QString gapText = DurationText(TickDiff(LapTick, FirstFinishTick), acc);
    const QString timeText = DurationText(LapMs(), acc);
    return {QString::number(FinishCount) + QLatin1Char('.'), startNumber, timeText, gapText, SpeedText(dist, LapMs())};
}

void RaceControl::Stop()
{
    StopTick = ticks_.GetTickCount();
    state_ = RaceState::Stopped;
}

void RaceControl::Reset()
{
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
    return QStringLiteral("ZIEL ") + QString::number(FinishCount + 1);
}

int32_t RaceControl::ElapsedMs() const
{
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
    return locale.toString(double(dist) / ms * 3600, 'f', 1);
}
