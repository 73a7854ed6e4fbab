#include "timing/DigitTime.h"

DigitTime DigitTime::FromMs(int32_t ms)
{
    const int32_t c = ms / 10; // whole hundredths, truncated toward zero
    return {c / 360000 % 100, c / 6000 % 60, c / 100 % 60, c % 100};
}

DigitRow RowDigits(int row, const DigitTime& time)
{
    const int h = time.Hours;
    const int m = time.Minutes;
    const int s = time.Seconds;
    const int f = time.Hundredths;

    DigitRow digits;
    digits.Values = {h % 10, m / 10, m % 10, s / 10, s % 10, f / 10, f % 10};
    // The sums use the two-digit hours, so ten hours and more light the hours digit.
    const bool secondsLit = row == 0 || h + m + s + f > 0;
    digits.Lit = {h > 0, h + m / 10 > 0, h + m > 0, h + m + s / 10 > 0, secondsLit, secondsLit, secondsLit};
    return digits;
}
