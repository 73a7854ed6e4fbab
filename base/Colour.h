#pragma once

#include <QColor>

#include <cstdint>

// Colours are stored as 32-bit values: red in the low byte, then green, then
// blue, high byte 0.
namespace Colour {
constexpr uint32_t clBlack = 0;
constexpr uint32_t clRed = 255;
constexpr uint32_t clGreen = 32768;
constexpr uint32_t clLime = 65280;
constexpr uint32_t clYellow = 65535;
constexpr uint32_t clGray = 8421504;
constexpr uint32_t clSilver = 12632256;
constexpr uint32_t clWhite = 16777215;
constexpr uint32_t clDarkGrey = 4210752;

inline QColor ToQColor(uint32_t value)
{
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

inline uint32_t FromQColor(const QColor& colour)
{
    return uint32_t(colour.red()) | uint32_t(colour.green()) << 8 | uint32_t(colour.blue()) << 16;
}
} // namespace Colour
