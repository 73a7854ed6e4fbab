/*
 * Tests the termios serial port and its DSR watcher. Open failures, descriptor leaks, the modem
 * status word and DSR change counting are checked directly. Watcher, hand-over and close behaviour
 * run against SimulatedLine, a SerialPort subclass whose line readings come from a mutex-guarded
 * queue. Each test starts the watcher with Start, pushes readings with Feed, and observes the
 * OnDSR and OnLost callbacks while an event loop runs. Feed wakes the simulated wait through a
 * pipe, so the two threads share only that queue and a few atomic flags. The last three tests
 * drive a LightBarrier over the same simulated line.
 */
#include "settings/Settings.h"
#include "settings/ComPortMap.h"
#include "timing/LightBarrier.h"
#include "timing/SerialPort.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// Status words fed to the simulated line: On is the DSR bit from ModemLines, and Cts rides along
// in readings so tests can check that other bits pass through unchanged with DSR.
constexpr uint32_t Off = 0x00;
constexpr uint32_t On = ModemLines::DsrOn;
constexpr uint32_t Cts = 0x10;

using Reading = SerialPort::LineReading;

// Counts this process's open descriptors by listing /proc/self/fd; tests compare the count before
// and after a port's life to show no descriptor is left open.
int OpenDescriptors()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// The real port's watcher and hand-over on a simulated line: the watcher takes the queued readings one per read
// and, with none left, keeps reading the last one. Its wait blocks in a real system call until a reading is
// queued or a signal arrives, as TIOCMIWAIT does.
class SimulatedLine : public SerialPort
{
public:
    // One queued outcome for ReadLine: either a reading or, when error is nonzero, a failed read
    // that leaves the current reading untouched.
    struct Step
    {
        Reading reading;
        int error = 0; // the read fails with this instead
    };

    // The optional clock is passed on to SerialPort. The non-blocking pipe lets Feed wake
    // WaitForChange and lets the wait drain it without blocking.
    explicit SimulatedLine(std::function<uint32_t()> clock = {}) : SerialPort(ComPortMap(), std::move(clock))
    {
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            qFatal("pipe2 failed");
    }
    // Close comes first, while the wake pipe still exists, since the watcher may be blocked in
    // poll on its read end.
    ~SimulatedLine() override
    {
        Close();
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    // Discards readings left from an earlier opening and sets the line the watcher reads first;
    // counted false simulates a driver without a change counter.
    void Start(uint32_t status, uint32_t count = 0, bool counted = true)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.clear();
            current_ = Reading{status, count, counted};
        }
        StartWatching(current_);
    }

    // Appends under the lock, then writes one byte to wake a blocked wait. If the pipe is full the
    // write fails quietly, but a byte is then already pending, so the wake still comes.
    void Feed(const QList<Step>& steps)
    {
        {
            std::lock_guard lock(mutex_);
            queue_ << steps;
        }
        const char byte = 1;
        (void)!write(wake_[1], &byte, 1);
    }

    // canWait false makes WaitForChange fail, as the polling row needs; reads counts every
    // ReadLine call, failed ones included; the two handler flags let a test catch a read that
    // overlaps the OnDSR handler.
    bool canWait = true;
    std::atomic<int> reads{0};
    std::atomic<bool> inHandler{false};
    std::atomic<bool> readDuringHandler{false};

protected:
    // Example: with the queue [Line(On,1), Failure(EIO)] and current Off,0, the first call returns
    // On,1; the second returns EIO and keeps On,1; later calls keep returning On,1.
    int ReadLine(Reading& reading) override
    {
        if (inHandler)
            readDuringHandler = true;
        ++reads;
        std::lock_guard lock(mutex_);
        if (!queue_.isEmpty()) {
            const Step step = queue_.takeFirst();
            if (step.error != 0)
                return step.error;
            current_ = step.reading;
        }
        reading = current_;
        return 0;
    }

    // Returns at once when readings are queued, so a Feed that lands before the wait is not lost.
    // Otherwise it blocks in poll on the pipe with no timeout and returns errno if poll is
    // interrupted.
    int WaitForChange() override
    {
        if (!canWait)
            return ENOTTY;
        {
            std::lock_guard lock(mutex_);
            if (!queue_.isEmpty())
                return 0;
        }
        pollfd wake = {wake_[0], POLLIN, 0};
        if (poll(&wake, 1, -1) < 0)
            return errno;
        // Drains every pending wake byte so the next wait blocks again; the non-blocking read
        // stops with -1 once the pipe is empty.
        char bytes[16];
        while (read(wake_[0], bytes, sizeof bytes) > 0) {
        }
        return 0;
    }

private:
    std::mutex mutex_;
    QList<Step> queue_;
    Reading current_;
    int wake_[2] = {-1, -1};
};

SimulatedLine::Step Line(uint32_t status, uint32_t count, bool counted = true)
{
    return {Reading{status, count, counted}, 0};
}

SimulatedLine::Step Failure(int error)
{
    return {Reading{}, error};
}

// Spins until `done` or the deadline, without handling events.
template <typename Done> bool WaitWithoutEvents(Done done)
{
    // The five-second deadline turns a stuck watcher into a failed QVERIFY instead of a hung run.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}
} // namespace

// The termios port as far as this machine allows (no real serial device may be opened), and its watcher and
// hand-over on a simulated line.
class TestSerialPort : public QObject
{
    Q_OBJECT

private slots:
    void openErrors_data();
    void openErrors();
    void pseudoTerminal();
    void modemStatusWord_data();
    void modemStatusWord();
    void dsrChanges_data();
    void dsrChanges();
    void burstHandedOverInOrder_data();
    void burstHandedOverInOrder();
    void closeWhileEventQueued();
    void closeWakesWaitingWatcher();
    void closeFromHandler();
    void lineLost();
    void pulseCountsThroughPort_data();
    void pulseCountsThroughPort();
    void unpluggedMidRace();
    void lineChangeTimedByTheWatcher();
};

void TestSerialPort::openErrors_data()
{
    QTest::addColumn<QString>("device"); // "file" and "dir" are made in a temporary folder
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("error");

    // Absent and folder rows fail at opening. A regular file and /dev/null open, but they are not
    // terminals, so setting the state fails. Ports 0, 2 and 17, with only one device mapped, all
    // expect the opening failure.
    QTest::newRow("absent device") << "absent" << 1 << "Unable to open com port: 2";
    QTest::newRow("folder") << "dir" << 1 << "Unable to open com port: 21";
    QTest::newRow("regular file") << "file" << 1 << "Unable to set com state: 25";
    QTest::newRow("character device, not a terminal") << "/dev/null" << 1 << "Unable to set com state: 25";
    QTest::newRow("no device for the port") << "absent" << 2 << "Unable to open com port: 2";
    QTest::newRow("port 0") << "absent" << 0 << "Unable to open com port: 2";
    QTest::newRow("beyond COM16") << "absent" << 17 << "Unable to open com port: 2";
}

void TestSerialPort::openErrors()
{
    QFETCH(QString, device);
    QFETCH(int, port);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A device other than the three keywords is used as a path as given, as /dev/null is.
    QString path = device;
    if (device == QLatin1String("file")) {
        path = dir.filePath(QStringLiteral("com1"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (device == QLatin1String("dir")) {
        path = dir.filePath(QStringLiteral("com1"));
        QVERIFY(QDir().mkpath(path));
    } else if (device == QLatin1String("absent")) {
        path = dir.filePath(QStringLiteral("com1"));
    }

    // Taken after the temporary file's QFile has closed at the end of its block, so only the
    // port's own descriptors can change the count.
    const int before = OpenDescriptors();
    SerialPort serial(ComPortMap({path}));
    QString text;
    QVERIFY(!serial.Open(port, text));
    QCOMPARE(text, error);
    QVERIFY(!serial.IsOpen());
    QCOMPARE(OpenDescriptors(), before);
    serial.Close(); // closing a closed port does nothing
}

void TestSerialPort::pseudoTerminal()
{
    // A pseudo-terminal is a terminal without modem lines: it cannot raise DTR, so it is no light barrier.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    // The slave side's path becomes the port's only mapped device, so port 1 opens it.
    const QString slave = QString::fromLocal8Bit(ptsname(master));

    const int before = OpenDescriptors();
    {
        SerialPort serial(ComPortMap({slave}));
        QString error;
        // Either outcome is accepted: an open port must close within a second, and a refusal must
        // come from setting the state.
        if (serial.Open(1, error)) {
            QElapsedTimer timer;
            timer.start();
            serial.Close();
            QVERIFY(timer.elapsed() < 1000);
        } else {
            QVERIFY2(error.startsWith(QStringLiteral("Unable to set com state: ")), qPrintable(error));
            qInfo("a pseudo-terminal answers: %s", qPrintable(error));
        }
        QVERIFY(!serial.IsOpen());
    }
    QCOMPARE(OpenDescriptors(), before);

    // It is not held: it opens again at once.
    const int again = ::open(QFile::encodeName(slave).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(again >= 0);
    ::close(again);
    ::close(master);
}

void TestSerialPort::modemStatusWord_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<uint>("status");

    QTest::newRow("all off") << 0 << 0u;
    QTest::newRow("DSR") << int(TIOCM_DSR) << 0x20u;
    QTest::newRow("CTS, ring, carrier") << int(TIOCM_CTS | TIOCM_RNG | TIOCM_CAR) << 0xD0u;
    // Set against the DSR row, this shows that DTR and RTS leave the status word unchanged.
    QTest::newRow("outputs are not part of it") << int(TIOCM_DTR | TIOCM_RTS | TIOCM_DSR) << 0x20u;
}

void TestSerialPort::modemStatusWord()
{
    QFETCH(int, lines);
    QFETCH(uint, status);
    QCOMPARE(SerialPort::ModemStatusWord(lines), uint32_t(status));
}

void TestSerialPort::dsrChanges_data()
{
    QTest::addColumn<bool>("handedDsr");
    QTest::addColumn<uint>("seen");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<uint>("count");
    QTest::addColumn<bool>("dsr");
    QTest::addColumn<uint>("changes");
    QTest::addColumn<uint>("seenAfter");

    // Worked rows: "pulse came and went" hands DSR off, the counter goes from 7 to 9 and the line
    // is off again, giving 2 changes and a tally of 9. In "counter lags the line" the counter is
    // still 7 but DSR differs from what was handed, so 1 change is reported and the tally runs
    // ahead to 8. In "counter wraps", 0xFFFFFFFF to 1 is 2 by unsigned subtraction.
    QTest::newRow("nothing happened") << false << 7u << true << 7u << false << 0u << 7u;
    QTest::newRow("one change") << false << 7u << true << 8u << true << 1u << 8u;
    QTest::newRow("pulse came and went") << false << 7u << true << 9u << false << 2u << 9u;
    QTest::newRow("three changes") << true << 7u << true << 10u << false << 3u << 10u;
    QTest::newRow("counter lags the line") << false << 7u << true << 7u << true << 1u << 8u;
    QTest::newRow("counter catches up") << true << 8u << true << 8u << true << 0u << 8u;
    QTest::newRow("caught up and one more") << true << 8u << true << 9u << false << 1u << 9u;
    QTest::newRow("counter wraps") << false << 0xFFFFFFFFu << true << 1u << false << 2u << 1u;
    QTest::newRow("no counter, line changed") << true << 0u << false << 0u << false << 1u << 1u;
    QTest::newRow("no counter, line unchanged") << true << 0u << false << 0u << true << 0u << 0u;
}

void TestSerialPort::dsrChanges()
{
    QFETCH(bool, handedDsr);
    QFETCH(uint, seen);
    QFETCH(bool, counted);
    QFETCH(uint, count);
    QFETCH(bool, dsr);
    QFETCH(uint, changes);
    QFETCH(uint, seenAfter);

    // tally is the running count of changes already handed over and is updated in place; it is
    // checked only when the reading has a counter.
    uint32_t tally = seen;
    const Reading reading{dsr ? On : Off, count, counted};
    QCOMPARE(SerialPort::DsrChanges(handedDsr, tally, reading), uint32_t(changes));
    if (counted)
        QCOMPARE(tally, uint32_t(seenAfter));
}

void TestSerialPort::burstHandedOverInOrder_data()
{
    QTest::addColumn<bool>("canWait");
    QTest::addColumn<bool>("counted");

    QTest::newRow("waiting for changes") << true << true;
    QTest::newRow("polling") << false << true;
    QTest::newRow("driver without a change counter") << true << false;
}

void TestSerialPort::burstHandedOverInOrder()
{
    QFETCH(bool, canWait);
    QFETCH(bool, counted);

    // 1000 changes of DSR, several at a time between two readings where the counter shows them.
    constexpr int Total = 1000;
    // The chunk sizes cycle with a sum of 23, so several changes fall between two readings, and
    // the last chunk is clamped so exactly 1000 are counted. Without a counter only single changes
    // are fed, since nothing else could reveal more than one.
    const QList<int> chunks = counted ? QList<int>{1, 2, 3, 1, 5, 2, 8, 1} : QList<int>{1};
    QList<SimulatedLine::Step> steps;
    uint32_t count = 40;
    bool dsr = false;
    for (int done = 0, i = 0; done < Total; ++i) {
        const int chunk = std::min<int>(chunks[i % chunks.size()], Total - done);
        count += chunk;
        // Example: from count 40 with DSR off, chunk 1 gives count 41 with DSR on, handing On.
        // Chunk 2 then gives 43 with DSR still on, handing Off and On. An odd chunk flips the
        // line; an even one leaves it.
        dsr ^= (chunk % 2 == 1);
        steps << Line(Cts | (dsr ? On : Off), count, counted);
        done += chunk;
    }

    SimulatedLine line;
    line.canWait = canWait;
    QList<uint32_t> handed;
    // An event loop of its own: QTRY's polling would sleep between events.
    QEventLoop loop;
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    // The handler flags bracket the handler's work, so ReadLine can record any read made
    // meanwhile.
    line.OnDSR = [&](uint32_t status) {
        line.inHandler = true;
        handed << status;
        line.inHandler = false;
        if (handed.size() == Total)
            loop.quit();
    };
    // Start precedes Feed because Start clears the queue.
    line.Start(Cts | Off, 40, counted);
    QElapsedTimer timer;
    timer.start();
    line.Feed(steps);
    loop.exec();
    const qint64 elapsed = timer.elapsed();
    // The short wait after the loop quits lets any surplus hand-over arrive before the count is
    // checked.
    QTest::qWait(20);
    QCOMPARE(handed.size(), Total); // and nothing more

    // Hand-overs must alternate, starting with On, each one keeping Cts.
    for (int i = 0; i < Total; ++i)
        QCOMPARE(handed[i], Cts | (i % 2 == 0 ? On : Off));
    QVERIFY2(!line.readDuringHandler, "the watcher read the line while the handler ran");
    qInfo("%d changes handed over in order in %lld ms", Total, elapsed);
    line.Close();
    QVERIFY(!line.IsOpen());
}

void TestSerialPort::closeWhileEventQueued()
{
    SimulatedLine line;
    QList<uint32_t> handed;
    line.OnDSR = [&](uint32_t status) { handed << status; };
    line.Feed({Line(On, 1), Line(Off, 2), Line(On, 3)});
    line.Start(Off, 0);
    // The watcher has read the first change and now waits for the handler; this thread handles no events.
    QVERIFY(WaitWithoutEvents([&] { return line.reads >= 1; }));
    std::this_thread::sleep_for(20ms);

    // Close must return within a second while a change is still awaiting hand-over.
    QElapsedTimer timer;
    timer.start();
    line.Close();
    QVERIFY(timer.elapsed() < 1000);
    QVERIFY(!line.IsOpen());
    // Events are processed here so that anything still posted would reach the handler and fail the
    // comparison.
    QCoreApplication::processEvents();
    QTest::qWait(20);
    QCOMPARE(handed, QList<uint32_t>{}); // nothing after Close, even what was queued

    // Reopened, only the new opening's changes arrive.
    line.Start(Cts, 50);
    line.Feed({Line(Cts | On, 51)});
    QTRY_COMPARE(handed, QList<uint32_t>{Cts | On});
}

void TestSerialPort::closeWakesWaitingWatcher()
{
    SimulatedLine line;
    line.Start(Off, 0);
    QVERIFY(WaitWithoutEvents([&] { return line.reads >= 1; }));
    std::this_thread::sleep_for(20ms); // blocked in its wait by now

    QElapsedTimer timer;
    timer.start();
    line.Close();
    QVERIFY2(timer.elapsed() < 1000, "Close did not wake the waiting watcher");
}

void TestSerialPort::closeFromHandler()
{
    SimulatedLine line;
    QList<uint32_t> handed;
    // Closing inside the handler must keep the two remaining queued changes from being handed
    // over, and must not block the handler.
    line.OnDSR = [&](uint32_t status) {
        handed << status;
        line.Close();
    };
    line.Start(Off, 0);
    line.Feed({Line(On, 1), Line(Off, 2), Line(On, 3)});
    QTRY_COMPARE(handed.size(), 1);
    QTest::qWait(30);
    QCOMPARE(handed, QList<uint32_t>{On});
    QVERIFY(!line.IsOpen());
}

void TestSerialPort::lineLost()
{
    SimulatedLine line;
    QList<uint32_t> handed;
    QList<int> lost;
    line.OnDSR = [&](uint32_t status) { handed << status; };
    line.OnLost = [&](int error) { lost << error; };
    line.Start(Off, 0);
    // The read fails after two good readings: both are handed over first, then OnLost fires once
    // with EIO.
    line.Feed({Line(On, 1), Line(Off, 2), Failure(EIO)});
    QTRY_COMPARE(lost, QList<int>{EIO});
    QCOMPARE(handed, (QList<uint32_t>{On, Off}));
    QTest::qWait(20);
    QCOMPARE(lost.size(), 1);
    QVERIFY(line.IsOpen()); // until the owner closes it
    line.Close();
}

void TestSerialPort::pulseCountsThroughPort_data()
{
    QTest::addColumn<int>("alg");
    QTest::addColumn<uint>("rest"); // the line while the beam is whole

    QTest::newRow("Ein") << 0 << uint(Off);
    QTest::newRow("Aus") << 1 << uint(On);
    QTest::newRow("Mit Split") << 2 << uint(Off);
}

void TestSerialPort::pulseCountsThroughPort()
{
    QFETCH(int, alg);
    QFETCH(uint, rest);

    // A beam break so short that the line is back before it is read: only the counter shows it.
    SimulatedLine line;
    QTimer lockout;
    Settings settings;
    settings.Alg = alg;
    int finishes = 0;
    // Of the four callbacks, the first two answer true, the third counts finishes and the fourth
    // collects messages.
    LightBarrier barrier(line, lockout, settings,
                         {[] { return true; }, [] { return true; }, [&] { ++finishes; }, [](const QString&) {}});
    barrier.Mode = BarrierMode::Auto;
    // The counter goes from 10 to 12 with the line at rest both times. These two changes make one
    // beam break, so exactly one finish is expected and LastModemStatus stays the resting word.
    line.Start(rest, 10);
    line.Feed({Line(rest, 12)});
    QTRY_COMPARE(finishes, 1);
    QTest::qWait(20);
    QCOMPARE(finishes, 1);
    QCOMPARE(barrier.LastModemStatus, uint32_t(rest));
}

void TestSerialPort::unpluggedMidRace()
{
    SimulatedLine line;
    QTimer lockout;
    Settings settings;
    int finishes = 0;
    QStringList told;
    LightBarrier barrier(
        line, lockout, settings,
        {[] { return true; }, [] { return true; }, [&] { ++finishes; }, [&](const QString& text) { told << text; }});
    barrier.Mode = BarrierMode::Auto;
    line.Start(Off, 0);
    // Unlike lineLost, the barrier reacts to the lost line itself: the On/Off pulse gives one
    // finish, then the failure gives one message, closes the port and puts the mode back to Hand.
    line.Feed({Line(On, 1), Line(Off, 2), Failure(EIO)});
    QTRY_COMPARE(told.size(), 1);
    QTest::qWait(20);
    QCOMPARE(told.size(), 1);
    QCOMPARE(finishes, 1);
    QVERIFY(!line.IsOpen());
    QCOMPARE(barrier.Mode, BarrierMode::Hand);
}

// A barrier finish counts from the moment the watcher saw the line change,
// not from the moment the window's thread got to it.
void TestSerialPort::lineChangeTimedByTheWatcher()
{
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> readOnWatcher = false;
    // The clock records whether it is read off the test thread and returns a fixed tick, so the
    // handler's EventTick can be matched against it.
    SimulatedLine line([&] {
        readOnWatcher = std::this_thread::get_id() != mainThread;
        return 4242u;
    });
    QList<std::optional<uint32_t>> ticks;
    line.OnDSR = [&](uint32_t) { ticks << line.EventTick(); };
    line.Start(Off, 0);
    line.Feed({Line(On, 1)});
    QTRY_COMPARE(ticks.size(), 1);
    QCOMPARE(ticks.first(), std::optional<uint32_t>(4242));
    QVERIFY(readOnWatcher);
    QCOMPARE(line.EventTick(), std::nullopt); // only while the change is handled
    line.Close();
}

// Runs the test class under a console application with no GUI.
QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_SerialPort.moc"
