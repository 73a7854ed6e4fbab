/*
 * Reads and writes the settings' decoder text "host:port,point". The point is whatever follows the
 * last comma and goes through TimingPoint::Parse. The host part may carry a port, which defaults
 * to 3601. Text writes the form the settings store, with an IPv6 host in brackets.
 */
#include "settings/DecoderAddress.h"

#include <utility>

std::optional<TimingPoint> TimingPoint::Parse(const QString& text)
{
    const QString word = text.trimmed();
    if (word.compare(QLatin1String("Start"), Qt::CaseInsensitive) == 0)
        return TimingPoint{Kind::Start, 0};
    if (word.compare(QLatin1String("Ziel"), Qt::CaseInsensitive) == 0 ||
        word.compare(QLatin1String("Finish"), Qt::CaseInsensitive) == 0)
        return TimingPoint{Kind::Finish, 0};
    bool ok = false;
    // toInt accepts only a whole decimal number, so "1.5" or "21 km" is no point.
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
    // Reached only for a Kind value outside its three enumerators.
    return QString();
}

std::optional<DecoderAddress> DecoderAddress::Parse(const QString& text)
{
    const qsizetype comma = text.lastIndexOf(u',');
    // Also refuses a text that starts with its comma, which leaves no host.
    if (comma <= 0)
        return std::nullopt;
    const std::optional<TimingPoint> point = TimingPoint::Parse(text.mid(comma + 1));
    if (!point)
        return std::nullopt;
    QString host = text.left(comma).trimmed();
    quint16 port = 3601;
    // "[v6]:port", "host:port", or a host alone.
    const qsizetype bracket = host.lastIndexOf(u']');
    const qsizetype colon = host.lastIndexOf(u':');
    // "host:3601" has one colon, so it takes a port. "[::1]:3601" has a colon after its bracket,
    // so it takes a port too. A bare "::1" has several colons and no bracket, so it stays a host.
    // In "[::1]" the last colon lies before the bracket, so there is no port.
    if (colon > bracket && (bracket >= 0 || host.count(u':') == 1)) {
        bool ok = false;
        const uint value = host.mid(colon + 1).toUInt(&ok);
        if (!ok || value < 1 || value > 65535)
            return std::nullopt;
        port = quint16(value);
        host = host.left(colon);
    }
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return std::nullopt;
    // Host characters are limited to letters, digits and ".-:_", so a comma, a quote or a space
    // never reaches the stored text.
    for (const QChar c : std::as_const(host)) {
        if (!c.isLetterOrNumber() && c != u'.' && c != u'-' && c != u':' && c != u'_')
            return std::nullopt;
    }
    return DecoderAddress{host, port, *point};
}

QString DecoderAddress::Text() const
{
    // Brackets a host with colons, so that Parse does not take its last group for the port.
    const QString host = Host.contains(u':') ? u'[' + Host + u']' : Host;
    return QStringLiteral("%1:%2,%3").arg(host).arg(Port).arg(Point.Text());
}
