// The yardstick of the start-up figure: a plain Qt program that shows an empty
// main window, says "shown" when it is exposed, and ends.
#include "ShownProbe.h"

#include <QApplication>
#include <QMainWindow>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QMainWindow window;
    ShowAndReport(window);
}
