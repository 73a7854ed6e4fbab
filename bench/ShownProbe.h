#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

// The end of a start-up probe: shows `window`, says "shown" and the window's
// width and height on standard output once it is exposed (painted and handed
// to the display; the benchmark times the start-up until then), and ends the
// process at once, without shutting anything down.
[[noreturn]] inline void ShowAndReport(QWidget& window)
{
    window.show();
    const QDeadlineTimer deadline(5000);
    while (!window.windowHandle()->isExposed()) {
        if (deadline.hasExpired())
            std::_Exit(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    std::printf("shown %d %d\n", window.width(), window.height());
    std::fflush(stdout);
    std::_Exit(0);
}
