#include "timing/DurationText.h"

namespace {
QString TwoDigits(int32_t value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}
} // namespace

QString DurationText(int32_t ms, int acc)
{
    // Durations of the program's own paths are never negative; a negative one
    // reads as its magnitude rather than as a garbled text.
    const int64_t c = (ms < 0 ? -int64_t(ms) : int64_t(ms)) / 10;
    const auto field = [](int64_t v) { return int32_t(v); };

    QString fraction;
    if (acc == 1)
        fraction = QString::number(field(c / 10 % 10));
    else if (acc >= 2)
        fraction = TwoDigits(field(c % 100));

    QString text = TwoDigits(field(c / 360000 % 100)) + QLatin1Char(':') + TwoDigits(field(c / 6000 % 60)) +
                   QLatin1Char('.') + TwoDigits(field(c / 100 % 60));
    if (acc > 0)
        text += QLatin1Char(',') + fraction;
    return TrimLeadingZeros(text);
}

QString TrimLeadingZeros(const QString& text)
{
    int count = 0;
    while (count < text.size() && count < 7 && !(text[count] >= QLatin1Char('1') && text[count] <= QLatin1Char('9')))
        ++count;
    return text.mid(count);
}
