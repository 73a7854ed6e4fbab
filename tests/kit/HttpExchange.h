#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QTcpSocket>

#include <sys/socket.h>

// A bare HTTP client for the live results' tests: it sends exactly the bytes given.
struct Reply
{
    int Status = 0;
    QHash<QByteArray, QByteArray> Headers; // names in lower case
    QByteArray Body;
    QByteArray Rest; // what followed the first answer
};

// The first answer in `raw`; the body by its Content-Length.
inline Reply Parse(const QByteArray& raw)
{
    Reply reply;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    QList<QByteArray> lines = raw.left(end).split('\n');
    reply.Status = lines.takeFirst().split(' ').value(1).toInt();
    for (QByteArray line : lines) {
        line = line.trimmed();
        const qsizetype colon = line.indexOf(':');
        reply.Headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = reply.Headers.value("content-length", "0").toLongLong();
    reply.Body = raw.mid(end + 4, length);
    reply.Rest = raw.mid(end + 4 + length);
    return reply;
}

// How the client of Exchange behaves.
struct Client
{
    QHostAddress From;         // its own address (any of 127.0.0.0/8 is this computer's); none: the system's choice
    bool HalfClose = false;    // ends its sending after the request, as `nc -N` does
    bool SendAllFirst = false; // reads only once all is sent, as a simple blocking client does
};

// Sends `request` and reads until the server closes or `timeoutMs` passes.
inline QByteArray Exchange(quint16 port, const QByteArray& request, int timeoutMs = 5000, const Client& client = {})
{
    QTcpSocket socket;
    if (!client.From.isNull() && !socket.bind(client.From))
        return {};
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    if (client.HalfClose || client.SendAllFirst) {
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(timeoutMs)) {
        }
    }
    if (client.HalfClose) {
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    }
    QByteArray all;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (socket.waitForReadyRead(50))
            all += socket.readAll();
        else if (socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    return socket.isOpen() ? all + socket.readAll() : all;
}

