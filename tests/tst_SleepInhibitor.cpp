#include "app/DBusSleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// logind's and the screen saver's side, as far as the program uses them: the
// sleep lock is one end of a pipe, so the test sees when every copy of it is closed.
class FakeDesktopServices : public QDBusVirtualObject
{
public:
    ~FakeDesktopServices() override
    {
        if (lockReadEnd >= 0)
            ::close(lockReadEnd);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("Inhibit") &&
            message.interface() == QLatin1String("org.freedesktop.login1.Manager")) {
            sleepCalls << message.arguments();
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0)
                return false;
            lockReadEnd = ends[0];
            const QDBusUnixFileDescriptor lock(ends[1]); // a copy of its own
            ::close(ends[1]);
            connection.send(message.createReply(QVariant::fromValue(lock)));
            return true;
        }
        if (message.member() == QLatin1String("Inhibit")) {
            screenCalls << message.arguments();
            connection.send(message.createReply(QVariant::fromValue(Cookie)));
            return true;
        }
        if (message.member() == QLatin1String("UnInhibit")) {
            unInhibited << message.arguments().value(0).toUInt();
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override { return QString(); }

    // True once no one holds the sleep lock any more.
    bool LockReleased() const
    {
        pollfd watch{lockReadEnd, POLLIN, 0};
        return ::poll(&watch, 1, 0) == 1 && (watch.revents & POLLHUP);
    }

    static constexpr uint Cookie = 42;
    QList<QVariantList> sleepCalls;
    QList<QVariantList> screenCalls;
    QList<uint> unInhibited;
    int lockReadEnd = -1;
};

} // namespace

// The D-Bus side of keeping the computer awake, against a private bus with
// stand-ins for logind and the screen saver.
class TestSleepInhibitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void locksHeldUntilRelease_data();
    void locksHeldUntilRelease();
    void missingBusesCostNothing();
    void hangingBusCostsNothing();

private:
    QTemporaryDir dir_;
    QProcess bus_;
    QString address_;
    FakeDesktopServices services_;
};

void TestSleepInhibitor::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return;
    bus_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                        QStringLiteral("--address=unix:dir=") + dir_.path()});
    QVERIFY(bus_.waitForReadyRead(10000));
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    QVERIFY(!address_.isEmpty());

    QDBusConnection services = QDBusConnection::connectToBus(address_, QStringLiteral("services"));
    QVERIFY(services.isConnected());
    QVERIFY(services.registerService(QStringLiteral("org.freedesktop.login1")));
    QVERIFY(services.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    QVERIFY(services.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &services_));
    QVERIFY(services.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &services_));
}

void TestSleepInhibitor::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("services"));
    bus_.kill();
    bus_.waitForFinished();
}

void TestSleepInhibitor::locksHeldUntilRelease_data()
{
    QTest::addColumn<bool>("answersFirst");
    QTest::newRow("released during the race") << true;
    // The answers come after the race has stopped: the locks are given back at once.
    QTest::newRow("released before the answers") << false;
}

void TestSleepInhibitor::locksHeldUntilRelease()
{
    QFETCH(bool, answersFirst);
    if (address_.isEmpty())
        QSKIP("dbus-daemon is not installed");
    services_.sleepCalls.clear();
    services_.screenCalls.clear();
    services_.unInhibited.clear();

    DBusSleepInhibitor inhibitor(address_, address_);
    if (!answersFirst) {
        // Connected first, so that the calls go out at once and Release comes before their answers.
        inhibitor.Inhibit(QStringLiteral("Ein Rennen läuft"));
        inhibitor.Release();
        QTRY_VERIFY(inhibitor.BusesTried());
    }
    inhibitor.Inhibit(QStringLiteral("Ein Rennen läuft"));
    inhibitor.Inhibit(QStringLiteral("Ein Rennen läuft")); // asked again: no second lock
    if (answersFirst) {
        QTRY_COMPARE(services_.screenCalls.size(), 1);
        QTRY_COMPARE(services_.sleepCalls.size(), 1);
        QTest::qWait(100);
        QVERIFY(!services_.LockReleased());
        QVERIFY(services_.unInhibited.isEmpty());
    }
    inhibitor.Release();
    QTRY_COMPARE(services_.unInhibited, QList<uint>{FakeDesktopServices::Cookie});
    QTRY_VERIFY(services_.LockReleased());

    QCOMPARE(services_.sleepCalls,
             (QList<QVariantList>{{QStringLiteral("sleep:idle"), QStringLiteral("Taktora-Marathon"),
                                   QStringLiteral("Ein Rennen läuft"), QStringLiteral("block")}}));
    QCOMPARE(services_.screenCalls,
             (QList<QVariantList>{{QStringLiteral("Taktora-Marathon"), QStringLiteral("Ein Rennen läuft")}}));
}

// Where there is no bus (no desktop session, a container), a race starts as fast as ever.
void TestSleepInhibitor::missingBusesCostNothing()
{
    const QString nowhere = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("no-bus"));
    DBusSleepInhibitor inhibitor(nowhere, nowhere);
    QElapsedTimer timer;
    timer.start();
    inhibitor.Inhibit(QStringLiteral("Ein Rennen läuft"));
    inhibitor.Release();
    QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
}

// A bus daemon that takes the connection and never answers: connecting waits
// for its answer, which must not hold up the race's start.
void TestSleepInhibitor::hangingBusCostsNothing()
{
    const QByteArray path = QFile::encodeName(dir_.filePath(QStringLiteral("silent-bus")));
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(silent >= 0);
    const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    QVERIFY(size_t(path.size()) < sizeof name.sun_path);
    std::memcpy(name.sun_path, path.constData(), size_t(path.size()));
    QVERIFY(::bind(silent, reinterpret_cast<const sockaddr*>(&name), sizeof name) == 0);
    QVERIFY(::listen(silent, 4) == 0);
    const QString address = QStringLiteral("unix:path=") + QFile::decodeName(path);
    QElapsedTimer timer;
    timer.start();
    {
        DBusSleepInhibitor inhibitor(address, address);
        inhibitor.Inhibit(QStringLiteral("Ein Rennen läuft"));
        QTest::qWait(200);
        QVERIFY(!inhibitor.BusesTried());
        inhibitor.Release();
    }
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_MAIN(TestSleepInhibitor)
#include "tst_SleepInhibitor.moc"
