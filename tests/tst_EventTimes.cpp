/*
 * Tests the event's time functions on their own, with no session or protocol table. StartOf picks
 * a runner's net start from start-mat reads around the gun, and Locate places a runner by number
 * range or contest column. ComputeTimes turns protocol finishes and mat reads into gun, net and
 * split times for each contest; the rest covers parsing and showing number ranges, gun times and
 * paces. Most tests come as a _data slot whose rows are fetched column by column in the slot of
 * the same name, and several build on the shared ThreeContests event.
 */
#include "event/Event.h"

#include <QTest>

namespace {
constexpr qint64 Minute = 60 * 1000;

// The ms of a read lie on the same time base as a wave's GunMs, counted from the first gun, so
// netStart can set reads directly against the gun.
RunnerRead StartRead(const QString& number, qint64 ms)
{
    return RunnerRead{number, TimingPoint{TimingPoint::Kind::Start, 0}, ms};
}

// The mat is given by its metre mark, which is how splits_data matches these reads to intermediate
// points (a read at mat 15000 fills the point at 15000 metres).
RunnerRead SplitRead(const QString& number, int mat, qint64 ms)
{
    return RunnerRead{number, TimingPoint{TimingPoint::Kind::Split, mat}, ms};
}

// Half marathon (1-999, by column "HM" too) in two waves, 10 km (1000-1999), and everyone else in "Bambini".
Event ThreeContests()
{
    // Elite takes only 1-99 at gun 0, while "Welle 2" names no runners and so takes the rest of
    // the half marathon at 5 minutes. Bambini has neither ranges nor values, so it is the open
    // contest for any number that no other contest claims.
    Event event;
    Contest half;
    half.Name = QStringLiteral("Halbmarathon");
    half.Metres = 21097;
    half.Runners.Values = {QStringLiteral("HM")};
    half.Runners.Ranges = {{1, 999}};
    Wave elite;
    elite.Name = QStringLiteral("Elite");
    elite.Runners.Ranges = {{1, 99}};
    elite.GunMs = 0;
    Wave rest;
    rest.Name = QStringLiteral("Welle 2");
    rest.GunMs = 5 * Minute;
    half.Waves = {elite, rest};
    Contest ten;
    ten.Name = QStringLiteral("10 km");
    ten.Metres = 10000;
    ten.Rank = RankBy::Net;
    ten.Runners.Ranges = {{1000, 1999}};
    Wave tenWave;
    tenWave.GunMs = 15 * Minute;
    ten.Waves = {tenWave};
    Contest kids;
    kids.Name = QStringLiteral("Bambini");
    kids.Waves = {Wave()};
    event.Contests = {half, ten, kids};
    return event;
}
} // namespace

class tst_EventTimes : public QObject
{
    Q_OBJECT

private slots:
    void netStart_data();
    void netStart();
    void defaultEventGivesTheProtocolsTimes();
    void runnersFindTheirContestAndWave_data();
    void runnersFindTheirContestAndWave();
    void timesCountFromTheRunnersWave();
    void correctedGunMovesEveryTimeOfItsWave();
    void splits_data();
    void splits();
    void numberRanges_data();
    void numberRanges();
    void gunTexts_data();
    void gunTexts();
};

void tst_EventTimes::netStart_data()
{
    QTest::addColumn<qint64>("gun");
    QTest::addColumn<QList<qint64>>("reads");
    QTest::addColumn<qint64>("finish");
    QTest::addColumn<int>("afterS");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<bool>("fromGun");

    // Each row's finish sets the upper limit for start reads, since a read after the finish is not
    // taken as a start.
    const qint64 hour = 60 * Minute;
    QTest::newRow("no start passing: the gun stands in") << qint64(0) << QList<qint64>{} << hour << 1800 << qint64(0)
                                                          << true;
    QTest::newRow("passing after the gun") << qint64(0) << QList<qint64>{4000} << hour << 1800 << qint64(4000) << false;
    QTest::newRow("later wave") << 5 * Minute << QList<qint64>{5 * Minute + 2500} << hour << 1800
                                << 5 * Minute + 2500 << false;
    // The read at 9000 wins over the one at 4000 that comes after it in the list, so "last" means
    // latest in time, not last received.
    QTest::newRow("the last passing in the window counts")
        << qint64(0) << QList<qint64>{1000, 9000, 4000} << hour << 1800 << qint64(9000) << false;
    // A read 20 s before a 5-minute gun gives the gun itself as the start but still counts as a
    // mat read, so fromGun stays false.
    QTest::newRow("standing on the mat before the gun: the gun")
        << 5 * Minute << QList<qint64>{5 * Minute - 20000} << hour << 1800 << 5 * Minute << false;
    // A read at 2 s against a gun at 15 minutes lies far before the window, so the gun stands in
    // and fromGun is true.
    QTest::newRow("passing of an earlier wave's start is not this one's")
        << 15 * Minute << QList<qint64>{2000} << hour << 1800 << 15 * Minute << true;
    QTest::newRow("passing beyond the window") << qint64(0) << QList<qint64>{31 * Minute} << hour << 1800 << qint64(0)
                                               << true;
    QTest::newRow("window of two hours takes a late starter")
        << qint64(0) << QList<qint64>{90 * Minute} << 4 * hour << 7200 << 90 * Minute << false;
    QTest::newRow("passing after the finish is no start")
        << qint64(0) << QList<qint64>{3000, 20 * Minute} << 15 * Minute << 1800 << qint64(3000) << false;
    // A negative gun is accepted: a wave corrected to before the first key press keeps its -300 ms
    // as the start.
    QTest::newRow("gun corrected to before the first key press")
        << qint64(-300) << QList<qint64>{} << hour << 1800 << qint64(-300) << true;
}

void tst_EventTimes::netStart()
{
    QFETCH(qint64, gun);
    QFETCH(QList<qint64>, reads);
    QFETCH(qint64, finish);
    QFETCH(int, afterS);
    QFETCH(qint64, start);
    QFETCH(bool, fromGun);

    // The first window field stays at 60 while the rows vary only afterS, in seconds after the
    // gun: 1800 refuses a read at 31 minutes, and 7200 takes one at 90.
    const NetStart got = StartOf(reads, gun, finish, StartWindow{60, afterS});
    QCOMPARE(got.Ms, start);
    QCOMPARE(got.FromGun, fromGun);
}

void tst_EventTimes::defaultEventGivesTheProtocolsTimes()
{
    // Numbers on the list and off it, one without a number, and a start mat that was not in use.
    const ParticipantList list({Participant{QStringLiteral("7"), QStringLiteral("Muster"), {}, {}, Gender::Male, 1980, {}, {}}});
    const QList<FinishAt> finishes{{1, QStringLiteral("7"), 1800123},
                                   {2, QStringLiteral("4711"), 1801000},
                                   {3, QString(), 1900000}};
    // With the default event and no reads, every protocol row keeps its finish as both gun and net
    // time. This holds for a number on the list, one off it, and a row without a number, and
    // Unplaced stays empty because the single contest takes everyone.
    const EventTimes times = ComputeTimes(Event::Default(), list, finishes, {});
    QCOMPARE(times.Contests.size(), 1);
    const ContestTimes& contest = times.Contests.first();
    QCOMPARE(contest.Rank, RankBy::Gun);
    QVERIFY(!contest.HasStartMat);
    QVERIFY(times.Unplaced.isEmpty());
    QCOMPARE(contest.Rows.size(), 3);
    for (const FinishAt& finish : finishes) {
        const RunnerTime time = contest.Rows.value(finish.Row);
        QCOMPARE(time.GunMs, finish.Ms);
        QCOMPARE(time.NetMs, finish.Ms);
        QVERIFY(time.NetFromGun);
        QVERIFY(time.Contest.isEmpty());
        QVERIFY(time.Splits.isEmpty());
    }
    QVERIFY(Event::Default().IsDefault());
}

void tst_EventTimes::runnersFindTheirContestAndWave_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("contest");
    QTest::addColumn<int>("wave");

    QTest::newRow("by range, first wave") << "42" << "" << 0 << 0;
    QTest::newRow("by range, open wave") << "500" << "" << 0 << 1;
    QTest::newRow("by column, any case") << "5000" << " hm " << 0 << 1;
    QTest::newRow("second contest") << "1500" << "" << 1 << 0;
    QTest::newRow("nobody's range: the open contest") << "3000" << "" << 2 << 0;
    QTest::newRow("no number: the open contest") << "" << "" << 2 << 0;
    QTest::newRow("column of an unknown contest") << "3001" << "Marathon" << 2 << 0;
}

void tst_EventTimes::runnersFindTheirContestAndWave()
{
    QFETCH(QString, number);
    QFETCH(QString, column);
    QFETCH(int, contest);
    QFETCH(int, wave);

    Participant runner;
    runner.Number = number;
    runner.Contest = column;
    const Placement placement = Locate(ThreeContests(), number, &runner);
    QCOMPARE(placement.Contest, contest);
    QCOMPARE(placement.Wave, wave);
}

void tst_EventTimes::timesCountFromTheRunnersWave()
{
    Event event = ThreeContests();
    // Without an open contest a runner in none has no time of an event's contest.
    event.Contests.removeLast();
    const QList<FinishAt> finishes{{1, QStringLiteral("1"), 70 * Minute},
                                   {2, QStringLiteral("1200"), 71 * Minute},
                                   {3, QStringLiteral("300"), 72 * Minute},
                                   {4, QStringLiteral("9999"), 73 * Minute}};
    const QList<RunnerRead> reads{StartRead(QStringLiteral("1200"), 15 * Minute + 40000),
                                  StartRead(QStringLiteral("300"), 5 * Minute + 9000)};
    // For row 3, number 300 falls in Welle 2 with its gun at 5 min, so a finish at 72 min gives a
    // gun time of 67 min. Its start read at 5 min 9 s makes the net time 67 min minus 9 s. For row
    // 2, number 1200 runs in the 10 km with its gun at 15 min, which gives 71 - 15 = 56 min, less
    // 40 s for the net time.
    const EventTimes times = ComputeTimes(event, ParticipantList(), finishes, reads);

    QCOMPARE(times.Unplaced, QList<int>{4});
    const ContestTimes& half = times.Contests.at(0);
    const ContestTimes& ten = times.Contests.at(1);
    QCOMPARE(half.Rows.keys().size(), 2);
    QCOMPARE(ten.Rows.keys(), QList<int>{2});
    QCOMPARE(ten.Rank, RankBy::Net);
    // The half marathon has a start mat because row 3 brought a start read.
    QVERIFY(half.HasStartMat);

    QCOMPARE(half.Rows.value(1).Contest, QStringLiteral("Halbmarathon"));
    QCOMPARE(half.Rows.value(1).GunMs, 70 * Minute);
    QVERIFY(half.Rows.value(1).NetFromGun);
    QCOMPARE(half.Rows.value(1).NetMs, 70 * Minute);
    QCOMPARE(half.Rows.value(3).GunMs, 67 * Minute);
    QCOMPARE(half.Rows.value(3).NetMs, 67 * Minute - 9000);
    QVERIFY(!half.Rows.value(3).NetFromGun);
    QCOMPARE(ten.Rows.value(2).GunMs, 56 * Minute);
    QCOMPARE(ten.Rows.value(2).NetMs, 56 * Minute - 40000);
}

void tst_EventTimes::correctedGunMovesEveryTimeOfItsWave()
{
    Event event = ThreeContests();
    const QList<FinishAt> finishes{{1, QStringLiteral("300"), 60 * Minute}, {2, QStringLiteral("1"), 61 * Minute}};
    const QList<RunnerRead> reads{StartRead(QStringLiteral("300"), 5 * Minute - 30000)};
    // The read 30 s before the 5-minute gun falls back to the gun, so the net time equals the gun
    // time of 60 - 5 = 55 min.
    const EventTimes before = ComputeTimes(event, ParticipantList(), finishes, reads);
    QCOMPARE(before.Contests.at(0).Rows.value(1).GunMs, 55 * Minute);
    QCOMPARE(before.Contests.at(0).Rows.value(1).NetMs, 55 * Minute); // read before the gun: the gun

    // The second wave went 45.67 s late.
    event.Contests[0].Waves[1].GunMs = 5 * Minute + 45670;
    // Moving the gun 45.67 s later takes exactly that much off both the gun and the net time of
    // every runner in the wave.
    const EventTimes after = ComputeTimes(event, ParticipantList(), finishes, reads);
    QCOMPARE(after.Contests.at(0).Rows.value(1).GunMs, 55 * Minute - 45670);
    QCOMPARE(after.Contests.at(0).Rows.value(1).NetMs, 55 * Minute - 45670);
    // The first wave's runner keeps his time.
    QCOMPARE(after.Contests.at(0).Rows.value(2).GunMs, 61 * Minute);
}

void tst_EventTimes::splits_data()
{
    // An IntermediatePoint holds the metre mark, the mat's metre mark (0 where the mat sits at the
    // point itself), and the fastest and slowest pace in seconds per km. Going by the rows, a pace
    // pair of 0, 0 sets no pace limit.
    QTest::addColumn<QList<IntermediatePoint>>("points");
    QTest::addColumn<QList<RunnerRead>>("reads");
    QTest::addColumn<QList<qint64>>("expected"); // ms from the start, -1 missing

    // An out-and-back course: the mat at km 10 is passed again at km 30; 2:30 to 7:00 per km.
    const QList<IntermediatePoint> outAndBack{{10000, 0, 150, 420}, {30000, 10000, 150, 420}};
    const QString n = QStringLiteral("8");
    QTest::newRow("both passings") << outAndBack
                                   << QList<RunnerRead>{SplitRead(n, 10000, 45 * Minute),
                                                        SplitRead(n, 10000, 140 * Minute)}
                                   << QList<qint64>{45 * Minute, 140 * Minute};
    // 140 min for 10 km would be 14:00 per km, slower than the 7:00 limit, so the read is not km
    // 10. For 30 km it is 4:40 per km, which fits.
    QTest::newRow("km 10 missed: km 30 stays km 30")
        << outAndBack << QList<RunnerRead>{SplitRead(n, 10000, 140 * Minute)} << QList<qint64>{-1, 140 * Minute};
    QTest::newRow("km 30 missed") << outAndBack << QList<RunnerRead>{SplitRead(n, 10000, 45 * Minute)}
                                  << QList<qint64>{45 * Minute, -1};
    // The earlier read, 45:00, is taken for km 10. The second read would mean 30 km in about 45
    // min, 1:30 per km, so it cannot be km 30.
    QTest::newRow("a double read at km 10 is no km 30")
        << outAndBack
        << QList<RunnerRead>{SplitRead(n, 10000, 45 * Minute + 1500), SplitRead(n, 10000, 45 * Minute)}
        << QList<qint64>{45 * Minute, -1};
    // 20 min for 10 km is 2:00 per km, faster than the 2:30 limit, so neither point takes the
    // read.
    QTest::newRow("faster than anyone can run is no split")
        << outAndBack << QList<RunnerRead>{SplitRead(n, 10000, 20 * Minute)} << QList<qint64>{-1, -1};
    // The read at 200 min comes after the finish at 190 min, counted from the runner's start.
    QTest::newRow("passing after the finish is no split")
        << QList<IntermediatePoint>{{5000, 0, 0, 0}} << QList<RunnerRead>{SplitRead(n, 5000, 200 * Minute)}
        << QList<qint64>{-1};
    const QList<IntermediatePoint> twoMats{{5000, 0, 0, 0}, {15000, 0, 0, 0}};
    QTest::newRow("two mats, the first missed")
        << twoMats << QList<RunnerRead>{SplitRead(n, 15000, 70 * Minute)} << QList<qint64>{-1, 70 * Minute};
    QTest::newRow("another runner's passings are not his")
        << twoMats << QList<RunnerRead>{SplitRead(QStringLiteral("9"), 5000, 20 * Minute)} << QList<qint64>{-1, -1};
}

void tst_EventTimes::splits()
{
    QFETCH(QList<IntermediatePoint>, points);
    QFETCH(QList<RunnerRead>, reads);
    QFETCH(QList<qint64>, expected);

    Event event = Event::Default();
    event.Contests[0].Points = points;
    event.Contests[0].Waves[0].GunMs = 2 * Minute;
    // The runner starts over the mat 30 s after the gun; splits count from there.
    const qint64 start = 2 * Minute + 30000;
    QList<RunnerRead> all = reads;
    all << StartRead(QStringLiteral("8"), start);
    // Split reads are written relative to the runner's mat start and shifted here onto the gun
    // time base. Expected split times therefore stay counted from that start: for example, 45 min
    // becomes 2:30 + 45 min on the base.
    for (RunnerRead& read : all) {
        if (read.Point.What == TimingPoint::Kind::Split)
            read.Ms += start;
    }
    // The finish at start + 190 min bounds the splits, which the after-the-finish row relies on.
    const EventTimes times =
        ComputeTimes(event, ParticipantList(), {{1, QStringLiteral("8"), start + 190 * Minute}}, all);
    const QList<SplitTime> splits = times.Contests.at(0).Rows.value(1).Splits;
    QCOMPARE(splits.size(), expected.size());
    for (qsizetype i = 0; i < splits.size(); ++i) {
        QCOMPARE(splits.at(i).Metres, points.at(i).Metres);
        QCOMPARE(splits.at(i).Ms, expected.at(i));
    }
}

void tst_EventTimes::numberRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("normal");

    QTest::newRow("empty") << "" << true << "";
    // Spaces around numbers and dashes are dropped, and the ranges are written back as "a-b",
    // joined by ", ".
    QTest::newRow("ranges and a single number") << " 1 -999,2000-2499 , 5000" << true << "1-999, 2000-2499, 5000";
    QTest::newRow("backwards") << "999-1" << false << "";
    QTest::newRow("not a number") << "1-99, A" << false << "";
    QTest::newRow("empty item") << "1-99,," << false << "";
}

void tst_EventTimes::numberRanges()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, normal);

    // Any bad item turns the whole text into nullopt, so a range is never only partly parsed.
    const std::optional<QList<NumberRange>> ranges = ParseNumberRanges(text);
    QCOMPARE(ranges.has_value(), valid);
    if (ranges)
        QCOMPARE(NumberRangesText(*ranges), normal);
}

void tst_EventTimes::gunTexts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("ms"); // -1: refused
    QTest::addColumn<QString>("shown");

    // A gun is shown as h:mm:ss,cc with a decimal comma. A bare "15:00" is read as minutes and
    // seconds.
    QTest::newRow("minutes") << "15:00" << 15 * Minute << "0:15:00,00";
    QTest::newRow("to the hundredth") << "1:02:03,45" << qint64(3723450) << "1:02:03,45";
    // Surrounding spaces are dropped and a minus sign is kept, so "-0,3" gives -300 ms.
    QTest::newRow("before the first gun") << " -0,3 " << qint64(-300) << "-0:00:00,30";
    QTest::newRow("no time") << "15 Uhr" << qint64(-1) << "";
    QTest::newRow("minutes beyond 59") << "1:75:00" << qint64(-1) << "";
}

void tst_EventTimes::gunTexts()
{
    QFETCH(QString, typed);
    QFETCH(qint64, ms);
    QFETCH(QString, shown);

    const std::optional<qint64> parsed = ParseGunText(typed);
    QCOMPARE(parsed.has_value(), ms != -1);
    if (!parsed)
        return;
    QCOMPARE(*parsed, ms);
    QCOMPARE(GunText(*parsed), shown);
    // Parsing the shown text gives back the same milliseconds, so a gun can be shown and typed in
    // again without drift.
    QCOMPARE(ParseGunText(GunText(*parsed)), parsed);
    // A pace is seconds per km, shown as m:ss: 270 s gives "4:30".
    QCOMPARE(ParsePaceText(PaceText(270)), std::optional<int>(270));
    QCOMPARE(PaceText(270), QStringLiteral("4:30"));
}

QTEST_GUILESS_MAIN(tst_EventTimes)
#include "tst_EventTimes.moc"
