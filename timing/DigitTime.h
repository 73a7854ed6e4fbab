#pragma once

#include <array>
#include <cstdint>

// A duration as the read-out shows it: hours (two digits, of which the display
// shows the units), minutes, seconds and hundredths.
struct DigitTime
{
    int Hours = 0;
    int Minutes = 0;
    int Seconds = 0;
    int Hundredths = 0;

    // Splits a duration; the parts keep the sign of a negative duration.
    static DigitTime FromMs(int32_t ms);
};

// Values and dim/lit state of one row's seven digits, left to right: hours,
// tens and units of minutes, tens and units of seconds, tenths, hundredths.
// The separator after digits 0, 2 and 4 (and the unit label below) shares
// that digit's state.
struct DigitRow
{
    static constexpr int Count = 7;
    std::array<int, Count> Values{};
    std::array<bool, Count> Lit{};
};

// Row 0 is the clock row: it dims leading zeros down to the tens of seconds
// and always lights the rest. Any other row is the finish row, which dims a
// zero time completely.
DigitRow RowDigits(int row, const DigitTime& time);
