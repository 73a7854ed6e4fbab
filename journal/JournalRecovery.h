#pragma once

#include "journal/JournalRecord.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>
#include <memory>

class ProtocolTable;

// What a race journal says about the run that wrote it: whether that run ended
// cleanly, and if not, the protocol table and the race to bring back.
//
// Ticks are those of the run that wrote the journal; RaceAt() maps them onto
// the tick counter of the current run.
class JournalRecovery
{
public:
    JournalRecovery();
    ~JournalRecovery();
    JournalRecovery(JournalRecovery&&) noexcept;
    JournalRecovery& operator=(JournalRecovery&&) noexcept;

    // Reads the journal at `path`. False, with a German `errorText`, when it
    // cannot be read or makes no sense; a missing or empty file reads as a
    // clean end. A large journal that ends with its clean shut-down is not
    // read further: then only EndedCleanly() tells anything.
    bool Read(const QString& path, QString* errorText = nullptr);
    bool ReadBytes(QByteArrayView bytes, QString* errorText = nullptr);

    // The last run ended with its clean shut-down, or left nothing worth
    // restoring (no race under way and no text in the protocol's data rows).
    bool EndedCleanly() const;

    // The table as the journal left it.
    JournalTable Table() const;
    // The race with the ticks of the run that wrote the journal.
    const JournalRace& Race() const { return race_; }
    RaceState State() const { return race_.State; }
    int32_t FinishCount() const { return race_.FinishCount; }
    // The finishes of the race that the journal recorded one by one (ticks of
    // the run that wrote it); a journal that took over a running race holds
    // only those after its start.
    const QList<FinishRecord>& Finishes() const { return finishes_; }

    // The runners' marks by start number (ParticipantStatus values, never 0).
    const QMap<QString, int>& Statuses() const { return statuses_; }
    // The start list loaded last: the start-number box's entries and the
    // participants with their names (none for a plain list of numbers). Empty
    // for a journal written before start lists were kept.
    const QStringList& StartNumbers() const { return startNumbers_; }
    const QList<Participant>& Participants() const { return participants_; }

    // The event's set-up and guns as JSON, as last written; empty when the
    // race had none of its own.
    const QString& EventJson() const { return eventJson_; }

    // Every passing fetched from a timing decoder, in the order written.
    const QList<Passing>& Passings() const { return passings_; }
    // How many of them came before a record of another kind. The program acts
    // on a passing right after journaling it, and every row it puts in is a
    // record of its own: the passings after these may have been cut off from
    // their rows by a crash.
    qsizetype HandledPassings() const { return handledPassings_; }

    // The wall-clock time and boot of the last record read.
    qint64 LastWallMs() const { return lastWallMs_; }
    QString BootId() const { return bootId_; }
    // Race time at the last record (running race), exact from the ticks.
    int32_t ElapsedAtLastRecord() const;
    // StopTick - StartTick: the final time of a stopped race.
    int32_t FinalTime() const;
    // FirstFinishTick - StartTick: where the gap column counts from.
    int32_t FirstFinishGap() const;
    // Damaged lines dropped from the end (a torn last record).
    int DroppedLines() const { return droppedLines_; }
    // The writer stopped on an error before the run ended: what happened after
    // the last record is missing.
    bool Incomplete() const { return incomplete_; }

    // The race with its ticks for the current run, given the current tick,
    // wall-clock time and boot id. In the same boot the tick counter went on,
    // so the old ticks hold exactly and the wall clock is not looked at. After
    // a reboot a running race has run on by the wall-clock time since the last
    // record (never less than none); a stopped race keeps its final time.
    JournalRace RaceAt(uint32_t nowTick, qint64 nowWallMs, const QString& bootId) const;

    // After a reboot the tick counter started afresh, and the wall clock may
    // have been set meanwhile: a running race then needs the operator to
    // confirm the gun's time of day. Not so in the same boot, whose ticks hold.
    bool NeedsGunCheck(const QString& bootId) const;
    // The gun as the wall clock of the run that wrote the journal read it
    // (local time): the last record's wall time less the race time then.
    QDateTime GunWallTime() const;
    // The race time at `now` of a gun fired at the time of day `gun`: counted
    // from the latest such moment not after `now`, so that a clock set a day
    // ahead does not add the day.
    static qint64 RaceTimeSince(const QTime& gun, const QDateTime& now);
    // Why a gun at `gun` o'clock cannot be the race's at `now`, in German:
    // it would leave recorded finishes after the race time now. Empty when it can.
    QString GunProblem(const QTime& gun, const QDateTime& now) const;
    // The race with its ticks for the current run when its race time now is
    // `raceMs`: a running race's ticks keep their distances from the start,
    // never ending before the last record; a stopped race keeps its final time.
    JournalRace RaceAtTime(uint32_t nowTick, qint64 raceMs) const;

    // Puts the table back into `table`: cells (also outside the area), counts,
    // the fixed row, format lists and user settings; sets Modified, as the
    // restored protocol was saved nowhere. `clearTable` clears the table first
    // (a view's ClearTable where one shows it); without it the model clears
    // itself. Meant for the table as start-up leaves it.
    void RestoreTable(ProtocolTable& table, const std::function<void()>& clearTable = {}) const;

    // Moves a journal out of the way without deleting it:
    // "<path>.<yyyyMMdd-hhmmss>.<reason>", e.g. reason "bad" or "declined".
    // Returns the new path, or an empty string with `errorText` set.
    static QString SetAside(const QString& path, const QString& reason, QString* errorText = nullptr,
                            const QDateTime& now = QDateTime::currentDateTime());

private:
    bool Replay(const JournalRecord& record, QString* errorText);

    // The records are replayed on a protocol table of its own, so that they
    // change it by the table's rules, as they changed the table that wrote them.
    std::unique_ptr<ProtocolTable> table_;
    JournalRace race_;
    QList<FinishRecord> finishes_;
    bool cleanShutdown_ = true;
    uint32_t lastTick_ = 0;
    qint64 lastWallMs_ = 0;
    QString bootId_;
    int droppedLines_ = 0;
    bool incomplete_ = false;
    QMap<QString, int> statuses_;
    QStringList startNumbers_;
    QList<Participant> participants_;
    QList<Passing> passings_;
    QString eventJson_;
    qsizetype handledPassings_ = 0;
};
