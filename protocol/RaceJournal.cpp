/*
 * Keeps a journal of the race that survives a crash. The main thread turns starts, finishes,
 * stops, edits, snapshots and heartbeats into records and queues them. One writer thread takes
 * each queued batch, encodes it, appends it with a single write and fdatasync, and reports any
 * failure. Begin must come first: it starts the thread and queues the header, a full snapshot and
 * the race state as the journal's creation. After a write error the journal counts as failed:
 * heartbeats queue a fresh creation, and the writer skips everything else until one succeeds. End
 * queues a clean-shutdown record, then drains the queue before joining the thread.
 */
#include "protocol/RaceJournal.h"

#include "protocol/JournalRecovery.h"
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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A finish writes the five cells Platz, Nr., Zeit, Split and Km/h.
constexpr int FinishCells = 5;

// The system's text for the errno value follows the path, each part on its own line separated by a
// carriage return.
QString WriteErrorText(const QString& path, int error)
{
    return QStringLiteral("Das Rennjournal kann nicht geschrieben werden:\r") + path + u'\r' +
           QString::fromStdString(std::system_category().message(error));
}

// Makes a rename in `folder` survive a power cut.
void SyncFolder(const QString& folder)
{
    // The folder is opened read-only and fsynced so that its entry for the renamed journal reaches
    // the disk; if it cannot be opened, the sync is skipped without an error.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// The wall clock defaults to milliseconds since the epoch; every record carries it beside the tick
// count.
RaceJournal::RaceJournal(const TickSource& ticks, const QString& path, QObject* parent)
    : QObject(parent), m_ticks(ticks), m_path(path), m_wallClock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

RaceJournal::~RaceJournal()
{
    // Drains the queue and joins the writer, so records queued before destruction are still
    // written.
    StopWriter();
}

QString RaceJournal::DefaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // For example, an executable named timer gives <data folder>/timer/race.journal.
    return folder + u'/' + name + QStringLiteral("/race.journal");
}

QString RaceJournal::ReadBootId(const QString& file)
{
    QFile bootId(file);
    if (!bootId.open(QIODevice::ReadOnly))
        return QString();
    // Reads at most 100 bytes and trims whitespace; a file that cannot be opened gives an empty
    // id.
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

void RaceJournal::Begin(const ProtocolTable& table, const JournalRace& race, const QString& bootId)
{
    // Only the first call counts; later calls neither restart the thread nor queue a second
    // creation.
    if (m_begun)
        return;
    m_begun = true;
    m_bootId = bootId;
    // The thread waits on the queue, so starting it before the enqueue loses nothing.
    m_thread = std::thread(&RaceJournal::WriterLoop, this);
    Enqueue(BeginRecords(table, race), true);
}

// Header, the whole table and the race: what a new journal starts with.
QList<JournalRecord> RaceJournal::BeginRecords(const ProtocolTable& table, const JournalRace& race) const
{
    // Tick and wall time are read once, so all three records carry the same stamps.
    const qint64 wall = m_wallClock();
    const uint32_t tick = m_ticks.GetTickCount();

    JournalRecord header;
    header.Type = JournalRecordType::Header;
    header.Version = JournalVersion;
    header.BootId = m_bootId;
    JournalRecord snapshot;
    snapshot.Type = JournalRecordType::Snapshot;
    snapshot.Table = TableOf(table);
    JournalRecord state;
    state.Type = JournalRecordType::Race;
    state.Race = race;
    QList<JournalRecord> records{header, snapshot, state};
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

void RaceJournal::Finish(const RaceControl& race, const ProtocolTable& table)
{
    JournalRecord record;
    record.Type = JournalRecordType::Finish;
    record.FinishCount = race.FinishCount;
    // Row 0 is the header, so the nth finish sits in table row n: the third finisher writes row 3.
    record.Row = race.FinishCount;
    record.RowCount = table.RowCount();
    // mid keeps at most the five finish cells; a shorter row gives fewer texts.
    record.Texts = table.RowTexts(record.Row).mid(0, FinishCells);
    // Stamped with the finish's own lap tick, not the moment of journalling.
    Append(std::move(record), race.LapTick);
}

void RaceJournal::Stop(const RaceControl& race)
{
    JournalRecord record;
    record.Type = JournalRecordType::Stop;
    Append(std::move(record), race.StopTick);
}

void RaceJournal::Reset()
{
    JournalRecord record;
    record.Type = JournalRecordType::Reset;
    Append(std::move(record), m_ticks.GetTickCount());
}

void RaceJournal::CellEdited(int col, int row, const QString& text)
{
    JournalRecord record;
    record.Type = JournalRecordType::CellEdited;
    record.Col = col;
    record.Row = row;
    record.Text = text;
    Append(std::move(record), m_ticks.GetTickCount());
}

bool RaceJournal::Snapshot(const ProtocolTable& table)
{
    // Before Begin, after End or once refused, nothing is queued; the result still tells whether
    // the journal is healthy.
    if (!m_begun || m_ended || m_refused)
        return !m_failed && !m_refused;
    JournalRecord record;
    record.Type = JournalRecordType::Snapshot;
    record.Table = TableOf(table);
    return Append(std::move(record), m_ticks.GetTickCount());
}

void RaceJournal::Heartbeat(const ProtocolTable& table, const RaceControl& race)
{
    // While the journal is failed, every heartbeat queues a fresh creation marked resume. The
    // heartbeat queued after it gets through the writer's filter only once that creation has
    // succeeded.
    if (m_begun && !m_ended && !m_refused && m_failed)
        Enqueue(BeginRecords(table, RaceOf(race)), true, QString(), true);
    JournalRecord record;
    record.Type = JournalRecordType::Heartbeat;
    Append(std::move(record), m_ticks.GetTickCount());
}

bool RaceJournal::End()
{
    if (!m_begun || m_ended)
        return !m_failed;
    JournalRecord record;
    record.Type = JournalRecordType::CleanShutdown;
    Append(std::move(record), m_ticks.GetTickCount());
    m_ended = true;
    // Joining drains the queue, so m_failed afterwards also covers the clean-shutdown record.
    StopWriter();
    if (m_failed) {
        // The exit save holds more than this journal: set aside (removed only
        // when it cannot be renamed), it offers no older protocol at the next start.
        if (JournalRecovery::SetAside(m_path, QStringLiteral("failed")).isEmpty())
            QFile::remove(m_path);
    }
    return !m_failed;
}

// While the journal fails after a write error, records are still queued: the
// writer drops them until a fresh journal is on the disk, and writes those
// queued after it, so none is lost in between.
bool RaceJournal::Append(JournalRecord record, uint32_t tick)
{
    if (!m_begun || m_ended || m_refused)
        return !m_failed && !m_refused;
    record.Tick = tick;
    record.WallMs = m_wallClock();
    // A record JournalCanHold rejects refuses the journal for good. The refusal reaches the writer
    // as a pending with no records and only the message, and every later Append returns false.
    if (!JournalCanHold(record)) {
        m_refused = true;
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
        const std::lock_guard lock(m_queueMutex);
        // Each pending keeps the time it was queued, for the latency statistics.
        m_queue.push_back({std::move(records), std::chrono::steady_clock::now(), create, resume, refusal});
    }
    // Counted after the push, so a WaitWritten that reads this count waits only for pendings
    // already in the queue.
    ++m_queuedCount;
    m_wake.notify_one();
}

bool RaceJournal::WaitWritten(int timeoutMs)
{
    // Waits for everything queued up to now: the writer adds a batch's size to m_writtenCount once
    // it has handled that batch. Returns false on timeout.
    const quint64 target = m_queuedCount;
    std::unique_lock lock(m_doneMutex);
    return m_written.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this, target] { return m_writtenCount >= target; });
}

QString RaceJournal::ErrorText() const
{
    const std::lock_guard lock(m_doneMutex);
    return m_error;
}

JournalLatency RaceJournal::Latency() const
{
    std::vector<qint64> latencies;
    {
        const std::lock_guard lock(m_doneMutex);
        latencies = m_latenciesNs;
    }
    JournalLatency stats;
    if (latencies.empty())
        return stats;
    std::sort(latencies.begin(), latencies.end());
    stats.Count = int(latencies.size());
    // Takes the element at size/2: of four sorted latencies 1, 2, 3 and 4 ms, this gives 3 ms.
    stats.MedianMs = latencies[latencies.size() / 2] / 1e6;
    stats.WorstMs = latencies.back() / 1e6;
    return stats;
}

void RaceJournal::StopWriter()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_queueMutex);
        // Set under the queue mutex, so the writer cannot miss it between its check and its wait.
        m_stopping = true;
    }
    m_wake.notify_one();
    // The writer returns only when the queue is empty, so joining first writes whatever is still
    // queued.
    m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void RaceJournal::WriterLoop()
{
    for (;;) {
        std::deque<Pending> batch;
        {
            std::unique_lock lock(m_queueMutex);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            if (m_queue.empty())
                return;
            // Swapping takes the whole queue and releases the lock before any disk work, so
            // Enqueue never waits for a write.
            batch.swap(m_queue);
        }

        // Everything queued meanwhile goes out in one write and one sync.
        QString error;
        QByteArray bytes;
        for (const Pending& pending : batch) {
            // A failed journal takes nothing but a fresh start, a writing one no fresh start.
            if (m_failed != pending.Resume)
                continue;
            // A refusal stops the batch: pendings after it are dropped, while those before it are
            // still written.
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
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
            // A failed creation leaves m_fd at -1, so nothing gathered in this batch is appended.
            if (!CreateJournal(lines, &error)) {
                // Still failing: said once already.
                if (pending.Resume)
                    error.clear();
                break;
            }
            // Clearing m_failed here lets the non-resume pendings later in the same batch pass the
            // filter above.
            if (pending.Resume) {
                {
                    const std::lock_guard lock(m_doneMutex);
                    m_error.clear();
                    m_failed = false;
                }
                emit Resumed();
            }
        }
        // Records queued before a refusal are still written.
        QString writeError;
        // Only an open journal receives the appended records.
        if (!bytes.isEmpty() && m_fd >= 0 && !Write(bytes, &writeError))
            error = writeError;
        const auto done = std::chrono::steady_clock::now();

        if (!error.isEmpty()) {
            // Read-only tells the next start that records are missing; it needs
            // no disk space, which a full disk has none of.
            if (m_fd >= 0)
                ::fchmod(m_fd, S_IRUSR);
            {
                const std::lock_guard lock(m_doneMutex);
                m_error = error;
                m_failed = true;
            }
            // Emitted on the writer thread, like Resumed.
            emit WriteFailed(error);
        }
        {
            const std::lock_guard lock(m_doneMutex);
            for (const Pending& pending : batch)
                m_latenciesNs.push_back(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(done - pending.Queued).count());
            // Every pending counts, whether written, skipped or dropped, so WaitWritten also
            // returns after a failure.
            m_writtenCount += batch.size();
        }
        m_written.notify_all();
    }
}

// The new journal is written beside the old one and renamed over it only when
// it is on the disk, so a crash in between leaves the old journal whole.
bool RaceJournal::CreateJournal(const QByteArray& bytes, QString* errorText)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    const QString temporary = m_path + QStringLiteral(".new");
    if (!QDir().mkpath(folder)) {
        *errorText = QStringLiteral("Der Ordner des Rennjournals kann nicht angelegt werden:\r") + folder;
        return false;
    }
    // O_TRUNC discards a .new file left by an interrupted creation; mode 0600 limits it to the
    // owner.
    m_fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The size limit counts from this new file.
    m_size = 0;
    // Write has already synced the data, so the rename only ever exposes a complete journal.
    if (m_fd < 0 || !Write(bytes, errorText) ||
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_path).constData()) != 0) {
        // Write fills in its own text; an empty text means open or rename failed, and errno still
        // holds their error.
        if (m_fd < 0 || errorText->isEmpty())
            *errorText = WriteErrorText(m_path, errno);
        // The half-written temporary file is closed and deleted, leaving the old journal in place.
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
            ::unlink(QFile::encodeName(temporary).constData());
        }
        return false;
    }
    // The descriptor stays open on the renamed file, so later appends go into the journal.
    SyncFolder(folder);
    return true;
}

bool RaceJournal::Write(const QByteArray& bytes, QString* errorText)
{
    // The limit applies to whole batches: a batch that would cross it is refused entirely and none
    // of it is written.
    if (m_size + bytes.size() > JournalMaxSize) {
        *errorText = QStringLiteral("Das Rennjournal hat seine Höchstgröße von %L1 MB erreicht")
                         .arg(JournalMaxSize / (1024 * 1024));
        return false;
    }
    // A batch counts as written only after fdatasync has put it on the disk.
    if (!WriteAll(bytes) || ::fdatasync(m_fd) != 0) {
        *errorText = WriteErrorText(m_path, errno);
        return false;
    }
    m_size += bytes.size();
    return true;
}

bool RaceJournal::WriteAll(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        // A write interrupted by a signal before any byte was written is retried.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A zero-byte write sets no errno; setting EIO gives the error text a cause.
            if (written == 0)
                errno = EIO;
            return false;
        }
        // A short write advances past the written bytes and writes the rest.
        data += written;
        left -= written;
    }
    return true;
}
