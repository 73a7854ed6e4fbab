#pragma once

#include "sources/DecoderProtocol.h"

#include <QByteArray>

// The lines a simulated decoder writes, beyond what the shared protocol writer
// covers: fractions of one to six digits, the event ID and the passing file's
// number, passings dated in the future, and records spoilt on purpose.
namespace SimLines {

// How a record is spoilt on the wire.
enum class Garble
{
    None,
    Hour,  // an hour that no clock shows: 25:61:61
    Cut,   // the line ends in the middle of its time
    Long,  // a line of more than 4 KB
    Error, // "ERROR" in place of the record
    Only   // "ONLY <n - 1>" in place of record n
};

// Garble kinds by their German or English word ("stunde"/"hour", "kurz"/"cut", "lang"/"long",
// "fehler"/"error", "only").
std::optional<Garble> GarbleByName(QStringView word);

// One stored passing as the decoder keeps it: its time is on the decoder's clock.
struct Stored
{
    DecoderProtocol::Record Record;
    int EventId = 0;
    bool Future = false; // dated in 2099 (a clock that went wrong)
    Garble Garbled = Garble::None;
};

struct Format
{
    int Version = DecoderProtocol::NewestVersion;
    // False: the clock was never set, dates count days from power-on as 0000-00-DD.
    bool RealDates = true;
    int Decimals = 3;
    qint64 FileNumber = 1;
};

QByteArray DateText(qint64 ms, bool realDates);
// "hh:mm:ss" and 1 to 6 decimals; past the millisecond the digits are made up
// but fixed, so that rounding instead of truncating shows.
QByteArray TimeText(qint64 ms, int decimals);
// The record line without line end.
QByteArray RecordLine(const Stored& passing, const Format& format);

} // namespace SimLines
