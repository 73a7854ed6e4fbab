#pragma once

#include "event/Event.h"
#include "protocol/NumberCheck.h"
#include "sources/ChipTiming.h"
#include "sources/Passing.h"
#include "startlist/Participant.h"
#include "timing/RaceControl.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class JournalLock;
class JournalRecovery;
class ProtocolTable;
class QTimer;
class RaceJournal;
class TickSource;
struct ProtocolFileContent;

// Which of the window's controls the operator may use now, besides the four
// race actions (RaceControl::ActionEnabled).
struct SessionControls
{
    bool RaceInputs = false;      // start number, intermediate distance and speed
    bool NumberInput = false;     // the start-number box (also after Stop while finishes wait for numbers)
    bool StartNumberList = false; // loading the start-number list
    bool Exports = false;         // Word, Excel and the web page
    bool PrintAndSave = false;
    bool Settings = false;        // the settings button
};

// How finishes are recorded: the start number typed before the finish key
// (the default), or the time first and the numbers afterwards, in arrival order.
enum class CaptureMode
{
    NumberWithTime = 0,
    TimeFirst = 1
};

// What Enter in the start-number box did.
enum class NumberEntry
{
    Recorded,   // a finish with this number (NumberWithTime)
    Assigned,   // the number went to the earliest finish without one (TimeFirst)
    NoneWaiting, // TimeFirst: no finish waits for a number; the number stays typed
    Refused     // no race to record into
};

// What an earlier run left in the race journal, as found at start-up.
enum class JournalFound
{
    Clean,         // nothing to restore
    HeldElsewhere, // another copy of the program owns the journal: this one keeps none
    Damaged,       // unreadable; it is set aside
    Unfinished     // a race or protocol that a crash cut off: the operator may restore it
};

// One race without any widget: the race control, the protocol table, the
// finish records and the race journal with its heartbeat and recovery. Every
// change to the race goes through here and is journaled here; the window only
// shows what the session holds.
class RaceSession : public QObject
{
    Q_OBJECT

public:
    explicit RaceSession(const TickSource& ticks, QObject* parent = nullptr);
    ~RaceSession() override;

    const RaceControl& Race() const { return race_; }
    ProtocolTable& Table() { return *table_; }
    const ProtocolTable& Table() const { return *table_; }
    const QList<FinishRecord>& Finishes() const { return finishes_; }
    RaceJournal* Journal() { return journal_.get(); }
    SessionControls Controls() const;

    // How a view that shows the table clears it (it keeps its current cell);
    // without it the table clears itself.
    void SetTableClearer(std::function<void()> clear) { clearTable_ = std::move(clear); }

    void SetCaptureMode(CaptureMode mode) { capture_ = mode; }
    CaptureMode Capture() const { return capture_; }

    // The race actions; each does nothing and returns false when its button is
    // disabled. Each takes its tick first.
    bool Start();
    // Records the next finish with `startNumber` (none in TimeFirst mode);
    // `dist` is the race distance in metres, `acc` the time format, `at` the
    // tick the finish happened at where the input knew it. Returns the finish's
    // protocol row, 0 when no race runs.
    int Finish(const QString& startNumber, int dist, int acc, std::optional<uint32_t> at = std::nullopt);
    // The same for a finish a key, the ZIEL button or the light barrier handed on as a passing.
    int Finish(const Passing& passing, int dist, int acc) { return Finish(passing.Code, dist, acc, passing.Tick); }
    // Enter in the start-number box: records a finish with the number, or in
    // TimeFirst mode gives it to the earliest finish that has none. `row` is
    // the protocol row it went to.
    NumberEntry EnterNumber(const QString& startNumber, int dist, int acc, std::optional<uint32_t> at, int* row);
    // Finishes of this race whose start number is still empty.
    int WaitingForNumber() const { return waiting_; }
    bool Stop();
    // A confirmed Reset: clears the protocol and makes the race idle again.
    bool Reset();

    // Corrections, during the race and after it; each is journaled and can be
    // undone (see the undo rules at undo_). Rows are table rows (1 = first
    // place). Each returns false and changes nothing where it does not apply.
    // Takes a data row out; the rows below move up and are renumbered, gaps
    // count from the first finish that remains.
    bool DeleteRow(int row, int dist, int acc);
    // A missed finish `ms` after the start goes in at its place in time order
    // (in a protocol without a race: before the first row with a later time).
    // Returns its row, 0 when it cannot go in.
    int InsertFinish(int32_t ms, const QString& startNumber, int dist, int acc);
    // Moves the start numbers from `row` on one row down (row `row` gets none)
    // or up (the number in `row` goes); the times stay where they are. Down
    // is refused while the last row has a number: it would be lost.
    bool ShiftNumbers(int row, bool down);
    bool CanUndo() const { return !undo_.empty(); }
    // Takes back the operator's last correction, all of it; false when there is none left.
    bool Undo(int dist, int acc);

    // A loaded start list: the start-number box's entries, which the protocol's
    // numbers are checked against (empty: none), and the participants with
    // their names (none for a plain list). Journaled in one record, so that a
    // restored race has it again.
    void SetStartList(const QStringList& numbers, ParticipantList participants);
    // The start list's entries as the start-number box offers them.
    const QStringList& StartNumbers() const { return startNumbers_; }
    // Replaces the entries only, the participants kept (journaled as SetStartList).
    void SetKnownNumbers(const QStringList& numbers);
    // Every number that stands twice or is not on the list, with its places.
    // Also the finishes whose runner's wave had not started yet (an event of several).
    QStringList NumberProblems() const;

    // Chip timing. Passings fetched from a source are journaled first; then
    // each runner's finish goes into the protocol at its time, in time order
    // whatever order they come in, as a correction that can be undone.
    // Returns how many finishes went in. After a restored race the finishes
    // the protocol lacked go in with the next call (an empty list will do).
    int TakePassings(const QList<Passing>& passings, int dist, int acc);
    // Every passing kept (also those of earlier races: the sources count on).
    const QList<Passing>& Passings() const { return passings_; }
    // The last passing kept of `source`: its run and number; {0, 0} when none.
    std::pair<int, qint64> LastPassing(const QString& source) const;
    const ChipTiming& Chips() const { return chips_; }
    void SetBibCodedTransponders(bool on) { chips_.SetBibCoded(on); }
    void SetMinFinishSeconds(int seconds) { chips_.SetMinFinishSeconds(seconds); }
    // The operator takes the other record of a runner recorded by hand and by
    // chip: the runner's row gets the other time (in time order). Undoable.
    bool ResolveConflict(const QString& number, int dist, int acc);

    // The event of contests and waves; the default one times the race as
    // without an event. A new set-up (with its guns) is journaled whole;
    // false and nothing changed for one without a contest or a wave.
    const Event& RaceEvent() const { return event_; }
    bool SetEvent(Event event);
    // The wave the next gun is for (contest and wave index); F5 fires it as
    // the first gun, and FireGun each further one.
    std::pair<int, int> NextGun() const { return nextGun_; }
    bool SetNextGun(int contest, int wave);
    // The next wave's gun now, while the race runs and that wave's gun was
    // not fired yet; the choice moves on to the following wave that has none.
    // Undoable.
    bool FireGun();
    // A wave's gun set to `ms` from the first gun (typed, or planned ahead);
    // `planned` while it was not fired. Journaled, undoable; every time that
    // depends on it follows. The chosen wave's gun typed as fired moves the
    // choice on as FireGun does; an undo that takes a fired gun back makes
    // that wave the choice again.
    bool SetGun(int contest, int wave, qint64 ms, bool planned = false);
    // The event dialog's result: the set-up, and each gun that changed as a
    // correction; all guns of one dialog are one undo step.
    void CorrectEvent(const Event& result);
    // Every finish's gun and net time and splits, by contest, as the event
    // makes them of the protocol, the start-mat and the intermediate passings.
    EventTimes Times() const;

    // The start list with names; replaced by each load of a participants table.
    const ParticipantList& Participants() const { return participants_; }
    // Replaces the participants only, the entries kept (journaled as SetStartList).
    void SetParticipants(ParticipantList participants);
    // The runners' marks by start number, journaled; a Reset clears them.
    ParticipantStatus Status(const QString& number) const;
    const QMap<QString, ParticipantStatus>& Statuses() const { return statuses_; }
    void SetStatus(const QString& number, ParticipantStatus status);

    // Replaces the protocol by a loaded file; never while a race runs (false).
    bool CanLoadProtocol() const { return !race_.IsRunning(); }
    bool LoadProtocol(ProtocolFileContent content);

    // Start-up: claims the journal at `path` for this program and reads what
    // an earlier run left in it. Then TakeUpJournal starts this run's journal.
    JournalFound ClaimJournal(const QString& path);
    // The reader's German error text (Damaged) and what can be restored (Unfinished).
    QString JournalError() const { return journalError_; }
    const JournalRecovery& Recovery() const { return *recovery_; }
    // Restores the race the journal holds (Unfinished) when `restore`, else sets
    // an unfinished or damaged journal aside; then the journal writes for this
    // run. An old journal that cannot be set aside is kept, and this run has none.
    // `gun`: the gun's time of day as the operator confirmed it after a reboot
    // (JournalRecovery::NeedsGunCheck); the restored race runs on from it.
    void TakeUpJournal(bool restore, std::optional<QTime> gun = std::nullopt);
    // The two steps of taking up a journal: the journal at `path`, which
    // writes nothing before BeginJournal; then its start, which replaces what
    // the file held by the protocol and race as they are now.
    RaceJournal& CreateJournal(const QString& path);
    void BeginJournal(const QString& bootId);
    // Called once a second while a race runs: the journal says the race is
    // still under way, or tries to start afresh after a write error.
    void Heartbeat();

    // The exit save's file: the executable's name, with the copy's number when
    // another copy of the program owns the journal.
    QString ExitProtocolName() const;
    // Saves the protocol to its exit save; once it is safe there the journal is
    // ended cleanly, so the next start offers nothing.
    bool SaveAtExit(QString* error);

signals:
    // The journal cannot be written any more (once, until Resumed).
    void JournalFailed(const QString& errorText);
    void JournalResumed();
    // The race or the protocol changed (a start, finish, stop, reset, load,
    // restore or edit); one change may bring several.
    void Changed();
    // The start list or a runner's mark changed.
    void StartListChanged();
    // Chip reads came in: unknown, early or later reads, or a conflict, to be shown.
    void ChipReadsChanged();
    // The event's set-up, a gun or the choice of the next gun changed.
    void EventChanged();

private:
    // One cell set to `Before` where it shows `After`; the row found by its
    // finish (time and number as they stand after) where it has one.
    struct CellChange
    {
        int Col = 0;
        int Row = 0;
        std::optional<FinishRecord> Finish;
        QString Before;
        QString After;
    };

    // One correction as it can be done again: a row taken out or put in with
    // its texts and finish, numbers shifted, cells set back, or a gun.
    struct Correction
    {
        enum class Kind
        {
            Remove,
            Put,
            Shift,
            Cells,
            Gun
        } What = Kind::Remove;
        int Row = 0;
        QStringList Texts;
        std::optional<FinishRecord> Finish;
        // An undo's rows are found by their finishes, not by their places: rows
        // came in since (a chip's finish put in before them). Put goes after the
        // finish `After` (first where none), then past any earlier finish.
        bool ByFinish = false;
        std::optional<FinishRecord> After;
        bool Down = false;
        QString Fill;
        QList<CellChange> Cells;
        // Gun: the wave (Row is its contest) and the gun it gets.
        int Wave = 0;
        std::optional<qint64> GunMs;
        bool Planned = false;
    };

    // The correction's steps; each returns the correction that undoes it.
    std::optional<Correction> Apply(const Correction& correction, int dist, int acc);
    // Keeps the undo of an operator's correction: a step of its own, or part
    // of the step opened by BeginStep until EndStep.
    void Record(Correction undo);
    void BeginStep() { ++stepDepth_; }
    void EndStep();
    // Takes a correction's undo back, with what a gun taken back brings.
    bool UndoOne(const Correction& undo, int dist, int acc);
    // The table row of a finish an undo names: the same time and number; for
    // one without a number also the same time (a number given since, in "Zeit
    // zuerst"); 0: gone.
    int FindRow(const FinishRecord& finish) const;
    // The place (row) a finish an undo puts back goes to.
    int PlaceOf(const FinishRecord& finish, const std::optional<FinishRecord>& after) const;
    // The finish of a row as an undo names it; none for a row without one.
    std::optional<FinishRecord> FinishOfRow(int row) const;
    // A number cell changed: the finish, the chip and the number check follow it.
    void NumberCellChanged(int row, const QString& oldNumber, const QString& newNumber);
    void CountWaiting();
    void NumberChanged(const QString& oldNumber, const QString& newNumber);
    void Restore(const JournalRecovery& recovery, std::optional<QTime> gun);
    void ClearTable();
    // Passings read back from the journal: taken again, not journaled; their
    // finishes wait for FlushChipFinishes, which puts them in where the protocol lacks them.
    void ReplayPassings(const QList<Passing>& passings);
    int FlushChipFinishes(int dist, int acc);
    // Remembers the passing's key; false when it was kept before.
    bool KeepPassingKey(const Passing& passing);
    // A finish at `tick` goes in at its place in time order; returns its row, 0 when it cannot.
    // `undo` gets what takes it out again, for the caller that made it a correction.
    int PutFinish(uint32_t tick, const QString& number, int dist, int acc,
                  std::optional<Correction>* undo = nullptr);
    // The data row of the finish of `number` at `tick`; 0 when there is none.
    int RowOf(const QString& number, uint32_t tick) const;
    void RaceTimesToChips();
    // The number check's remark on the row's finish against the runner's wave; empty when none.
    QString WaveRemark(int row) const;
    // Puts a wave's gun; returns the correction that undoes it.
    std::optional<Correction> ApplyGun(const Correction& correction);
    void JournalEvent();
    // The choice of the next gun: the first wave after `from` without a fired gun.
    void AdvanceNextGun();
    // The runner's row at `tick` left the protocol (or its number changed): the
    // chip forgets that finish, so that the next finish passing counts.
    void ChipRowGone(const QString& number, uint32_t tick);

    const TickSource& ticks_;
    ProtocolTable* table_;
    RaceControl race_;
    QList<FinishRecord> finishes_;
    CaptureMode capture_ = CaptureMode::NumberWithTime;
    int waiting_ = 0;
    // The undo rules, one list:
    // - Ctrl+Z takes back the operator's own last correction, and only that: a
    //   row deleted, a finish inserted, numbers shifted, a cell edited in place
    //   (F2), a conflict resolved, a gun fired or set.
    // - One correction is one step, however many rows or guns it changed (the
    //   event dialog's guns, a conflict's two rows, a shift's numbers).
    // - What a source delivered is no correction and is never undone: a finish
    //   by key, button, light barrier or chip passing, a chip's earlier read
    //   replacing its later one, a number given in "Zeit zuerst".
    // - An undo finds its rows by their finishes: finishes that came in after
    //   the correction stay where they are, whatever rows they moved.
    // - Start, Reset and a loaded protocol begin with an empty list.
    std::vector<std::vector<Correction>> undo_;
    std::vector<Correction> openStep_;
    int stepDepth_ = 0;
    NumberCheck check_;
    // The exports open with the first Stop (or a restored stopped race).
    bool stoppedOnce_ = false;
    std::function<void()> clearTable_;
    QStringList startNumbers_;
    ParticipantList participants_;
    QMap<QString, ParticipantStatus> statuses_;
    ChipTiming chips_;
    Event event_ = Event::Default();
    std::pair<int, int> nextGun_{0, 0};
    // The journal holds an event record: a change back to the default one is written too.
    bool eventJournaled_ = false;
    QList<Passing> passings_;
    // The last passing taken of each source, where its fetching resumes, and every one kept of it.
    QHash<QString, std::pair<int, qint64>> lastPassing_;
    QHash<QString, std::set<std::pair<int, qint64>>> keptPassings_;
    // A chip finish to put in (and the earlier one of the runner it replaces).
    struct ChipFinish
    {
        uint32_t Tick = 0;
        QString Number;
        std::optional<uint32_t> Replaces;
    };
    // Finishes of a restored race whose rows were not journaled yet.
    QList<ChipFinish> pendingChip_;
    // The restored passings after the journal's last record of another kind:
    // a new journal writes them after the protocol until their rows are in.
    QList<Passing> unhandled_;

    // Declared first, so that it is released after the journal has stopped.
    std::unique_ptr<JournalLock> journalLock_;
    std::unique_ptr<JournalRecovery> recovery_;
    QString journalPath_;
    QString journalError_;
    std::unique_ptr<RaceJournal> journal_;
    QTimer* heartbeat_;
    int copy_ = 1;
};
