/*
 * Builds a session with one 10 km contest ranked by net time and a split point at 5 km. It feeds
 * runner 7 a start-mat and a split passing, finishes 7 once and 8 twice, then reads the gun, net
 * and splits columns of ParticipantsModel. Row 2, runner 9, never finishes.
 */
#include "app/ParticipantsWindow.h"
#include "session/RaceSession.h"
#include "timing/TickSource.h"

#include <QtTest>

// The participants view gives each finisher's gun and net time and splits as
// the result lists give them: whole seconds, a started second counting whole,
// and a number's first finish.
class TestParticipantTimes : public QObject
{
    Q_OBJECT

private slots:
    // Fixed so that formatting follows the German locale on any machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void showsTimesAsTheListsRoundThem_data();
    void showsTimesAsTheListsRoundThem();
};

void TestParticipantTimes::showsTimesAsTheListsRoundThem_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("gun");
    QTest::addColumn<QString>("net");
    QTest::addColumn<QString>("splits");
    // Over the start mat 20,5 s after the gun, 5 km 20:00,3 after it, the finish at 40:00,0.
    QTest::newRow("start mat read") << 0 << "0:40:00" << "0:39:40" << "5 km 0:19:40 (3:55/km)";
    // No start passing: the gun time stands in, marked; finished twice, the first finish counts.
    QTest::newRow("gun stands in") << 1 << "0:41:01" << "0:41:01 *" << "5 km –";
    QTest::newRow("no finish") << 2 << "" << "" << "";
}

void TestParticipantTimes::showsTimesAsTheListsRoundThem()
{
    QFETCH(int, row);
    QFETCH(QString, gun);
    QFETCH(QString, net);
    QFETCH(QString, splits);
    constexpr int Minute = 60000;
    ManualTickSource ticks(5000);
    RaceSession session(ticks);
    // Passing codes are taken as start numbers, so code "7" belongs to runner 7.
    session.SetBibCodedTransponders(true);
    Event event;
    Contest ten;
    ten.Name = QStringLiteral("10 km");
    ten.Metres = 10000;
    ten.Rank = RankBy::Net;
    ten.Waves = {Wave()};
    ten.Points = {{5000, 0, 0, 0}};
    event.Contests = {ten};
    QVERIFY(session.SetEvent(event));
    session.SetStartList({"7", "8", "9"}, ParticipantList({{"7", "Albers", "Anna", "", Gender::Female, 1990, "", ""},
                                                           {"8", "Brandt", "Bernd", "", Gender::Male, 1980, "", ""},
                                                           {"9", "Claßen", "Carl", "", Gender::Male, 1970, "", ""}}));
    QVERIFY(session.Start());
    // The gun's tick; each passing tick below is an offset from it.
    const uint32_t fired = ticks.GetTickCount();
    Passing start;
    start.Source = QStringLiteral("d:1");
    start.Sequence = 1;
    start.Code = QStringLiteral("7");
    start.Point = TimingPoint{TimingPoint::Kind::Start, 0};
    // The start mat is crossed 20,5 s after the gun, so net = 40:00,0 − 20,5 = 39:39,5, shown as
    // 0:39:40 because a started second counts whole.
    start.Tick = fired + 20500;
    Passing split = start;
    split.Sequence = 2;
    split.Point = TimingPoint{TimingPoint::Kind::Split, 5000};
    // Split net = 20:00,3 − 20,5 = 19:39,8, shown as 0:19:40. The pace is 1179,8 s / 5 = 235,96 s
    // per km, shown as 3:55, so the pace drops its fraction.
    split.Tick = fired + 20 * Minute + 300;
    ticks.Advance(40 * Minute);
    session.TakePassings({start, split}, 10000, 2);
    QVERIFY(session.Finish(QStringLiteral("7"), 10000, 2) > 0);
    // Runner 8 finishes at 41:00,25, shown as 0:41:01. With no start passing, the net column
    // repeats that time with a star.
    ticks.Advance(Minute + 250);
    QVERIFY(session.Finish(QStringLiteral("8"), 10000, 2) > 0);
    ticks.Advance(9 * Minute);
    // This second finish for 8 must not replace the first in the times.
    QVERIFY(session.Finish(QStringLiteral("8"), 10000, 2) > 0);

    ParticipantsModel model(session);
    QCOMPARE(model.headerData(ParticipantsModel::GunColumn, Qt::Horizontal).toString(), QStringLiteral("Brutto"));
    QCOMPARE(model.headerData(ParticipantsModel::NetColumn, Qt::Horizontal).toString(), QStringLiteral("Netto"));
    QCOMPARE(model.data(model.index(row, ParticipantsModel::GunColumn)).toString(), gun);
    QCOMPARE(model.data(model.index(row, ParticipantsModel::NetColumn)).toString(), net);
    QCOMPARE(model.data(model.index(row, ParticipantsModel::SplitsColumn)).toString(), splits);
}

QTEST_MAIN(TestParticipantTimes)
#include "tst_ParticipantTimes.moc"
