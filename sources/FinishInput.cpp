#include "sources/FinishInput.h"

#include "settings/ComPortMap.h"
#include "timing/SerialPort.h"
#include "timing/TickSource.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

namespace {
bool IsFinishKeyCode(int code)
{
    return code == Qt::Key_F4 || code == Qt::Key_Return || code == Qt::Key_Enter;
}
} // namespace

FinishInput::FinishInput(const TickSource& ticks, const ComPortMap& ports, const Settings& settings,
                         LightBarrier::Commands commands)
    : ticks_(ticks), lockout_(std::make_unique<QTimer>()),
      port_(std::make_unique<SerialPort>(ports, [this] { return ticks_.GetTickCount(); }))
{
    // The barrier's lockout: its interval is 0, so it is never armed.
    lockout_->setObjectName(QStringLiteral("TimerGesperrt"));
    lockout_->setInterval(0);
    // The barrier's finish is the window's finish command, at the line change's tick.
    const std::function<void()> finish = std::move(commands.Finish);
    commands.Finish = [this, finish] {
        barrierTick_ = port_->EventTick();
        finish();
        barrierTick_.reset();
    };
    barrier_ = std::make_unique<LightBarrier>(*port_, *lockout_, settings, std::move(commands));
}

FinishInput::~FinishInput()
{
    // The barrier goes first: no line event may reach a half-destroyed window.
    barrier_.reset();
    port_.reset();
}

bool FinishInput::IsNumberKey(const QKeyEvent& key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Backspace)
        return true;
    const QString text = key.text();
    return !text.isEmpty() && text.front().isPrint() && !text.front().isSpace();
}

bool FinishInput::IsFinishShortcut(const QKeyEvent& key)
{
    return key.key() == Qt::Key_F4 && key.modifiers() == Qt::NoModifier;
}

// X sends a held key's repeats as a release and a press of the same moment;
// Qt marks them as repeats only when it finds both waiting together, which a
// busy machine does not always manage. A finish key pressed in the millisecond
// of its own release is therefore taken for a repeat as well, also where it
// would fire F4's short-cut.
bool FinishInput::IsUnmarkedRepeat(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat() || key->timestamp() == 0)
        return false;
    if (type == QEvent::KeyRelease) {
        lastRelease_ = {key->key(), key->timestamp()};
        return false;
    }
    if (!IsFinishKeyCode(key->key()) || lastRelease_ != std::pair{key->key(), key->timestamp()})
        return false;
    event->accept();
    return true;
}

void FinishInput::NoteInputTime(QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool key = type == QEvent::KeyPress || type == QEvent::ShortcutOverride || type == QEvent::KeyRelease;
    if (!key && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return;
    const auto* input = static_cast<QInputEvent*>(event);
    if (input->timestamp() == 0)
        return;
    // Every input teaches the clock; only a press that records a finish is kept.
    const uint32_t now = ticks_.GetTickCount();
    const std::optional<uint32_t> tick = inputClock_.TickOf(input->timestamp(), now);
    if (type == QEvent::KeyRelease || type == QEvent::MouseButtonRelease)
        return;
    if (key && !IsFinishKeyCode(static_cast<const QKeyEvent*>(event)->key()))
        return;
    inputNotedAt_ = now;
    inputTick_ = tick;
}

std::optional<uint32_t> FinishInput::TakeInputTime()
{
    std::optional<uint32_t> tick;
    // Noted while this event was dispatched, not by an earlier one.
    constexpr int32_t SameEventMs = 50;
    if (inputTick_ && TickDiff(ticks_.GetTickCount(), inputNotedAt_) <= SameEventMs)
        tick = inputTick_;
    inputTick_.reset();
    return tick;
}

Passing FinishInput::TakeFinish(const QString& number)
{
    Passing passing;
    passing.Code = number;
    passing.Point = TimingPoint{TimingPoint::Kind::Finish, 0};
    if (barrierTick_) {
        passing.Source = BarrierName;
        passing.Sequence = ++barrierSequence_;
        passing.Tick = *barrierTick_;
        return passing;
    }
    passing.Source = KeysName;
    passing.Sequence = ++keySequence_;
    passing.Tick = TakeInputTime().value_or(ticks_.GetTickCount());
    return passing;
}

void FinishInput::OpenAtStartUp(int port)
{
    barrier_->OpenAtStartUp(port);
}

bool FinishInput::Open(int port, QString& error)
{
    return barrier_->Open(port, error);
}

void FinishInput::Close()
{
    barrier_->Close();
}

bool FinishInput::IsOpen() const
{
    return barrier_->IsOpen();
}

void FinishInput::SetAutomatic(bool automatic)
{
    barrier_->Mode = automatic ? BarrierMode::Auto : BarrierMode::Hand;
}

void FinishInput::RaceStarted()
{
    if (lockout_->interval() != 0)
        lockout_->start();
}
