/*
 * A test decoder on local TCP: each full line a client sends goes to Answer, which logs it in
 * Commands and writes the reply that the public fields call for. The test shapes replies through
 * those fields: silence, a one-off substitute line, a push line before each answer, and stop
 * points inside a fetch. Times in replies come from the shared manual tick source plus
 * ClockOffsetMs. GETTIME advances that source, so the test's clock moves with each exchange.
 */
#include "kit/FakeDecoder.h"

#include "sources/DecoderProtocol.h"
#include "timing/TickSource.h"

#include <QTcpServer>
#include <QTcpSocket>

FakeDecoder::FakeDecoder(ManualTickSource& ticks) : ticks_(ticks), server_(new QTcpServer(this))
{
    // No port is given, so the system picks one; Port() reads it back.
    server_->listen(QHostAddress::LocalHost);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several pending connections, so all of them are taken.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            ++Connections;
            sockets_ << socket;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // A read may hold several lines or a partial one; a partial line stays buffered
                // until its end arrives.
                while (socket->canReadLine())
                    Answer(socket, socket->readLine().trimmed());
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                sockets_.removeAll(socket);
                // The socket is deleted later, not inside its own signal handler.
                socket->deleteLater();
            });
        }
    });
}

quint16 FakeDecoder::Port() const
{
    return server_->serverPort();
}

void FakeDecoder::Drop()
{
    // A copy is iterated, since abort can emit disconnected, whose handler removes the socket from
    // sockets_.
    const QList<QTcpSocket*> sockets = sockets_;
    for (QTcpSocket* socket : sockets)
        socket->abort();
}

void FakeDecoder::NewFile(bool newNumber)
{
    if (newNumber)
        ++File;
    // Passing numbers restart at 1 with the emptied list.
    Records.clear();
}

void FakeDecoder::Answer(QTcpSocket* socket, const QByteArray& command)
{
    Commands << QString::fromLatin1(command);
    if (Mute)
        return;
    if (!NextReplyInstead.isEmpty()) {
        // std::exchange empties the field, so only this one reply is replaced.
        socket->write(std::exchange(NextReplyInstead, {}) + "\r\n");
        return;
    }
    if (!PushLine.isEmpty())
        socket->write(PushLine + "\r\n");
    const auto clock = [this] { return static_cast<qint64>(ticks_.GetTickCount()) + ClockOffsetMs; };
    const auto timeFields = [&] {
        return (DecoderProtocol::DateText(clock(), false) + ';' + DecoderProtocol::TimeText(clock())).toLatin1();
    };
    if (command == "GETPROTOCOL") {
        socket->write(ProtocolReply + "\r\n");
    } else if (command.startsWith("SETPROTOCOL;")) {
        socket->write(command + "\r\n");
    } else if (command == "GETTIME") {
        // The delay is split around the clock read. With ReplyDelayMs 7, ticks advance 3 before
        // and 4 after, plus ReplyLateMs.
        ticks_.Advance(ReplyDelayMs / 2);
        const QByteArray time = timeFields();
        ticks_.Advance(ReplyDelayMs - ReplyDelayMs / 2 + ReplyLateMs);
        socket->write("GETTIME;" + time + "\r\n");
    } else if (command == "GETSTATUS") {
        const QByteArray mode = TimingMode ? "1" : "0";
        const QByteArray tail =
            TellsFile ? ";" + QByteArray::number(File) + ";0;0,0;1;100;30;30;865;0;0;0;0;1;0;0;1;1;0;0;0" : "";
        socket->write("GETSTATUS;" + timeFields() + ";1;11110000;" + mode + tail + "\r\n");
    } else if (command == "PASSINGS") {
        const QByteArray file = TellsFile && FileInPassings ? ";" + QByteArray::number(File) : "";
        socket->write("PASSINGS;" + QByteArray::number(Records.size()) + file + "\r\n");
    } else if (command == "STARTOPERATION") {
        TimingMode = true;
        socket->write("STARTOPERATION;00\r\n");
    } else if (const qsizetype colon = command.indexOf(':'); colon > 0) {
        const qint64 from = command.left(colon).toLongLong();
        const qint64 count = command.mid(colon + 1).toLongLong();
        // With 5 records, "6:1" gets "ONLY 5".
        if (from > Records.size()) {
            socket->write("ONLY " + QByteArray::number(Records.size()) + "\r\n");
            if (ClosingEmptyLine)
                socket->write("\r\n");
            return;
        }
        // The bounds clamp to existing records: with 5 records, "4:3" writes passings 4 and 5.
        for (qint64 n = from; n < from + count && n >= 1 && n <= Records.size(); ++n) {
            if (AnswerAt.contains(n)) {
                socket->write(AnswerAt.take(n) + "\r\n");
                if (ClosingEmptyLine)
                    socket->write("\r\n");
                return;
            }
            // With CloseAfterRecords 2, two lines go out and the third disconnects. The reset to
            // -1 limits this to one fetch.
            if (CloseAfterRecords == 0) {
                CloseAfterRecords = -1;
                socket->disconnectFromHost();
                return;
            }
            if (CloseAfterRecords > 0)
                --CloseAfterRecords;
            socket->write(Records.at(n - 1) + "\r\n");
        }
        if (ClosingEmptyLine)
            socket->write("\r\n");
    } else {
        socket->write("ERROR\r\n");
    }
}
