#pragma once

// Clients of the live results' server for the benchmark, all on this computer
// and on a thread of their own: phones that poll /results.json once a second
// with their last answer's tag, each from an address of its own (127.1.x.y) as
// phones in a network are, and misbehaving clients from 127.0.0.1 that never
// finish their request, send huge headers or garbage, and come back when they
// are closed.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

class LiveLoad : public QObject
{
public:
    struct Result
    {
        std::vector<double> latencyMs; // per answer of a phone
        int answers = 0, notModified = 0, misbehaving = 0;
        // Failed phone requests: no answer within five seconds, the connection
        // lost while waiting, an answer other than 200 or 304.
        int timedOut = 0, lost = 0, refused = 0;
        int onTheirWay = 0; // answers still on their way when the load stopped (waited for)
        int Failures() const { return timedOut + lost + refused; }
    };

    LiveLoad(quint16 port, int phones, int misbehaving) : port_(port), phoneCount_(phones), bad_(misbehaving) {}

    // Starts the clients on `thread`; Stop there returns what they saw.
    void Start(QThread& thread)
    {
        moveToThread(&thread);
        QMetaObject::invokeMethod(this, [this] { Begin(); }, Qt::BlockingQueuedConnection);
    }
    // Asks nothing more, waits for the answers on their way (each has its five
    // seconds), then closes every connection.
    Result Stop()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                stopping_ = true;
                result_.onTheirWay = int(
                    std::count_if(phones_.begin(), phones_.end(), [](const Phone& phone) { return phone.waiting; }));
            },
            Qt::BlockingQueuedConnection);
        QElapsedTimer waited;
        waited.start();
        bool waiting = true;
        while (waiting && waited.elapsed() < 6000) {
            QThread::msleep(10);
            QMetaObject::invokeMethod(
                this,
                [&] {
                    waiting =
                        std::any_of(phones_.begin(), phones_.end(), [](const Phone& phone) { return phone.waiting; });
                },
                Qt::BlockingQueuedConnection);
        }
        Result result;
        QMetaObject::invokeMethod(
            this,
            [&] {
                timer_->stop();
                for (Phone& phone : phones_) {
                    if (phone.waiting)
                        ++result_.timedOut;
                    phone.socket->abort();
                }
                for (auto& socket : badSockets_)
                    socket->abort();
                phones_.clear();
                badSockets_.clear();
                delete timer_;
                result = result_;
            },
            Qt::BlockingQueuedConnection);
        return result;
    }

private:
    struct Phone
    {
        std::unique_ptr<QTcpSocket> socket;
        QHostAddress address;
        QByteArray tag, buffer;
        QElapsedTimer sent;
        qint64 nextAtMs = 0;
        bool waiting = false;
    };

    void Begin()
    {
        clock_.start();
        phones_.resize(size_t(phoneCount_));
        for (int i = 0; i < phoneCount_; ++i) {
            Phone& phone = phones_[size_t(i)];
            phone.socket = std::make_unique<QTcpSocket>();
            phone.nextAtMs = i * 1000 / phoneCount_; // spread over the second
            phone.address = QHostAddress(quint32(0x7F010000 + ((i / 250) << 8) + i % 250 + 1));
            QTcpSocket* socket = phone.socket.get();
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, i] { Read(phones_[size_t(i)]); });
            QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this, i] {
                Phone& failed = phones_[size_t(i)];
                if (failed.waiting) {
                    ++result_.lost;
                    failed.waiting = false;
                }
            });
        }
        for (int i = 0; i < bad_; ++i)
            badSockets_.push_back(std::make_unique<QTcpSocket>());
        timer_ = new QTimer;
        timer_->setInterval(10);
        QObject::connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_->start();
    }

    void Tick()
    {
        const qint64 now = clock_.elapsed();
        for (Phone& phone : phones_) {
            if (phone.waiting && phone.sent.elapsed() > 5000) {
                ++result_.timedOut;
                phone.socket->abort();
                phone.waiting = false;
            }
            if (phone.waiting || stopping_ || now < phone.nextAtMs)
                continue;
            phone.nextAtMs += 1000;
            if (phone.socket->state() == QAbstractSocket::UnconnectedState) {
                phone.socket->bind(phone.address);
                phone.socket->connectToHost(QHostAddress::LocalHost, port_);
            }
            QByteArray request = "GET /results.json HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            if (!phone.tag.isEmpty())
                request += "If-None-Match: " + phone.tag + "\r\n";
            phone.buffer.clear();
            phone.sent.start();
            phone.waiting = true;
            phone.socket->write(request + "\r\n");
        }
        // Each misbehaving client that was closed comes back with its misdeed.
        for (size_t i = 0; i < badSockets_.size(); ++i) {
            QTcpSocket& socket = *badSockets_[i];
            if (socket.state() != QAbstractSocket::UnconnectedState)
                continue;
            socket.connectToHost(QHostAddress::LocalHost, port_);
            ++result_.misbehaving;
            switch (i % 3) {
            case 0:
                socket.write("GET /results.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "); // never ends
                break;
            case 1:
                socket.write("GET / HTTP/1.1\r\nX-Huge: " + QByteArray(64 * 1024, 'h') + "\r\n\r\n");
                break;
            default:
                socket.write(QByteArray(4096, '\x07') + "\r\n\r\n");
                break;
            }
            socket.readAll();
        }
        for (auto& socket : badSockets_)
            socket->readAll();
    }

    void Read(Phone& phone)
    {
        phone.buffer += phone.socket->readAll();
        const qsizetype end = phone.buffer.indexOf("\r\n\r\n");
        if (!phone.waiting || end < 0)
            return;
        const QByteArray head = phone.buffer.left(end);
        const int status = head.mid(9, 3).toInt();
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray lower = line.trimmed().toLower();
            if (lower.startsWith("content-length:"))
                length = lower.mid(15).trimmed().toLongLong();
            else if (lower.startsWith("etag:"))
                phone.tag = line.trimmed().mid(5).trimmed();
        }
        if (phone.buffer.size() < end + 4 + length)
            return;
        phone.waiting = false;
        result_.latencyMs.push_back(double(phone.sent.nsecsElapsed()) / 1e6);
        if (status == 200)
            ++result_.answers;
        else if (status == 304)
            ++result_.notModified;
        else
            ++result_.refused;
    }

    quint16 port_;
    int phoneCount_, bad_;
    std::vector<Phone> phones_;
    std::vector<std::unique_ptr<QTcpSocket>> badSockets_;
    QTimer* timer_ = nullptr;
    QElapsedTimer clock_;
    Result result_;
    bool stopping_ = false;
};
