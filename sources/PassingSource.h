#pragma once

#include "sources/Passing.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

// A read the source did not hand on as a passing, kept for the operator.
struct SourceRead
{
    // The source's own number of it and where it stood, as far as known.
    int Run = 0;
    qint64 Sequence = 0;
    // What was read, cut to a readable length: the record's time and code, or its text.
    QString Text;
    bool operator==(const SourceRead&) const = default;
};

// How a source of passings is doing, for the health display and its alarm.
struct SourceHealth
{
    bool Connected = false;
    // The last passing handed on (its run and number); 0: none yet.
    int Run = 0;
    qint64 LastSequence = 0;
    // Passings handed on over the last minute.
    int PerMinute = 0;
    // The source's clock minus the race clock as its passings are timed, where it has one and it is known.
    std::optional<qint64> ClockOffsetMs;
    // The source's time of day minus this computer's time of day, as last measured.
    std::optional<qint64> ClockDifferenceMs;
    // The race-clock tick of the last passing or status reply that came in; none yet: empty.
    std::optional<uint32_t> LastReadTick;
    // The source's clock jumped against the race clock: its passings keep the
    // old offset until the operator accepts the new one (AcceptClockJump).
    bool ClockJumped = false;
    // How far it jumped (the offset measured last minus the one in use).
    qint64 ClockJumpMs = 0;
    // The source began a new count (it was reset, or opened a new passing file)
    // since the operator last acknowledged it. A notice only: the new count is
    // taken from its first passing on without waiting.
    bool CountWentDown = false;
    // What the operator is told about the count ("Decoder zurückgesetzt: ...").
    QString Notice;
    // The source stores passings (a decoder's timing mode); empty where it does not tell.
    std::optional<bool> TimingMode;
    // Records that could not be read, skipped so that the rest goes on: how many,
    // how many since the operator acknowledged them, and the latest of them.
    int Skipped = 0;
    int SkippedUnseen = 0;
    QList<SourceRead> SkippedReads;
    // Reads dated far outside the race (a clock set wrong): never a passing.
    int Implausible = 0;
    QList<SourceRead> ImplausibleReads;
    // The fault in German ("Verbindung abgelehnt", "keine Antwort", ...): the
    // first cause of the current outage; empty when none.
    QString Error;
    // The source is reachable but did not answer in time.
    bool Silent = false;
};

// A source of passings: a reader family hands its passings on through this, so
// that the session never needs to know which kind of reader it talks to. A
// reader that sends single reads groups them into passings itself.
class PassingSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString Name() const = 0;
    virtual TimingPoint Point() const = 0;
    // Hands on only passings after this one (the last kept in the race journal),
    // so that nothing comes twice after a reconnect or a restart of this program.
    virtual void ResumeAfter(int run, qint64 sequence) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual SourceHealth Health() const = 0;
    // The operator saw the reset notice.
    virtual void AcceptRestart() = 0;
    // The operator saw the notices: a reset and the records skipped so far.
    virtual void AcknowledgeNotices() { AcceptRestart(); }
    // The operator takes the clock as it stands now: later passings use the new offset.
    virtual void AcceptClockJump() = 0;
    // The operator asks the source to store passings (a decoder's timing mode).
    virtual void StartTiming() {}

signals:
    // New passings, in the source's order; the receiver journals them first.
    void PassingsArrived(const QList<Passing>& passings);
    void HealthChanged();
};
