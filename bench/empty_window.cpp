// The yardstick of the start-up figure: a plain Qt program that shows an empty
// main window, says "shown" when it is exposed, and ends.
#include <QApplication>
#include <QMainWindow>
#include <QStyleFactory>
#include <QTest>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QMainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::_Exit(1);
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    std::_Exit(0);
}
