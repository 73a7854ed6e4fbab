#include "sim/SimDecoder.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace {

// A command line longer than this is no command.
constexpr qint64 MaxCommand = 256;

} // namespace

SimDecoder::SimDecoder(QList<DecoderProtocol::Record> records, std::function<qint64()> clock, qint64 gunMs,
                       QObject* parent)
    : QObject(parent), records_(std::move(records)), clock_(std::move(clock)), gunMs_(gunMs),
      server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            ++connections_;
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                while (socket->canReadLine())
                    socket->write(Answer(socket->readLine(MaxCommand).trimmed()));
                if (socket->bytesAvailable() > MaxCommand)
                    socket->abort();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool SimDecoder::Listen(quint16 port, bool localOnly)
{
    return server_->listen(localOnly ? QHostAddress::LocalHost : QHostAddress::Any, port);
}

quint16 SimDecoder::Port() const
{
    return server_->serverPort();
}

QString SimDecoder::Error() const
{
    return server_->errorString();
}

void SimDecoder::Drop()
{
    for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>())
        socket->abort();
}

void SimDecoder::RestartCount()
{
    Reveal();
    base_ = revealed_;
}

qint64 SimDecoder::Count()
{
    Reveal();
    return revealed_ - base_;
}

qint64 SimDecoder::Reported()
{
    Reveal();
    return revealed_;
}

void SimDecoder::Reveal()
{
    const qint64 now = clock_() - gunMs_;
    while (revealed_ < records_.size() && records_.at(revealed_).TimeMs <= now)
        ++revealed_;
}

QByteArray SimDecoder::Answer(const QByteArray& command)
{
    const qint64 now = clock_();
    const QByteArray clockFields =
        (DecoderProtocol::DateText(now, gps_) + ';' + DecoderProtocol::TimeText(now)).toLatin1();
    if (command == "GETPROTOCOL")
        return "GETPROTOCOL;" + DecoderProtocol::VersionText(version_).toLatin1() + ";1.0;" +
               DecoderProtocol::VersionText(newest_).toLatin1() + "\r\n";
    if (command.startsWith("SETPROTOCOL;")) {
        const std::optional<int> asked = DecoderProtocol::ParseVersion(QString::fromLatin1(command.mid(12)));
        if (asked && *asked >= 10 && *asked <= newest_)
            version_ = *asked;
        return "SETPROTOCOL;" + DecoderProtocol::VersionText(version_).toLatin1() + "\r\n";
    }
    if (command == "GETTIME")
        return "GETTIME;" + clockFields + "\r\n";
    if (command == "GETSTATUS")
        return "GETSTATUS;" + clockFields + ";1;10000000;1;1;0;0;0;0;100\r\n";
    if (command == "PASSINGS")
        return "PASSINGS;" + QByteArray::number(Count()) + "\r\n";
    if (const qsizetype colon = command.indexOf(':'); colon > 0) {
        bool fromOk = false;
        bool countOk = false;
        const qint64 from = command.left(colon).toLongLong(&fromOk);
        const qint64 count = command.mid(colon + 1).toLongLong(&countOk);
        const qint64 have = Count();
        if (!fromOk || !countOk || from < 1 || count < 1)
            return "ERROR\r\n";
        QByteArray reply;
        for (qint64 n = from; n < from + count && n <= have; ++n) {
            DecoderProtocol::Record record = records_.at(base_ + n - 1);
            record.Number = n;
            record.TimeMs += gunMs_;
            reply += DecoderProtocol::RecordLine(record, version_, gps_) + "\r\n";
        }
        return reply;
    }
    return "ERROR\r\n";
}
