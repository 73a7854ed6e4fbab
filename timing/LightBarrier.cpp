/*
 * Connects a modem-line device to race control. The constructor sets the device's DSR and
 * line-lost handlers and routes the lockout timer's timeout here, and the destructor closes the
 * line and removes all three. ComPortDSR drops repeated status words, then Settings::Alg decides
 * what happens: a rising or a falling DSR edge goes through LightBarrierTrigger, or, for algorithm
 * 2, a rising edge finishes directly. Each barrier finish starts the lockout, and edges during the
 * lockout are ignored. A lost line falls back to Hand mode and tells the operator.
 */
#include "timing/LightBarrier.h"

#include "settings/Settings.h"
#include "timing/ModemLines.h"

#include <QTimer>

LightBarrier::LightBarrier(ModemLines& line, QTimer& lockout, const Settings& settings, Commands commands)
    : line_(line), lockout_(lockout), settings_(settings), commands_(std::move(commands))
{
    line_.OnDSR = [this](uint32_t status) { ComPortDSR(status); };
    line_.OnLost = [this](int error) { LineLost(error); };
    lockoutConnection_ = QObject::connect(&lockout_, &QTimer::timeout, &lockout_, [this] { TimerGesperrtTimer(); });
}

LightBarrier::~LightBarrier()
{
    // Once Close has returned no event arrives, so clearing the handlers afterwards cannot race a
    // delivery into this object.
    line_.Close();
    line_.OnDSR = nullptr;
    line_.OnLost = nullptr;
    QObject::disconnect(lockoutConnection_);
}

void LightBarrier::OpenAtStartUp(int port)
{
    if (port == 0)
        return;
    QString ignored;
    if (Open(port, ignored))
        Mode = BarrierMode::Auto;
}

bool LightBarrier::Open(int port, QString& error)
{
    if (!line_.Open(port, error))
        return false;
    // Set only on success; the lost-line message names this port.
    openPort_ = port;
    return true;
}

void LightBarrier::Close()
{
    line_.Close();
}

bool LightBarrier::IsOpen() const
{
    return line_.IsOpen();
}

void LightBarrier::SetModeFromPort()
{
    Mode = IsOpen() ? BarrierMode::Auto : BarrierMode::Hand;
}

void LightBarrier::ComPortDSR(uint32_t status)
{
    // Identical status words are dropped, so status 0x20 seen twice in a row acts at most once;
    // the initial LastModemStatus lets the first real word through.
    if (status == LastModemStatus)
        return;
    LastModemStatus = status;
    const bool dsr = (status & ModemLines::DsrOn) != 0;
    switch (settings_.Alg) {
    case 0: // "Ein": the beam break turns DSR on
        if (dsr)
            LightBarrierTrigger();
        break;
    case 1: // "Aus": the beam break turns DSR off
        if (!dsr)
            LightBarrierTrigger();
        break;
    case 2: // "Mit Split"
        // Unlike cases 0 and 1, this path does not go through LightBarrierTrigger, so Mode is not
        // consulted here.
        if (dsr && commands_.FinishEnabled() && !lockout_.isActive()) {
            commands_.Finish();
            StartLockout();
        }
        break;
    default:
        break;
    }
}

void LightBarrier::LightBarrierTrigger()
{
    // In Hand mode the barrier does nothing, and an edge during the lockout is swallowed without a
    // finish.
    if (Mode == BarrierMode::Hand || lockout_.isActive())
        return;
    if (commands_.FinishEnabled())
        commands_.Finish();
    // The lockout is attempted even when Finish was disabled; StartLockout applies its own
    // conditions.
    StartLockout();
}

void LightBarrier::StartLockout()
{
    // A running lockout is not restarted, so later edges do not extend it. An interval of 0 means
    // no lockout, and none starts outside a running race.
    if (!lockout_.isActive() && commands_.StopEnabled() && lockout_.interval() != 0)
        lockout_.start();
}

void LightBarrier::TimerGesperrtTimer()
{
    lockout_.stop();
}

void LightBarrier::LineLost(int error)
{
    // The race goes on by keyboard; the finishes recorded so far are in the protocol already.
    Close();
    // Hand makes LightBarrierTrigger ignore any later event until the mode is set again.
    Mode = BarrierMode::Hand;
    if (commands_.Lost)
        commands_.Lost(QStringLiteral("Die Lichtschranke an COM%1 antwortet nicht mehr (Fehler %2).\n"
                                      "Zieleinläufe bitte mit F4, Enter oder der ZIEL-Taste erfassen.")
                           .arg(openPort_)
                           .arg(error));
}
