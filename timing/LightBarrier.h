#pragma once

#include <QMetaObject>
#include <QString>

#include <cstdint>
#include <functional>

class ModemLines;
class QTimer;
struct Settings;

// Whether barrier events are acted on.
enum class BarrierMode
{
    Hand,
    Auto
};

// The light barrier: turns the DSR changes of the configured port into finishes according to the algorithm
// `Alg` of the settings, with the optional lockout `TimerGesperrt` after each barrier finish. It knows race
// control only through the commands it is given, so the main window just wires it.
class LightBarrier
{
public:
    struct Commands
    {
        std::function<bool()> FinishEnabled;           // the Finish command is enabled
        std::function<bool()> StopEnabled;             // the Stop command is enabled (a race is running)
        std::function<void()> Finish;                  // invoke the Finish command exactly as its key would
        std::function<void(const QString& text)> Lost; // tell the operator, once, that the barrier is gone
    };

    // `lockout` is the lockout timer; its timeout runs TimerGesperrtTimer. `settings` is read at each event.
    LightBarrier(ModemLines& line, QTimer& lockout, const Settings& settings, Commands commands);
    ~LightBarrier();
    LightBarrier(const LightBarrier&) = delete;
    LightBarrier& operator=(const LightBarrier&) = delete;

    // At start-up: opens `port` unless it is 0; Auto on success. A failure is ignored: the mode stays Hand.
    void OpenAtStartUp(int port);
    // Opens `port` (after closing the open one); the error text on failure. The mode is left alone.
    bool Open(int port, QString& error);
    void Close();
    bool IsOpen() const;
    // After the settings dialog's OK: Auto exactly when the port is open.
    void SetModeFromPort();

    // One DSR change, with the modem status word right after it.
    void ComPortDSR(uint32_t status);
    void LightBarrierTrigger();
    void StartLockout();
    void TimerGesperrtTimer();

    BarrierMode Mode = BarrierMode::Hand;
    // A value no real status word has, so that the first event always counts as a change. Kept across races
    // and across closing and reopening the port.
    uint32_t LastModemStatus = 1431655765;

private:
    void LineLost(int error);

    ModemLines& line_;
    QTimer& lockout_;
    const Settings& settings_;
    Commands commands_;
    QMetaObject::Connection lockoutConnection_;
    int openPort_ = 0;
};
