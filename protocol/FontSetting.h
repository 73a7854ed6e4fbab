#pragma once

#include <cstdint>

// One entry of the table's column or row format lists. The entries are only
// stored in and read back from the protocol file; they never change how a cell
// is drawn. Colours are 32-bit values with red in the low byte.
struct FontSetting
{
    uint32_t FontColor = 0;
    uint32_t BrushColor = 0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;

    bool operator==(const FontSetting&) const = default;
};
