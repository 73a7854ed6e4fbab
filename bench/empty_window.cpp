// The yardstick of the start-up figure: a plain Qt program that shows an empty
// main window, says "shown" when it is exposed, and ends. Given a width and a
// height, the window has that size; otherwise Qt's default.
#include "ShownProbe.h"

#include <QApplication>
#include <QMainWindow>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QMainWindow window;
    if (argc == 3)
        window.resize(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt());
    ShowAndReport(window);
}
