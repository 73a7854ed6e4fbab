#include "timing/DurationText.h"

#include <QRegularExpression>
#include <QStringList>

#include <limits>

QString DurationText(int32_t ms, int acc)
{
    // Durations of the program's own paths are never negative; a negative one
    // reads as its magnitude rather than as a garbled text.
    const int64_t c = (ms < 0 ? -int64_t(ms) : int64_t(ms)) / 10; // hundredths
    // "hh:mm.ss,ff" laid out in place: a correction rewrites tens of thousands of these.
    char16_t text[11];
    int size = 0;
    const auto twoDigits = [&](int64_t value) {
        text[size++] = char16_t(u'0' + value / 10);
        text[size++] = char16_t(u'0' + value % 10);
    };
    twoDigits(c / 360000 % 100);
    text[size++] = u':';
    twoDigits(c / 6000 % 60);
    text[size++] = u'.';
    twoDigits(c / 100 % 60);
    if (acc > 0) {
        text[size++] = u',';
        if (acc == 1)
            text[size++] = char16_t(u'0' + c / 10 % 10);
        else
            twoDigits(c % 100);
    }
    // As TrimLeadingZeros: at most the seven characters before the last digit of the seconds.
    int skip = 0;
    while (skip < 7 && !(text[skip] >= u'1' && text[skip] <= u'9'))
        ++skip;
    return QString(reinterpret_cast<const QChar*>(text + skip), size - skip);
}

QString PlaceText(int place)
{
    if (place < 0)
        return QString::number(place) + u'.';
    // Laid out in place as well: a correction near the top renumbers every row below it.
    char16_t text[12];
    int start = 12;
    text[--start] = u'.';
    do {
        text[--start] = char16_t(u'0' + place % 10);
        place /= 10;
    } while (place > 0);
    return QString(reinterpret_cast<const QChar*>(text + start), 12 - start);
}

QString TrimLeadingZeros(const QString& text)
{
    int count = 0;
    while (count < text.size() && count < 7 && !(text[count] >= QLatin1Char('1') && text[count] <= QLatin1Char('9')))
        ++count;
    return text.mid(count);
}

std::optional<int32_t> ParseDuration(const QString& text)
{
    const QString trimmed = text.trimmed();
    const qsizetype comma = trimmed.indexOf(QLatin1Char(','));
    const QString whole = comma < 0 ? trimmed : trimmed.left(comma);
    const QString fraction = comma < 0 ? QString() : trimmed.mid(comma + 1);
    if (whole.isEmpty() || fraction.size() > 3 || (comma >= 0 && fraction.isEmpty()))
        return std::nullopt;
    const QStringList fields = whole.split(QRegularExpression(QStringLiteral("[:.]")));
    if (fields.size() > 3)
        return std::nullopt;
    int64_t ms = 0;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        bool ok = false;
        const int value = fields[i].toInt(&ok);
        // Minutes and seconds below a larger unit stay under 60.
        if (!ok || value < 0 || fields[i].size() > 3 || (i > 0 && value >= 60))
            return std::nullopt;
        ms = ms * 60 + value;
    }
    ms *= 1000;
    if (!fraction.isEmpty()) {
        bool ok = false;
        const int value = fraction.toInt(&ok);
        if (!ok || value < 0)
            return std::nullopt;
        ms += value * (fraction.size() == 1 ? 100 : fraction.size() == 2 ? 10 : 1);
    }
    if (ms > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(ms);
}

QString ClockText(qint64 ms, int decimals)
{
    const auto twoDigits = [](qint64 value) { return QString::number(value).rightJustified(2, u'0'); };
    const qint64 seconds = ms / 1000;
    QString text = QString::number(seconds / 3600) + u':' + twoDigits(seconds / 60 % 60) + u':' +
                   twoDigits(seconds % 60);
    if (decimals > 0)
        text += u',' + QString::number(ms % 1000).rightJustified(3, u'0').left(decimals);
    return text;
}

qint64 UpToWholeSeconds(qint64 ms)
{
    return (ms + 999) / 1000 * 1000;
}
