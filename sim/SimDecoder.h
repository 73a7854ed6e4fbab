#pragma once

#include "sim/SimLines.h"
#include "sources/DecoderProtocol.h"

#include <QList>
#include <QObject>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;

// One simulated decoder on a TCP port: it speaks the decoder protocol (pull
// mode, and push mode when asked) and stores the passings of its mat once its
// clock has passed them, while it is in timing mode. The simulator's clock is
// the given function (milliseconds); a passing's time is the gun's time on that
// clock plus the passing's time after the gun. The decoder's own clock reads
// that clock on a calendar day (or counts days from power-on when it was never
// set) and can be set, stopped and made to jump. On request it misbehaves as
// real decoders do: it garbles records, dates one in the future, reads bib
// transponders of another event, or falls silent.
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
    // A GPS fix, as the status shows it.
    void SetGps(bool gps) { gps_ = gps; }
    // A decoder whose clock was never set writes 0000-00-DD dates (until SETTIME); set before the race.
    void SetClockNeverSet(bool never);
    // The replies of older decoders: PASSINGS without the file number, no empty line after the passings.
    void SetOldReplies(bool old) { oldReplies_ = old; }
    // 1 to 6 decimals of a second in the passings' times.
    void SetDecimals(int decimals) { decimals_ = decimals; }

    // Timing mode: out of it (test mode) the decoder stores nothing.
    void SetTimingMode(bool on);
    bool TimingMode() const { return timing_; }

    // The event ID every passing of the race carries (bib transponders programmed for this event).
    void SetEventId(int id) { eventId_ = id; }
    // Misbehaviour on every n-th crossing (0: never): garbled on the wire, dated in 2099,
    // preceded by a read of the same code programmed for another event.
    void GarbleEvery(int n, SimLines::Garble kind);
    void FutureEvery(int n) { futureEvery_ = n; }
    void StrayEvery(int n, int otherEventId);
    // The same once, for the next crossing.
    void GarbleNext(SimLines::Garble kind) { garbleNext_ = kind; }
    void FutureNext() { futureNext_ = true; }
    void StrayNext(int otherEventId) { strayNext_ = otherEventId; }
    // A new passing file after every n passings of the current one (0: never).
    void ResetAfter(qint64 n) { resetAfter_ = n; }

    // The clock stands still for `ms` from now on, then reads the right time again.
    void StandClock(qint64 ms);
    // The clock jumps by `ms` (ahead when positive) and runs on from there.
    void JumpClock(qint64 ms);
    // Push mode on every connection, as another program may have left it (else only where asked).
    void SetPushToAll(bool all);
    // Silent: connections stay, commands go unanswered.
    void SetSilent(bool silent) { silent_ = silent; }
    bool Silent() const { return silent_; }

    // Closes every connection (the client has to come back).
    void Drop();
    // A new passing file (a reset): its number one higher, its passings counted from 1.
    void NewFile();
    void RestartCount() { NewFile(); }
    // Passings in the current file, and stored in all files so far.
    qint64 Count();
    qint64 Reported();
    qint64 FileNumber() const { return file_; }
    int Connections() const { return connections_; }
    // Commands received so far, on all connections.
    qint64 Commands() const { return commands_; }
    // The decoder's clock now.
    qint64 ClockMs();

private:
    void Reveal();
    void Store(SimLines::Stored passing);
    qint64 DecoderTime(qint64 simulatorMs) const;
    SimLines::Format LineFormat() const;
    QByteArray Answer(QTcpSocket* socket, const QByteArray& command);
    QByteArray Range(const QByteArray& command);
    QByteArray SetTime(const QByteArray& command);

    QList<DecoderProtocol::Record> records_;
    std::function<qint64()> clock_;
    qint64 gunMs_;
    QTcpServer* server_;
    QTimer* pushTimer_;
    int newest_ = DecoderProtocol::NewestVersion;
    int version_ = 10;
    bool gps_ = false;
    bool realDates_ = true;
    bool oldReplies_ = false;
    int decimals_ = 3;
    bool timing_ = true;
    bool silent_ = false;
    bool pushAll_ = false;
    // While passings are stored: whether any connection takes them at once, and their lines for it.
    bool pushing_ = false;
    QByteArray pushed_;

    // The decoder's clock: the simulator's plus this, except while it stands.
    qint64 offset_ = 0;
    qint64 standFrom_ = 0;
    qint64 standUntil_ = 0;

    int eventId_ = 0;
    int garbleEvery_ = 0;
    SimLines::Garble garbleKind_ = SimLines::Garble::Hour;
    int futureEvery_ = 0;
    int strayEvery_ = 0;
    int strayEventId_ = 0;
    SimLines::Garble garbleNext_ = SimLines::Garble::None;
    bool futureNext_ = false;
    int strayNext_ = 0;
    qint64 resetAfter_ = 0;

    qsizetype revealed_ = 0;         // script records whose time has come
    qint64 crossings_ = 0;           // of those, the ones stored
    QList<SimLines::Stored> stored_; // the current passing file
    qint64 file_ = 1;
    qint64 reported_ = 0;
    int connections_ = 0;
    qint64 commands_ = 0;
};
