// One start-up of the program as its main does it, with a journal of its own:
// says "shown" when the window is exposed, and ends without shutting down.
// Built apart from the benchmark so that it loads what the program loads.
#include "ShownProbe.h"

#include "app/Application.h"
#include "app/FontConfigLoader.h"
#include "app/MainWindow.h"
#include "timing/TickSource.h"

#include <QDir>
#include <QFile>

int main(int argc, char** argv)
{
    FontConfigLoader fonts;
    Application app(argc, argv);
    fonts.Wait();
    BootTimeTickSource ticks;
    // Each probe begins its journal anew.
    const QString journal = QDir::temp().filePath(QStringLiteral("taktora-bench-startup.journal"));
    QFile::remove(journal);
    MainWindow window(ticks, ComPortMap(), journal);
    ShowAndReport(window);
}
