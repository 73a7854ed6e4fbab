// The yardstick of the start-up figure: a plain Qt program that shows an empty
// main window and ends as soon as the window is exposed.
#include <QApplication>
#include <QMainWindow>
#include <QStyleFactory>
#include <QTest>

#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QMainWindow window;
    window.show();
    std::_Exit(QTest::qWaitForWindowExposed(&window) ? 0 : 1);
}
