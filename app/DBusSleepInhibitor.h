#pragma once

#include "app/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <memory>
#include <optional>

// The freedesktop interfaces over D-Bus: logind's inhibitor lock against
// suspend and idle on the system bus, which holds as long as we keep the file
// descriptor it hands out, and the screen saver's inhibition on the session
// bus. Connecting to a bus waits for its answer (up to Qt's 25 s where a bus
// daemon hangs), so the buses are connected on a thread of their own and every
// call is asynchronous: a slow or hanging service costs the race nothing.
// Where a bus or a service is missing, nothing happens.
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

    // True once the attempt to connect the buses (made at the first Inhibit) has ended.
    bool BusesTried() const { return buses_.has_value(); }

private:
    struct Buses
    {
        QDBusConnection System;
        QDBusConnection Session;
    };
    struct Handover;

    void ConnectBuses();
    void SendInhibit();

    QString systemAddress_;
    QString sessionAddress_;
    QStringList ownConnections_;
    std::shared_ptr<Handover> handover_;
    std::optional<Buses> buses_;
    bool inhibited_ = false;
    QString reason_;
    // Which Inhibit an answer belongs to: one that arrives after Release is given back.
    quint64 round_ = 0;
    QDBusUnixFileDescriptor sleepLock_;
    std::optional<uint> screenSaverCookie_;
};
