/*
 * Converts a timing point to and from the text an operator types or sees: "Start", "Ziel" or
 * "Finish", or a split as a whole number of metres.
 */
#include "sources/Passing.h"

std::optional<TimingPoint> TimingPoint::Parse(const QString& text)
{
    const QString word = text.trimmed();
    if (word.compare(QLatin1String("Start"), Qt::CaseInsensitive) == 0)
        return TimingPoint{Kind::Start, 0};
    if (word.compare(QLatin1String("Ziel"), Qt::CaseInsensitive) == 0 ||
        word.compare(QLatin1String("Finish"), Qt::CaseInsensitive) == 0)
        return TimingPoint{Kind::Finish, 0};
    bool ok = false;
    // "1500" gives a split at 1500 metres; "0", "-5" or "abc" give nothing.
    const int metres = word.toInt(&ok);
    // Farther than any running race; a typing error rather than a course.
    if (!ok || metres <= 0 || metres > 1000000)
        return std::nullopt;
    return TimingPoint{Kind::Split, metres};
}

QString TimingPoint::Text() const
{
    switch (What) {
    case Kind::Start:
        return QStringLiteral("Start");
    case Kind::Finish:
        return QStringLiteral("Ziel");
    case Kind::Split:
        return QString::number(Metres);
    }
    return QString();
}
