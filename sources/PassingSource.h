#pragma once

#include "sources/Passing.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

// How a source of passings is doing, for the health display and its alarm.
struct SourceHealth
{
    bool Connected = false;
    // The last passing handed on (its run and number); 0: none yet.
    int Run = 0;
    qint64 LastSequence = 0;
    // Passings handed on over the last minute.
    int PerMinute = 0;
    // The source's clock minus the race clock, where it has one and it is known.
    std::optional<qint64> ClockOffsetMs;
    // The race-clock tick of the last passing or status reply that came in; none yet: empty.
    std::optional<uint32_t> LastReadTick;
    // The source's clock jumped against the race clock since it was last acknowledged.
    bool ClockJumped = false;
    // The source counts fewer passings than were already taken: it was reset.
    // It hands on no more until AcceptRestart.
    bool CountWentDown = false;
    // The last fault in German ("Verbindung abgelehnt", ...); empty when none.
    QString Error;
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
    // The operator saw the reset: the source's new count is taken from its first passing on.
    virtual void AcceptRestart() = 0;
    // The operator saw the clock jump.
    virtual void AcceptClockJump() = 0;

signals:
    // New passings, in the source's order; the receiver journals them first.
    void PassingsArrived(const QList<Passing>& passings);
    void HealthChanged();
};
