/*
 * Starts the font loader before the application object and waits for it after, runs the main
 * window's event loop, then shuts the window down, showing any standard exception in an error box.
 */
#include "app/Application.h"
#include "app/FontConfigLoader.h"
#include "app/MainWindow.h"
#include "base/MemoryPolicy.h"
#include "journal/RaceJournal.h"
#include "timing/TickSource.h"

#include <exception>

int main(int argc, char** argv)
{
    KeepFreedMemory();
    FontConfigLoader fonts;
    Application app(argc, argv);
    fonts.Wait();

    BootTimeTickSource ticks;
    MainWindow window(ticks, ComPortMap(), RaceJournal::DefaultPath());
    window.show();
    const int result = Application::exec();
    try {
        window.FormDestroy();
    } catch (const std::exception& error) {
        Application::ShowErrorBox(QString::fromUtf8(error.what()));
    }
    // The event loop's exit code is returned even when the shutdown threw.
    return result;
}
