#include "journal/RaceJournal.h"

#include "journal/JournalRecovery.h"
#include "protocol/ProtocolTable.h"
#include "timing/RaceControl.h"
#include "timing/TickSource.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A finish writes the five cells Platz, Nr., Zeit, Split and Km/h.
constexpr int FinishCells = 5;

QString WriteErrorText(const QString& path, int error)
{
    return QStringLiteral("Das Rennjournal kann nicht geschrieben werden:\r") + path + u'\r' +
           QString::fromStdString(std::system_category().message(error));
}

QString MaxSizeText()
{
    return QStringLiteral("Das Rennjournal hat seine Höchstgröße von %L1 MB erreicht").arg(JournalMaxSize / (1024 * 1024));
}

// Makes a rename in `folder` survive a power cut.
void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

RaceJournal::RaceJournal(const TickSource& ticks, const QString& path, QObject* parent)
    : QObject(parent), ticks_(ticks), path_(path), wallClock_([] { return QDateTime::currentMSecsSinceEpoch(); }),
      sync_([](int fd) { return ::fdatasync(fd); })
{
}

RaceJournal::~RaceJournal()
{
    StopWriter();
}

QString RaceJournal::DefaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return folder + u'/' + name + QStringLiteral("/race.journal");
}

QString RaceJournal::ReadBootId(const QString& file)
{
    QFile bootId(file);
    if (!bootId.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(bootId.read(100)).trimmed();
}

JournalTable RaceJournal::TableOf(const ProtocolTable& table)
{
    JournalTable snapshot;
    snapshot.RowCount = table.RowCount();
    snapshot.ColCount = table.ColCount();
    snapshot.FixedRows = table.FixedRows();
    snapshot.ColFormats = table.FontColSettings();
    snapshot.RowFormats = table.FontRowSettings();
    snapshot.ColumnFontsFirst = table.ColumnFontsFirst();
    snapshot.UserSettings = table.UserSettings();
    // Shared, not copied: the writer thread encodes it.
    snapshot.Cells = table.StoredCells();
    return snapshot;
}

JournalRace RaceJournal::RaceOf(const RaceControl& race)
{
    return {race.State(), race.StartTick, race.LapTick, race.StopTick, race.FirstFinishTick, race.FinishCount};
}

void RaceJournal::Begin(const ProtocolTable& table, const JournalRace& race, const QString& bootId,
                        const QList<FinishRecord>& finishes)
{
    if (begun_)
        return;
    begun_ = true;
    bootId_ = bootId;
    thread_ = std::thread(&RaceJournal::WriterLoop, this);
    syncThread_ = std::thread(&RaceJournal::SyncLoop, this);
    Enqueue(BeginRecords(table, race, finishes), true);
}

// Header, the whole table, the race and its finishes: what a new journal starts with.
QList<JournalRecord> RaceJournal::BeginRecords(const ProtocolTable& table, const JournalRace& race,
                                               const QList<FinishRecord>& finishes) const
{
    const qint64 wall = wallClock_();
    const uint32_t tick = ticks_.GetTickCount();

    JournalRecord header;
    header.Type = JournalRecordType::Header;
    header.Version = JournalVersion;
    header.BootId = bootId_;
    JournalRecord snapshot;
    snapshot.Type = JournalRecordType::Snapshot;
    snapshot.Table = TableOf(table);
    JournalRecord state;
    state.Type = JournalRecordType::Race;
    state.Race = race;
    // The passings right after the header: a passing with a record of another
    // kind after it was acted on (JournalRecovery::HandledPassings).
    QList<JournalRecord> records{header};
    records.reserve(passings_.size() + 8);
    for (const Passing& passing : passings_) {
        JournalRecord read;
        read.Type = JournalRecordType::Passing;
        read.Read = passing;
        records << read;
    }
    records << snapshot << state;
    if (!finishes.isEmpty()) {
        JournalRecord finishRecords;
        finishRecords.Type = JournalRecordType::Finishes;
        finishRecords.Finishes = finishes;
        records.append(finishRecords);
    }
    if (startList_.Type == JournalRecordType::StartList)
        records << startList_;
    if (event_.Type == JournalRecordType::Event)
        records << event_;
    for (auto it = statuses_.cbegin(); it != statuses_.cend(); ++it) {
        JournalRecord status;
        status.Type = JournalRecordType::ParticipantStatus;
        status.Number = it.key();
        status.Status = it.value();
        records << status;
    }
    for (JournalRecord& record : records) {
        record.Tick = tick;
        record.WallMs = wall;
    }
    return records;
}

void RaceJournal::Start(const RaceControl& race)
{
    JournalRecord record;
    record.Type = JournalRecordType::Start;
    Append(std::move(record), race.StartTick);
}

void RaceJournal::Finish(const RaceControl& race, const QStringList& cells, int rowCount)
{
    JournalRecord record;
    record.Type = JournalRecordType::Finish;
    record.FinishCount = race.FinishCount;
    record.Row = race.FinishCount;
    record.RowCount = rowCount;
    record.Texts = cells.mid(0, FinishCells);
    Append(std::move(record), race.LapTick);
}

void RaceJournal::Corrected(int row, const ProtocolTable& table, const RaceControl& race, int finishesFrom,
                            const QList<FinishRecord>& finishes)
{
    JournalRecord record;
    record.Type = JournalRecordType::Rows;
    record.Row = row;
    record.RowCount = table.RowCount();
    record.Col = finishesFrom;
    record.Race = RaceOf(race);
    // The rows' texts are shared with the table, not copied.
    const QList<QStringList>& stored = table.StoredCells();
    const int end = std::min<int>(table.RowCount(), stored.size());
    if (row < end)
        record.Cells = stored.mid(row, end - row);
    record.Finishes = finishes.mid(finishesFrom);
    Append(std::move(record), ticks_.GetTickCount());
}

void RaceJournal::Stop(const RaceControl& race)
{
    JournalRecord record;
    record.Type = JournalRecordType::Stop;
    Append(std::move(record), race.StopTick);
}

void RaceJournal::Reset()
{
    statuses_.clear();
    JournalRecord record;
    record.Type = JournalRecordType::Reset;
    Append(std::move(record), ticks_.GetTickCount());
}

void RaceJournal::Passings(const QList<Passing>& passings)
{
    passings_ += passings;
    if (!begun_ || ended_ || refused_)
        return;
    // One entry of the queue for the whole fetch: the writer puts it on the disk in one go.
    const uint32_t tick = ticks_.GetTickCount();
    const qint64 wall = wallClock_();
    QList<JournalRecord> records;
    records.reserve(passings.size());
    for (const Passing& passing : passings) {
        JournalRecord record;
        record.Type = JournalRecordType::Passing;
        record.Tick = tick;
        record.WallMs = wall;
        record.Read = passing;
        // A passing the reader could not take back is kept out rather than spoil every record after it.
        if (JournalCanHold(record))
            records << std::move(record);
    }
    Enqueue(std::move(records), false);
}

void RaceJournal::ParticipantStatus(const QString& number, int status)
{
    if (status == 0)
        statuses_.remove(number);
    else
        statuses_.insert(number, status);
    JournalRecord record;
    record.Type = JournalRecordType::ParticipantStatus;
    record.Number = number;
    record.Status = status;
    Append(std::move(record), ticks_.GetTickCount());
}

void RaceJournal::StartList(const QStringList& numbers, const QList<Participant>& participants)
{
    startList_.Type = JournalRecordType::StartList;
    startList_.StartNumbers = numbers;
    startList_.Participants = participants;
    Append(startList_, ticks_.GetTickCount());
}

void RaceJournal::Event(const QString& json)
{
    event_.Type = JournalRecordType::Event;
    event_.Text = json;
    Append(event_, ticks_.GetTickCount());
}

void RaceJournal::CellEdited(int col, int row, const QString& text)
{
    JournalRecord record;
    record.Type = JournalRecordType::CellEdited;
    record.Col = col;
    record.Row = row;
    record.Text = text;
    Append(std::move(record), ticks_.GetTickCount());
}

bool RaceJournal::Snapshot(const ProtocolTable& table)
{
    if (!begun_ || ended_ || refused_)
        return !failed_ && !refused_;
    JournalRecord record;
    record.Type = JournalRecordType::Snapshot;
    record.Table = TableOf(table);
    return Append(std::move(record), ticks_.GetTickCount());
}

void RaceJournal::Heartbeat(const ProtocolTable& table, const RaceControl& race, const QList<FinishRecord>& finishes)
{
    if (begun_ && !ended_ && !refused_ && failed_)
        Enqueue(BeginRecords(table, RaceOf(race), finishes), true, QString(), true);
    JournalRecord record;
    record.Type = JournalRecordType::Heartbeat;
    Append(std::move(record), ticks_.GetTickCount());
}

bool RaceJournal::End()
{
    if (!begun_ || ended_)
        return !failed_;
    JournalRecord record;
    record.Type = JournalRecordType::CleanShutdown;
    Append(std::move(record), ticks_.GetTickCount());
    ended_ = true;
    StopWriter();
    if (failed_) {
        // The exit save holds more than this journal: set aside (removed only
        // when it cannot be renamed), it offers no older protocol at the next start.
        if (JournalRecovery::SetAside(path_, QStringLiteral("failed")).isEmpty())
            QFile::remove(path_);
    }
    return !failed_;
}

// While the journal fails after a write error, records are still queued: the
// writer drops them until a fresh journal is on the disk, and writes those
// queued after it, so none is lost in between.
bool RaceJournal::Append(JournalRecord record, uint32_t tick)
{
    if (!begun_ || ended_ || refused_)
        return !failed_ && !refused_;
    record.Tick = tick;
    record.WallMs = wallClock_();
    if (!JournalCanHold(record)) {
        refused_ = true;
        Enqueue({}, false,
                QStringLiteral("Das Protokoll ist zu groß für das Rennjournal (höchstens %L1 Zeilen, Spalten "
                               "oder Einträge einer Zeile)")
                    .arg(JournalMaxCount));
        return false;
    }
    Enqueue({std::move(record)}, false);
    return true;
}

void RaceJournal::Enqueue(QList<JournalRecord> records, bool create, const QString& refusal, bool resume)
{
    {
        const std::lock_guard lock(queueMutex_);
        queue_.push_back({std::move(records), std::chrono::steady_clock::now(), create, resume, refusal});
    }
    ++queuedCount_;
    wake_.notify_one();
}

bool RaceJournal::WaitWritten(int timeoutMs)
{
    const quint64 target = queuedCount_;
    std::unique_lock lock(doneMutex_);
    return written_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this, target] { return writtenCount_ >= target; });
}

QString RaceJournal::ErrorText() const
{
    const std::lock_guard lock(doneMutex_);
    return error_;
}

JournalLatency RaceJournal::Latency() const
{
    std::vector<qint64> latencies;
    {
        const std::lock_guard lock(doneMutex_);
        latencies = latenciesNs_;
    }
    JournalLatency stats;
    if (latencies.empty())
        return stats;
    std::sort(latencies.begin(), latencies.end());
    stats.Count = int(latencies.size());
    stats.MedianMs = latencies[latencies.size() / 2] / 1e6;
    stats.WorstMs = latencies.back() / 1e6;
    return stats;
}

void RaceJournal::StopWriter()
{
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // The writer is done: what it wrote last is synced before the sync thread ends.
    {
        const std::lock_guard lock(doneMutex_);
        syncStopping_ = true;
    }
    syncWake_.notify_all();
    syncThread_.join();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void RaceJournal::WriterLoop()
{
    for (;;) {
        std::deque<Pending> batch;
        {
            std::unique_lock lock(queueMutex_);
            wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
            if (queue_.empty())
                return;
            batch.swap(queue_);
        }

        // Everything queued meanwhile goes out in one write, without waiting
        // for a sync: the sync thread makes it durable.
        QString error;
        QByteArray bytes;
        bool wrote = false;
        const auto writeOut = [&] {
            QString writeError;
            if (!bytes.isEmpty() && fd_ >= 0) {
                wrote = true;
                if (!Write(bytes, &writeError))
                    error = writeError;
            }
            bytes.clear();
        };
        for (const Pending& pending : batch) {
            // A failed journal takes nothing but a fresh start, a writing one no fresh start.
            if (failed_ != pending.Resume)
                continue;
            if (!pending.Refusal.isEmpty()) {
                error = pending.Refusal;
                break;
            }
            QByteArray lines;
            for (const JournalRecord& record : pending.Records)
                lines += EncodeJournalRecord(record);
            if (!pending.Create) {
                bytes += lines;
                continue;
            }
            // Records before a fresh journal belong to the file it replaces.
            writeOut();
            if (!ReplaceJournal(lines, &error)) {
                // Still failing: said once already.
                if (pending.Resume)
                    error.clear();
                break;
            }
            if (pending.Resume) {
                {
                    const std::lock_guard lock(doneMutex_);
                    error_.clear();
                    failed_ = false;
                }
                emit Resumed();
            }
        }
        // Records queued before a refusal are still written.
        const QString refusal = error;
        writeOut();
        if (!refusal.isEmpty())
            error = refusal;
        if (!error.isEmpty())
            Fail(fd_, error);

        // The records share their rows with the table: let go of them before
        // they count as written, so that the table's next change copies nothing.
        std::vector<std::chrono::steady_clock::time_point> queued;
        queued.reserve(batch.size());
        for (const Pending& pending : batch)
            queued.push_back(pending.Queued);
        batch.clear();
        {
            const std::lock_guard lock(doneMutex_);
            unsynced_.insert(unsynced_.end(), queued.begin(), queued.end());
            dirty_ = dirty_ || wrote;
        }
        syncWake_.notify_all();
    }
}

// Syncs what the writer wrote since the last sync, in one fdatasync however
// many records that is; the records count as written once it returns.
void RaceJournal::SyncLoop()
{
    std::unique_lock lock(doneMutex_);
    for (;;) {
        syncWake_.wait(lock, [this] { return (!unsynced_.empty() && !fileBusy_) || syncStopping_; });
        if (unsynced_.empty())
            return;
        std::vector<std::chrono::steady_clock::time_point> queued;
        queued.swap(unsynced_);
        const bool dirty = std::exchange(dirty_, false);
        const int fd = fd_;
        syncing_ = true;
        lock.unlock();

        const bool synced = !dirty || fd < 0 || sync_(fd) == 0;
        const int error = errno;
        const auto done = std::chrono::steady_clock::now();
        // The writer keeps the file open until syncing_ is false again.
        if (!synced)
            Fail(fd, WriteErrorText(path_, error));

        lock.lock();
        syncing_ = false;
        for (const auto& time : queued)
            latenciesNs_.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(done - time).count());
        writtenCount_ += queued.size();
        written_.notify_all();
        syncWake_.notify_all();
    }
}

void RaceJournal::Fail(int fd, const QString& error)
{
    {
        const std::lock_guard lock(doneMutex_);
        if (failed_)
            return;
        // Read-only tells the next start that records are missing; it needs
        // no disk space, which a full disk has none of.
        if (fd >= 0)
            ::fchmod(fd, S_IRUSR);
        error_ = error;
        failed_ = true;
    }
    emit WriteFailed(error);
}

bool RaceJournal::ReplaceJournal(const QByteArray& bytes, QString* errorText)
{
    int old = -1;
    {
        std::unique_lock lock(doneMutex_);
        syncWake_.wait(lock, [this] { return !syncing_; });
        fileBusy_ = true;
        old = fd_;
    }
    const int fd = CreateJournal(bytes, errorText);
    {
        const std::lock_guard lock(doneMutex_);
        if (old >= 0)
            ::close(old);
        fd_ = fd;
        // The fresh journal is on the disk whole; what went into the old file is in it.
        dirty_ = false;
        fileBusy_ = false;
    }
    syncWake_.notify_all();
    return fd >= 0;
}

// The new journal is written beside the old one and renamed over it only when
// it is on the disk, so a crash in between leaves the old journal whole.
// Returns the new journal's descriptor, -1 when it failed.
int RaceJournal::CreateJournal(const QByteArray& bytes, QString* errorText)
{
    const QString folder = QFileInfo(path_).absolutePath();
    const QString temporary = path_ + QStringLiteral(".new");
    if (!QDir().mkpath(folder)) {
        *errorText = QStringLiteral("Der Ordner des Rennjournals kann nicht angelegt werden:\r") + folder;
        return -1;
    }
    if (bytes.size() > JournalMaxSize) {
        *errorText = MaxSizeText();
        return -1;
    }
    const int fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !WriteAll(fd, bytes) || sync_(fd) != 0 ||
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path_).constData()) != 0) {
        *errorText = WriteErrorText(path_, errno);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(QFile::encodeName(temporary).constData());
        }
        return -1;
    }
    size_ = bytes.size();
    SyncFolder(folder);
    return fd;
}

bool RaceJournal::Write(const QByteArray& bytes, QString* errorText)
{
    if (size_ + bytes.size() > JournalMaxSize) {
        *errorText = MaxSizeText();
        return false;
    }
    if (!WriteAll(fd_, bytes)) {
        *errorText = WriteErrorText(path_, errno);
        return false;
    }
    size_ += bytes.size();
    return true;
}

bool RaceJournal::WriteAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}
