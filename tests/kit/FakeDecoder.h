#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

class ManualTickSource;
class QTcpServer;
class QTcpSocket;

// A decoder on 127.0.0.1 that answers from lines the test gives it, as the
// public protocol description shows them, and takes the time from the test's
// tick source: its clock is that tick plus `ClockOffsetMs`, and each GETTIME
// reply takes `ReplyDelayMs` of ticks, half before the clock is read.
class FakeDecoder : public QObject
{
    Q_OBJECT

public:
    explicit FakeDecoder(ManualTickSource& ticks);
    quint16 Port() const;

    // Record lines; line i is passing number i + 1.
    QList<QByteArray> Records;
    QByteArray ProtocolReply = "GETPROTOCOL;2.0;1.0;2.0";
    qint64 ClockOffsetMs = 5000000;
    int ReplyDelayMs = 0;
    // The GETTIME reply waits this long more after the clock was read: a client busy with other work.
    int ReplyLateMs = 0;
    // Closes the connection after this many record lines of the next fetch (-1: never).
    int CloseAfterRecords = -1;
    // Answers the next command with this line instead (empty: the right answer).
    QByteArray NextReplyInstead;

    // Every command received, in order, without line ends.
    QStringList Commands;
    int Connections = 0;

    // Drops every connection now.
    void Drop();

private:
    void Answer(QTcpSocket* socket, const QByteArray& command);

    ManualTickSource& ticks_;
    QTcpServer* server_;
    QList<QTcpSocket*> sockets_;
};
