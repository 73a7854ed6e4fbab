#pragma once

#include "base/Colour.h"

#include <QComboBox>

#include <array>
#include <cstdint>

// A colour list: the 16 standard colours as swatches, then "Other...", which holds one user colour (white at first).
// Colours are 32-bit values, red in the low byte.
class ColorCombo : public QComboBox
{
    Q_OBJECT

public:
    static constexpr std::array<uint32_t, 16> StandardColours{
        0,        128, 32768, 32896, 8388608,  8388736,  8421376,  8421504,
        12632256, 255, 65280, 65535, 16711680, 16711935, 16776960, 16777215,
    };
    static constexpr int OtherIndex = 16;

    explicit ColorCombo(QWidget* parent = nullptr);

    // The colour of the selected entry.
    uint32_t Value() const;
    // Selects the standard colour equal to `colour`, or else puts `colour` into "Other..." and selects that.
    // Raises Changed unless the list already had that value.
    void SetValue(uint32_t colour);
    uint32_t UserColour() const { return userColour_; }

signals:
    // The operator picked an entry (even the one already selected), or SetValue changed the value.
    void Changed();

private:
    void SetUserColour(uint32_t colour);

    uint32_t userColour_ = Colour::clWhite;
};
