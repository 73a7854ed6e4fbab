#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "timing/InputClock.h"
#include "timing/RaceControl.h"
#include "timing/TickSource.h"

#include <QLocale>
#include <QTest>

#include <ctime>

// Race control and the race session without a window: ticks, finish rows and the wrap of the counter.
class TestRaceControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void finishRowsAndGaps();
    void raceAcrossTickWrap();
    void ticksCountWhileAsleep();
    void actionsAndFacesPerState();
    void speedText_data();
    void speedText();
    void startAfterLoadOverwritesFromRowOne();
    void finishAtTheMomentItHappened();
    void inputStampsOnTheTickClock();
};

void TestRaceControl::finishRowsAndGaps()
{
    ManualTickSource ticks(1000);
    RaceSession session(ticks);
    ProtocolTable& table = session.Table();
    const RaceControl& race = session.Race();
    session.Start();
    QCOMPARE(race.LapCaption(), QStringLiteral("ZIEL 1"));

    ticks.Advance(7800000); // 2:10:00
    session.Finish(QStringLiteral("17"), 42195, 2);
    QCOMPARE(table.RowCount(), 2); // the empty data row is filled, not grown
    QCOMPARE(table.Modified(), false);
    QCOMPARE(table.RowTexts(1), (QStringList{"1.", "17", "2:10.00,00", "0,00", "19,5"}));

    ticks.Advance(61234);
    session.Finish(QString(), 42195, 1);
    QCOMPARE(table.RowCount(), 3);
    QCOMPARE(table.Modified(), true);
    QCOMPARE(table.RowTexts(2), (QStringList{"2.", "", "2:11.01,2", "1.01,2", "19,3"}));
    QCOMPARE(race.FinishCount, 2);
    QCOMPARE(race.LapCaption(), QStringLiteral("ZIEL 3"));

    ticks.Advance(5000);
    session.Stop();
    QCOMPARE(race.ElapsedMs(), 7800000 + 61234 + 5000);
    QCOMPARE(race.LapCaption(), QStringLiteral("ZIEL"));
    session.Reset();
    QCOMPARE(race.StopTick, race.StartTick);
    QCOMPARE(race.ElapsedMs(), 0);
    QCOMPARE(race.State(), RaceState::Idle);
}

void TestRaceControl::raceAcrossTickWrap()
{
    ManualTickSource ticks(0xFFFFFFFFu - 1500); // 1.5 s before the counter wraps
    RaceSession session(ticks);
    ProtocolTable& table = session.Table();
    const RaceControl& race = session.Race();
    session.Start();
    ticks.Advance(3723456);
    QVERIFY(ticks.GetTickCount() < race.StartTick); // the counter did wrap
    QCOMPARE(race.ElapsedMs(), 3723456);
    session.Finish(QStringLiteral("1"), 10000, 2);
    ticks.Advance(2000);
    session.Finish(QStringLiteral("2"), 10000, 2);
    QCOMPARE(table.GetCell(2, 1), QStringLiteral("1:02.03,45"));
    QCOMPARE(table.GetCell(3, 2), QStringLiteral("2,00"));
    ticks.Advance(10);
    session.Stop();
    QCOMPARE(race.ElapsedMs(), 3723456 + 2010);
}

// The program's ticks are the clock that goes on through a suspend, so a race
// across a closed laptop lid keeps its times; truncated to 32 bits for the wrap.
void TestRaceControl::ticksCountWhileAsleep()
{
    const auto bootTimeMs = [] {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
    };
    const BootTimeTickSource ticks;
    const uint32_t before = bootTimeMs();
    const uint32_t tick = ticks.GetTickCount();
    const uint32_t after = bootTimeMs();
    QVERIFY(TickDiff(tick, before) >= 0);
    QVERIFY(TickDiff(after, tick) >= 0);
}

void TestRaceControl::actionsAndFacesPerState()
{
    ManualTickSource ticks;
    RaceControl race(ticks);
    using A = RaceAction;
    using F = ButtonFace;
    const auto check = [&](QList<bool> enabled, QList<F> faces) {
        const QList<A> actions{A::Start, A::Finish, A::Stop, A::Reset};
        for (int i = 0; i < actions.size(); ++i) {
            QCOMPARE(race.ActionEnabled(actions[i]), enabled[i]);
            QCOMPARE(race.Face(actions[i]), faces[i]);
        }
    };
    check({true, false, false, false}, {F::Green, F::BtnFace, F::BtnFace, F::BtnFace});
    race.Start();
    check({false, true, true, false}, {F::BtnFace, F::Yellow, F::Red, F::BtnFace});
    race.Stop();
    check({false, false, false, true}, {F::BtnFace, F::BtnFace, F::BtnFace, F::Black});
    race.Reset();
    check({true, false, false, false}, {F::Green, F::BtnFace, F::BtnFace, F::BtnFace});
}

void TestRaceControl::speedText_data()
{
    QTest::addColumn<int>("dist");
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("expected");
    QTest::newRow("marathon in 2:10") << 42195 << 7800000 << "19,5";
    QTest::newRow("no thousands separator") << 42195 << 1000 << "151902,0";
    QTest::newRow("rounds to nearest tenth") << 1000 << 240000 << "15,0";
    QTest::newRow("zero distance") << 0 << 60000 << "0,0";
    QTest::newRow("finish in the start's tick") << 42195 << 0 << "";
}

void TestRaceControl::speedText()
{
    QFETCH(int, dist);
    QFETCH(int, ms);
    QFETCH(QString, expected);
    QCOMPARE(SpeedText(dist, ms), expected);
}

void TestRaceControl::startAfterLoadOverwritesFromRowOne()
{
    ManualTickSource ticks;
    RaceSession session(ticks);
    ProtocolTable& table = session.Table();
    table.SetRowCount(4);
    for (int row = 1; row < 4; ++row)
        table.SetRowTexts(row, {QString::number(row) + ".", "old", "x", "y", "z"});
    session.Start();
    ticks.Advance(1000);
    session.Finish(QStringLiteral("new"), 1000, 2);
    QCOMPARE(table.RowCount(), 4);
    QCOMPARE(table.GetCell(1, 1), QStringLiteral("new"));
    QCOMPARE(table.GetCell(1, 2), QStringLiteral("old"));
    QCOMPARE(table.GetCell(1, 3), QStringLiteral("old"));
}

// A finish is timed at its press or line change where that is known, never
// before the start or the previous finish nor after now.
void TestRaceControl::finishAtTheMomentItHappened()
{
    ManualTickSource ticks(1000);
    RaceControl race(ticks);
    race.Start();
    ticks.Advance(60000);
    race.Finish(QString(), 1000, 2, 1000 + 59700);
    QCOMPARE(race.LapMs(), 59700);
    ticks.Advance(1000);
    race.Finish(QString(), 1000, 2, 1000 + 59000); // before the previous finish
    QCOMPARE(race.LapMs(), 59700);
    race.Finish(QString(), 1000, 2, 1000 + 99000); // after now
    QCOMPARE(race.LapMs(), 61000);
    race.Finish(QString(), 1000, 2);
    QCOMPARE(race.LapMs(), 61000);
}

void TestRaceControl::inputStampsOnTheTickClock()
{
    InputClock clock;
    // The window system's clock runs 5,000,000 ms ahead of the ticks, across the 32-bit wrap.
    const quint64 ahead = 0x100000000ull + 5000000;
    QCOMPARE(clock.TickOf(0, 700), std::nullopt); // no stamp
    QCOMPARE(clock.TickOf(ahead + 1000, 1003), std::optional<uint32_t>(1003)); // learning: taken as handled
    QCOMPARE(clock.TickOf(ahead + 2000, 2001), std::optional<uint32_t>(2001)); // a shorter delay: learned again
    // Handled 300 ms late (a busy window): timed at the press.
    QCOMPARE(clock.TickOf(ahead + 3000, 3301), std::optional<uint32_t>(3001));
    // A clock that jumped (a suspend): not trusted, and learned afresh.
    QCOMPARE(clock.TickOf(ahead + 4000, 4001 + 2 * InputClock::MaxWaitMs), std::nullopt);
    QCOMPARE(clock.TickOf(ahead + 5000, 5001 + 2 * InputClock::MaxWaitMs + 40),
             std::optional<uint32_t>(5001 + 2 * InputClock::MaxWaitMs));
}

QTEST_GUILESS_MAIN(TestRaceControl)
#include "tst_RaceControl.moc"
