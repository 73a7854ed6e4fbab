#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// The text protocol of RACE RESULT decoders (TCP port 3601, lines ending CR LF):
// the replies read as plain functions, and the lines a decoder writes, for the
// simulator. Times are milliseconds on the decoder's clock: since the day its
// clock began when it has no GPS (dates 0000-00-00, 0000-00-01, ...), else
// since 1 January of year 1 in its own time.
namespace DecoderProtocol {

constexpr int DefaultPort = 3601;
// The newest version this client speaks; an older decoder gets its own newest.
constexpr int NewestVersion = 20; // 2.0, in tenths

// One passing as the decoder stores it.
struct Record
{
    qint64 Number = 0;
    QString Code; // transponder code, or the bib of a bib-coded transponder
    qint64 TimeMs = 0;
    int Hits = 0; // 0 when the record does not carry it
    int Rssi = 0;
    int Loop = 0;
    int Channel = 0;
    QString Battery; // volts as the decoder writes them
    QString BoxName;
    // The event a bib-coded transponder was programmed for; 0: none.
    qint64 EventId = 0;
    // The passing file the record belongs to (full layout only); 0: not told.
    int File = 0;

    bool operator==(const Record&) const = default;
};

struct Status
{
    qint64 TimeMs = 0;
    bool HasPower = true;
    bool TimingMode = false;
    // The number of the current passing file, where the decoder tells it.
    std::optional<int> File;
    QString Raw; // the whole line, for the operator
};

// The reply to PASSINGS: the count of the current passing file, and its number
// where the decoder tells it (older decoders do not).
struct Count
{
    qint64 Passings = 0;
    std::optional<int> File;
    bool operator==(const Count&) const = default;
};

// A version text "1.6" or "2.0" in tenths (16, 20); nothing when it is none.
std::optional<int> ParseVersion(QStringView text);
QString VersionText(int tenths);

// Date "yyyy-MM-dd" and time "hh:mm:ss" with 0 to 6 decimals on the decoder's clock,
// read to the millisecond by truncation.
std::optional<qint64> ParseTime(QStringView date, QStringView time);
// The decoder's form of a time; `withGps` false writes the 0000-00-DD dates.
QString DateText(qint64 ms, bool withGps);
QString TimeText(qint64 ms);

// "GETPROTOCOL;<current>;<min>;<max>": the newest version the decoder offers
// (the current one when it names no range).
std::optional<int> ParseGetProtocol(QStringView line);
// "SETPROTOCOL;<version>": the version now in force.
std::optional<int> ParseSetProtocol(QStringView line);
// "GETTIME;<date>;<time>".
std::optional<qint64> ParseGetTime(QStringView line);
// "PASSINGS;<count>;<file number>", or "PASSINGS;<count>" from older decoders.
std::optional<Count> ParsePassings(QStringView line);
// "ONLY <count>": a fetch asked from beyond the stored passings; the count stored.
std::optional<qint64> ParseOnly(QStringView line);
// "GETSTATUS;<date>;<time>;<has power>;<antennas>;<timing mode>;<file number>;...".
std::optional<Status> ParseStatus(QStringView line);
// A passing record: at least number, code, date and time (the oldest decoders);
// from version 1.6 on (`version` >= 16) the full layout with loop and box.
// The event ID is read wherever the record carries it.
std::optional<Record> ParseRecord(QStringView line, int version);
// The record as a decoder of `version` writes it, without line end.
QByteArray RecordLine(const Record& record, int version, bool withGps);

} // namespace DecoderProtocol
