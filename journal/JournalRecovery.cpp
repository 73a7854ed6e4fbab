/*
 * Rebuilds what a race journal says about the run that wrote it. Read checks the file and, for a
 * large journal, first looks only at its last line for a CleanShutdown record; otherwise it passes
 * the bytes to ReadBytes. ReadBytes requires a Header of JournalVersion and replays every later
 * record through Replay onto a private ProtocolTable and the race, finish, status, start-list,
 * event and passing fields. Replay checks each record against the race so far, and one that does
 * not fit resets the whole object. The time methods then carry the old run's ticks over to the
 * current run, by boot id or by wall clock and an operator's gun time, and RestoreTable and
 * SetAside hand the result back or move the file aside.
 */
#include "journal/JournalRecovery.h"

#include "journal/RaceJournal.h"
#include "protocol/ProtocolTable.h"
#include "timing/TickSource.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

// Journals up to this size are read whole at every start; a CleanShutdown record is far shorter.
constexpr qint64 CleanTailSize = 4096;

// Puts `from` into `table` as it is after a ClearTable: cells (also outside
// the area), counts, the fixed row, format lists and user settings.
void FillTable(ProtocolTable& table, const JournalTable& from)
{
    if (from.FixedRows == 0)
        table.SetRowCount(1);
    table.StoreLoadedRows(from.Cells, from.RowCount, from.ColCount);
    // The counts' changes touched the format lists; the journal's lists are the final ones.
    table.FontColSettings() = from.ColFormats;
    table.FontRowSettings() = from.RowFormats;
    table.SetColumnFontsFirst(from.ColumnFontsFirst);
    table.SetUserSettings(from.UserSettings);
}

// Looks at rows from 1 on, and only at cells inside both the table's area and the stored row. E.g.
// RowCount 3 with 5 stored rows checks rows 1 and 2, and a stored row of 7 cells under ColCount 5
// has only its first 5 checked.
bool HasDataText(const ProtocolTable& table)
{
    const QList<QStringList>& stored = table.StoredCells();
    const int rows = std::min<int>(table.RowCount(), stored.size());
    for (int row = 1; row < rows; ++row) {
        const QStringList& cells = stored.at(row);
        const int cols = std::min<int>(table.ColCount(), cells.size());
        if (std::any_of(cells.cbegin(), cells.cbegin() + cols, [](const QString& cell) { return !cell.isEmpty(); }))
            return true;
    }
    return false;
}

// Sets the text only when a target is given and always returns false, so callers can return its
// result directly.
bool Fail(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

// A fresh object has cleanShutdown_ true, so every early return after a reset reads as a clean
// end.
JournalRecovery::JournalRecovery() : table_(std::make_unique<ProtocolTable>()) {}
JournalRecovery::~JournalRecovery() = default;
JournalRecovery::JournalRecovery(JournalRecovery&&) noexcept = default;
JournalRecovery& JournalRecovery::operator=(JournalRecovery&&) noexcept = default;

JournalTable JournalRecovery::Table() const
{
    return RaceJournal::TableOf(*table_);
}

bool JournalRecovery::Read(const QString& path, QString* errorText)
{
    *this = JournalRecovery();
    // The reset just before leaves cleanShutdown_ true, so a path that does not exist returns true
    // as a clean end.
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    // Only a regular file: a device or a pipe could block or never end.
    if (!info.isFile() || info.size() > JournalMaxSize)
        return Fail(errorText, QStringLiteral("Das Journal ist keine Journaldatei."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(errorText, QStringLiteral("Das Journal kann nicht gelesen werden: ") + file.errorString());
    // The writer marks a journal read-only when it stopped before the run ended.
    const bool incomplete = !info.permission(QFile::WriteOwner);
    // A run that ended cleanly is told by the last line alone; the rest need not be read.
    if (file.size() > CleanTailSize && file.seek(file.size() - CleanTailSize)) {
        const QByteArray tail = file.read(CleanTailSize);
        // Searching from size - 2 skips the final line feed, so lineStart is the first byte of the
        // last line; with the previous LF at index 10 it is 11. With no earlier LF in the tail it
        // is 0, and the lineStart > 0 test rejects it, since that line may begin before the tail.
        const qsizetype lineStart = tail.lastIndexOf('\n', tail.size() - 2) + 1;
        const std::optional<JournalRecord> last =
            tail.endsWith('\n') && lineStart > 0
                ? DecodeJournalRecord(QByteArrayView(tail).sliced(lineStart).chopped(1))
                : std::nullopt;
        // Returns without replaying anything, so only EndedCleanly() tells anything about such a
        // journal.
        if (last && last->Type == JournalRecordType::CleanShutdown)
            return true;
        file.seek(0);
    }
    // What the file holds, not the most it could hold: that would be reserved.
    const QByteArray bytes = file.readAll();
    // The size is checked again because the file may have grown since QFileInfo looked at it.
    if (file.error() != QFileDevice::NoError || bytes.size() > JournalMaxSize)
        return Fail(errorText, QStringLiteral("Das Journal kann nicht gelesen werden: ") + file.errorString());
    // ReadBytes resets the object itself, so incomplete_ can be set only after it succeeds.
    if (!ReadBytes(bytes, errorText))
        return false;
    incomplete_ = incomplete;
    return true;
}

bool JournalRecovery::ReadBytes(QByteArrayView bytes, QString* errorText)
{
    *this = JournalRecovery();
    if (bytes.isEmpty())
        return true;
    JournalRecords read;
    if (!ReadJournalRecords(bytes, &read, errorText))
        return false;
    // The header must come first; a journal of another version is rejected rather than replayed.
    if (read.Records.isEmpty() || read.Records.constFirst().Type != JournalRecordType::Header)
        return Fail(errorText, QStringLiteral("Dem Journal fehlt sein Kopf."));
    if (read.Records.constFirst().Version != JournalVersion)
        return Fail(errorText, QStringLiteral("Das Journal hat ein unbekanntes Format (Version %1).")
                                   .arg(read.Records.constFirst().Version));
    bootId_ = read.Records.constFirst().BootId;
    // From here on only a CleanShutdown record makes the end clean; otherwise EndedCleanly falls
    // back to the race state and the table's text.
    cleanShutdown_ = false;
    for (qsizetype i = 1; i < read.Records.size(); ++i) {
        if (!Replay(read.Records.at(i), errorText)) {
            if (errorText)
                *errorText += QStringLiteral(" (Zeile %1)").arg(i + 1);
            *this = JournalRecovery();
            return false;
        }
    }
    // The last record read, which is the header itself when nothing else was read.
    lastTick_ = read.Records.constLast().Tick;
    lastWallMs_ = read.Records.constLast().WallMs;
    droppedLines_ = read.DroppedLines;
    return true;
}

bool JournalRecovery::Replay(const JournalRecord& record, QString* errorText)
{
    if (cleanShutdown_)
        return Fail(errorText, QStringLiteral("Eintrag nach dem Programmende."));
    const auto wrongState = [&] { return Fail(errorText, QStringLiteral("Eintrag passt nicht zum Rennverlauf.")); };
    // Each record of another kind marks every passing read so far as handled. E.g. passings P1 and
    // P2, then a Finish, then P3 leaves handledPassings_ at 2.
    if (record.Type != JournalRecordType::Passing)
        handledPassings_ = passings_.size();
    switch (record.Type) {
    case JournalRecordType::Header:
        return Fail(errorText, QStringLiteral("Zweiter Kopf im Journal."));
    case JournalRecordType::Start:
        if (race_.State != RaceState::Idle)
            return wrongState();
        race_.State = RaceState::Running;
        race_.StartTick = record.Tick;
        race_.FinishCount = 0;
        finishes_.clear();
        break;
    case JournalRecordType::Finish:
        // A finish must be the next in the count, sit in the row of its own number and fit the
        // table. After 2 finishes, that is FinishCount 3 in row 3 with RowCount at least 4.
        if (race_.State != RaceState::Running || record.FinishCount != race_.FinishCount + 1 ||
            record.Row != record.FinishCount || record.RowCount <= record.Row)
            return wrongState();
        race_.LapTick = record.Tick;
        race_.FinishCount = record.FinishCount;
        if (race_.FinishCount == 1)
            race_.FirstFinishTick = record.Tick;
        table_->SetRowCount(record.RowCount);
        table_->SetRowTexts(record.Row, record.Texts);
        // The second cell, or an empty string when the row has fewer than two texts.
        finishes_.append({record.Tick, record.Texts.value(1)});
        break;
    case JournalRecordType::Stop:
        if (race_.State != RaceState::Running)
            return wrongState();
        race_.State = RaceState::Stopped;
        race_.StopTick = record.Tick;
        break;
    case JournalRecordType::Reset:
        if (race_.State != RaceState::Stopped)
            return wrongState();
        table_->ClearTable();
        finishes_.clear();
        statuses_.clear();
        race_.State = RaceState::Idle;
        // StopTick equal to StartTick makes FinalTime() read zero for the idle race.
        race_.StopTick = race_.StartTick;
        break;
    case JournalRecordType::CellEdited:
        // The editor only opens on data cells of the table's area.
        if (record.Col >= table_->ColCount() || record.Row < table_->FixedRows() || record.Row >= table_->RowCount())
            return Fail(errorText, QStringLiteral("Bearbeitete Zelle liegt außerhalb der Tabelle."));
        table_->SetCell(record.Col, record.Row, record.Text);
        // A start number given to a finish (typed in place, or later in "Zeit zuerst").
        if (record.Col == 1 && record.Row >= 1 && record.Row <= finishes_.size())
            finishes_[record.Row - 1].StartNumber = record.Text;
        break;
    case JournalRecordType::Snapshot:
        // A new table, so no cells, formats or settings of the old one survive the snapshot.
        table_ = std::make_unique<ProtocolTable>();
        FillTable(*table_, record.Table);
        finishes_.clear();
        break;
    case JournalRecordType::Race:
        race_ = record.Race;
        finishes_.clear();
        break;
    case JournalRecordType::Finishes:
        finishes_ = record.Finishes;
        break;
    case JournalRecordType::Rows: {
        // A correction: the rows from Row on and the finishes from Col on, as they became.
        if (record.Row < table_->FixedRows() || record.Col > finishes_.size() || record.Race.State != race_.State)
            return wrongState();
        table_->ReplaceRowsFrom(record.Row, record.Cells, record.RowCount);
        race_ = record.Race;
        // With 5 finishes and Col 3, the first 3 are kept and the record's finishes follow them.
        finishes_.resize(record.Col);
        finishes_ += record.Finishes;
        break;
    }
    case JournalRecordType::Heartbeat:
        break;
    case JournalRecordType::CleanShutdown:
        cleanShutdown_ = true;
        break;
    case JournalRecordType::StartList:
        startNumbers_ = record.StartNumbers;
        participants_ = record.Participants;
        break;
    case JournalRecordType::ParticipantStatus:
        if (record.Status == 0)
            statuses_.remove(record.Number);
        else
            statuses_.insert(record.Number, record.Status);
        break;
    case JournalRecordType::Event:
        eventJson_ = record.Text;
        break;
    case JournalRecordType::Passing:
        // Kept through a Reset too: the decoders still count on, and fetching resumes after the last one.
        passings_ << record.Read;
        break;
    }
    return true;
}

bool JournalRecovery::EndedCleanly() const
{
    // Without a CleanShutdown record the run still counts as ended cleanly when no race is under
    // way and nothing needs restoring.
    return cleanShutdown_ || (race_.State == RaceState::Idle && !HasDataText(*table_) && statuses_.isEmpty());
}

int32_t JournalRecovery::ElapsedAtLastRecord() const
{
    return TickDiff(lastTick_, race_.StartTick);
}

int32_t JournalRecovery::FinalTime() const
{
    return TickDiff(race_.StopTick, race_.StartTick);
}

int32_t JournalRecovery::FirstFinishGap() const
{
    return TickDiff(race_.FirstFinishTick, race_.StartTick);
}

JournalRace JournalRecovery::RaceAt(uint32_t nowTick, qint64 nowWallMs, const QString& bootId) const
{
    // Only a non-empty boot id equal to the journal's counts as the same boot; its ticks are
    // returned unchanged.
    if (!bootId.isEmpty() && bootId == bootId_)
        return race_;

    // The race time now, by the wall clock since the last record.
    constexpr qint64 MaxElapsed = std::numeric_limits<int32_t>::max();
    qint64 elapsed = ElapsedAtLastRecord();
    // Unsigned: two far-apart wall times must not overflow.
    if (nowWallMs > lastWallMs_)
        elapsed += qint64(std::min<quint64>(quint64(nowWallMs) - quint64(lastWallMs_), MaxElapsed));
    return RaceAtTime(nowTick, elapsed);
}

JournalRace JournalRecovery::RaceAtTime(uint32_t nowTick, qint64 raceMs) const
{
    // Every other tick keeps its distance from the start.
    constexpr qint64 MaxElapsed = std::numeric_limits<int32_t>::max();
    qint64 elapsed = FinalTime();
    if (race_.State == RaceState::Running)
        elapsed = std::clamp<qint64>(std::max<qint64>(raceMs, ElapsedAtLastRecord()), 0, MaxElapsed);
    // Unsigned arithmetic wraps, so the new StartTick is nowTick - elapsed. E.g. nowTick 1000,
    // elapsed 300 and StartTick 5000 give StartTick 700, and every other tick moves by the same
    // amount.
    const uint32_t shift = nowTick - static_cast<uint32_t>(elapsed) - race_.StartTick;
    JournalRace race = race_;
    race.StartTick += shift;
    race.LapTick += shift;
    race.StopTick += shift;
    race.FirstFinishTick += shift;
    return race;
}

bool JournalRecovery::NeedsGunCheck(const QString& bootId) const
{
    // An empty boot id never matches, so a running race then always asks for the gun.
    return race_.State == RaceState::Running && (bootId.isEmpty() || bootId != bootId_);
}

QDateTime JournalRecovery::GunWallTime() const
{
    // Wall time of the last record less the race time it had then.
    return QDateTime::fromMSecsSinceEpoch(lastWallMs_ - ElapsedAtLastRecord());
}

qint64 JournalRecovery::RaceTimeSince(const QTime& gun, const QDateTime& now)
{
    QDateTime fired(now.date(), gun, now.timeSpec());
    // A gun time of day later than now lies on the previous day. E.g. now 00:10 and gun 23:50 give
    // 20 minutes.
    if (fired > now)
        fired = QDateTime(now.date().addDays(-1), gun, now.timeSpec());
    return std::max<qint64>(0, fired.msecsTo(now));
}

QString JournalRecovery::GunProblem(const QTime& gun, const QDateTime& now) const
{
    if (!gun.isValid())
        return QStringLiteral("Bitte die Uhrzeit des Startschusses eingeben, z. B. „09:30:00“.");
    // The gun fits only when the race time now is at least that of the last record.
    if (RaceTimeSince(gun, now) < ElapsedAtLastRecord())
        return QStringLiteral("Mit diesem Startschuss wäre die Rennzeit jetzt kürzer als beim letzten Eintrag des "
                              "Rennjournals (%1): der Startschuss war früher.")
            .arg(QTime(0, 0).addMSecs(ElapsedAtLastRecord()).toString(QStringLiteral("HH:mm:ss")));
    return QString();
}

void JournalRecovery::RestoreTable(ProtocolTable& table, const std::function<void()>& clearTable) const
{
    // The caller's clearing function, when given, takes the place of the table clearing itself.
    if (clearTable)
        clearTable();
    else
        table.ClearTable();
    FillTable(table, Table());
    table.SetModified(true);
}

QString JournalRecovery::SetAside(const QString& path, const QString& reason, QString* errorText, const QDateTime& now)
{
    const QString stamp = path + u'.' + now.toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = stamp + u'.' + reason;
    // Tries "<stamp>.<reason>", then "<stamp>-2.<reason>", "-3" and so on up to "-999" while the
    // name is taken.
    for (int n = 2; QFileInfo::exists(target) && n < 1000; ++n)
        target = stamp + u'-' + QString::number(n) + u'.' + reason;
    QFile file(path);
    // When every candidate is taken, nothing is renamed and an empty string is returned.
    if (QFileInfo::exists(target) || !file.rename(target)) {
        if (errorText)
            *errorText = QStringLiteral("Das Journal kann nicht umbenannt werden: ") + file.errorString();
        return QString();
    }
    return target;
}
