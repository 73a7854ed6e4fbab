#pragma once

#include "app/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <optional>

// The freedesktop interfaces over D-Bus: logind's inhibitor lock against
// suspend and idle on the system bus, which holds as long as we keep the file
// descriptor it hands out, and the screen saver's inhibition on the session
// bus. Every call is asynchronous, so a slow service costs the race nothing;
// where a bus or a service is missing, nothing happens.
class DBusSleepInhibitor final : public QObject, public SleepInhibitor
{
    Q_OBJECT

public:
    // Empty addresses: the system's and the user's own buses.
    explicit DBusSleepInhibitor(const QString& systemBusAddress = QString(),
                                const QString& sessionBusAddress = QString(), QObject* parent = nullptr);
    ~DBusSleepInhibitor() override;

    void Inhibit(const QString& reason) override;
    void Release() override;

private:
    QDBusConnection Bus(QDBusConnection::BusType type);

    QString systemAddress_;
    QString sessionAddress_;
    QStringList ownConnections_;
    bool inhibited_ = false;
    // Which Inhibit an answer belongs to: one that arrives after Release is given back.
    quint64 round_ = 0;
    QDBusUnixFileDescriptor sleepLock_;
    std::optional<uint> screenSaverCookie_;
};
