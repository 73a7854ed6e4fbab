#pragma once

#include <thread>

// Loads the system's font configuration on a thread of its own. Reading it is
// the largest single cost of the first text a program shows; begun before the
// application connects to the display, it runs on a second core meanwhile.
// Wait() (or the destructor) returns once it is loaded; the window's font
// lookups then find it ready.
class FontConfigLoader
{
public:
    FontConfigLoader();
    ~FontConfigLoader();
    FontConfigLoader(const FontConfigLoader&) = delete;
    FontConfigLoader& operator=(const FontConfigLoader&) = delete;

    void Wait();

private:
    std::thread thread_;
};
