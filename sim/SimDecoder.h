#pragma once

#include "sources/DecoderProtocol.h"

#include <QList>
#include <QObject>

#include <functional>

class QTcpServer;
class QTcpSocket;

// One simulated decoder on a TCP port: it speaks the decoder protocol (pull
// mode) and reports the passings of its mat once its clock has passed them.
// Its clock is the given function (milliseconds); a passing's time is the
// gun's time on that clock plus the passing's time after the gun.
class SimDecoder : public QObject
{
    Q_OBJECT

public:
    SimDecoder(QList<DecoderProtocol::Record> records, std::function<qint64()> clock, qint64 gunMs,
               QObject* parent = nullptr);

    // Listens on `port` (0: any free one) of every address, or of 127.0.0.1 only.
    bool Listen(quint16 port, bool localOnly);
    quint16 Port() const;
    QString Error() const;

    // The newest protocol version offered (tenths), for rehearsing with older decoders.
    void SetNewestVersion(int tenths) { newest_ = tenths; }
    void SetGps(bool gps) { gps_ = gps; }

    // Closes every connection (the client has to come back).
    void Drop();
    // The decoder starts counting afresh: passings so far are no longer offered,
    // the next one is number 1 again.
    void RestartCount();
    // Passings reported so far in this count, and all so far.
    qint64 Count();
    qint64 Reported();
    int Connections() const { return connections_; }

private:
    void Reveal();
    QByteArray Answer(const QByteArray& command);

    QList<DecoderProtocol::Record> records_;
    std::function<qint64()> clock_;
    qint64 gunMs_;
    QTcpServer* server_;
    int newest_ = DecoderProtocol::NewestVersion;
    int version_ = 10;
    bool gps_ = false;
    qsizetype revealed_ = 0;
    qsizetype base_ = 0; // the first record of the current count
    int connections_ = 0;
};
