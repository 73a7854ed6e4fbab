#pragma once

#include "sources/PassingSource.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTime>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

class QTcpSocket;
class QTimer;
class TickSource;

// A RACE RESULT decoder over TCP, in pull mode: agrees on the protocol version,
// learns the decoder's clock against the race clock (GETTIME, the round trip
// halved, refreshed while connected), reads its status (timing mode, passing
// file), asks for the number of passings at the poll interval and fetches the
// new ones by number. One command is outstanding at a time; a reply that does
// not come in time, or one that makes no sense, drops the connection, which
// is opened again after a pause.
//
// Passings are keyed by the decoder's passing file (Passing::Run) and number:
// a new file is fetched from its first passing on, as is a count that goes
// down on a decoder that names no file (a run of its own). A record that
// cannot be read is skipped, counted and kept for the operator; one dated far
// outside the decoder's clock is listed as implausible, never handed on.
class DecoderClient final : public PassingSource
{
    Q_OBJECT

public:
    struct Options
    {
        QString Host;
        quint16 Port = 3601;
        TimingPoint Point;
        int PollMs = 250;
        int TimeRefreshMs = 10000;
        int ReplyTimeoutMs = 5000;
        int ReconnectMs = 1000;
        int BatchSize = 500;
        // A clock that moves by more than this (beyond the round trip) has jumped.
        int JumpMs = 1000;
        // Bib-coded transponders of another event than this one (0: any) match no runner.
        qint64 EventId = 0;
        // This computer's time of day, for the clock difference shown.
        std::function<QTime()> LocalTime;
    };

    DecoderClient(const TickSource& ticks, Options options, QObject* parent = nullptr);
    ~DecoderClient() override;

    QString Name() const override;
    TimingPoint Point() const override { return options_.Point; }
    void ResumeAfter(int run, qint64 sequence) override;
    void Open() override;
    void Close() override;
    SourceHealth Health() const override;
    void AcceptRestart() override;
    void AcknowledgeNotices() override;
    void AcceptClockJump() override;
    void StartTiming() override;

    // The version both sides speak, in tenths (20 = 2.0); 0 before it is agreed.
    int Version() const { return version_; }
    // The decoder's count of passings at the last ask.
    qint64 DecoderCount() const { return decoderCount_; }
    // The last round trip of GETTIME.
    int RoundTripMs() const { return roundTripMs_; }
    // Commands sent since the client was made: the pace of its polling.
    qint64 CommandsSent() const { return commandsSent_; }

private:
    enum class Expect
    {
        Nothing,
        GetProtocol,
        SetProtocol,
        Time,
        Status,
        Count,
        Records,
        StartOperation
    };

    void Send(const QByteArray& command, Expect expect);
    void ReadLines();
    // One line as it came; `overlong`: only its start, the rest is dropped.
    bool Line(const QByteArray& bytes, bool overlong);
    bool Handle(QStringView line);
    bool TakeTime(qint64 decoderMs, uint32_t now);
    void TakeStatus(QStringView line);
    void TakeCount(qint64 count, std::optional<int> file);
    void UseFile(int file);
    bool TakeRecordLine(QStringView line, bool overlong);
    void Skip(const QString& text);
    void EndFetch(bool complete, bool fetchMore = true);
    void Next();
    void Fail(const QString& error);
    void Reconnect();
    void Changed();

    const TickSource& ticks_;
    Options options_;
    QTcpSocket* socket_;
    QTimer* poll_;
    QTimer* replyTimeout_;
    QTimer* reconnect_;
    bool open_ = false;

    Expect expect_ = Expect::Nothing;
    uint32_t sentTick_ = 0;
    qint64 commandsSent_ = 0;
    int version_ = 0;
    int offeredVersion_ = 0;
    // The offset the passings are timed with, and the one measured last (they differ after a jump).
    std::optional<qint64> offset_;
    std::optional<qint64> measured_;
    std::optional<qint64> differenceMs_;
    int roundTripMs_ = 0;
    std::optional<uint32_t> lastTimeTick_;
    qint64 decoderCount_ = 0;
    // The decoder names its passing files (in PASSINGS or GETSTATUS); the status's
    // number is believed until it stays the same over a count that went down.
    bool namesFiles_ = false;
    bool statusNamesFile_ = true;
    bool checkingFile_ = false;
    // The fetch under way: the last number asked, the next one to come, and what came so far.
    qint64 fetchEnd_ = 0;
    qint64 fetchNext_ = 0;
    QList<Passing> fetched_;
    QList<SourceRead> fetchSkipped_;
    QList<SourceRead> fetchImplausible_;
    // A fetch answer ended by count: the decoder's closing empty line may follow.
    bool closingLineMayFollow_ = false;
    // Inside a line longer than any reply: dropped up to its end.
    bool discarding_ = false;
    // A fetch answer ended early (ERROR or ONLY in it): what follows of it up to its closing line
    // is dropped, as its passings are fetched again by number.
    bool staleAnswer_ = false;
    // The passing a decoder last answered ONLY for though its count held it; 0: none.
    qint64 onlyAt_ = 0;
    bool startWanted_ = false;

    int run_ = 0;
    qint64 last_ = 0;
    bool connected_ = false;
    bool clockJumped_ = false;
    bool countWentDown_ = false;
    QString notice_;
    std::optional<bool> timingMode_;
    int skipped_ = 0;
    int skippedSeen_ = 0;
    QList<SourceRead> skippedReads_;
    int implausible_ = 0;
    QList<SourceRead> implausibleReads_;
    QString error_;
    bool silent_ = false;
    std::optional<uint32_t> lastReadTick_;
    // When passings came in over the last minute, and how many.
    std::deque<std::pair<uint32_t, int>> arrivals_;
};
