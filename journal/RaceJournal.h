#pragma once

#include "journal/JournalRecord.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ProtocolTable;
class RaceControl;
class TickSource;

// How long records took from the queue to the disk (fdatasync done).
struct JournalLatency
{
    int Count = 0;
    double MedianMs = 0;
    double WorstMs = 0;
};

// The race journal's writer: every change to the race and the protocol is
// appended as one record, so that a crash, a kill or a power cut loses nothing
// that was recorded. The calling (UI) thread only queues a record; a thread of
// its own encodes and writes it into the file at once, and a second thread
// fdatasync()s what was written, in groups. So a finish never waits for the
// disk, and no record waits in memory for a slow sync: once written, a kill of
// the program cannot lose it. A write error never stops the race: the journal stops writing,
// remembers the error and reports it once through WriteFailed. A journal that
// stopped is marked read-only, so that the next start knows records are missing.
// Each heartbeat then tries to start a fresh, whole journal (as Begin does);
// once that is on the disk, the journal writes again and says so through Resumed.
class RaceJournal : public QObject
{
    Q_OBJECT

public:
    explicit RaceJournal(const TickSource& ticks, const QString& path = DefaultPath(), QObject* parent = nullptr);
    // Writes what is queued, then ends the writer thread; no CleanShutdown record.
    ~RaceJournal() override;

    // <user's data folder>/<executable's base name>/race.journal
    static QString DefaultPath();
    // The kernel's id of the current boot; empty when it cannot be read.
    static QString ReadBootId(const QString& file = QStringLiteral("/proc/sys/kernel/random/boot_id"));
    // The table as a snapshot record holds it. The cells are those of the
    // table's area: ProtocolTable offers no way to list cells outside it.
    static JournalTable TableOf(const ProtocolTable& table);
    static JournalRace RaceOf(const RaceControl& race);

    QString Path() const { return path_; }
    // Milliseconds since the epoch; tests replace it.
    void SetWallClock(std::function<qint64()> wallClock) { wallClock_ = std::move(wallClock); }
    // How the journal's data is made durable (fdatasync); set before Begin, tests replace it.
    void SetSyncCall(std::function<int(int fd)> sync) { sync_ = std::move(sync); }

    // Starts a new journal that replaces the old one: header, the whole table,
    // the race and its finish records as they are now. Records before Begin
    // are not written.
    void Begin(const ProtocolTable& table, const JournalRace& race, const QString& bootId = ReadBootId(),
               const QList<FinishRecord>& finishes = {});
    void Start(const RaceControl& race);
    // A finish and the texts of its protocol row; `rowCount` is the table's
    // row count once the row is in it.
    void Finish(const RaceControl& race, const QStringList& cells, int rowCount);
    void Stop(const RaceControl& race);
    // A confirmed Reset: the protocol was cleared and the race is idle again.
    void Reset();
    // An in-place edit that changed the cell (table row and column).
    void CellEdited(int col, int row, const QString& text);
    // A runner's mark (a ParticipantStatus value, 0 takes it away). The
    // journal keeps the marks, so that a fresh journal starts with them.
    void ParticipantStatus(const QString& number, int status);
    // The marks a new journal starts with (Begin), e.g. those of a restored race.
    void SetParticipantStatuses(const QMap<QString, int>& statuses) { statuses_ = statuses; }
    // A loaded start list: the start-number box's entries and the participants.
    // The journal keeps it (shared, not copied), so that a fresh journal starts
    // with it; before Begin it is only kept.
    void StartList(const QStringList& numbers, const QList<Participant>& participants);
    // Passings fetched from timing decoders, each as a record of its own,
    // before anything else happens with them. A new journal (Begin) starts
    // with every passing written so far, so that fetching resumes after the
    // last one whatever happened to the file.
    void Passings(const QList<Passing>& passings);
    // The event's set-up and guns as JSON, written whole after each change;
    // the journal keeps it, so that a fresh journal starts with it.
    void Event(const QString& json);
    // The passings a new journal starts with, e.g. those of a restored race,
    // as passings acted on (a passing still to act on goes to Passings after Begin).
    void SetPassings(const QList<Passing>& passings) { passings_ = passings; }
    // The whole table, after it was replaced (a protocol file was loaded).
    // False when the journal cannot hold the table: then it stops as after a
    // write error, and says so through WriteFailed.
    bool Snapshot(const ProtocolTable& table);
    // After a write error it also tries, quietly, to start a fresh journal
    // holding `table` and `race` as they are now.
    void Heartbeat(const ProtocolTable& table, const RaceControl& race, const QList<FinishRecord>& finishes = {});
    // A correction changed the table from `row` on and the finish records from
    // `finishesFrom` on: both are written from there, with the race's counters.
    void Corrected(int row, const ProtocolTable& table, const RaceControl& race, int finishesFrom,
                   const QList<FinishRecord>& finishes);
    // Called once the protocol is safe in its exit save: marks the run as ended
    // cleanly, waits until that is on the disk and stops writing. A journal that
    // failed is set aside instead, as it holds an older protocol than the exit
    // save. Returns false when the journal failed.
    bool End();

    // Waits until every queued record is on the disk (or the journal failed).
    bool WaitWritten(int timeoutMs = 5000);
    bool Failed() const { return failed_; }
    QString ErrorText() const;
    JournalLatency Latency() const;

signals:
    // Emitted once, from the writer thread, when writing fails (again after Resumed).
    void WriteFailed(const QString& errorText);
    // Emitted from the writer thread when a fresh journal replaced the failed one.
    void Resumed();

private:
    // Records are encoded by the writer thread; their texts are shared, not copied.
    struct Pending
    {
        QList<JournalRecord> Records;
        std::chrono::steady_clock::time_point Queued;
        bool Create = false;
        // A fresh journal after a write error; skipped when one is already written.
        bool Resume = false;
        // Not written: the journal stops with this error.
        QString Refusal;
    };

    QList<JournalRecord> BeginRecords(const ProtocolTable& table, const JournalRace& race,
                                      const QList<FinishRecord>& finishes) const;
    bool Append(JournalRecord record, uint32_t tick);
    void Enqueue(QList<JournalRecord> records, bool create, const QString& refusal = QString(), bool resume = false);
    void StopWriter();
    void WriterLoop();
    void SyncLoop();
    // Hands the writer's file over to a fresh journal; the sync thread keeps off it meanwhile.
    bool ReplaceJournal(const QByteArray& bytes, QString* errorText);
    int CreateJournal(const QByteArray& bytes, QString* errorText);
    bool Write(const QByteArray& bytes, QString* errorText);
    static bool WriteAll(int fd, const QByteArray& bytes);
    // Stops the journal with `error`, said once through WriteFailed; `fd` is marked read-only.
    void Fail(int fd, const QString& error);

    const TickSource& ticks_;
    const QString path_;
    std::function<qint64()> wallClock_;
    std::function<int(int fd)> sync_;
    bool begun_ = false;
    bool ended_ = false;
    QString bootId_;
    // A record was refused as too large: the journal stays off for good.
    bool refused_ = false;
    QMap<QString, int> statuses_; // calling thread only
    // The start list's record, calling thread only; Type Heartbeat while none was loaded.
    JournalRecord startList_;
    QList<Passing> passings_;     // calling thread only
    // The event's record, calling thread only; Type Heartbeat while none was set.
    JournalRecord event_;

    // The queue, shared with the writer thread. The calling thread only ever
    // waits for the moment the writer takes the queue over.
    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    bool stopping_ = false;
    quint64 queuedCount_ = 0; // calling thread only

    // What the writer hands the sync thread, and what that reports back.
    mutable std::mutex doneMutex_;
    std::condition_variable written_;
    std::condition_variable syncWake_;
    // When each record the writer is done with was queued; the sync thread
    // counts them written once they are on the disk.
    std::vector<std::chrono::steady_clock::time_point> unsynced_;
    bool dirty_ = false;     // bytes written since the last sync
    bool fileBusy_ = false;  // the writer replaces the file: no sync now
    bool syncing_ = false;
    bool syncStopping_ = false;
    quint64 writtenCount_ = 0;
    std::atomic<bool> failed_ = false;
    QString error_;
    std::vector<qint64> latenciesNs_;

    // Changed by the writer thread only, under doneMutex_; the sync thread reads it under doneMutex_.
    int fd_ = -1;
    // Writer thread only.
    qint64 size_ = 0;
    std::thread thread_;
    std::thread syncThread_;
};
