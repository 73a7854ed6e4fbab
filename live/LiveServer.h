#pragma once

#include "live/LiveSnapshot.h"

#include <QHostAddress>
#include <QObject>
#include <QThread>

#include <memory>

class LiveServerWorker;
struct LiveSnapshotSlot;

// The live results' web server: read-only HTTP (GET and HEAD) on a thread of
// its own, answering from the latest snapshot handed to it. Nothing a client
// does can hold up the thread that hands the snapshots: sockets never block,
// requests are size- and time-limited, and connections are bounded.
class LiveServer : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        int MaxConnections = 512;
        int MaxPerAddress = 128;   // one address's share: a venue's network may put many phones behind one
        int MaxHeadBytes = 8192;   // request line and headers together
        int MaxHeaders = 64;
        int RequestTimeoutMs = 10000; // for a request to arrive whole, and idle time between requests
        int WriteTimeoutMs = 30000;   // for a client that reads nothing of its answer
        int LingerMs = 2000;          // after the last answer, for the client to read it and close
    };

    explicit LiveServer(Limits limits, QObject* parent = nullptr);
    explicit LiveServer(QObject* parent = nullptr) : LiveServer(Limits(), parent) {}
    ~LiveServer() override;

    // Listens on `address` and `port` (0: any free port); false with the
    // German reason when it cannot. Listening again first closes.
    bool Listen(const QHostAddress& address, quint16 port, QString* error);
    // Closes the port and every connection.
    void Close();
    bool IsListening() const { return port_ != 0; }
    quint16 Port() const { return port_; }

    // Any thread: the snapshot later answers come from.
    void SetSnapshot(LiveSnapshotPtr snapshot);

    // The connections open now (the server's thread counts them).
    int ConnectionCount() const;

private:
    std::shared_ptr<LiveSnapshotSlot> slot_;
    QThread thread_;
    LiveServerWorker* worker_;
    quint16 port_ = 0;
};
