#pragma once

#include <QByteArray>
#include <QHash>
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
    // A fetch that reaches passing n answers with AnswerAt[n] there and ends ("ERROR", "ONLY 3").
    QHash<qint64, QByteArray> AnswerAt;
    // The current passing file's number; told in PASSINGS and GETSTATUS unless the decoder is an old one.
    int File = 1;
    bool TellsFile = true;
    // PASSINGS names the file too (else only GETSTATUS does).
    bool FileInPassings = true;
    // A fetch answer is closed by an empty line, as newer decoders do.
    bool ClosingEmptyLine = false;
    bool TimingMode = true;
    // Takes commands and answers none.
    bool Mute = false;
    // Sent before every answer while set, as a decoder in push mode does.
    QByteArray PushLine;

    // Every command received, in order, without line ends.
    QStringList Commands;
    int Connections = 0;

    // Drops every connection now.
    void Drop();
    // A reset: a new passing file, counted from 1 again; `newNumber` false: a
    // decoder whose status keeps naming the same file.
    void NewFile(bool newNumber = true);

private:
    void Answer(QTcpSocket* socket, const QByteArray& command);

    ManualTickSource& ticks_;
    QTcpServer* server_;
    QList<QTcpSocket*> sockets_;
};
