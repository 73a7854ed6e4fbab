#include "sources/DecoderClient.h"

#include "sources/DecoderProtocol.h"
#include "timing/TickSource.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {

// A reply line longer than this is no reply of a decoder.
constexpr qint64 MaxLineBytes = 4096;
constexpr int32_t MinuteMs = 60000;

} // namespace

DecoderClient::DecoderClient(const TickSource& ticks, Options options, QObject* parent)
    : PassingSource(parent), ticks_(ticks), options_(std::move(options)), socket_(new QTcpSocket(this)),
      poll_(new QTimer(this)), replyTimeout_(new QTimer(this)), reconnect_(new QTimer(this))
{
    poll_->setInterval(options_.PollMs);
    replyTimeout_->setSingleShot(true);
    replyTimeout_->setInterval(options_.ReplyTimeoutMs);
    reconnect_->setSingleShot(true);
    reconnect_->setInterval(options_.ReconnectMs);
    connect(poll_, &QTimer::timeout, this, &DecoderClient::Next);
    connect(replyTimeout_, &QTimer::timeout, this, [this] { Fail(QStringLiteral("Keine Antwort vom Decoder")); });
    connect(reconnect_, &QTimer::timeout, this, &DecoderClient::Reconnect);
    connect(socket_, &QTcpSocket::connected, this, [this] {
        connected_ = true;
        error_.clear();
        Changed();
        Send("GETPROTOCOL", Expect::GetProtocol);
    });
    connect(socket_, &QTcpSocket::readyRead, this, &DecoderClient::ReadLines);
    connect(socket_, &QTcpSocket::disconnected, this, [this] { Fail(QStringLiteral("Verbindung getrennt")); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        Fail(error == QAbstractSocket::ConnectionRefusedError ? QStringLiteral("Verbindung abgelehnt")
                                                              : socket_->errorString());
    });
}

DecoderClient::~DecoderClient()
{
    // Closing the socket must not call back into a half-destroyed object.
    socket_->disconnect(this);
}

QString DecoderClient::Name() const
{
    return QStringLiteral("%1:%2").arg(options_.Host).arg(options_.Port);
}

void DecoderClient::ResumeAfter(int run, qint64 sequence)
{
    run_ = run;
    last_ = sequence;
}

void DecoderClient::Open()
{
    open_ = true;
    Reconnect();
}

void DecoderClient::Close()
{
    open_ = false;
    poll_->stop();
    replyTimeout_->stop();
    reconnect_->stop();
    expect_ = Expect::Nothing;
    socket_->abort();
    connected_ = false;
    Changed();
}

SourceHealth DecoderClient::Health() const
{
    SourceHealth health;
    health.Connected = connected_ && version_ > 0;
    health.Run = run_;
    health.LastSequence = last_;
    const uint32_t now = ticks_.GetTickCount();
    for (const auto& [tick, count] : arrivals_) {
        if (TickDiff(now, tick) < MinuteMs)
            health.PerMinute += count;
    }
    health.ClockOffsetMs = offset_;
    health.LastReadTick = lastReadTick_;
    health.ClockJumped = clockJumped_;
    health.CountWentDown = countWentDown_;
    health.Error = error_;
    return health;
}

void DecoderClient::AcceptRestart()
{
    if (!countWentDown_)
        return;
    countWentDown_ = false;
    ++run_;
    last_ = 0;
    Changed();
}

void DecoderClient::AcceptClockJump()
{
    clockJumped_ = false;
    Changed();
}

void DecoderClient::Reconnect()
{
    if (!open_ || socket_->state() != QAbstractSocket::UnconnectedState)
        return;
    version_ = 0;
    decoderCount_ = 0;
    expect_ = Expect::Nothing;
    fetched_.clear();
    socket_->connectToHost(options_.Host, options_.Port);
    replyTimeout_->start();
}

void DecoderClient::Fail(const QString& error)
{
    poll_->stop();
    replyTimeout_->stop();
    expect_ = Expect::Nothing;
    // What a broken fetch brought is dropped: it is fetched again by number.
    fetched_.clear();
    if (!error.isEmpty())
        error_ = error;
    const bool was = connected_;
    connected_ = false;
    version_ = 0;
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->abort();
    if (open_ && !reconnect_->isActive())
        reconnect_->start();
    if (was || !error.isEmpty())
        Changed();
}

void DecoderClient::Changed()
{
    emit HealthChanged();
}

void DecoderClient::Send(const QByteArray& command, Expect expect)
{
    expect_ = expect;
    sentTick_ = ticks_.GetTickCount();
    replyTimeout_->start();
    socket_->write(command + "\r\n");
}

void DecoderClient::ReadLines()
{
    while (socket_->canReadLine()) {
        const QByteArray bytes = socket_->readLine(MaxLineBytes + 2);
        const QString line = QString::fromLatin1(bytes).trimmed();
        if (line.isEmpty())
            continue;
        if (!Handle(line)) {
            Fail(QStringLiteral("Unerwartete Antwort: %1").arg(line.left(80)));
            return;
        }
    }
    if (socket_->bytesAvailable() > MaxLineBytes)
        Fail(QStringLiteral("Unerwartete Antwort: Zeile zu lang"));
}

bool DecoderClient::Handle(QStringView line)
{
    const uint32_t now = ticks_.GetTickCount();
    switch (expect_) {
    case Expect::Nothing:
        return false;
    case Expect::GetProtocol: {
        // An old decoder that does not know the question answers otherwise; it speaks 1.0 at least.
        const std::optional<int> offered = DecoderProtocol::ParseGetProtocol(line);
        offeredVersion_ = std::min(offered.value_or(10), DecoderProtocol::NewestVersion);
        Send("SETPROTOCOL;" + DecoderProtocol::VersionText(offeredVersion_).toLatin1(), Expect::SetProtocol);
        return true;
    }
    case Expect::SetProtocol: {
        const std::optional<int> version = DecoderProtocol::ParseSetProtocol(line);
        if (!version)
            return false;
        version_ = *version;
        Send("GETTIME", Expect::Time);
        return true;
    }
    case Expect::Time: {
        const std::optional<qint64> decoderMs = DecoderProtocol::ParseGetTime(line);
        if (!decoderMs)
            return false;
        const int32_t roundTrip = std::max(TickDiff(now, sentTick_), 0);
        const bool first = !offset_.has_value();
        // A slow reply says little about the clock; the old offset stays unless there is none.
        if (first || roundTrip <= std::max(4 * roundTripMs_, 200)) {
            // The decoder read its clock between sending and now: the offset lies between these two.
            const qint64 low = *decoderMs - static_cast<qint64>(sentTick_ + static_cast<uint32_t>(roundTrip));
            const qint64 high = *decoderMs - static_cast<qint64>(sentTick_);
            // An offset the reply agrees with stays, so that a reply this program was
            // slow to read does not shift the passings; else it moves no further than needed.
            qint64 offset = low + roundTrip / 2;
            if (!first) {
                const qint64 current = *offset_;
                // Compared modulo 2^32 like the ticks.
                const auto from = [current](qint64 bound) {
                    return static_cast<int32_t>(static_cast<uint32_t>(bound - current));
                };
                offset = from(low) > 0 ? low : from(high) < 0 ? high : current;
            }
            if (!first) {
                // The tick counter wraps: the change is read modulo 2^32.
                const int32_t change = static_cast<int32_t>(static_cast<uint32_t>(offset - *offset_));
                if (std::abs(static_cast<qint64>(change)) > options_.JumpMs + roundTrip)
                    clockJumped_ = true;
            }
            offset_ = offset;
            roundTripMs_ = roundTrip;
        }
        lastTimeTick_ = now;
        lastReadTick_ = now;
        replyTimeout_->stop();
        expect_ = Expect::Nothing;
        Changed();
        Send("GETSTATUS", Expect::Status);
        return true;
    }
    case Expect::Status:
        // Older decoders answer with fewer fields, or not at all in a way we know: either is fine.
        lastReadTick_ = now;
        replyTimeout_->stop();
        expect_ = Expect::Nothing;
        if (!poll_->isActive())
            poll_->start();
        Next();
        return true;
    case Expect::Count: {
        const std::optional<qint64> count = DecoderProtocol::ParsePassings(line);
        if (!count)
            return false;
        lastReadTick_ = now;
        replyTimeout_->stop();
        expect_ = Expect::Nothing;
        decoderCount_ = *count;
        if (*count < last_) {
            if (!countWentDown_) {
                countWentDown_ = true;
                Changed();
            }
            return true;
        }
        Next();
        return true;
    }
    case Expect::Records: {
        const std::optional<DecoderProtocol::Record> record = DecoderProtocol::ParseRecord(line, version_);
        const qint64 expected = last_ + 1 + fetched_.size();
        if (!record || record->Number != expected)
            return false;
        Passing passing;
        passing.Source = Name();
        passing.Run = run_;
        passing.Sequence = record->Number;
        passing.Tick = static_cast<uint32_t>(static_cast<quint64>(record->TimeMs - *offset_));
        passing.Code = record->Code;
        passing.Point = options_.Point;
        passing.Hits = record->Hits;
        passing.Rssi = record->Rssi;
        passing.Loop = record->Loop;
        fetched_ << passing;
        if (record->Number < fetchEnd_) {
            replyTimeout_->start();
            return true;
        }
        replyTimeout_->stop();
        expect_ = Expect::Nothing;
        lastReadTick_ = now;
        last_ = fetchEnd_;
        arrivals_.emplace_back(now, static_cast<int>(fetched_.size()));
        while (!arrivals_.empty() && TickDiff(now, arrivals_.front().first) >= MinuteMs)
            arrivals_.pop_front();
        const QList<Passing> passings = std::exchange(fetched_, {});
        emit PassingsArrived(passings);
        Changed();
        // More waiting: fetched at once rather than at the next poll.
        if (expect_ == Expect::Nothing && connected_ && decoderCount_ > last_)
            Next();
        return true;
    }
    }
    return false;
}

void DecoderClient::Next()
{
    if (!connected_ || expect_ != Expect::Nothing || version_ == 0)
        return;
    if (decoderCount_ > last_ && !countWentDown_) {
        fetchEnd_ = std::min(decoderCount_, last_ + options_.BatchSize);
        Send(QByteArray::number(last_ + 1) + ':' + QByteArray::number(fetchEnd_ - last_), Expect::Records);
        return;
    }
    if (!lastTimeTick_ || TickDiff(ticks_.GetTickCount(), *lastTimeTick_) >= options_.TimeRefreshMs) {
        Send("GETTIME", Expect::Time);
        return;
    }
    Send("PASSINGS", Expect::Count);
}
