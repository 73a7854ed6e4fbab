/*
 * Writes the text a simulated decoder sends for a stored passing. Dates come either as calendar
 * days counted from 0001-01-01 or as 0000-00-DD day counts, and times of day carry one to six
 * decimals. RecordLine builds a record line from DateText and TimeText, adds the fields of the
 * protocol version, then spoils the line as the passing's Garble asks. GarbleByName maps command
 * words onto those kinds.
 */
#include "sim/SimLines.h"

#include <QDate>
#include <QStringList>

namespace SimLines {

namespace {

constexpr qint64 DayMs = 24 * 60 * 60 * 1000;
// Digits past the millisecond: a first 9 makes a reader that rounds land on the next millisecond.
constexpr char MicroDigits[] = "944";
// Longer than any line a decoder client should take whole.
constexpr int LongLineBytes = 5000;

QDate CalendarDay(qint64 ms)
{
    // ms counts from midnight of 0001-01-01; only whole days count.
    return QDate(1, 1, 1).addDays(ms / DayMs);
}

QByteArray FutureDate(qint64 ms)
{
    const QDate day = CalendarDay(ms);
    // Same month and day, year 2099.
    QDate future(2099, day.month(), day.day());
    if (!future.isValid()) // 29 February
        future = QDate(2099, day.month(), 28);
    return future.toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
}

} // namespace

std::optional<Garble> GarbleByName(QStringView word)
{
    // Exact lower-case words only; callers lower-case first.
    if (word == u"stunde" || word == u"hour")
        return Garble::Hour;
    if (word == u"kurz" || word == u"cut")
        return Garble::Cut;
    if (word == u"lang" || word == u"long")
        return Garble::Long;
    if (word == u"fehler" || word == u"error")
        return Garble::Error;
    if (word == u"only")
        return Garble::Only;
    return std::nullopt;
}

QByteArray DateText(qint64 ms, bool realDates)
{
    if (!realDates)
        return QStringLiteral("0000-00-%1").arg(ms / DayMs, 2, 10, QLatin1Char('0')).toLatin1();
    return CalendarDay(ms).toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
}

QByteArray TimeText(qint64 ms, int decimals)
{
    // Time of day only; the date goes in its own field.
    const qint64 inDay = ms % DayMs;
    const QByteArray millis = QByteArray::number(inDay % 1000).rightJustified(3, '0');
    // Up to three decimals cut the milliseconds, never round: 345 ms with 1 decimal gives .3.
    // Beyond three, the fixed digits follow: with 5 decimals, .34594. Decimals must lie in 1 to 6.
    const QByteArray fraction = decimals <= 3 ? millis.left(decimals) : millis + QByteArray(MicroDigits, decimals - 3);
    return QStringLiteral("%1:%2:%3.")
               .arg(inDay / 3600000, 2, 10, QLatin1Char('0'))
               .arg(inDay / 60000 % 60, 2, 10, QLatin1Char('0'))
               .arg(inDay / 1000 % 60, 2, 10, QLatin1Char('0'))
               .toLatin1() +
           fraction;
}

QByteArray RecordLine(const Stored& passing, const Format& format)
{
    const DecoderProtocol::Record& record = passing.Record;
    if (passing.Garbled == Garble::Error)
        return "ERROR";
    // The reply Range gives when asked past the end of a file holding n - 1 passings.
    if (passing.Garbled == Garble::Only)
        return "ONLY " + QByteArray::number(record.Number - 1);
    QByteArray time = TimeText(record.TimeMs, format.Decimals);
    if (passing.Garbled == Garble::Hour)
        time = "25:61:61" + time.mid(8);
    QList<QByteArray> fields{QByteArray::number(record.Number),
                             record.Code.toUtf8(),
                             passing.Future ? FutureDate(record.TimeMs) : DateText(record.TimeMs, format.RealDates),
                             time,
                             QByteArray::number(passing.EventId),
                             QByteArray::number(record.Hits)};
    // Versions are in tenths: 1.6 and later carry 14 more fields, the file number among them; 1.1
    // to 1.5 add only the RSSI.
    if (format.Version >= 16) {
        // MaxRSSI, internal data, active, channel, loop, loop only, wake-ups, battery,
        // temperature, active data, box name, file, RSSI antenna, box.
        fields << QByteArray::number(record.Rssi) << QByteArray() << "0" << QByteArray::number(record.Channel)
               << QByteArray::number(record.Loop) << "0" << QByteArray() << record.Battery.toUtf8() << QByteArray()
               << QByteArray() << record.BoxName.toUtf8() << QByteArray::number(format.FileNumber) << QByteArray()
               << "0";
    } else if (format.Version >= 11) {
        fields << QByteArray::number(record.Rssi);
    }
    QByteArray line = fields.join(';');
    if (passing.Garbled == Garble::Cut) {
        // Number, code, date and the hour only.
        qsizetype at = -1;
        // Finds the third ';', the one after the date, and keeps it plus two characters:
        // 12;CODE;DATE;07:00:12.345;… becomes 12;CODE;DATE;07.
        for (int i = 0; i < 3; ++i)
            at = line.indexOf(';', at + 1);
        line.truncate(at + 3);
    } else if (passing.Garbled == Garble::Long) {
        // 5000 X after a further ';', well past what a client should take as one line.
        line += ';' + QByteArray(LongLineBytes, 'X');
    }
    return line;
}

} // namespace SimLines
