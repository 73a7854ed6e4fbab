#pragma once

#include <QString>

// Keeps the computer awake and its screen on while a race runs: a laptop that
// sleeps takes no finishes, and a dark screen hides the clock. Tests put their
// own in place to see what the window asks for.
class SleepInhibitor
{
public:
    virtual ~SleepInhibitor() = default;

    // Asks the desktop not to suspend or blank the screen until Release().
    // Asking again while it holds changes nothing. Never waits for an answer.
    virtual void Inhibit(const QString& reason) = 0;
    virtual void Release() = 0;

    // The instance the program uses; SetInstance lets a test put its own in place.
    static SleepInhibitor& Instance();
    static void SetInstance(SleepInhibitor* inhibitor);
};
