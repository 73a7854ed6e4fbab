#pragma once

#include "sources/Passing.h"
#include "startlist/Participant.h"
#include "timing/RaceControl.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

// What a passing means for the race.
enum class PassingUse
{
    Finish,      // the runner's finish: it goes into the protocol
    EarlierRead, // an earlier finish passing of a runner the chip already finished (a late fetch): it replaces that
                 // finish
    LaterRead,   // the runner has a chip finish already: kept as a raw read
    Conflict,    // the runner was recorded by hand: shown to the operator, the earlier record stands
    TooEarly,    // a finish passing within the minimum time after the gun (a course that starts at the finish)
    BeforeGun,   // before the start or after the stop, or no race
    Unknown,     // a transponder on no start list, or one that could be more than one runner's
    StartRead,   // a start-mat read
    SplitRead    // a read at an intermediate point
};

// One runner recorded twice, by hand and by chip: the record that came first
// stands, the other waits for the operator.
struct FinishConflict
{
    QString Number;
    uint32_t StandingTick = 0;
    bool StandingByChip = false;
    uint32_t OtherTick = 0;
    bool operator==(const FinishConflict&) const = default;
};

// From passing to finish, without a window or a socket: a transponder becomes
// a start number through the start list (or is the number itself, for
// bib-coded transponders); a runner's finish is the first finish-point passing
// at least MinFinishSeconds after the gun; later ones are kept as raw reads;
// unknown transponders and reads before the gun are listed; and a runner both
// typed by hand and read by chip is never recorded twice.
class ChipTiming
{
public:
    void SetParticipants(const ParticipantList& participants);
    // Codes that are whole numbers are start numbers also where the start list names transponders.
    void SetBibCoded(bool bibCoded) { bibCoded_ = bibCoded; }
    void SetMinFinishSeconds(int seconds) { minFinishMs_ = static_cast<int64_t>(seconds) * 1000; }
    // The gun's tick; none before the start.
    void SetGun(std::optional<uint32_t> tick) { gun_ = tick; }
    // The gun of the runner's own wave in milliseconds after the first gun (an
    // event of several starts): the minimum time counts from there. None: 0 for all.
    void SetRunnerGun(std::function<int64_t(const QString& number)> gunMs) { runnerGunMs_ = std::move(gunMs); }
    // The stop's tick; none while the race runs. Passings after it are listed like those before the gun.
    void SetEnd(std::optional<uint32_t> tick) { end_ = tick; }
    // Forgets the race's finishes and lists (a Reset).
    void Clear();

    // The start number of a transponder, if it has exactly one.
    std::optional<QString> NumberOf(const QString& code) const;
    // Two runners hold the code, or (bib-coded) one holds it while it is another runner's number:
    // its reads are unknown reads, never anyone's finish.
    bool IsAmbiguous(const QString& code) const;

    // Decides what `passing` means and remembers it. `number` gets the start number where known.
    PassingUse Take(const Passing& passing, QString* number = nullptr);
    // A finish typed by hand at `tick`: true when the chip finished that
    // runner already (then it stands, and the typed one is a conflict).
    bool TakeManual(const QString& number, uint32_t tick);
    // The runner's finish is gone from the protocol (deleted, or its number changed):
    // the runner's next finish passing counts.
    void Forget(const QString& number);
    // The protocol holds a finish of the runner at `tick` (put back by an undo,
    // or a number given to a row): where the runner has no finish, this is it,
    // recorded by chip when a finish passing of the runner came at that tick.
    void Recorded(const QString& number, uint32_t tick);
    // The protocol's finishes as they stand (a restored race): each runner's
    // first row is the runner's finish, a runner without a row has none.
    void Follow(const QList<FinishRecord>& finishes);
    // The operator took the other record of a conflict: it stands now, the conflict is done.
    bool Resolve(const QString& number);

    // The finish tick of a runner, if recorded.
    std::optional<uint32_t> FinishTick(const QString& number) const;
    const QList<Passing>& UnknownReads() const { return unknown_; }
    const QList<Passing>& EarlyReads() const { return early_; }
    const QList<Passing>& RawReads() const { return raw_; }
    const QList<FinishConflict>& Conflicts() const { return conflicts_; }

private:
    struct Finish
    {
        uint32_t Tick = 0;
        bool ByChip = false;
    };

    QHash<QString, QString> numberOf_;
    // Codes that more than one runner holds.
    QSet<QString> sharedCodes_;
    QSet<QString> numbers_;
    bool bibCoded_ = false;
    int64_t minFinishMs_ = 0;
    std::optional<uint32_t> gun_;
    std::function<int64_t(const QString&)> runnerGunMs_;
    std::optional<uint32_t> end_;
    QHash<QString, Finish> finishes_;
    // Every finish-point passing of a known runner in the race: (start number, tick).
    QSet<std::pair<QString, uint32_t>> chipTicks_;
    QList<Passing> unknown_;
    QList<Passing> early_;
    QList<Passing> raw_;
    QList<FinishConflict> conflicts_;
};
