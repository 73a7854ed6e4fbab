#pragma once

#include "sources/PassingSource.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

class QTcpSocket;
class QTimer;
class TickSource;

// A RACE RESULT decoder over TCP, in pull mode: agrees on the protocol version,
// learns the decoder's clock against the race clock (GETTIME, the round trip
// halved, refreshed while connected), asks for the number of passings and
// fetches the new ones by number. One command is outstanding at a time; a
// reply that does not come in time, or one that makes no sense, drops the
// connection, which is opened again after a pause. A count lower than the
// passings already taken (the decoder was reset) stops the fetching until the
// operator accepts it.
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
    void AcceptClockJump() override;

    // The version both sides speak, in tenths (20 = 2.0); 0 before it is agreed.
    int Version() const { return version_; }
    // The decoder's count of passings at the last ask.
    qint64 DecoderCount() const { return decoderCount_; }
    // The last round trip of GETTIME.
    int RoundTripMs() const { return roundTripMs_; }

private:
    enum class Expect
    {
        Nothing,
        GetProtocol,
        SetProtocol,
        Time,
        Status,
        Count,
        Records
    };

    void Send(const QByteArray& command, Expect expect);
    void ReadLines();
    bool Handle(QStringView line);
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
    int version_ = 0;
    int offeredVersion_ = 0;
    std::optional<qint64> offset_;
    int roundTripMs_ = 0;
    std::optional<uint32_t> lastTimeTick_;
    qint64 decoderCount_ = 0;
    // The fetch under way: the numbers still to come, and what came so far.
    qint64 fetchEnd_ = 0;
    QList<Passing> fetched_;

    int run_ = 0;
    qint64 last_ = 0;
    bool connected_ = false;
    bool clockJumped_ = false;
    bool countWentDown_ = false;
    QString error_;
    std::optional<uint32_t> lastReadTick_;
    // When passings came in over the last minute, and how many.
    std::deque<std::pair<uint32_t, int>> arrivals_;
};
