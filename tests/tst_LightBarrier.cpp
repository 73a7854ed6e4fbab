/*
 * Drives LightBarrier through a fake modem line: the test feeds DSR status words and counts the
 * finishes the barrier records. Rig wires the barrier to the fake line, a lockout timer, settings
 * and callbacks that read its running flag and record finishes and lost-line texts. The tests
 * cover the algorithm chosen in Settings::Alg, the manual and automatic modes, the lockout after a
 * finish, opening the port at start-up, the mode after settings change, a line lost mid-race, and
 * what the barrier's destructor releases.
 */
#include "settings/Settings.h"
#include "timing/LightBarrier.h"
#include "timing/ModemLines.h"

#include <QTest>
#include <QTimer>

namespace {
constexpr uint32_t Off = 0x00;
// Cts is a second bit that is not DSR; it shows that the whole status word takes part in the
// change test.
constexpr uint32_t On = ModemLines::DsrOn;
constexpr uint32_t Cts = 0x10;

// A modem line without a device: the test hands it DSR events in order.
class FakeLine : public ModemLines
{
public:
    // Records the port even when opening fails, so tests can check whether an open was tried at
    // all.
    bool Open(int port, QString& error) override
    {
        openedPort = port;
        open = opens;
        if (!opens)
            error = QStringLiteral("Unable to open com port: 2");
        return opens;
    }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }

    // Hands on an event only while the line is open and the barrier has set its callback, as the
    // barrier expects from a line.
    void Change(uint32_t status)
    {
        if (open && OnDSR)
            OnDSR(status);
    }

    bool opens = true;
    bool open = false;
    int openedPort = 0;
};

// The barrier wired to a fake line and to a race that is running or not.
struct Rig
{
    // Starts with the line already open and in automatic mode, so events act without going through
    // Open.
    Rig()
    {
        line.open = true;
        barrier.Mode = BarrierMode::Auto;
    }

    // The line, timer and settings are declared before the barrier, so they are built before it
    // and destroyed after it; the lambdas capture this, so a Rig must stay where it was made.
    FakeLine line;
    QTimer lockout;
    Settings settings;
    bool running = true;
    int finishes = 0;
    QStringList lostTexts;
    LightBarrier barrier{line, lockout, settings,
                         LightBarrier::Commands{
                             .FinishEnabled = [this] { return running; },
                             .StopEnabled = [this] { return running; },
                             .Finish = [this] { ++finishes; },
                             .Lost = [this](const QString& text) { lostTexts << text; },
                         }};
};
} // namespace

// The three algorithms, the lockout and the barrier mode, fed by a fake modem line.
class TestLightBarrier : public QObject
{
    Q_OBJECT

private slots:
    void algorithms_data();
    void algorithms();
    void lockout_data();
    void lockout();
    void lockoutEndsAfterOneInterval();
    void openAtStartUp_data();
    void openAtStartUp();
    void modeAfterSettings();
    void lineLostMidRace();
    void destructionReleasesLine();
};

void TestLightBarrier::algorithms_data()
{
    QTest::addColumn<int>("alg");
    QTest::addColumn<bool>("autoMode");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QList<uint>>("changes");
    QTest::addColumn<int>("finishes");

    const QList<uint> twoBreaks{On, Off, On, Off};
    // Algorithm 0 counts DSR coming on, 1 counts it going off, and 2 counts it coming on even in
    // manual mode; 3 counts nothing.
    QTest::newRow("Ein counts DSR coming on") << 0 << true << true << twoBreaks << 2;
    QTest::newRow("Aus counts DSR going off") << 1 << true << true << twoBreaks << 2;
    QTest::newRow("Mit Split counts DSR coming on") << 2 << true << true << twoBreaks << 2;
    QTest::newRow("unknown algorithm does nothing") << 3 << true << true << twoBreaks << 0;
    // Repeating the same status word is not a change, so only the first On counts.
    QTest::newRow("Ein: unchanged status word ignored") << 0 << true << true << QList<uint>{On, On, On} << 1;
    // A first Off counts, so the barrier's starting status must differ from Off.
    QTest::newRow("Aus: first event is always a change") << 1 << true << true << QList<uint>{Off} << 1;
    QTest::newRow("Ein: other lines take part in the change test")
        << 0 << true << true << QList<uint>{On, On | Cts, On | Cts} << 2;
    // A short pulse arrives as On then Off; algorithm 0 counts only the On.
    QTest::newRow("Ein: short pulse handed over as two changes") << 0 << true << true << QList<uint>{On, Off} << 1;
    QTest::newRow("Aus: short pulse handed over as two changes") << 1 << true << true << QList<uint>{On, Off, On} << 1;
    QTest::newRow("Hand mode: Ein does nothing") << 0 << false << true << twoBreaks << 0;
    QTest::newRow("Hand mode: Aus does nothing") << 1 << false << true << twoBreaks << 0;
    QTest::newRow("Hand mode: Mit Split still counts") << 2 << false << true << twoBreaks << 2;
    QTest::newRow("outside a race: Ein") << 0 << true << false << twoBreaks << 0;
    QTest::newRow("outside a race: Aus") << 1 << true << false << twoBreaks << 0;
    QTest::newRow("outside a race: Mit Split") << 2 << true << false << twoBreaks << 0;
}

void TestLightBarrier::algorithms()
{
    QFETCH(int, alg);
    QFETCH(bool, autoMode);
    QFETCH(bool, running);
    QFETCH(QList<uint>, changes);
    QFETCH(int, finishes);

    Rig rig;
    rig.settings.Alg = alg;
    rig.barrier.Mode = autoMode ? BarrierMode::Auto : BarrierMode::Hand;
    rig.running = running;
    for (uint status : changes)
        rig.line.Change(status);
    QCOMPARE(rig.finishes, finishes);
    // Every event updates the last status word, acted on or not.
    QCOMPARE(rig.barrier.LastModemStatus, changes.last());
    // With the lockout's interval at 0 it never runs.
    QVERIFY(!rig.lockout.isActive());
}

void TestLightBarrier::lockout_data()
{
    QTest::addColumn<int>("alg");
    QTest::addColumn<uint>("rest");   // the line while the beam is whole
    QTest::addColumn<uint>("broken"); // the line while a runner breaks it

    QTest::newRow("Ein") << 0 << uint(Off) << uint(On);
    QTest::newRow("Aus") << 1 << uint(On) << uint(Off);
    QTest::newRow("Mit Split") << 2 << uint(Off) << uint(On);
}

void TestLightBarrier::lockout()
{
    QFETCH(int, alg);
    QFETCH(uint, rest);
    QFETCH(uint, broken);

    Rig rig;
    rig.settings.Alg = alg;
    // A long interval keeps the lockout running for the whole test unless the barrier's timer
    // handler ends it.
    rig.lockout.setInterval(60000);
    // The resting status is sent first, so the first break counts as a change.
    rig.line.Change(rest);
    const auto breakBeam = [&] {
        rig.line.Change(broken);
        rig.line.Change(rest);
    };

    breakBeam();
    QCOMPARE(rig.finishes, 1);
    QVERIFY(rig.lockout.isActive());
    breakBeam();
    breakBeam();
    QCOMPARE(rig.finishes, 1); // locked out

    // Calling the timeout handler by hand ends the lockout, as the check after it shows, without
    // waiting.
    rig.barrier.TimerGesperrtTimer();
    QVERIFY(!rig.lockout.isActive());
    breakBeam();
    QCOMPARE(rig.finishes, 2);
    QVERIFY(rig.lockout.isActive());

    // Outside a race nothing is recorded and no lockout starts.
    rig.barrier.TimerGesperrtTimer();
    // Once the lockout has ended, clearing running makes a break count nothing and start no
    // lockout.
    rig.running = false;
    breakBeam();
    QCOMPARE(rig.finishes, 2);
    QVERIFY(!rig.lockout.isActive());
}

void TestLightBarrier::lockoutEndsAfterOneInterval()
{
    Rig rig;
    rig.lockout.setInterval(20);
    rig.line.Change(On);
    QCOMPARE(rig.finishes, 1);
    QVERIFY(rig.lockout.isActive());
    // QTRY_VERIFY processes events until the 20 ms timer has run out and the lockout has ended.
    QTRY_VERIFY(!rig.lockout.isActive());
    rig.line.Change(Off);
    rig.line.Change(On);
    QCOMPARE(rig.finishes, 2);
}

void TestLightBarrier::openAtStartUp_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("openedPort");
    QTest::addColumn<bool>("autoMode");

    // Port 0 means no open is tried (openedPort stays 0), and the barrier stays manual.
    QTest::newRow("no port configured") << 0 << true << 0 << false;
    QTest::newRow("port opens") << 3 << true << 3 << true;
    QTest::newRow("port absent: silently by hand") << 5 << false << 5 << false;
}

void TestLightBarrier::openAtStartUp()
{
    QFETCH(int, port);
    QFETCH(bool, opens);
    QFETCH(int, openedPort);
    QFETCH(bool, autoMode);

    Rig rig;
    rig.line.open = false;
    rig.line.opens = opens;
    rig.barrier.Mode = BarrierMode::Hand;
    rig.barrier.OpenAtStartUp(port);
    QCOMPARE(rig.line.openedPort, openedPort);
    QCOMPARE(rig.barrier.IsOpen(), autoMode);
    QCOMPARE(rig.barrier.Mode, autoMode ? BarrierMode::Auto : BarrierMode::Hand);
}

void TestLightBarrier::modeAfterSettings()
{
    Rig rig;
    rig.line.open = false;
    rig.barrier.Mode = BarrierMode::Hand;

    QString error;
    QVERIFY(rig.barrier.Open(2, error));
    QCOMPARE(rig.barrier.Mode, BarrierMode::Hand); // opening alone leaves the mode
    // SetModeFromPort picks automatic mode when the line is open and manual mode when it is not.
    rig.barrier.SetModeFromPort();
    QCOMPARE(rig.barrier.Mode, BarrierMode::Auto);

    rig.line.opens = false;
    QVERIFY(!rig.barrier.Open(4, error));
    // The line's own error text is passed through unchanged.
    QCOMPARE(error, QStringLiteral("Unable to open com port: 2"));
    QCOMPARE(rig.barrier.Mode, BarrierMode::Auto); // an error leaves it, too
    rig.barrier.SetModeFromPort();
    QCOMPARE(rig.barrier.Mode, BarrierMode::Hand);
}

void TestLightBarrier::lineLostMidRace()
{
    Rig rig;
    rig.line.open = false;
    rig.barrier.OpenAtStartUp(7);
    rig.line.Change(On);
    QCOMPARE(rig.finishes, 1);

    // OnLost is the callback the barrier set on the line; it reports the port as COM7 and the
    // error code, closes the line, switches to manual mode and records no finish.
    rig.line.OnLost(5);
    QCOMPARE(rig.lostTexts.size(), 1);
    QVERIFY(rig.lostTexts.first().contains(QStringLiteral("COM7")));
    QVERIFY(rig.lostTexts.first().contains(QStringLiteral("(Fehler 5)")));
    QVERIFY(!rig.line.IsOpen());
    QCOMPARE(rig.barrier.Mode, BarrierMode::Hand);
    QCOMPARE(rig.finishes, 1);
}

void TestLightBarrier::destructionReleasesLine()
{
    FakeLine line;
    QTimer lockout;
    lockout.setInterval(10);
    Settings settings;
    {
        // The commands are given positionally here: finish allowed, stop allowed, finish, lost.
        LightBarrier barrier(line, lockout, settings,
                             {[] { return true; }, [] { return true; }, [] {}, [](const QString&) {}});
        barrier.Mode = BarrierMode::Auto;
        // The line is opened only after the barrier exists, so the event goes straight to the
        // barrier's callback.
        line.open = true;
        line.Change(On);
        QVERIFY(lockout.isActive());
    }
    // The destructor closes the line and clears both callbacks, so the line cannot reach the
    // destroyed barrier.
    QVERIFY(!line.IsOpen());
    QVERIFY(!line.OnDSR);
    QVERIFY(!line.OnLost);
    // Waiting past the 10 ms interval lets a pending timeout fire after the barrier is gone.
    QTest::qWait(30); // the lockout's timeout no longer reaches the barrier
}

QTEST_GUILESS_MAIN(TestLightBarrier)
#include "tst_LightBarrier.moc"
