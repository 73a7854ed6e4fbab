#include "journal/RaceJournal.h"
#include "protocol/ProtocolTable.h"
#include "results/ResultList.h"
#include "session/RaceSession.h"
#include "timing/TickSource.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// An event in a race session: the guns of its waves, fired and corrected,
// journaled and undone, and the times they give, beside a protocol that stays
// the arrival log from the first gun.
class TestEventSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void init();
    void protocolStaysTheArrivalLog();
    void gunsGoToTheChosenWaves();
    void correctedGunIsUndoableAndJournaled();
    void dialogsGunsAreOneUndoStep();
    void undoneGunIsTheNextAgain_data();
    void undoneGunIsTheNextAgain();
    void startMatGivesNetTime();
    void resetKeepsTheSetUpAndPlannedGuns();
    void eventWithoutWavesIsRefused();
    void numberOfAWaveNotStartedIsMarked();
    void chipMinimumTimeCountsFromTheOwnWave();
    void resultListsPerContest();

private:
    enum class GunChange
    {
        Fired,
        Typed,
        Corrected,
        Planned
    };
    static Event TwoContests();
    // F5, then a gun for the 10 km three minutes later, then finishes of 1 and 1001.
    void Race(RaceSession& session);
    static QList<QStringList> Rows(const RaceSession& session);

    static constexpr int Dist = 10000;
    static constexpr int Acc = 2;
    static constexpr qint64 Minute = 60000;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ManualTickSource> ticks_;
};

void TestEventSession::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    ticks_ = std::make_unique<ManualTickSource>(100000);
}

Event TestEventSession::TwoContests()
{
    Event event;
    Contest half;
    half.Name = QStringLiteral("Halbmarathon");
    half.Runners.Ranges = {{1, 999}};
    half.Waves = {Wave()};
    Contest ten;
    ten.Name = QStringLiteral("10 km");
    ten.Rank = RankBy::Net;
    ten.Runners.Ranges = {{1000, 1999}};
    ten.Waves = {Wave()};
    event.Contests = {half, ten};
    return event;
}

void TestEventSession::Race(RaceSession& session)
{
    QVERIFY(session.Start());
    const bool twoWaves = session.RaceEvent().Contests.size() == 2;
    QCOMPARE(session.NextGun(), (std::pair<int, int>(twoWaves ? 1 : 0, 0)));
    ticks_->Advance(3 * Minute);
    // A wave's gun goes once; a fired gun is corrected, not fired again.
    QCOMPARE(session.FireGun(), twoWaves);
    ticks_->Advance(40 * Minute);
    QVERIFY(session.Finish(QStringLiteral("1001"), Dist, Acc) > 0);
    ticks_->Advance(30 * Minute);
    QVERIFY(session.Finish(QStringLiteral("1"), Dist, Acc) > 0);
}

QList<QStringList> TestEventSession::Rows(const RaceSession& session)
{
    QList<QStringList> rows;
    for (int row = 1; row < session.Table().RowCount(); ++row)
        rows << session.Table().RowTexts(row);
    return rows;
}

void TestEventSession::protocolStaysTheArrivalLog()
{
    RaceSession plain(*ticks_);
    Race(plain); // without an event the further gun changes nothing
    const QList<QStringList> rows = Rows(plain);
    const EventTimes plainTimes = plain.Times();
    QCOMPARE(plainTimes.Contests.size(), 1);
    QCOMPARE(plainTimes.Contests.first().Rows.value(1).GunMs, 43 * Minute);

    RaceSession event(*ticks_);
    QVERIFY(event.SetEvent(TwoContests()));
    Race(event);
    QCOMPARE(Rows(event), rows);
    QCOMPARE(event.Table().GetCell(2, 1), plain.Table().GetCell(2, 1));
}

void TestEventSession::gunsGoToTheChosenWaves()
{
    RaceSession session(*ticks_);
    QVERIFY(session.SetEvent(TwoContests()));
    Race(session);
    const EventTimes times = session.Times();
    QCOMPARE(times.Contests.at(0).Rows.value(2).GunMs, 73 * Minute);
    QCOMPARE(times.Contests.at(1).Rows.value(1).GunMs, 40 * Minute);
    QCOMPARE(times.Contests.at(1).Rows.value(1).Contest, QStringLiteral("10 km"));
    QVERIFY(times.Contests.at(1).Rows.value(1).NetFromGun);

    // The operator picks the wave himself: F5 for the 10 km, the next gun for the half marathon.
    RaceSession picked(*ticks_);
    QVERIFY(picked.SetEvent(TwoContests()));
    QVERIFY(!picked.SetNextGun(2, 0));
    QVERIFY(picked.SetNextGun(1, 0));
    QVERIFY(!picked.FireGun()); // no race yet
    QVERIFY(picked.Start());
    QCOMPARE(picked.NextGun(), (std::pair<int, int>(0, 0)));
    ticks_->Advance(Minute);
    QVERIFY(picked.FireGun());
    QCOMPARE(picked.RaceEvent().Contests.at(0).Waves.at(0).GunMs, std::optional<qint64>(Minute));
    QCOMPARE(picked.RaceEvent().Contests.at(1).Waves.at(0).GunMs, std::optional<qint64>(0));
}

void TestEventSession::correctedGunIsUndoableAndJournaled()
{
    const QString path = dir_->filePath(QStringLiteral("race.journal"));
    auto session = std::make_unique<RaceSession>(*ticks_);
    QCOMPARE(session->ClaimJournal(path), JournalFound::Clean);
    session->TakeUpJournal(false);
    QVERIFY(session->SetEvent(TwoContests()));
    Race(*session);
    const QList<QStringList> rows = Rows(*session);
    QSignalSpy changed(session.get(), &RaceSession::EventChanged);

    // The 10 km went 1.23 s after the key press; the half marathon's gun 0.3 s before F5.
    QVERIFY(session->SetGun(1, 0, 3 * Minute + 1230));
    QVERIFY(session->SetGun(0, 0, -300));
    QVERIFY(!session->SetGun(1, 1, 0));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(session->Times().Contests.at(1).Rows.value(1).GunMs, 40 * Minute - 1230);
    QCOMPARE(session->Times().Contests.at(0).Rows.value(2).GunMs, 73 * Minute + 300);
    QCOMPARE(Rows(*session), rows);
    QVERIFY(session->Undo(Dist, Acc));
    QCOMPARE(session->Times().Contests.at(0).Rows.value(2).GunMs, 73 * Minute);
    QCOMPARE(session->Times().Contests.at(1).Rows.value(1).GunMs, 40 * Minute - 1230);
    QVERIFY(session->SetGun(0, 0, -300));
    QVERIFY(session->Journal()->WaitWritten());
    const Event event = session->RaceEvent();
    session.reset(); // a crash

    // Twice: the restored run's fresh journal starts with the event.
    for (int crash = 1; crash <= 2; ++crash) {
        RaceSession next(*ticks_);
        QCOMPARE(next.ClaimJournal(path), JournalFound::Unfinished);
        next.TakeUpJournal(true);
        QCOMPARE(next.RaceEvent(), event);
        QCOMPARE(next.Times().Contests.at(1).Rows.value(1).GunMs, 40 * Minute - 1230);
        QCOMPARE(next.Times().Contests.at(0).Rows.value(2).GunMs, 73 * Minute + 300);
        QVERIFY(next.Journal()->WaitWritten());
    }
}

// The event dialog corrects several guns at once (one typed late, one planned
// ahead taken away): one Ctrl+Z takes the whole correction back.
void TestEventSession::dialogsGunsAreOneUndoStep()
{
    RaceSession session(*ticks_);
    Event event = TwoContests();
    event.Contests[1].Waves = {Wave(), Wave()};
    event.Contests[1].Waves[1].GunMs = 20 * Minute;
    event.Contests[1].Waves[1].Planned = true;
    QVERIFY(session.SetEvent(event));
    Race(session);
    const Event before = session.RaceEvent();
    const QList<QStringList> rows = Rows(session);

    Event corrected = before;
    corrected.Contests[0].Waves[0].GunMs = -300;
    corrected.Contests[1].Waves[0].GunMs = 3 * Minute + 1230;
    corrected.Contests[1].Waves[1].GunMs.reset();
    session.CorrectEvent(corrected);
    QCOMPARE(session.RaceEvent(), corrected);
    QCOMPARE(session.Times().Contests.at(0).Rows.value(2).GunMs, 73 * Minute + 300);

    QVERIFY(session.Undo(Dist, Acc));
    QCOMPARE(session.RaceEvent(), before);
    QCOMPARE(session.Times().Contests.at(0).Rows.value(2).GunMs, 73 * Minute);
    QCOMPARE(Rows(session), rows);
    // What is left is the gun fired during the race, a correction of its own.
    QVERIFY(session.Undo(Dist, Acc));
    QVERIFY(!session.RaceEvent().Contests.at(1).Waves.at(0).GunMs.has_value());
    QVERIFY(!session.CanUndo());
}

// Taking a gun back (Ctrl+Z) leaves its wave waiting for the gun: F6 fires that
// wave next, not the one after it. A gun that stays fired leaves the choice alone.
void TestEventSession::undoneGunIsTheNextAgain_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("nextBefore"); // contest of the chosen wave; the half marathon's second wave is -1
    QTest::addColumn<int>("nextAfter");
    QTest::newRow("fired by F6") << int(GunChange::Fired) << 1 << -1;
    QTest::newRow("typed as fired") << int(GunChange::Typed) << 1 << -1;
    QTest::newRow("fired gun corrected") << int(GunChange::Corrected) << 1 << 1;
    QTest::newRow("other wave planned") << int(GunChange::Planned) << -1 << -1;
}

void TestEventSession::undoneGunIsTheNextAgain()
{
    QFETCH(int, change);
    QFETCH(int, nextBefore);
    QFETCH(int, nextAfter);
    const auto wave = [](int chosen) { return chosen < 0 ? std::pair(0, 1) : std::pair(chosen, 0); };
    Event event = TwoContests();
    event.Contests[0].Waves = {Wave(), Wave()}; // the half marathon in two waves
    RaceSession session(*ticks_);
    QVERIFY(session.SetEvent(event));
    QVERIFY(session.Start());
    QCOMPARE(session.NextGun(), (std::pair(0, 1)));
    ticks_->Advance(2 * Minute);
    switch (GunChange(change)) {
    case GunChange::Fired:
        QVERIFY(session.FireGun());
        break;
    case GunChange::Typed:
        QVERIFY(session.SetGun(0, 1, 2 * Minute));
        break;
    case GunChange::Corrected:
        QVERIFY(session.FireGun());
        QVERIFY(session.SetGun(0, 1, 2 * Minute - 400));
        break;
    case GunChange::Planned:
        QVERIFY(session.SetGun(1, 0, 10 * Minute, true));
        break;
    }
    QCOMPARE(session.NextGun(), wave(nextBefore));
    QSignalSpy changed(&session, &RaceSession::EventChanged);
    QVERIFY(session.Undo(Dist, Acc));
    QCOMPARE(session.NextGun(), wave(nextAfter));
    QVERIFY(!changed.isEmpty()); // the gun button shows the choice anew

    ticks_->Advance(Minute);
    QVERIFY(session.FireGun());
    const auto [contest, fired] = wave(nextAfter);
    QCOMPARE(session.RaceEvent().Contests.at(contest).Waves.at(fired).GunMs, std::optional<qint64>(3 * Minute));
}

void TestEventSession::startMatGivesNetTime()
{
    RaceSession session(*ticks_);
    session.SetBibCodedTransponders(true);
    QVERIFY(session.SetEvent(TwoContests()));
    QVERIFY(session.Start());
    const uint32_t gun = session.Race().StartTick;
    ticks_->Advance(3 * Minute);
    QVERIFY(session.FireGun());
    Passing start;
    start.Source = QStringLiteral("d1:3601");
    start.Sequence = 1;
    start.Code = QStringLiteral("1001");
    start.Point = TimingPoint{TimingPoint::Kind::Start, 0};
    start.Tick = gun + uint32_t(3 * Minute + 25000);
    ticks_->Advance(Minute);
    session.TakePassings({start}, Dist, Acc);
    ticks_->Advance(40 * Minute);
    QVERIFY(session.Finish(QStringLiteral("1001"), Dist, Acc) > 0);

    const EventTimes times = session.Times();
    QVERIFY(times.Contests.at(1).HasStartMat);
    QVERIFY(!times.Contests.at(0).HasStartMat);
    const RunnerTime time = times.Contests.at(1).Rows.value(1);
    QCOMPARE(time.GunMs, 41 * Minute);
    QCOMPARE(time.NetMs, 41 * Minute - 25000);
    QVERIFY(!time.NetFromGun);
}

void TestEventSession::resetKeepsTheSetUpAndPlannedGuns()
{
    RaceSession session(*ticks_);
    QVERIFY(session.SetEvent(TwoContests()));
    QVERIFY(session.SetGun(1, 0, 10 * Minute, true));
    QVERIFY(session.Start());
    QCOMPARE(session.NextGun(), (std::pair<int, int>(1, 0))); // planned: it may still be fired
    ticks_->Advance(Minute);
    QVERIFY(session.Stop());
    QVERIFY(session.Reset());
    const Event& event = session.RaceEvent();
    QCOMPARE(event.Contests.size(), 2);
    QVERIFY(!event.Contests.at(0).Waves.at(0).GunMs);
    QCOMPARE(event.Contests.at(1).Waves.at(0).GunMs, std::optional<qint64>(10 * Minute));
    QCOMPARE(session.NextGun(), (std::pair<int, int>(0, 0)));
}

void TestEventSession::eventWithoutWavesIsRefused()
{
    RaceSession session(*ticks_);
    Event event = TwoContests();
    event.Contests[1].Waves.clear();
    QVERIFY(!session.SetEvent(event));
    QVERIFY(!session.SetEvent(Event()));
    QCOMPARE(session.RaceEvent(), Event::Default());
    QVERIFY(session.Start()); // F5 still has its wave
}

// A 10 km number typed while only the half marathon runs is marked; once the
// 10 km started, a finish before its gun still is, a finish after it not.
void TestEventSession::numberOfAWaveNotStartedIsMarked()
{
    RaceSession session(*ticks_);
    QVERIFY(session.SetEvent(TwoContests()));
    const ProtocolTable& table = session.Table();
    const auto remark = [&](int row) { return table.data(table.index(row - 1, 1), Qt::ToolTipRole).toString(); };
    QVERIFY(session.Start());
    ticks_->Advance(Minute);
    QVERIFY(session.Finish(QStringLiteral("1001"), Dist, Acc) > 0);
    QVERIFY(session.Finish(QStringLiteral("5"), Dist, Acc) > 0);
    QVERIFY2(remark(1).contains(QStringLiteral("1001")) && remark(1).contains(QStringLiteral("10 km")),
             qPrintable(remark(1)));
    QVERIFY(remark(2).isEmpty());
    ticks_->Advance(Minute);
    QVERIFY(session.FireGun());
    ticks_->Advance(30 * Minute);
    QVERIFY(session.Finish(QStringLiteral("1002"), Dist, Acc) > 0);
    QVERIFY(remark(1).contains(QStringLiteral("erst nach diesem Zieleinlauf")));
    QVERIFY(remark(3).isEmpty());
    QCOMPARE(session.NumberProblems().size(), 1);
    QVERIFY(session.NumberProblems().first().contains(QStringLiteral("(Platz 1.)")));
    // The gun corrected to before that finish: nothing left to mark.
    QVERIFY(session.SetGun(1, 0, 30000));
    QVERIFY(remark(1).isEmpty());
}

QTEST_MAIN(TestEventSession)
void TestEventSession::chipMinimumTimeCountsFromTheOwnWave()
{
    // A course that starts at the finish: the 10 km field, started 3 minutes after
    // the first gun, crosses the finish mat at its own start.
    RaceSession session(*ticks_);
    QVERIFY(session.SetEvent(TwoContests()));
    session.SetBibCodedTransponders(true);
    session.SetMinFinishSeconds(120);
    QVERIFY(session.Start());
    const uint32_t gun = ticks_->GetTickCount();
    ticks_->Advance(3 * Minute);
    QVERIFY(session.FireGun());
    const auto read = [&](const QString& code, qint64 afterFirstGun, qint64 sequence) {
        Passing passing;
        passing.Source = QStringLiteral("ziel:3601");
        passing.Sequence = sequence;
        passing.Code = code;
        passing.Tick = gun + static_cast<uint32_t>(afterFirstGun);
        passing.Point = TimingPoint{TimingPoint::Kind::Finish, 0};
        return passing;
    };
    ticks_->Advance(40 * Minute);
    // 4 minutes after the first gun is only one after the 10 km's own: its start, not its finish.
    QCOMPARE(session.TakePassings({read(QStringLiteral("1001"), 4 * Minute, 1)}, Dist, Acc), 0);
    QCOMPARE(session.TakePassings({read(QStringLiteral("1"), 4 * Minute, 2)}, Dist, Acc), 1);
    QCOMPARE(session.TakePassings({read(QStringLiteral("1001"), 42 * Minute, 3)}, Dist, Acc), 1);
    QCOMPARE(session.Table().GetCell(1, 2), QStringLiteral("1001"));
}

void TestEventSession::resultListsPerContest()
{
    RaceSession plain(*ticks_);
    Race(plain);
    QVERIFY(EventContestLists(plain).isEmpty()); // one list from the protocol, as without an event

    RaceSession session(*ticks_);
    QVERIFY(session.SetEvent(TwoContests()));
    session.SetStatus(QStringLiteral("1500"), ParticipantStatus::Dnf);
    Race(session);
    const QList<ContestList> contests = EventContestLists(session);
    QCOMPARE(contests.size(), 2);
    QCOMPARE(contests.at(1).Name, QStringLiteral("10 km"));
    QVERIFY(contests.at(1).RankByNet);
    QVERIFY(contests.at(1).Numbers.contains(QStringLiteral("1500")));
    QVERIFY(!contests.at(0).Numbers.contains(QStringLiteral("1500")));

    // Each contest's list holds its own runners with the time from their own gun.
    const QList<QStringList> rows = FinishRows(session.Table());
    const ResultList ten = BuildResultList(rows, session.Participants(), session.Statuses(), RaceInfo(),
                                           TimeRounding::UpToSeconds, contests.at(1));
    QCOMPARE(ten.Entries.size(), 2);
    QCOMPARE(ten.Entries.at(0).Number, QStringLiteral("1001"));
    QCOMPARE(ten.Entries.at(0).Ms, 40 * Minute);
    QCOMPARE(ten.Entries.at(1).Number, QStringLiteral("1500"));
    const ResultList half = BuildResultList(rows, session.Participants(), session.Statuses(), RaceInfo(),
                                            TimeRounding::UpToSeconds, contests.at(0));
    QCOMPARE(half.Entries.size(), 1);
    QCOMPARE(half.Entries.at(0).Number, QStringLiteral("1"));
    QCOMPARE(half.Entries.at(0).Ms, 73 * Minute);
}

#include "tst_EventSession.moc"
