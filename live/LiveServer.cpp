#include "live/LiveServer.h"

#include "live/LivePages.h"

#include <QHash>
#include <QHostInfo>
#include <QMutex>
#include <QNetworkInterface>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <sys/socket.h>

struct LiveSnapshotSlot
{
    QMutex mutex;
    LiveSnapshotPtr snapshot;

    LiveSnapshotPtr Get()
    {
        const QMutexLocker lock(&mutex);
        return snapshot;
    }
};

namespace {
using Clock = std::chrono::steady_clock;

QByteArray ReasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// A connection's address, its time limit and where it stands.
struct Connection
{
    QHostAddress peer;
    Clock::time_point deadline;
    Clock::time_point active; // last bytes in or out: when the server is full, the quietest goes first
    bool holding = false;     // the last byte of the request being answered is still unread (see Serve)
    bool closing = false;     // the answer going out is the last
    bool lingering = false;   // the last answer is out; what the client still sends is dropped (see Linger)
};

// One address however the socket reports it: an IPv4 client of a dual-stack
// port comes as ::ffff:a.b.c.d.
QHostAddress Plain(QHostAddress address)
{
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4);
    address.setScopeId(QString());
    return address;
}

// A refusal that ends the connection, with its reason as a short text.
LiveAnswer Refusal(int status, const char* text)
{
    LiveAnswer answer;
    answer.Status = status;
    answer.ContentType = "text/plain; charset=utf-8";
    answer.Body = QByteArray(text) + '\n';
    return answer;
}

// Whether a request's Host names this computer: one of its addresses, its
// host name, its .local name or localhost, with or without a port. A page
// from elsewhere whose own name was pointed at this computer (DNS rebinding)
// sends that name and must not read the results.
class OwnHosts
{
public:
    OwnHosts()
    {
        const QByteArray host = QHostInfo::localHostName().toLower().toUtf8();
        names_ = {"localhost", host};
        if (!host.endsWith(".local"))
            names_.insert(host + ".local"); // its multicast DNS name
        const QByteArray domain = QHostInfo::localDomainName().toLower().toUtf8();
        if (!domain.isEmpty())
            names_.insert(host + '.' + domain);
        names_.remove(QByteArray());
    }

    // `local`: the address the client reached, always one of this computer's.
    bool Names(const QByteArray& host, const QHostAddress& local)
    {
        QByteArray name = host.toLower();
        if (name.startsWith('[')) { // an IPv6 address
            const qsizetype close = name.indexOf(']');
            if (close < 0 || !IsPort(name.mid(close + 1)))
                return false;
            QByteArray literal = name.mid(1, close - 1);
            if (literal.contains('%'))
                literal.truncate(literal.indexOf('%')); // a zone: one of this computer's interfaces
            QHostAddress address;
            return address.setAddress(QString::fromLatin1(literal)) &&
                   address.protocol() == QAbstractSocket::IPv6Protocol && IsOwn(address, local);
        }
        const qsizetype colon = name.indexOf(':');
        if (colon >= 0) {
            if (!IsPort(name.mid(colon)))
                return false;
            name.truncate(colon);
        }
        if (name.endsWith('.'))
            name.chop(1);
        QHostAddress address;
        if (address.setAddress(QString::fromLatin1(name)))
            return IsOwn(address, local);
        return names_.contains(name);
    }

private:
    // Empty, or a colon and up to five digits.
    static bool IsPort(const QByteArray& text)
    {
        if (text.isEmpty())
            return true;
        if (text[0] != ':' || text.size() > 6)
            return false;
        return std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    bool IsOwn(const QHostAddress& address, const QHostAddress& local)
    {
        const QHostAddress plain = Plain(address);
        if (plain == Plain(local) || addresses_.contains(plain))
            return true;
        // Addresses come and go with the networks; looked up again at most every few seconds.
        const Clock::time_point now = Clock::now();
        if (looked_ != Clock::time_point() && now - looked_ < std::chrono::seconds(5))
            return false;
        looked_ = now;
        addresses_.clear();
        for (const QHostAddress& own : QNetworkInterface::allAddresses())
            addresses_.insert(Plain(own));
        return addresses_.contains(plain);
    }

    QSet<QByteArray> names_;
    QSet<QHostAddress> addresses_;
    Clock::time_point looked_;
};
} // namespace

// Lives on the server's thread: the listening socket, the connections and the pages.
class LiveServerWorker : public QObject
{
public:
    LiveServerWorker(LiveServer::Limits limits, std::shared_ptr<LiveSnapshotSlot> slot)
        : limits_(limits), slot_(std::move(slot))
    {
    }

    quint16 Listen(const QHostAddress& address, quint16 port, QString* error)
    {
        Close();
        server_ = new QTcpServer(this);
        server_->setListenBacklogSize(256);
        if (!server_->listen(address, port)) {
            *error = server_->errorString();
            delete server_;
            server_ = nullptr;
            return 0;
        }
        connect(server_, &QTcpServer::newConnection, this, &LiveServerWorker::Accept);
        sweep_ = new QTimer(this);
        sweep_->setInterval(500);
        connect(sweep_, &QTimer::timeout, this, &LiveServerWorker::Sweep);
        sweep_->start();
        return server_->serverPort();
    }

    void Close()
    {
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
            it.key()->disconnect(this);
            it.key()->abort();
            delete it.key();
        }
        connections_.clear();
        perAddress_.clear();
        count_ = 0;
        delete sweep_;
        sweep_ = nullptr;
        delete server_;
        server_ = nullptr;
    }

    int Count() const { return count_; }

private:
    void Accept()
    {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            const QHostAddress peer = Plain(socket->peerAddress());
            // Each address gets a share; when all places are taken, the
            // quietest connection of an address holding more than the
            // newcomer's gives way, so a newcomer from another address is
            // always served.
            const int held = perAddress_.value(peer);
            if (held >= limits_.MaxPerAddress || (connections_.size() >= limits_.MaxConnections && !MakeRoom(held))) {
                socket->abort();
                delete socket;
                continue;
            }
            // Qt stops reading from the network while this much waits unread.
            socket->setReadBufferSize(limits_.MaxHeadBytes + 1);
            const Clock::time_point now = Clock::now();
            Connection connection;
            connection.peer = peer;
            connection.deadline = now + std::chrono::milliseconds(limits_.RequestTimeoutMs);
            connection.active = now;
            connections_.insert(socket, connection);
            ++perAddress_[peer];
            count_ = int(connections_.size());
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { Written(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Drop(socket); });
            connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { Drop(socket); });
        }
    }

    // Closes the longest quiet connection of the address that holds the
    // most, if that is more than `held`.
    bool MakeRoom(int held)
    {
        QTcpSocket* quietest = nullptr;
        int most = 0;
        Clock::time_point since;
        for (auto it = connections_.cbegin(); it != connections_.cend(); ++it) {
            const int theirs = perAddress_.value(it->peer);
            if (theirs > most || (theirs == most && it->active < since)) {
                quietest = it.key();
                most = theirs;
                since = it->active;
            }
        }
        if (most <= held)
            return false;
        Drop(quietest);
        return true;
    }

    void Drop(QTcpSocket* socket)
    {
        const auto it = connections_.constFind(socket);
        if (it == connections_.cend())
            return;
        const QHostAddress peer = it->peer;
        connections_.erase(it);
        if (--perAddress_[peer] <= 0)
            perAddress_.remove(peer);
        count_ = int(connections_.size());
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }

    void Written(QTcpSocket* socket)
    {
        auto it = connections_.find(socket);
        if (it == connections_.end())
            return;
        const Clock::time_point now = Clock::now();
        it->active = now;
        it->deadline = now + std::chrono::milliseconds(it->closing ? limits_.WriteTimeoutMs : limits_.RequestTimeoutMs);
        if (socket->bytesToWrite() > 0)
            return;
        if (it->closing) {
            Linger(socket, *it);
            return;
        }
        // The answer is out: the held byte goes, and reading goes on.
        if (it->holding) {
            it->holding = false;
            socket->skip(1);
        }
        socket->setReadBufferSize(limits_.MaxHeadBytes + 1);
        Serve(socket); // a request that came while the answer went out
    }

    // Answers the next whole request received; the ones after it wait until
    // its answer has gone out, so a client that reads nothing gets no more.
    //
    // Qt closes a connection as soon as it reads the client's end of
    // sending, discarding an answer not yet handed to the network. The last
    // byte of the request being answered therefore stays in the socket's
    // buffer, and the buffer's limit is set to what it holds: Qt reads no
    // further until the answer is out, and a client that half-closes after
    // its request (shutdown, nc -N) still gets the whole answer.
    void Serve(QTcpSocket* socket)
    {
        auto it = connections_.find(socket);
        if (it == connections_.end())
            return;
        Connection& connection = *it;
        connection.active = Clock::now();
        if (connection.lingering) {
            socket->skip(socket->bytesAvailable());
            return;
        }
        if (connection.holding || connection.closing || socket->bytesToWrite() > 0)
            return;
        const QByteArray received = socket->peek(limits_.MaxHeadBytes + 1);
        qsizetype end = received.indexOf("\r\n\r\n");
        qsizetype endLength = 4;
        if (end < 0) {
            end = received.indexOf("\n\n");
            endLength = 2;
        }
        if (end < 0) {
            if (received.size() > limits_.MaxHeadBytes) {
                Hold(socket, connection);
                Refuse(socket, connection, Refusal(431, "Die Anfrage ist zu lang."));
            }
            return;
        }
        socket->skip(end + endLength - 1);
        Hold(socket, connection);
        Handle(socket, connection, received.left(end));
    }

    void Hold(QTcpSocket* socket, Connection& connection)
    {
        connection.holding = true;
        socket->setReadBufferSize(std::max<qint64>(1, socket->bytesAvailable()));
    }

    // One request's head, answered.
    void Handle(QTcpSocket* socket, Connection& connection, const QByteArray& head)
    {
        QList<QByteArray> lines = head.split('\n');
        for (QByteArray& line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
        }
        const QList<QByteArray> request = lines.takeFirst().split(' ');
        if (request.size() != 3 || !request[2].startsWith("HTTP/1.") || !request[1].startsWith('/'))
            return Refuse(socket, connection, Refusal(400, "Die Anfrage ist nicht verständlich."));
        const QByteArray& method = request[0];
        const bool http10 = request[2] == "HTTP/1.0";
        if (lines.size() > limits_.MaxHeaders)
            return Refuse(socket, connection, Refusal(431, "Die Anfrage hat zu viele Kopfzeilen."));
        QByteArray ifNoneMatch;
        QByteArray connectionHeader;
        QByteArrayList hosts;
        for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return Refuse(socket, connection, Refusal(400, "Die Anfrage ist nicht verständlich."));
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "if-none-match")
                ifNoneMatch = value;
            else if (name == "connection")
                connectionHeader = value.toLower();
            else if (name == "host")
                hosts.append(value);
            // These pages take no request body; one would be read as the next request.
            else if (name == "transfer-encoding" || (name == "content-length" && value != "0"))
                return Refuse(socket, connection, Refusal(413, "Die Seiten nehmen nichts entgegen."));
        }
        if (method != "GET" && method != "HEAD") {
            LiveAnswer refusal = Refusal(405, "Diese Seiten können nur gelesen werden.");
            refusal.Headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
            return Refuse(socket, connection, refusal);
        }
        // A browser always names the host; a simple tool without one is
        // answered, two are a trick to slip past the check.
        if (hosts.size() > 1)
            return Refuse(socket, connection, Refusal(400, "Die Anfrage nennt mehr als einen Host."));
        if (!hosts.isEmpty() && !ownHosts_.Names(hosts[0], socket->localAddress()))
            return Refuse(socket, connection, Refusal(421, "Diese Seiten gehören zu einem anderen Host."));
        const bool keepAlive = http10 ? connectionHeader.contains("keep-alive") : !connectionHeader.contains("close");
        const LiveAnswer answer = pages_.Answer(slot_->Get(), request[1], ifNoneMatch, Clock::now());
        Write(socket, answer, method == "HEAD", keepAlive);
        if (keepAlive)
            connection.deadline = Clock::now() + std::chrono::milliseconds(limits_.RequestTimeoutMs);
        else
            End(connection);
    }

    void Refuse(QTcpSocket* socket, Connection& connection, const LiveAnswer& answer)
    {
        Write(socket, answer, false, false);
        End(connection);
    }

    // Closing with bytes of the client's still unread would reset the
    // connection, and the client could lose the answer it has not read yet
    // (a refusal of a huge request, most of all). So the server ends its
    // sending and drops what still comes until the client closes, or for a
    // short time.
    void Linger(QTcpSocket* socket, Connection& connection)
    {
        connection.lingering = true;
        connection.holding = false;
        connection.deadline = Clock::now() + std::chrono::milliseconds(limits_.LingerMs);
        ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        socket->setReadBufferSize(limits_.MaxHeadBytes + 1);
        socket->skip(socket->bytesAvailable());
    }

    // The answer goes out, then the connection closes.
    void End(Connection& connection)
    {
        connection.closing = true;
        connection.deadline = Clock::now() + std::chrono::milliseconds(limits_.WriteTimeoutMs);
    }

    void Write(QTcpSocket* socket, const LiveAnswer& answer, bool head, bool keepAlive)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.Status) + ' ' + ReasonOf(answer.Status) + "\r\n";
        if (!answer.ContentType.isEmpty() && answer.Status != 304)
            out += "Content-Type: " + answer.ContentType + "\r\n";
        if (answer.Status != 304)
            out += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\n";
        if (!answer.ETag.isEmpty())
            out += "ETag: " + answer.ETag + "\r\n";
        for (const auto& [name, value] : answer.Headers)
            out += name + ": " + value + "\r\n";
        out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        if (!head)
            out += answer.Body;
        socket->write(out);
    }

    // Closes connections past their time: a request that never ends, an idle
    // connection, a client that does not read.
    void Sweep()
    {
        const Clock::time_point now = Clock::now();
        QList<QTcpSocket*> late;
        for (auto it = connections_.cbegin(); it != connections_.cend(); ++it) {
            if (now > it->deadline)
                late.append(it.key());
        }
        for (QTcpSocket* socket : late)
            Drop(socket);
    }

    LiveServer::Limits limits_;
    std::shared_ptr<LiveSnapshotSlot> slot_;
    LivePages pages_;
    OwnHosts ownHosts_;
    QTcpServer* server_ = nullptr;
    QTimer* sweep_ = nullptr;
    QHash<QTcpSocket*, Connection> connections_;
    QHash<QHostAddress, int> perAddress_;
    std::atomic<int> count_{0};
};

LiveServer::LiveServer(Limits limits, QObject* parent)
    : QObject(parent), slot_(std::make_shared<LiveSnapshotSlot>()), worker_(new LiveServerWorker(limits, slot_))
{
    thread_.setObjectName(QStringLiteral("LiveServer"));
    worker_->moveToThread(&thread_);
    thread_.start();
}

LiveServer::~LiveServer()
{
    Close();
    thread_.quit();
    thread_.wait();
    delete worker_;
}

bool LiveServer::Listen(const QHostAddress& address, quint16 port, QString* error)
{
    QString reason;
    quint16 bound = 0;
    // Waits for the server's thread only, which never waits for a client.
    QMetaObject::invokeMethod(
        worker_, [&] { bound = worker_->Listen(address, port, &reason); }, Qt::BlockingQueuedConnection);
    port_ = bound;
    if (bound == 0 && error)
        *error = QStringLiteral("Die Live-Ergebnisse können nicht angeboten werden: Port %1 ist belegt oder nicht "
                                "erlaubt (%2). Die Zeitnahme läuft unverändert weiter.")
                     .arg(port)
                     .arg(reason);
    return bound != 0;
}

void LiveServer::Close()
{
    QMetaObject::invokeMethod(worker_, [this] { worker_->Close(); }, Qt::BlockingQueuedConnection);
    port_ = 0;
}

void LiveServer::SetSnapshot(LiveSnapshotPtr snapshot)
{
    const QMutexLocker lock(&slot_->mutex);
    slot_->snapshot = std::move(snapshot);
}

int LiveServer::ConnectionCount() const
{
    return worker_->Count();
}
