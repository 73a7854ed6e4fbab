#include "timing/DistanceSteps.h"

#include <cmath>
#include <stdexcept>

namespace {
QLocale NumberLocale(const QLocale& locale)
{
    QLocale result = locale;
    result.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return result;
}
} // namespace

QString KmText(double km, const QLocale& locale)
{
    return NumberLocale(locale).toString(km, 'g', 15);
}

QStringList DistanceList(int dist, const QLocale& locale)
{
    QStringList entries;
    for (const int step : DistanceSteps) {
        if (step >= dist)
            break;
        entries << KmText(step / 1000.0, locale);
    }
    return entries;
}

QString HalfDistanceText(int dist, const QLocale& locale)
{
    return KmText(dist / 2.0 / 1000.0, locale);
}

double TypedDistanceMetres(const QString& text, const QLocale& locale)
{
    // Reading the text with an exponent of 3 gives the metres exactly where the
    // decimal value has them, so a half metre is a true tie for the rounding.
    // It also turns away what is no plain decimal number ("nan", "inf", "1e5").
    bool ok = false;
    const double metres = NumberLocale(locale).toDouble(text.trimmed() + QStringLiteral("e3"), &ok);
    if (!ok || !std::isfinite(metres))
        throw std::runtime_error(QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
    return std::nearbyint(metres); // the default rounding mode sends halves to even
}

QString IntermediateSpeedText(double metres, int32_t ms, const QLocale& locale)
{
    if (ms == 0)
        return QString();
    return NumberLocale(locale).toString(metres / ms * 3600, 'f', 1);
}

bool DistanceCharAccepted(QChar c, const QLocale& locale)
{
    return c == QChar(8) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || locale.decimalPoint() == c;
}

QString FilterDistanceText(const QString& text, const QLocale& locale)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c != QChar(8) && DistanceCharAccepted(c, locale))
            result += c;
    }
    return result;
}
