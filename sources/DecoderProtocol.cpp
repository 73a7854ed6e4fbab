/*
 * Parses and writes the decoder's semicolon-separated text lines. A reply is recognised by its
 * first field naming the command, compared without regard to case. Dates and times become
 * milliseconds counted from the first day of year 1, or, without GPS, from day zero of the
 * decoder's own count. Versions are kept in tenths. ParseRecord reads a passing line, and
 * RecordLine writes one in the layout of a given version using DateText and TimeText, which
 * reverse ParseTime. A required field that does not parse rejects the whole line, while the
 * optional record fields fall back to 0.
 */
#include "sources/DecoderProtocol.h"

#include <QDate>
#include <QList>

namespace DecoderProtocol {

namespace {

constexpr qint64 DayMs = 24 * 60 * 60 * 1000;

QList<QStringView> Fields(QStringView line)
{
    // Empty fields are kept, so positions stay fixed: "1;;x" gives three fields.
    return line.split(u';');
}

// Fields after the reply's name, when the line is a reply to `command`.
std::optional<QList<QStringView>> Reply(QStringView line, QLatin1StringView command)
{
    // Only the line as a whole is trimmed here; later fields are trimmed by the parsers that read
    // them.
    QList<QStringView> fields = Fields(line.trimmed());
    if (fields.isEmpty() || fields.constFirst().compare(command, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    fields.removeFirst();
    return fields;
}

std::optional<qint64> Number(QStringView text)
{
    // Surrounding spaces are allowed; empty or non-numeric text, or a value outside the qint64
    // range, gives nullopt.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

int SmallNumber(const QList<QStringView>& fields, qsizetype i)
{
    // A missing, unreadable or negative value, or one of a million and up, all read as 0, so an
    // absent optional field and a bad one look the same.
    if (i >= fields.size())
        return 0;
    const std::optional<qint64> value = Number(fields.at(i));
    return value && *value >= 0 && *value < 1000000 ? static_cast<int>(*value) : 0;
}

// A passing file's number: 0 and up, as an int.
std::optional<int> FileNumber(QStringView text)
{
    const std::optional<qint64> value = Number(text);
    // The cap keeps the cast to int in range; a number out of range gives nullopt rather than 0.
    return value && *value >= 0 && *value <= 1000000000 ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

} // namespace

std::optional<int> ParseVersion(QStringView text)
{
    const QList<QStringView> parts = text.trimmed().split(u'.');
    // Exactly one digit after the point is accepted: "2.0" gives 20 and "1.6" gives 16, while
    // "2.10" and "2" are refused.
    if (parts.size() != 2 || parts.at(1).size() != 1)
        return std::nullopt;
    const std::optional<qint64> major = Number(parts.at(0));
    const std::optional<qint64> minor = Number(parts.at(1));
    if (!major || !minor || *major < 0 || *major > 99 || *minor < 0)
        return std::nullopt;
    return static_cast<int>(*major * 10 + *minor);
}

QString VersionText(int tenths)
{
    // The reverse of ParseVersion: 16 gives "1.6".
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

std::optional<qint64> ParseTime(QStringView date, QStringView time)
{
    const QList<QStringView> ymd = date.trimmed().split(u'-');
    const QList<QStringView> hms = time.trimmed().split(u':');
    // Both parts need exactly three pieces, such as Y-M-D and h:m:s; seconds are checked
    // separately below because they may carry decimals.
    if (ymd.size() != 3 || hms.size() != 3)
        return std::nullopt;
    const std::optional<qint64> year = Number(ymd.at(0));
    const std::optional<qint64> month = Number(ymd.at(1));
    const std::optional<qint64> day = Number(ymd.at(2));
    const std::optional<qint64> hours = Number(hms.at(0));
    const std::optional<qint64> minutes = Number(hms.at(1));
    // Year, month and day are only checked for being numbers here, since the no-GPS form allows a
    // month of 0.
    if (!year || !month || !day || !hours || !minutes || *hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59)
        return std::nullopt;
    // Seconds with up to six decimals ("05", "05.1", "05.893944"), truncated to the millisecond.
    const QList<QStringView> secondParts = hms.at(2).split(u'.');
    const std::optional<qint64> seconds = Number(secondParts.at(0));
    if (!seconds || *seconds < 0 || *seconds > 59 || secondParts.size() > 2)
        return std::nullopt;
    qint64 millis = 0;
    if (secondParts.size() == 2) {
        const QStringView decimals = secondParts.at(1);
        if (decimals.isEmpty() || decimals.size() > 6)
            return std::nullopt;
        for (const QChar digit : decimals) {
            if (digit < u'0' || digit > u'9')
                return std::nullopt;
        }
        // A short fraction is scaled up: ".1" reads as 1 and is multiplied by ten twice, giving
        // 100 ms, and ".05" gives 50 ms.
        const QStringView firstThree = decimals.left(3);
        millis = firstThree.toInt();
        for (qsizetype i = firstThree.size(); i < 3; ++i)
            millis *= 10;
    }
    qint64 days = 0;
    // Year and month both 0 mark the no-GPS form; a 0 in only one of them goes to QDate, which
    // refuses it.
    if (*year == 0 && *month == 0) {
        // No GPS: the day counts from the decoder's start.
        if (*day < 0 || *day > 9999)
            return std::nullopt;
        days = *day;
    } else {
        const QDate calendar(static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day));
        // Year 0 and negative years are refused because the count of days starts at year 1.
        if (!calendar.isValid() || *year < 1)
            return std::nullopt;
        // The first day of year 1 is day 0, so both forms share one scale.
        days = calendar.toJulianDay() - QDate(1, 1, 1).toJulianDay();
    }
    // For example, day 1 at 00:00:05.100 gives 86,400,000 + 5,000 + 100 = 86,405,100 ms.
    return days * DayMs + ((*hours * 60 + *minutes) * 60 + *seconds) * 1000 + millis;
}

QString DateText(qint64 ms, bool withGps)
{
    const qint64 days = ms / DayMs;
    // Without GPS the day is written in the day field, padded to two digits but not cut: day 123
    // gives "0000-00-123".
    if (!withGps)
        return QStringLiteral("0000-00-%1").arg(days, 2, 10, QLatin1Char('0'));
    return QDate(1, 1, 1).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
}

QString TimeText(qint64 ms)
{
    // Only the time within the day is written; the day itself is written by DateText.
    const qint64 inDay = ms % DayMs;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(inDay / 3600000, 2, 10, QLatin1Char('0'))
        .arg(inDay / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(inDay / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(inDay % 1000, 3, 10, QLatin1Char('0'));
}

std::optional<int> ParseGetProtocol(QStringView line)
{
    const auto fields = Reply(line, QLatin1StringView("GETPROTOCOL"));
    if (!fields || fields->isEmpty())
        return std::nullopt;
    // With a range, its newest end; else the version in force.
    return ParseVersion(fields->size() >= 3 ? fields->at(2) : fields->at(0));
}

std::optional<int> ParseSetProtocol(QStringView line)
{
    const auto fields = Reply(line, QLatin1StringView("SETPROTOCOL"));
    if (!fields || fields->isEmpty())
        return std::nullopt;
    return ParseVersion(fields->at(0));
}

std::optional<qint64> ParseGetTime(QStringView line)
{
    const auto fields = Reply(line, QLatin1StringView("GETTIME"));
    if (!fields || fields->size() < 2)
        return std::nullopt;
    return ParseTime(fields->at(0), fields->at(1));
}

std::optional<Count> ParsePassings(QStringView line)
{
    const auto fields = Reply(line, QLatin1StringView("PASSINGS"));
    if (!fields || fields->isEmpty())
        return std::nullopt;
    const std::optional<qint64> count = Number(fields->at(0));
    if (!count || *count < 0)
        return std::nullopt;
    Count reply{*count, std::nullopt};
    // A second field must be a valid file number; an invalid one rejects the whole reply instead
    // of just dropping the file.
    if (fields->size() >= 2) {
        reply.File = FileNumber(fields->at(1));
        if (!reply.File)
            return std::nullopt;
    }
    return reply;
}

std::optional<qint64> ParseOnly(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    // The count follows the word directly or after spaces, with no semicolon: "ONLY 42" gives 42.
    if (!trimmed.startsWith(u"ONLY", Qt::CaseInsensitive))
        return std::nullopt;
    const std::optional<qint64> count = Number(trimmed.mid(4));
    return count && *count >= 0 ? count : std::nullopt;
}

std::optional<Status> ParseStatus(QStringView line)
{
    const auto fields = Reply(line, QLatin1StringView("GETSTATUS"));
    if (!fields || fields->size() < 2)
        return std::nullopt;
    const std::optional<qint64> time = ParseTime(fields->at(0), fields->at(1));
    if (!time)
        return std::nullopt;
    Status status;
    status.TimeMs = *time;
    // Power counts as on when the field is missing, and only a literal "0" means off. Timing mode
    // is the reverse: it is on only when the field reads "1".
    status.HasPower = fields->size() <= 2 || fields->at(2).trimmed() != u"0";
    status.TimingMode = fields->size() > 4 && fields->at(4).trimmed() == u"1";
    if (fields->size() > 5)
        status.File = FileNumber(fields->at(5));
    status.Raw = line.trimmed().toString();
    return status;
}

std::optional<Record> ParseRecord(QStringView line, int version)
{
    // A record line is not a reply: it starts with its passing number, not with a command name.
    const QList<QStringView> fields = Fields(line.trimmed());
    if (fields.size() < 4)
        return std::nullopt;
    const std::optional<qint64> number = Number(fields.at(0));
    const QString code = fields.at(1).trimmed().toString();
    const std::optional<qint64> time = ParseTime(fields.at(2), fields.at(3));
    // Passing numbers start at 1, so a zero or negative number, an empty code or an unreadable
    // time rejects the line.
    if (!number || *number < 1 || code.isEmpty() || !time)
        return std::nullopt;
    Record record;
    record.Number = *number;
    record.Code = code;
    record.TimeMs = *time;
    if (fields.size() > 4) {
        const std::optional<qint64> event = Number(fields.at(4));
        // An unreadable, zero or negative event reads as 0.
        record.EventId = event && *event > 0 ? *event : 0;
    }
    record.Hits = SmallNumber(fields, 5);
    record.Rssi = SmallNumber(fields, 6);
    // The older layouts leave out optional fields without a place holder, so
    // only the full layout says which field is the loop.
    if (version >= 16 && fields.size() >= 20) {
        // These positions match RecordLine's full layout of 20 fields: 9 channel, 10 loop, 13
        // battery, 16 box name, 17 file.
        record.Channel = SmallNumber(fields, 9);
        record.Loop = SmallNumber(fields, 10);
        record.Battery = fields.at(13).trimmed().toString();
        record.BoxName = fields.at(16).trimmed().toString();
        record.File = FileNumber(fields.at(17)).value_or(0);
    }
    return record;
}

QByteArray RecordLine(const Record& record, int version, bool withGps)
{
    QStringList fields{QString::number(record.Number), record.Code, DateText(record.TimeMs, withGps),
                       TimeText(record.TimeMs)};
    const QString event = QString::number(record.EventId);
    if (version >= 16) {
        // Event, hits, RSSI, internal data, active, channel, loop, loop only,
        // wake-ups, battery, temperature, active data, box name, file, RSSI antenna, box.
        fields << event << QString::number(record.Hits) << QString::number(record.Rssi) << QString()
               << QStringLiteral("0") << QString::number(record.Channel) << QString::number(record.Loop)
               << QStringLiteral("0") << QString() << record.Battery << QString() << QString() << record.BoxName
               << QString::number(record.File > 0 ? record.File : 1) << QString() << QStringLiteral("0");
    } else if (version >= 11) {
        // From 1.1 up to 1.5 only RSSI follows the hits; below 1.1 the line ends with event and
        // hits.
        fields << event << QString::number(record.Hits) << QString::number(record.Rssi);
    } else {
        fields << event << QString::number(record.Hits);
    }
    return fields.join(u';').toUtf8();
}

} // namespace DecoderProtocol
