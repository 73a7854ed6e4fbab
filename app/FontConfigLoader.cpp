#include "app/FontConfigLoader.h"

#include <fontconfig/fontconfig.h>

// fontconfig is thread-safe: Qt's own first use finds the configuration loaded.
FontConfigLoader::FontConfigLoader() : thread_([] { FcInit(); }) {}

FontConfigLoader::~FontConfigLoader()
{
    Wait();
}

void FontConfigLoader::Wait()
{
    if (thread_.joinable())
        thread_.join();
}
