#include "app/DBusSleepInhibitor.h"

#include "app/AppInfo.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>

namespace {
// An answer later than this is not waited for; the race goes on meanwhile anyway.
constexpr int AnswerTimeoutMs = 5000;

const QString ScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString ScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

SleepInhibitor* current = nullptr;
} // namespace

SleepInhibitor& SleepInhibitor::Instance()
{
    if (current)
        return *current;
    // Lives with the application object, while Qt's D-Bus connections still do.
    static QPointer<DBusSleepInhibitor> system;
    if (!system)
        system = new DBusSleepInhibitor(QString(), QString(), QCoreApplication::instance());
    return *system;
}

void SleepInhibitor::SetInstance(SleepInhibitor* inhibitor)
{
    current = inhibitor;
}

DBusSleepInhibitor::DBusSleepInhibitor(const QString& systemBusAddress, const QString& sessionBusAddress,
                                       QObject* parent)
    : QObject(parent), systemAddress_(systemBusAddress), sessionAddress_(sessionBusAddress)
{
}

DBusSleepInhibitor::~DBusSleepInhibitor()
{
    Release();
    for (const QString& name : ownConnections_)
        QDBusConnection::disconnectFromBus(name);
}

// Connected on first use, not with the program: most runs never start a race.
QDBusConnection DBusSleepInhibitor::Bus(QDBusConnection::BusType type)
{
    const QString& address = type == QDBusConnection::SystemBus ? systemAddress_ : sessionAddress_;
    if (address.isEmpty())
        return type == QDBusConnection::SystemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    const QString name = QStringLiteral("taktora-sleep-%1-%2").arg(type).arg(quintptr(this));
    if (!ownConnections_.contains(name))
        ownConnections_ << name;
    return QDBusConnection::connectToBus(address, name);
}

void DBusSleepInhibitor::Inhibit(const QString& reason)
{
    if (inhibited_)
        return;
    inhibited_ = true;
    const quint64 round = ++round_;

    QDBusConnection system = Bus(QDBusConnection::SystemBus);
    if (system.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep:idle") << AppInfo::Title << reason << QStringLiteral("block");
        auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(call, AnswerTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, round](QDBusPendingCallWatcher* answer) {
            answer->deleteLater();
            const QDBusMessage reply = answer->reply();
            // Kept only while the race still runs; dropped, the lock ends.
            if (round == round_ && inhibited_ && reply.type() == QDBusMessage::ReplyMessage)
                sleepLock_ = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
        });
    }

    QDBusConnection session = Bus(QDBusConnection::SessionBus);
    if (session.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(ScreenSaverService, ScreenSaverPath, ScreenSaverService,
                                                           QStringLiteral("Inhibit"));
        call << AppInfo::Title << reason;
        auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(call, AnswerTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, round, session](QDBusPendingCallWatcher* answer) {
                    answer->deleteLater();
                    const QDBusMessage reply = answer->reply();
                    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                        return;
                    const uint cookie = reply.arguments().constFirst().toUInt();
                    if (round == round_ && inhibited_) {
                        screenSaverCookie_ = cookie;
                    } else {
                        QDBusMessage late = QDBusMessage::createMethodCall(
                            ScreenSaverService, ScreenSaverPath, ScreenSaverService, QStringLiteral("UnInhibit"));
                        late << cookie;
                        session.send(late);
                    }
                });
    }
}

void DBusSleepInhibitor::Release()
{
    if (!inhibited_)
        return;
    inhibited_ = false;
    sleepLock_ = QDBusUnixFileDescriptor();
    if (screenSaverCookie_) {
        QDBusMessage call = QDBusMessage::createMethodCall(ScreenSaverService, ScreenSaverPath, ScreenSaverService,
                                                           QStringLiteral("UnInhibit"));
        call << *screenSaverCookie_;
        Bus(QDBusConnection::SessionBus).send(call);
        screenSaverCookie_.reset();
    }
}
