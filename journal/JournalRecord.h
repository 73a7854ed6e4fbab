#pragma once

#include "protocol/FontSetting.h"
#include "startlist/Participant.h"
#include "sources/Passing.h"
#include "timing/RaceControl.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The race journal's records. One record is one line of UTF-8:
//   <type letter> TAB <tick> TAB <wall ms> [TAB <field>]... TAB <CRC-32 of everything before this tab> LF
// Texts are escaped (\\ \t \n \r) so that no text can split a field or a line.
// Every record carries the tick and the wall-clock time it was written at, so
// the last record read always tells how far the race had got.

enum class JournalRecordType : char
{
    Header = 'H',        // first record of every journal: format version and boot id
    Start = 'S',         // tick = StartTick
    Finish = 'F',        // tick = LapTick
    Stop = 'P',          // tick = StopTick
    Reset = 'R',         // a confirmed Reset: protocol cleared, race idle
    CellEdited = 'E',    // an in-place edit
    Snapshot = 'T',      // the whole table (after a load, and at the start of a journal)
    Race = 'U',          // the whole race state (at the start of a journal that continues a race)
    Heartbeat = 'B',     // the race is still running
    CleanShutdown = 'C', // the program ended normally after its exit save
    Finishes = 'K',      // the finish records of the race (at the start of a journal that continues a race)
    Rows = 'W',          // a correction: the table's rows from Row on, the race counters and the finishes from Col on
    ParticipantStatus = 'Q', // a runner marked (or unmarked) as not started, given up or disqualified
    StartList = 'L',         // the loaded start list: the number box's entries and the participants
    Passing = 'G',           // a passing fetched from a timing decoder, before anything else happens with it
    Event = 'V',             // the event's set-up and its guns, whole (its JSON), after each change
};

// Everything the protocol table holds, also the cells outside its area.
struct JournalTable
{
    int RowCount = 2;
    int ColCount = 5;
    int FixedRows = 1;
    // Stored cells by row; a row may be shorter or longer than ColCount.
    QList<QStringList> Cells;
    QList<FontSetting> ColFormats;
    QList<FontSetting> RowFormats;
    bool ColumnFontsFirst = false;
    QStringList UserSettings;

    bool operator==(const JournalTable&) const = default;
};

// The race ticks, counter and state, as RaceControl holds them.
struct JournalRace
{
    RaceState State = RaceState::Idle;
    uint32_t StartTick = 0;
    uint32_t LapTick = 0;
    uint32_t StopTick = 0;
    uint32_t FirstFinishTick = 0;
    int32_t FinishCount = 0;

    bool operator==(const JournalRace&) const = default;
};

struct JournalRecord
{
    JournalRecordType Type = JournalRecordType::Heartbeat;
    uint32_t Tick = 0;
    qint64 WallMs = 0;

    int Version = 0; // Header
    QString BootId;  // Header

    int32_t FinishCount = 0; // Finish
    int Col = 0;             // CellEdited
    int Row = 0;             // Finish, CellEdited
    int RowCount = 0;        // Finish: the table's row count after the row was written
    QStringList Texts;       // Finish: the row's cell texts
    QString Text;            // CellEdited; Event: the event as compact JSON

    JournalTable Table; // Snapshot
    JournalRace Race;   // Race, Rows
    QList<QStringList> Cells;     // Rows: the texts of the rows from Row on (Col: first finish replaced)
    QList<FinishRecord> Finishes; // Finishes, Rows

    QString Number; // ParticipantStatus: the start number
    int Status = 0; // ParticipantStatus: its ParticipantStatus value, 0 = none

    QStringList StartNumbers;        // StartList: the start-number box's entries
    QList<Participant> Participants; // StartList: the runners with their names, in the file's order
    struct Passing Read; // Passing: source, run, number, tick, code, point, hits, RSSI, loop

    bool operator==(const JournalRecord&) const = default;
};

// The format version written into the header; a journal of another version is not read.
constexpr int JournalVersion = 1;

// Counts and indexes beyond this are damage, not a race: they are never
// allocated for.
constexpr int JournalMaxCount = 1000000;

// The highest status value a ParticipantStatus record carries.
constexpr int JournalMaxStatus = 3;

// A journal larger than this is not one of ours: the reader does not read it,
// so the writer stops before its journal would grow beyond it.
constexpr qint64 JournalMaxSize = qint64(512) * 1024 * 1024;

// Whether the reader accepts the record's counts and indexes. The writer writes
// no record that fails this: a record the reader rejects would cost every
// record after it.
bool JournalCanHold(const JournalRecord& record);

// The record as one line, its line feed included.
QByteArray EncodeJournalRecord(const JournalRecord& record);

// One line without its line feed; nothing when it is damaged or not a record.
std::optional<JournalRecord> DecodeJournalRecord(QByteArrayView line);

struct JournalRecords
{
    QList<JournalRecord> Records;
    // Lines of the torn tail that were dropped.
    int DroppedLines = 0;
};

// Splits a journal into its records. Damaged lines at the end are the tail that
// a crash or power cut tore and are dropped; a damaged line followed by a good
// record means the journal cannot be trusted: false with `errorText`.
bool ReadJournalRecords(QByteArrayView bytes, JournalRecords* result, QString* errorText = nullptr);

// CRC-32 (IEEE 802.3, as zlib's crc32).
uint32_t JournalCrc32(QByteArrayView bytes);
