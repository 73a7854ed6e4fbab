/*
 * Tests the race journal by driving a race session the way the main window does, then reading the
 * journal file back with JournalRecovery and comparing it with the live race and table. Run
 * bundles a hand-set tick source, the session, its journal and a wall clock, and moves ticks and
 * wall clock together. Most tests end with WaitWritten before reading, so every queued record has
 * reached the file. Write faults come from a file limit, a WriteFaultFolder or a SyncGate that
 * replaces the journal's sync call. Each test gets a fresh temporary folder from init.
 */
#include "journal/RaceJournal.h"

#include "journal/JournalRecovery.h"
#include "protocol/ProtocolFile.h"
#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "timing/RaceControl.h"
#include "timing/TickSource.h"
#include "kit/ProtocolFixtures.h"
#include "kit/WriteFaultFolder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Boot id that every Run passes to BeginJournal; recovery tests pass it back as the current boot
// for the same-boot cases, and any other string, even an empty one, as another boot.
const QString Boot = QStringLiteral("0f7c8e4a-boot-one");
// Every Run's wall clock starts here, and most tests begin and start without advancing, so the
// gun's wall time equals this value, as rebootTakesTheConfirmedGun checks.
constexpr qint64 Noon = 1767268800000; // 2026-01-01 12:00 UTC

// One run of the program: the race session on a hand-set clock with its
// journal, driven as the main window drives it.
struct Run
{
    // Members are built in declaration order: ticks first, then the session on it, then the
    // references taken from the session; moving the fields would give the session an unbuilt tick
    // source.
    explicit Run(const QString& path, uint32_t tick = 500000)
        : ticks(tick), session(ticks), journal(session.CreateJournal(path)), table(session.Table()),
          race(session.Race())
    {
        // The lambda reads wall at each call, so every Advance shows in the journal's wall-clock
        // stamps.
        journal.SetWallClock([this] { return wall; });
    }

    void Begin() { session.BeginJournal(Boot); }
    void Start() { session.Start(); }
    // Each finish comes afterMs after the previous step; with the default, two finishes add 2 ×
    // 61000 = 122000 ms of race time.
    void Finish(const QString& startNumber, int32_t afterMs = 61000)
    {
        Advance(afterMs);
        session.Finish(startNumber, 42195, 2);
    }
    void Stop(int32_t afterMs = 1000)
    {
        Advance(afterMs);
        session.Stop();
    }
    void Reset() { session.Reset(); }
    // An in-place edit, as the table's editor makes it.
    void Edit(int col, int row, const QString& text) { table.setData(table.index(row - table.FixedRows(), col), text); }
    void Heartbeat() { session.Heartbeat(); }
    // Ticks and wall clock move by the same amount, so the two disagree only where a test adds a
    // gap on purpose, as timeBase does.
    void Advance(int32_t ms)
    {
        ticks.Advance(ms);
        wall += ms;
    }

    ManualTickSource ticks;
    RaceSession session;
    RaceJournal& journal;
    ProtocolTable& table;
    const RaceControl& race;
    qint64 wall = Noon;
};

// Holds every call that passes it while closed, as a disk that takes long to
// sync holds fdatasync.
class SyncGate
{
public:
    // Counts itself as held and wakes WaitHeld before blocking; once the gate is open it runs the
    // real fdatasync and returns its result, so a failing sync still reaches the journal.
    int Pass(int fd)
    {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        // The predicate covers spurious wake-ups; when the gate is open the call passes without
        // waiting.
        changed_.wait(lock, [this] { return !closed_; });
        --held_;
        return ::fdatasync(fd);
    }
    void Close()
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void Open()
    {
        const std::lock_guard lock(mutex_);
        closed_ = false;
        // Wakes every held call so it re-checks closed_; Close needs no notify because nothing
        // waits for the gate to close.
        changed_.notify_all();
    }
    // True as soon as one call is held, false after five seconds, so the test knows the writer
    // sits in a sync before it queues more records.
    bool WaitHeld()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return held_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    // Number of calls currently blocked in Pass.
    int held_ = 0;
};

} // namespace

class TestRaceJournal : public QObject
{
    Q_OBJECT

private slots:
    // The expected texts use a decimal comma, such as "4,32", so the default locale is set once
    // before any test.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void init();

    void runningRaceComesBack();
    void stoppedRaceComesBack();
    void editsAndResetsReplay();
    void snapshotAfterLoad();
    void cellsBeyondTheAreaRestored();
    void nothingToRestore_data();
    void nothingToRestore();
    void timeBase_data();
    void timeBase();
    void raceTimeSinceGun_data();
    void raceTimeSinceGun();
    void rebootTakesTheConfirmedGun_data();
    void rebootTakesTheConfirmedGun();
    void recoveredRaceSurvivesASecondCrash();
    void tornLastRecordDropped();
    void badJournal_data();
    void badJournal();
    void setAsideNeverDeletes();
    void newJournalReplacesOld();
    void folderCannotBeCreated();
    void writeErrorMidRace();
    void recordsReachTheFileWhileASyncHangs();
    void resumesOnceTheDiskHasRoom_data();
    void resumesOnceTheDiskHasRoom();
    void tableTheReaderCannotHold();
    void latencyOfThousandRecords();
    void defaultPathAndBootId();

private:
    QString path_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestRaceJournal::init()
{
    // The journal path lies in a subfolder that does not exist yet, so each Run has to create it;
    // folderCannotBeCreated blocks exactly that subfolder.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    path_ = dir_->filePath(QStringLiteral("taktora-marathon/race.journal"));
}

void TestRaceJournal::runningRaceComesBack()
{
    Run run(path_);
    run.Begin();
    // Thirty seconds before the start move the wall clock but add no race time.
    run.Advance(30000);
    run.Start();
    run.Finish(QStringLiteral("17"), 7800000);
    run.Finish(QString());
    // A start number with a tab and a newline checks that the record encoding keeps such
    // characters.
    run.Finish(QStringLiteral("Tab\there\nand line"));
    run.Advance(800);
    run.Heartbeat();
    // Waiting first makes sure the heartbeat is in the file before it is read.
    QVERIFY(run.journal.WaitWritten());
    QVERIFY(!run.journal.Failed());

    JournalRecovery recovery;
    QString error;
    QVERIFY2(recovery.Read(path_, &error), qPrintable(error));
    QVERIFY(!recovery.EndedCleanly());
    QCOMPARE(recovery.State(), RaceState::Running);
    QCOMPARE(recovery.FinishCount(), 3);
    QCOMPARE(recovery.Race(), RaceJournal::RaceOf(run.race));
    // 7800000 to the first finish, 2 × 61000 for the next two and 800 to the heartbeat give
    // 7922800 ms; the 30 s before the start do not count.
    QCOMPARE(recovery.ElapsedAtLastRecord(), 7800000 + 2 * 61000 + 800);
    QCOMPARE(recovery.LastWallMs(), run.wall);
    QCOMPARE(recovery.BootId(), Boot);
    QVERIFY(recovery.Table() == RaceJournal::TableOf(run.table));

    ProtocolTable restored;
    recovery.RestoreTable(restored);
    // The header row plus the three finish rows.
    QCOMPARE(restored.RowCount(), 4);
    for (int row = 0; row < 4; ++row)
        QCOMPARE(restored.RowTexts(row), run.table.RowTexts(row));
    QCOMPARE(restored.FontRowSettings().size(), run.table.FontRowSettings().size());
    QVERIFY(restored.Modified());
}

void TestRaceJournal::stoppedRaceComesBack()
{
    Run run(path_);
    run.Begin();
    run.Start();
    run.Finish(QStringLiteral("1"), 3600000);
    run.Finish(QStringLiteral("2"), 4321);
    run.Stop(90000);
    QVERIFY(run.journal.WaitWritten());

    JournalRecovery recovery;
    QVERIFY(recovery.Read(path_));
    QVERIFY(!recovery.EndedCleanly());
    QCOMPARE(recovery.State(), RaceState::Stopped);
    QCOMPARE(recovery.FinishCount(), 2);
    // The stop came at 3600000 + 4321 + 90000 = 3694321 ms, and the first finish gap is the first
    // finish's own time.
    QCOMPARE(recovery.FinalTime(), 3600000 + 4321 + 90000);
    QCOMPARE(recovery.FirstFinishGap(), 3600000);
    // The second finish at 3604321 ms shows as "1:00.04,32", and its gap to the first as "4,32".
    QCOMPARE(recovery.Table().Cells.at(2).mid(0, 4), (QStringList{"2.", "2", "1:00.04,32", "4,32"}));
    QCOMPARE(recovery.Table().Cells.at(2), run.table.RowTexts(2));
}

void TestRaceJournal::editsAndResetsReplay()
{
    Run run(path_);
    run.Begin();
    run.Start();
    run.Finish(QStringLiteral("5"));
    run.Finish(QStringLiteral("6"));
    run.Stop();
    // The reset after the stop starts a second race in the same journal, so recovery counts only
    // the two finishes that follow it.
    run.Reset();
    run.Start();
    run.Finish(QStringLiteral("77"));
    run.Edit(1, 1, QStringLiteral("78\ttab"));
    run.Finish(QStringLiteral("79"));
    run.Edit(1, 2, QStringLiteral("80"));
    QVERIFY(run.journal.WaitWritten());

    JournalRecovery recovery;
    QVERIFY(recovery.Read(path_));
    QCOMPARE(recovery.State(), RaceState::Running);
    QCOMPARE(recovery.FinishCount(), 2);
    QVERIFY(recovery.Table() == RaceJournal::TableOf(run.table));
    QCOMPARE(recovery.Table().Cells.at(1).at(1), QStringLiteral("78\ttab"));
    QCOMPARE(recovery.Table().Cells.at(2).at(1), QStringLiteral("80"));
    // The reset's clearing emptied the format lists; the growth since added one row entry.
    QCOMPARE(recovery.Table().RowFormats.size(), run.table.FontRowSettings().size());
    // The reset's clearing left no column formats, and the later growth adds none.
    QCOMPARE(recovery.Table().ColFormats.size(), 0);
}

// A loaded protocol is taken whole; the race's finishes then overwrite its rows.
void TestRaceJournal::snapshotAfterLoad()
{
    const QString file = dir_->filePath(QStringLiteral("loaded.txt"));
    {
        ProtocolTable source;
        // A header row and three "old" finish rows, with a bold column and user settings, so the
        // snapshot has to carry formats and settings too.
        WriteHeaderRow(source);
        AddFinishRows(source, 3, [](int row) {
            return QStringList{QString::number(row) + ".", "old", "1.00", "0,00", "9,9"};
        });
        source.FontColSettings()[1].Bold = true;
        source.SetUserSettings({"u1", "u 2"});
        QVERIFY(SaveProtocolFile(source, file));
    }
    Run run(path_);
    run.Begin();
    QVERIFY(LoadProtocolFile(run.table, file));
    // Snapshot records the loaded table whole, and the later finish is replayed on top of it.
    run.journal.Snapshot(run.table);
    run.Start();
    run.Finish(QStringLiteral("new"));
    QVERIFY(run.journal.WaitWritten());

    JournalRecovery recovery;
    QVERIFY(recovery.Read(path_));
    ProtocolTable restored;
    recovery.RestoreTable(restored);
    // The header plus three loaded rows; the finish wrote "new" into row 1 while row 3 stays as
    // loaded.
    QCOMPARE(restored.RowCount(), 4);
    QCOMPARE(restored.RowTexts(1).at(1), QStringLiteral("new"));
    QCOMPARE(restored.RowTexts(3), run.table.RowTexts(3));
    QCOMPARE(restored.FontColSettings(), run.table.FontColSettings());
    QCOMPARE(restored.FontRowSettings(), run.table.FontRowSettings());
    QCOMPARE(restored.UserSettings(), QStringList({"u1", "u 2"}));
}

// Texts outside the area, and a table whose header row became an ordinary row,
// come back as they were.
void TestRaceJournal::cellsBeyondTheAreaRestored()
{
    // Records are built by hand and read through ReadBytes, so no file is involved.
    JournalRecord header;
    header.Type = JournalRecordType::Header;
    header.Version = JournalVersion;
    JournalRecord snapshot;
    snapshot.Type = JournalRecordType::Snapshot;
    snapshot.Table.RowCount = 3;
    snapshot.Table.ColCount = 2;
    snapshot.Table.FixedRows = 0;
    // The first row has a third cell beyond ColCount 2, and the fourth list lies beyond RowCount
    // 3.
    snapshot.Table.Cells = {{"a", "b", "beyond col"}, {"c"}, {}, {"beyond row"}};
    JournalRecovery recovery;
    QVERIFY(recovery.ReadBytes(EncodeJournalRecord(header) + EncodeJournalRecord(snapshot)));
    // A journal without a CleanShutdown record has not ended cleanly.
    QVERIFY(!recovery.EndedCleanly());

    ProtocolTable table;
    recovery.RestoreTable(table);
    QCOMPARE(table.RowCount(), 3);
    QCOMPARE(table.ColCount(), 2);
    QCOMPARE(table.FixedRows(), 0);
    QCOMPARE(table.GetCell(0, 0), QStringLiteral("a"));
    // GetCell takes the column first: the fourth row's text sits at (0, 3).
    QCOMPARE(table.GetCell(2, 0), QStringLiteral("beyond col"));
    QCOMPARE(table.GetCell(0, 3), QStringLiteral("beyond row"));
    QCOMPARE(table.GetCell(2, 1), QString());
    QVERIFY(table.Modified());
    table.SetColCount(3); // a column that comes into the area shows what it holds
    QCOMPARE(table.data(table.index(0, 2)).toString(), QStringLiteral("beyond col"));
}

void TestRaceJournal::nothingToRestore_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("clean");
    // s start, f finish, p stop, r reset, e end (clean shut-down)
    QTest::newRow("begun only") << "" << true;
    QTest::newRow("race ended by reset") << "sffpr" << true;
    QTest::newRow("clean shut-down after a race") << "sffpe" << true;
    QTest::newRow("clean shut-down while running") << "sfe" << true;
    // Eighty finishes make the journal far longer than in the other rows, while the clean end
    // still has to be found after them.
    QTest::newRow("clean shut-down after a long race") << "s" + QString(80, 'f') + "e" << true;
    QTest::newRow("long race running") << "s" + QString(80, 'f') << false;
    QTest::newRow("started, no finish") << "s" << false;
    QTest::newRow("stopped") << "sfp" << false;
}

void TestRaceJournal::nothingToRestore()
{
    QFETCH(QString, steps);
    QFETCH(bool, clean);
    Run run(path_);
    run.Begin();
    // Letters other than the five listed fall through the switch and do nothing.
    for (const QChar step : steps) {
        switch (step.toLatin1()) {
        case 's':
            run.Start();
            break;
        case 'f':
            run.Finish(QStringLiteral("9"));
            break;
        case 'p':
            run.Stop();
            break;
        case 'r':
            run.Reset();
            break;
        case 'e':
            // End has to succeed here, or the journal would not read as cleanly ended.
            QVERIFY(run.journal.End());
            break;
        }
    }
    QVERIFY(run.journal.WaitWritten());
    JournalRecovery recovery;
    QVERIFY(recovery.Read(path_));
    QCOMPARE(recovery.EndedCleanly(), clean);
}

// Same boot: the tick counter went on, the old ticks hold exactly whatever the
// wall clock says. Another boot: the race ran on by the wall-clock gap.
void TestRaceJournal::timeBase_data()
{
    QTest::addColumn<uint32_t>("startTick");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("bootId");
    QTest::addColumn<qint64>("wallGap");
    QTest::addColumn<uint32_t>("nowTick");
    QTest::addColumn<qint64>("expectedElapsed"); // race time at nowTick; -1: the old ticks exactly

    // Three hours in milliseconds.
    const qint64 hours = 3 * 3600000;
    // Same boot: RaceAt returns the recorded race unchanged, whatever the wall-clock gap.
    QTest::newRow("same boot, wall clock forward by hours") << 500000u << false << Boot << hours << 9000000u << -1LL;
    QTest::newRow("same boot, wall clock back by hours") << 500000u << false << Boot << -hours << 9000000u << -1LL;
    QTest::newRow("same boot, stopped") << 500000u << true << Boot << hours << 9000000u << -1LL;
    // The race ran 2:00.00,5 until its last record (elapsed below).
    QTest::newRow("other boot, 90 s gap") << 500000u << false << "other" << 90000LL << 12345u << 7200500LL + 90000;
    // A wall clock that went back adds no time, and it takes none away either.
    QTest::newRow("other boot, wall clock went back") << 500000u << false << "other" << -hours << 12345u << 7200500LL;
    // nowTick lies below the start tick; TickDiff works across the wrap, so the result equals the
    // 90 s case.
    QTest::newRow("other boot, tick counter wraps")
        << 500000u << false << "other" << 90000LL << 1000u << 7200500LL + 90000;
    QTest::newRow("unknown boot id counts as another boot")
        << 500000u << false << "" << 5000LL << 777u << 7200500LL + 5000;
    // The start tick is 1001 below the wrap, so the recorded race itself runs across it.
    QTest::newRow("race across the wrap, other boot")
        << 0xFFFFFFFFu - 1000 << false << "other" << 0LL << 5u << 7200500LL;
    QTest::newRow("other boot, stopped keeps its final time")
        << 500000u << true << "other" << hours << 12345u << 7200500LL;
    // Thirty days exceed what int32 milliseconds hold, so the elapsed time is capped at INT32_MAX,
    // about 24.8 days.
    QTest::newRow("other boot, gap beyond 24 days is capped")
        << 500000u << false << "other" << qint64(30) * 24 * 3600000 << 12345u
        << qint64(std::numeric_limits<int32_t>::max());
}

void TestRaceJournal::timeBase()
{
    QFETCH(uint32_t, startTick);
    QFETCH(bool, stopped);
    QFETCH(QString, bootId);
    QFETCH(qint64, wallGap);
    QFETCH(uint32_t, nowTick);
    QFETCH(qint64, expectedElapsed);

    Run run(path_, startTick);
    run.Begin();
    run.Start();
    // 3600000 + 1200000 + 2400500 = 7200500 ms at the last record, whether that record is the stop
    // or the heartbeat.
    run.Finish(QStringLiteral("1"), 3600000);
    run.Finish(QStringLiteral("2"), 1200000);
    if (stopped) {
        run.Stop(2400500);
    } else {
        run.Advance(2400500);
        run.Heartbeat();
    }
    QVERIFY(run.journal.WaitWritten());
    JournalRecovery recovery;
    QVERIFY(recovery.Read(path_));

    // RaceAt rebuilds the race's ticks relative to nowTick, the tick counter after the restart.
    const JournalRace race = recovery.RaceAt(nowTick, run.wall + wallGap, bootId);
    if (expectedElapsed < 0) {
        QCOMPARE(race, RaceJournal::RaceOf(run.race));
        return;
    }
    QCOMPARE(race.State, run.race.State());
    QCOMPARE(race.FinishCount, 2);
    // A stopped race's time is StopTick minus StartTick, so it is measured there instead of at
    // nowTick.
    QCOMPARE(TickDiff(stopped ? race.StopTick : nowTick, race.StartTick), int32_t(expectedElapsed));
    QCOMPARE(TickDiff(race.FirstFinishTick, race.StartTick), 3600000);
    // The lap tick is the second finish, 3600000 + 1200000 = 4800000 ms after the start.
    QCOMPARE(TickDiff(race.LapTick, race.StartTick), 4800000);
    if (stopped)
        QCOMPARE(race.StopTick, nowTick);
}

// The race time of a gun's time of day counts from its latest moment not
// after now: a clock a day ahead adds no day.
void TestRaceJournal::raceTimeSinceGun_data()
{
    QTest::addColumn<QTime>("gun");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<qint64>("expected");

    const QDate day(2026, 5, 10);
    // From 10:00 to 10:35:10 are 35 × 60000 + 10000 = 2110000 ms.
    QTest::newRow("same day") << QTime(10, 0) << QDateTime(day, QTime(10, 35, 10)) << qint64(2110000);
    QTest::newRow("clock a day ahead") << QTime(10, 0) << QDateTime(day.addDays(1), QTime(10, 35, 10))
                                       << qint64(2110000);
    // From 23:50 of the day before to 0:10 are 20 minutes, 1200000 ms.
    QTest::newRow("across midnight") << QTime(23, 50) << QDateTime(day, QTime(0, 10)) << qint64(1200000);
    QTest::newRow("gun right now") << QTime(10, 0) << QDateTime(day, QTime(10, 0)) << qint64(0);
    // 10:01 lies after 10:00, so the previous day's 10:01 counts: 86400000 − 60000 ms.
    QTest::newRow("gun a minute ahead is yesterday's")
        << QTime(10, 1) << QDateTime(day, QTime(10, 0)) << qint64(24 * 3600000 - 60000);
}

void TestRaceJournal::raceTimeSinceGun()
{
    QFETCH(QTime, gun);
    QFETCH(QDateTime, now);
    QFETCH(qint64, expected);
    QCOMPARE(JournalRecovery::RaceTimeSince(gun, now), expected);
}

// After a reboot the race time comes from the gun's time of day as the
// operator confirms or corrects it, not from the wall clock since the last
// record: a clock set a day ahead made every later finish 24 h too long.
void TestRaceJournal::rebootTakesTheConfirmedGun_data()
{
    QTest::addColumn<QString>("bootId");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<qint64>("offMs");   // how far the clock after the restart is off (ahead)
    QTest::addColumn<qint64>("shiftMs"); // how much earlier the operator says the gun was; 0: confirmed as shown
    QTest::addColumn<bool>("asks");
    QTest::addColumn<qint64>("expected"); // race time now; -1: the gun is refused

    const qint64 day = 24 * 3600000LL;
    QTest::newRow("clock a day ahead, gun confirmed") << "other" << false << day << 0LL << true << 0LL;
    QTest::newRow("clock right, gun confirmed") << "other" << false << 0LL << 0LL << true << 0LL;
    QTest::newRow("unknown boot asks too") << "" << false << day << 0LL << true << 0LL;
    QTest::newRow("gun corrected two minutes earlier") << "other" << false << 0LL << 120000LL << true << 120000LL;
    // A gun ten minutes later than shown gives 5100000 − 600000 = 4500000 ms now, less than the
    // 4800000 the journal recorded five minutes earlier; GunProblem has to return a message.
    QTest::newRow("gun after the last record") << "other" << false << 0LL << -600000LL << true << -1LL;
    // Same boot: the ticks went on, so no question is needed.
    QTest::newRow("same boot: the ticks hold") << Boot << false << day << 0LL << false << 0LL;
    // A stopped race's final time is fixed, so there is nothing to ask.
    QTest::newRow("stopped race keeps its time") << "other" << true << day << 0LL << false << 0LL;
}

void TestRaceJournal::rebootTakesTheConfirmedGun()
{
    QFETCH(QString, bootId);
    QFETCH(bool, stopped);
    QFETCH(qint64, offMs);
    QFETCH(qint64, shiftMs);
    QFETCH(bool, asks);
    QFETCH(qint64, expected);

    Run run(path_);
    run.Begin();
    run.Start();
    run.Finish(QStringLiteral("1"), 3600000);
    run.Finish(QStringLiteral("2"), 1200000);
    if (stopped)
        run.Stop(60000);
    QVERIFY(run.journal.WaitWritten());
    // Race time at the second finish, the last record of a running race; stopped races return
    // before it is used.
    const qint64 lastElapsed = 4800000;

    JournalRecovery recovery;
    QVERIFY(recovery.Read(path_));
    QCOMPARE(recovery.NeedsGunCheck(bootId), asks);
    QCOMPARE(recovery.GunWallTime(), QDateTime::fromMSecsSinceEpoch(Noon));
    if (!asks)
        return;

    // Five minutes after the last record, by a clock `offMs` ahead.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(run.wall + 300000 + offMs);
    // The gun moves earlier by shiftMs; a negative shift makes it later.
    const QTime gun = recovery.GunWallTime().time().addMSecs(int(-shiftMs));
    if (expected < 0) {
        QVERIFY(!recovery.GunProblem(gun, now).isEmpty());
        return;
    }
    QVERIFY2(recovery.GunProblem(gun, now).isEmpty(), qPrintable(recovery.GunProblem(gun, now)));
    const uint32_t nowTick = 777;
    // The wall clock reads the gun's time of day plus 4800000 + 300000 ms (plus a day when ahead);
    // counting from the latest gun not after now gives 5100000 either way, plus the shift, for
    // example 5220000 for two minutes earlier.
    const JournalRace race = recovery.RaceAtTime(nowTick, JournalRecovery::RaceTimeSince(gun, now));
    QCOMPARE(TickDiff(nowTick, race.StartTick), int32_t(lastElapsed + 300000 + expected));
    QCOMPARE(TickDiff(race.FirstFinishTick, race.StartTick), 3600000);
}

// The new run's journal starts with the restored table and race, so a crash
// right after a recovery loses nothing either.
void TestRaceJournal::recoveredRaceSurvivesASecondCrash()
{
    Run first(path_);
    first.Begin();
    first.Start();
    first.Finish(QStringLiteral("1"));
    first.Finish(QStringLiteral("2"));
    first.Advance(500);
    first.Heartbeat();
    QVERIFY(first.journal.WaitWritten());
    const qint64 lastWall = first.wall;

    JournalRecovery recovery;
    QVERIFY(recovery.Read(path_));
    // 122500 ms at the last record plus a 60000 ms wall gap under another boot id give 182500 ms
    // at tick 4242.
    const JournalRace restoredRace = recovery.RaceAt(4242, lastWall + 60000, QStringLiteral("second boot"));
    ProtocolTable table;
    recovery.RestoreTable(table);
    {
        // The scope ends without End, so the second journal is left as a crash would leave it.
        ManualTickSource ticks(4242);
        RaceJournal second(ticks, path_);
        second.Begin(table, restoredRace, QStringLiteral("second boot"));
        QVERIFY(second.WaitWritten());
    }

    JournalRecovery again;
    QVERIFY(again.Read(path_));
    QVERIFY(!again.EndedCleanly());
    QCOMPARE(again.Race(), restoredRace);
    // 2 × 61000 + 500 + 60000 = 182500 ms, the race as restored.
    QCOMPARE(again.ElapsedAtLastRecord(), 2 * 61000 + 500 + 60000);
    QVERIFY(again.Table() == RaceJournal::TableOf(first.table));
}

void TestRaceJournal::tornLastRecordDropped()
{
    Run run(path_);
    run.Begin();
    run.Start();
    run.Finish(QStringLiteral("1"));
    run.Finish(QStringLiteral("2"));
    QVERIFY(run.journal.WaitWritten());
    QFile file(path_);
    // Cutting four bytes tears the last record, the second finish.
    QVERIFY(file.resize(file.size() - 4));

    JournalRecovery recovery;
    QVERIFY(recovery.Read(path_));
    QCOMPARE(recovery.DroppedLines(), 1);
    QCOMPARE(recovery.FinishCount(), 1);
    // With the second finish dropped, the table has no row 2.
    QCOMPARE(recovery.Table().Cells.value(2), QStringList());
}

void TestRaceJournal::badJournal_data()
{
    QTest::addColumn<QByteArray>("bytes");

    JournalRecord header;
    header.Type = JournalRecordType::Header;
    header.Version = JournalVersion;
    const QByteArray head = EncodeJournalRecord(header);
    const auto line = [](JournalRecordType type) {
        JournalRecord record;
        record.Type = type;
        return EncodeJournalRecord(record);
    };
    JournalRecord finish;
    finish.Type = JournalRecordType::Finish;
    // Place 2 with no first finish before it.
    finish.FinishCount = finish.Row = 2;
    finish.RowCount = 3;
    JournalRecord edit;
    edit.Type = JournalRecordType::CellEdited;
    edit.Col = 1;
    edit.Row = 2;
    // The version changes after head was encoded, so only the "other version" row carries it.
    header.Version = JournalVersion + 1;

    QTest::newRow("not a journal") << QByteArray("Platz,Nr.,Zeit\r\n");
    // The header is torn, so no whole record remains.
    QTest::newRow("only a torn record") << head.chopped(1);
    QTest::newRow("no header") << line(JournalRecordType::Start);
    QTest::newRow("other version") << EncodeJournalRecord(header);
    QTest::newRow("second header") << head + head;
    QTest::newRow("finish before start") << head + EncodeJournalRecord(finish);
    QTest::newRow("finish skips a place") << head + line(JournalRecordType::Start) + EncodeJournalRecord(finish);
    QTest::newRow("stop while idle") << head + line(JournalRecordType::Stop);
    QTest::newRow("reset while running") << head + line(JournalRecordType::Start) + line(JournalRecordType::Reset);
    QTest::newRow("start twice") << head + line(JournalRecordType::Start) + line(JournalRecordType::Start);
    // Without a snapshot or a finish, the table has no row 2 to edit.
    QTest::newRow("edit outside the table") << head + EncodeJournalRecord(edit);
    // CleanShutdown has to be the last record.
    QTest::newRow("record after the clean shut-down")
        << head + line(JournalRecordType::CleanShutdown) + line(JournalRecordType::Heartbeat);
}

void TestRaceJournal::badJournal()
{
    QFETCH(QByteArray, bytes);
    QFile file(path_);
    // init creates only the temporary folder, not the journal's subfolder.
    QVERIFY(QDir().mkpath(QFileInfo(path_).path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    JournalRecovery recovery;
    QString error;
    QVERIFY(!recovery.Read(path_, &error));
    QVERIFY(!error.isEmpty());
}

void TestRaceJournal::setAsideNeverDeletes()
{
    QVERIFY(QDir().mkpath(QFileInfo(path_).path()));
    // A fixed time keeps the set-aside names predictable.
    const QDateTime when(QDate(2026, 5, 3), QTime(9, 7, 5));
    QStringList aside;
    for (const QString reason : {"bad", "bad", "declined"}) {
        QFile file(path_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each file holds its reason plus its index, so the loop below can check that every
        // set-aside copy is its own journal.
        file.write(reason.toUtf8() + QByteArray::number(aside.size()));
        file.close();
        QString error;
        aside << JournalRecovery::SetAside(path_, reason, &error, when);
        QVERIFY2(!aside.constLast().isEmpty(), qPrintable(error));
    }
    // The name is the path, the time stamp and the reason; a second file with the same stamp and
    // reason gets "-2".
    QCOMPARE(aside, QStringList({path_ + ".20260503-090705.bad", path_ + ".20260503-090705-2.bad",
                                 path_ + ".20260503-090705.declined"}));
    QVERIFY(!QFile::exists(path_));
    for (int i = 0; i < aside.size(); ++i) {
        QFile file(aside.at(i));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith(QByteArray::number(i)));
    }
    QString error;
    // With no journal left, SetAside returns an empty name and sets an error.
    QVERIFY(JournalRecovery::SetAside(path_, "bad", &error, when).isEmpty());
    QVERIFY(!error.isEmpty());
}

void TestRaceJournal::newJournalReplacesOld()
{
    {
        // The old run leaves its scope without End, as after a crash.
        Run old(path_);
        old.Begin();
        old.Start();
        old.Finish(QStringLiteral("old"));
    }
    Run run(path_);
    // Begin over the old journal replaces it, so the file reads like the "begun only" case: idle
    // and clean.
    run.Begin();
    QVERIFY(run.journal.WaitWritten());
    JournalRecovery recovery;
    QVERIFY(recovery.Read(path_));
    QCOMPARE(recovery.State(), RaceState::Idle);
    QVERIFY(recovery.EndedCleanly());
    // No set-aside copy is left beside it.
    QCOMPARE(QDir(QFileInfo(path_).path()).entryList(QDir::Files), QStringList{"race.journal"});
}

// A journal that cannot be written never stops the race: the error is kept and
// reported once, and every later call returns at once.
void TestRaceJournal::folderCannotBeCreated()
{
    // A plain file with the subfolder's name makes creating the folder fail.
    QFile blocker(dir_->filePath(QStringLiteral("taktora-marathon")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Run run(path_);
    // The spy is set up before Begin because the failure comes with the first write.
    QSignalSpy failed(&run.journal, &RaceJournal::WriteFailed);
    run.Begin();
    QVERIFY(run.journal.WaitWritten());
    QVERIFY(run.journal.Failed());
    QVERIFY(run.journal.ErrorText().contains(QFileInfo(path_).path()));
    run.Start();
    for (int i = 0; i < 10; ++i)
        run.Finish(QString::number(i));
    run.Heartbeat();
    QVERIFY(run.journal.WaitWritten());
    QCOMPARE(failed.count(), 1);
    // The race goes on: all ten finishes count even though nothing reaches the disk.
    QCOMPARE(run.race.FinishCount, 10);
    // End reports false for a journal that failed.
    QVERIFY(!run.journal.End());
}

void TestRaceJournal::writeErrorMidRace()
{
    Run run(path_);
    QSignalSpy failed(&run.journal, &RaceJournal::WriteFailed);
    run.Begin();
    run.Start();
    run.Finish(QStringLiteral("1"));
    QVERIFY(run.journal.WaitWritten());
    // Size after the header, the start and one finish.
    const qint64 written = QFileInfo(path_).size();

    // The disk is full from here on.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &limit) == 0);
    rlimit small = limit;
    // 150 bytes leave room for some of the 19 further finishes, but not all.
    small.rlim_cur = rlim_t(written + 150);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    for (int i = 2; i <= 20; ++i) {
        run.Finish(QString::number(i), 1000);
        QVERIFY(run.journal.WaitWritten());
    }
    // The old limit comes back before the journal is read and ended.
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limit) == 0);

    QVERIFY(run.journal.Failed());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), run.journal.ErrorText());
    // The header plus all 20 finishes: the table keeps everything while the journal fails.
    QCOMPARE(run.table.RowCount(), 21);

    // What reached the disk before the error still reads, the cut-off record dropped.
    JournalRecovery recovery;
    QString error;
    QVERIFY2(recovery.Read(path_, &error), qPrintable(error));
    QVERIFY(recovery.FinishCount() >= 1);
    QVERIFY(recovery.FinishCount() < 20);
    QVERIFY(recovery.Incomplete());

    // The exit save then holds more than the journal: the journal is set aside
    // and the next start offers nothing.
    QVERIFY(!run.journal.End());
    QVERIFY(recovery.Read(path_));
    QVERIFY(recovery.EndedCleanly());
    // The failed journal is set aside under the reason "failed".
    QCOMPARE(QDir(QFileInfo(path_).path()).entryList({QStringLiteral("race.journal.*.failed")}).size(), 1);
}

// A kill loses only what is not in the file: each record goes into it at once,
// also while an earlier one waits for a slow disk's sync, and counts as
// written only once synced.
void TestRaceJournal::recordsReachTheFileWhileASyncHangs()
{
    SyncGate gate;
    Run run(path_);
    // Opened before the journal ends, also when a check fails.
    const auto openAtEnd = qScopeGuard([&gate] { gate.Open(); });
    // Every sync of the journal passes the gate.
    run.journal.SetSyncCall([&gate](int fd) { return gate.Pass(fd); });
    run.Begin();
    run.Start();
    QVERIFY(run.journal.WaitWritten());

    // The gate closes only after the start is synced, so the first held sync belongs to finish 1.
    gate.Close();
    run.Finish(QStringLiteral("1"));
    // Waits until finish 1's sync blocks before the next records are queued.
    QVERIFY(gate.WaitHeld());
    run.Finish(QStringLiteral("2"));
    run.Finish(QStringLiteral("3"));
    run.Stop();
    // Reading succeeds once the records are in the file, synced or not.
    const auto inFile = [this] {
        JournalRecovery recovery;
        return recovery.Read(path_) && recovery.FinishCount() == 3 && recovery.State() == RaceState::Stopped;
    };
    QTRY_VERIFY_WITH_TIMEOUT(inFile(), 5000);
    // Not yet written: counting as written needs the sync, which is still held.
    QVERIFY(!run.journal.WaitWritten(50));

    gate.Open();
    QVERIFY(run.journal.WaitWritten());
    QVERIFY(!run.journal.Failed());
    // With the sync done, End succeeds.
    QVERIFY(run.journal.End());
}

void TestRaceJournal::resumesOnceTheDiskHasRoom_data()
{
    QTest::addColumn<int>("kind");
    QTest::addRow("full disk") << int(WriteFaultFolder::FullDisk);
    QTest::addRow("size limit") << int(WriteFaultFolder::SizeLimit);
}

// Once the operator made room, the next heartbeat replaces the incomplete
// journal with a whole one, so a crash later in the race loses no finish.
void TestRaceJournal::resumesOnceTheDiskHasRoom()
{
    QFETCH(int, kind);
    // The same start beside it sets the size limit just above the journal's size.
    Run twin(path_);
    twin.Begin();
    twin.Start();
    twin.Finish(QStringLiteral("1"));
    QVERIFY(twin.journal.WaitWritten());
    // The limit lies 150 bytes above the size of a journal with one finish.
    WriteFaultFolder folder{WriteFaultFolder::Kind(kind), rlim_t(QFileInfo(path_).size() + 150)};
    if (!folder.IsReady())
        QSKIP("A full disk needs a tmpfs mount, which needs privileges");
    const QString path = folder.FilePath(QStringLiteral("race.journal"));
    Run run(path);
    QSignalSpy failed(&run.journal, &RaceJournal::WriteFailed);
    QSignalSpy resumed(&run.journal, &RaceJournal::Resumed);
    run.Begin();
    run.Start();
    run.Finish(QStringLiteral("1"));
    QVERIFY(run.journal.WaitWritten());
    // Enough to fill the last page of the file on the full disk.
    const auto finishMany = [&run] {
        for (int i = 0; i < 100; ++i)
            run.Finish(QString::number(run.race.FinishCount + 1));
        return run.journal.WaitWritten();
    };

    folder.Arm();
    // Waiting succeeds even with the fault; Failed is what shows it.
    QVERIFY(finishMany());
    QVERIFY(run.journal.Failed());
    QCOMPARE(failed.count(), 1);
    // While the fault lasts, every heartbeat tries again, quietly.
    for (int i = 0; i < 5; ++i) {
        run.Heartbeat();
        run.Finish(QString::number(run.race.FinishCount + 1));
        QVERIFY(run.journal.WaitWritten());
    }
    QVERIFY(run.journal.Failed());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(resumed.count(), 0);

    folder.Disarm();
    // 1 + 100 + 5 = 106 finishes so far, so this is the 107th.
    run.Finish(QStringLiteral("107"));
    // The heartbeat after the fault has gone rewrites the journal whole and emits Resumed once.
    run.Heartbeat();
    run.Finish(QStringLiteral("108"));
    QVERIFY(run.journal.WaitWritten());
    QVERIFY(!run.journal.Failed());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(resumed.count(), 1);
    // The rewritten file is writable again.
    QVERIFY(QFile::permissions(path) & QFile::WriteOwner);
    // The rewrite leaves no other file in the folder.
    QCOMPARE(folder.Files(), QStringList{QStringLiteral("race.journal")});

    JournalRecovery recovery;
    QString error;
    QVERIFY2(recovery.Read(path, &error), qPrintable(error));
    QVERIFY(!recovery.Incomplete());
    QVERIFY(!recovery.EndedCleanly());
    // Every finish is in the rewritten journal, the 106 from the fault included.
    QCOMPARE(recovery.FinishCount(), 108);
    QCOMPARE(recovery.Race(), RaceJournal::RaceOf(run.race));
    QVERIFY(recovery.Table() == RaceJournal::TableOf(run.table));

    // A later fault is reported again.
    folder.Arm();
    QVERIFY(finishMany());
    folder.Disarm();
    QVERIFY(run.journal.Failed());
    QCOMPARE(failed.count(), 2);
    QCOMPARE(resumed.count(), 1);
}

// What the journal writes, its reader reads: a loaded table beyond the
// reader's limits (a line of more than a million items) is refused at once,
// with a message, and the journal stops where it was, marked incomplete,
// instead of writing a record that costs every later one.
void TestRaceJournal::tableTheReaderCannotHold()
{
    // One item more than the reader accepts.
    const int items = JournalMaxCount + 1;
    // Fixed at false; the expressions built on it also state what a table that was journaled would
    // show.
    const bool journaled = false;
    Run run(path_);
    QSignalSpy failed(&run.journal, &RaceJournal::WriteFailed);
    run.Begin();
    run.Start();
    for (int i = 1; i <= 3; ++i)
        run.Finish(QString::number(i));
    // Loaded while the race runs: the load button is never disabled.
    run.table.SetCell(items - 1, 4, QStringLiteral("x"));
    run.table.SetColCount(items);
    // Snapshot refuses the table and returns false.
    QCOMPARE(run.journal.Snapshot(run.table), journaled);
    // The stop after the refusal is not journaled, so recovery still shows a running race.
    run.Stop();
    // The long timeout covers the work on the oversized table.
    QVERIFY(run.journal.WaitWritten(60000));
    QCOMPARE(failed.count(), journaled ? 0 : 1);
    if (!journaled)
        QVERIFY(failed.at(0).at(0).toString().contains(QStringLiteral("zu groß")));

    JournalRecovery recovery;
    QString error;
    QVERIFY2(recovery.Read(path_, &error), qPrintable(error));
    QCOMPARE(recovery.Incomplete(), !journaled);
    QCOMPARE(recovery.FinishCount(), 3);
    QCOMPARE(recovery.State(), journaled ? RaceState::Stopped : RaceState::Running);
    // The five columns of the last table that was journaled.
    QCOMPARE(recovery.Table().ColCount, journaled ? items : 5);
}

void TestRaceJournal::latencyOfThousandRecords()
{
    Run run(path_);
    // Nothing is counted before Begin.
    QCOMPARE(run.journal.Latency().Count, 0);
    run.Begin();
    run.Start();
    for (int i = 1; i <= 1000; ++i)
        run.Finish(QString::number(i), 100);
    QVERIFY(run.journal.WaitWritten(60000));
    const JournalLatency latency = run.journal.Latency();
    qInfo("journal latency: median %.2f ms, worst %.2f ms", latency.MedianMs, latency.WorstMs);
    // Two records more than the 1000 finishes.
    QCOMPARE(latency.Count, 1002);
    QVERIFY(latency.MedianMs > 0);
    QVERIFY(latency.MedianMs <= latency.WorstMs);

    JournalRecovery recovery;
    QVERIFY(recovery.Read(path_));
    QCOMPARE(recovery.FinishCount(), 1000);
}

void TestRaceJournal::defaultPathAndBootId()
{
    // The default path ends in a folder named after the test program.
    QVERIFY(RaceJournal::DefaultPath().endsWith(QStringLiteral("/tst_RaceJournal/race.journal")));
    const QString bootId = RaceJournal::ReadBootId();
    // A boot id is 36 characters long.
    QCOMPARE(bootId.size(), 36);
    // A second read gives the same id.
    QCOMPARE(RaceJournal::ReadBootId(), bootId);
    // A file that is missing gives an empty id.
    QCOMPARE(RaceJournal::ReadBootId(dir_->filePath("missing")), QString());
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestRaceJournal)
#include "tst_RaceJournal.moc"
