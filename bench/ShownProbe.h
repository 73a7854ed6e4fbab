#pragma once

#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

// The end of a start-up probe: shows `window`, says "shown" and the window's
// width and height on standard output once it is exposed (the benchmark times
// the start-up until then), and ends the process at once, without shutting
// anything down.
[[noreturn]] inline void ShowAndReport(QWidget& window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::_Exit(1);
    std::printf("shown %d %d\n", window.width(), window.height());
    std::fflush(stdout);
    std::_Exit(0);
}
