/*
 * Keeps the machine from sleeping and the screen saver from starting while a race runs, by asking
 * logind and the session's screen saver over D-Bus. The buses are connected on a detached thread
 * at the first Inhibit. The result comes back to the inhibitor's own thread through a shared
 * Handover, and an Inhibit made meanwhile is sent then. Each send is numbered by round_, so an
 * answer that arrives after Release or after a newer Inhibit is dropped or undone. Instance
 * returns the inhibitor set by SetInstance, else one inhibitor owned by the application object.
 */
#include "app/DBusSleepInhibitor.h"

#include "base/AppInfo.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {
// An answer later than this is not waited for; the race goes on meanwhile anyway.
constexpr int AnswerTimeoutMs = 5000;

const QString ScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString ScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// Set by SetInstance; while non-null, Instance returns it instead of the D-Bus one.
SleepInhibitor* current = nullptr;
} // namespace

SleepInhibitor& SleepInhibitor::Instance()
{
    if (current)
        return *current;
    // Lives with the application object, while Qt's D-Bus connections still do.
    static QPointer<DBusSleepInhibitor> system;
    // Created once; the QPointer turns null if the application object deletes it, and a new one is
    // made then.
    if (!system)
        system = new DBusSleepInhibitor(QString(), QString(), QCoreApplication::instance());
    return *system;
}

void SleepInhibitor::SetInstance(SleepInhibitor* inhibitor)
{
    current = inhibitor;
}

// The connecting thread hands its result over through this, never to an
// inhibitor that is gone: the inhibitor clears `target` under the lock when it ends.
struct DBusSleepInhibitor::Handover
{
    std::mutex Lock;
    DBusSleepInhibitor* Target = nullptr;
};

DBusSleepInhibitor::DBusSleepInhibitor(const QString& systemBusAddress, const QString& sessionBusAddress,
                                       QObject* parent)
    : QObject(parent), systemAddress_(systemBusAddress), sessionAddress_(sessionBusAddress)
{
}

DBusSleepInhibitor::~DBusSleepInhibitor()
{
    // Gives back the lock and the screen-saver cookie while the connections still exist.
    Release();
    if (handover_) {
        // Under the lock, so a connecting thread that finishes now sees no target and hands
        // nothing over.
        const std::lock_guard lock(handover_->Lock);
        handover_->Target = nullptr;
    }
    if (buses_) {
        for (const QString& name : ownConnections_)
            QDBusConnection::disconnectFromBus(name);
    }
}

// Connected on first use, not with the program: most runs never start a race.
// A thread that hangs on a bus that never answers is left to itself.
void DBusSleepInhibitor::ConnectBuses()
{
    // A Handover means connecting has already started; a second call must not start another
    // thread.
    if (handover_)
        return;
    handover_ = std::make_shared<Handover>();
    handover_->Target = this;
    const auto connect = [this](QDBusConnection::BusType type) {
        const QString& address = type == QDBusConnection::SystemBus ? systemAddress_ : sessionAddress_;
        // An empty address means the standard system or session bus.
        if (address.isEmpty())
            return std::function<QDBusConnection()>(type == QDBusConnection::SystemBus ? &QDBusConnection::systemBus
                                                                                       : &QDBusConnection::sessionBus);
        // Named once for all: a name used again would hand back an old connection.
        static std::atomic<quint64> count = 0;
        const QString name = QStringLiteral("taktora-sleep-%1").arg(++count);
        // Remembered so the destructor disconnects only connections this inhibitor made.
        ownConnections_ << name;
        return std::function<QDBusConnection()>([address, name] { return QDBusConnection::connectToBus(address, name); });
    };
    std::thread([handover = handover_, system = connect(QDBusConnection::SystemBus),
                 session = connect(QDBusConnection::SessionBus)] {
        // Connecting may block; this happens on the thread, never on the user interface.
        Buses buses{system(), session()};
        const std::lock_guard lock(handover->Lock);
        if (!handover->Target)
            return;
        DBusSleepInhibitor* target = handover->Target;
        // Queued to the inhibitor's thread, so buses_ is written only there; an Inhibit made while
        // connecting is sent once the buses arrive, a Release in between leaves inhibited_ false
        // and nothing is sent.
        QMetaObject::invokeMethod(
            target,
            [target, buses] {
                target->buses_ = buses;
                if (target->inhibited_)
                    target->SendInhibit();
            },
            Qt::QueuedConnection);
    }).detach();
}

void DBusSleepInhibitor::Inhibit(const QString& reason)
{
    // A second Inhibit while one holds changes nothing, not even the reason.
    if (inhibited_)
        return;
    inhibited_ = true;
    reason_ = reason;
    if (buses_)
        SendInhibit();
    else
        ConnectBuses();
}

void DBusSleepInhibitor::SendInhibit()
{
    // Every send starts a new round: after Inhibit, Release, Inhibit, answers to the first round
    // carry round 1 while round_ is 2, and they are ignored.
    const quint64 round = ++round_;
    const QString& reason = reason_;

    QDBusConnection system = buses_->System;
    if (system.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        // Holds off both sleep and idle action for as long as the returned descriptor stays open.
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

    QDBusConnection session = buses_->Session;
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
    // Dropping the descriptor ends the logind lock.
    sleepLock_ = QDBusUnixFileDescriptor();
    // A cookie exists only after a current-round answer, which needs the buses, so buses_ is set
    // here.
    if (screenSaverCookie_) {
        QDBusMessage call = QDBusMessage::createMethodCall(ScreenSaverService, ScreenSaverPath, ScreenSaverService,
                                                           QStringLiteral("UnInhibit"));
        call << *screenSaverCookie_;
        buses_->Session.send(call);
        screenSaverCookie_.reset();
    }
}
