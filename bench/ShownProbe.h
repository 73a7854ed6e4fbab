#pragma once

#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

// The end of a start-up probe: shows `window`, says "shown" on standard output
// once it is exposed (the benchmark times the start-up until then), and ends
// the process at once, without shutting anything down.
[[noreturn]] inline void ShowAndReport(QWidget& window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::_Exit(1);
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    std::_Exit(0);
}
