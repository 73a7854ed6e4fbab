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
constexpr qint64 DayMs = 24 * 60 * 60 * 1000;
// A record dated more than this after the decoder's own clock at the fetch
// cannot have been read yet; one more than a day before it belongs to no race
// of today. Either is a clock set wrong, never a finish.
constexpr qint64 FutureToleranceMs = 5000;
constexpr qint64 PastToleranceMs = DayMs;
// The operator sees this much of a record that could not be read, and the latest so many of them.
constexpr qsizetype ShownTextLength = 120;
constexpr qsizetype KeptReads = 200;

QString Readable(QStringView text)
{
    QString shown = text.left(ShownTextLength).toString();
    for (QChar& c : shown) {
        if (!c.isPrint())
            c = u'?';
    }
    return text.size() > ShownTextLength ? shown + QStringLiteral("…") : shown;
}

void Keep(QList<SourceRead>& reads, const QList<SourceRead>& more)
{
    reads << more;
    if (reads.size() > KeptReads)
        reads.remove(0, reads.size() - KeptReads);
}

// A reply to another command than a fetch: the client and the decoder are out of step.
bool IsNamedReply(QStringView line)
{
    for (const char* name : {"GETPROTOCOL;", "SETPROTOCOL;", "GETTIME;", "GETSTATUS;", "PASSINGS;", "STARTOPERATION;",
                             "STOPOPERATION;", "SETTIME;"}) {
        if (line.startsWith(QLatin1StringView(name), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

DecoderClient::DecoderClient(const TickSource& ticks, Options options, QObject* parent)
    : PassingSource(parent), ticks_(ticks), options_(std::move(options)), socket_(new QTcpSocket(this)),
      poll_(new QTimer(this)), replyTimeout_(new QTimer(this)), reconnect_(new QTimer(this))
{
    if (!options_.LocalTime)
        options_.LocalTime = [] { return QTime::currentTime(); };
    poll_->setInterval(options_.PollMs);
    replyTimeout_->setSingleShot(true);
    replyTimeout_->setInterval(options_.ReplyTimeoutMs);
    reconnect_->setSingleShot(true);
    reconnect_->setInterval(options_.ReconnectMs);
    connect(poll_, &QTimer::timeout, this, &DecoderClient::Next);
    connect(replyTimeout_, &QTimer::timeout, this, [this] {
        if (error_.isEmpty())
            silent_ = true;
        Fail(QStringLiteral("keine Antwort"));
    });
    connect(reconnect_, &QTimer::timeout, this, &DecoderClient::Reconnect);
    connect(socket_, &QTcpSocket::connected, this, [this] {
        connected_ = true;
        Changed();
        Send("GETPROTOCOL", Expect::GetProtocol);
    });
    connect(socket_, &QTcpSocket::readyRead, this, &DecoderClient::ReadLines);
    connect(socket_, &QTcpSocket::disconnected, this, [this] { Fail(QStringLiteral("Verbindung getrennt")); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        Fail(error == QAbstractSocket::ConnectionRefusedError  ? QStringLiteral("Verbindung abgelehnt")
             : error == QAbstractSocket::RemoteHostClosedError ? QStringLiteral("Verbindung getrennt")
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
    health.ClockDifferenceMs = differenceMs_;
    health.LastReadTick = lastReadTick_;
    health.ClockJumped = clockJumped_;
    if (clockJumped_ && offset_ && measured_)
        health.ClockJumpMs = static_cast<int32_t>(static_cast<uint32_t>(*measured_ - *offset_));
    health.CountWentDown = countWentDown_;
    health.Notice = notice_;
    health.TimingMode = timingMode_;
    health.Skipped = skipped_;
    health.SkippedUnseen = skipped_ - skippedSeen_;
    health.SkippedReads = skippedReads_;
    health.Implausible = implausible_;
    health.ImplausibleReads = implausibleReads_;
    health.Error = error_;
    health.Silent = silent_;
    return health;
}

void DecoderClient::AcceptRestart()
{
    if (!countWentDown_)
        return;
    countWentDown_ = false;
    Changed();
}

void DecoderClient::AcknowledgeNotices()
{
    countWentDown_ = false;
    skippedSeen_ = skipped_;
    Changed();
}

void DecoderClient::AcceptClockJump()
{
    clockJumped_ = false;
    if (measured_)
        offset_ = measured_;
    Changed();
}

void DecoderClient::StartTiming()
{
    startWanted_ = true;
    Next();
}

void DecoderClient::Reconnect()
{
    if (!open_ || socket_->state() != QAbstractSocket::UnconnectedState)
        return;
    version_ = 0;
    decoderCount_ = 0;
    expect_ = Expect::Nothing;
    fetched_.clear();
    fetchSkipped_.clear();
    fetchImplausible_.clear();
    closingLineMayFollow_ = false;
    discarding_ = false;
    staleAnswer_ = false;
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
    fetchSkipped_.clear();
    fetchImplausible_.clear();
    // The first cause of an outage is what the operator needs; the drop that follows it says nothing new.
    const bool changed = error_.isEmpty() && !error.isEmpty();
    if (changed)
        error_ = error;
    const bool was = connected_;
    connected_ = false;
    version_ = 0;
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->abort();
    if (open_ && !reconnect_->isActive())
        reconnect_->start();
    if (was || changed)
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
    ++commandsSent_;
    replyTimeout_->start();
    socket_->write(command + "\r\n");
}

void DecoderClient::ReadLines()
{
    while (socket_->bytesAvailable() > 0) {
        // A line still coming waits for its end, unless it is already longer than any reply.
        if (!discarding_ && !socket_->canReadLine() && socket_->bytesAvailable() <= MaxLineBytes)
            return;
        const QByteArray bytes = socket_->readLine(MaxLineBytes);
        const bool whole = bytes.endsWith('\n');
        if (discarding_) {
            discarding_ = !whole;
            continue;
        }
        discarding_ = !whole;
        if (!Line(bytes, !whole))
            return;
    }
}

bool DecoderClient::Line(const QByteArray& bytes, bool overlong)
{
    const QString line = QString::fromLatin1(bytes).trimmed();
    if (overlong) {
        closingLineMayFollow_ = false;
        if (expect_ == Expect::Records)
            return TakeRecordLine(line, true);
        Fail(QStringLiteral("Unerwartete Antwort: Zeile zu lang"));
        return false;
    }
    if (line.isEmpty()) {
        // The empty line that closes a fetch answer. Older decoders send none, so
        // an answer that came whole is done without it.
        staleAnswer_ = false;
        if (std::exchange(closingLineMayFollow_, false))
            return true;
        if (expect_ == Expect::Records)
            EndFetch(false);
        return true;
    }
    closingLineMayFollow_ = false;
    // A passing pushed by a decoder in push mode: it is fetched by number like every other.
    if (line.startsWith(QLatin1StringView("#P;")))
        return true;
    // The rest of an answer that ended early (a record the decoder answered ERROR or ONLY for, and went on):
    // those passings are fetched again by number.
    if (staleAnswer_ && expect_ != Expect::Records &&
        ((line.front().isDigit() && DecoderProtocol::ParseRecord(line, version_)) ||
         line.compare(u"ERROR", Qt::CaseInsensitive) == 0 || DecoderProtocol::ParseOnly(line)))
        return true;
    if (expect_ != Expect::Records)
        staleAnswer_ = false;
    if (!Handle(line)) {
        Fail(QStringLiteral("Unerwartete Antwort: %1").arg(Readable(line)));
        return false;
    }
    return true;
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
        if (!decoderMs || !TakeTime(*decoderMs, now))
            return false;
        Send("GETSTATUS", Expect::Status);
        return true;
    }
    case Expect::Status:
        lastReadTick_ = now;
        replyTimeout_->stop();
        expect_ = Expect::Nothing;
        TakeStatus(line);
        if (std::exchange(checkingFile_, false) && decoderCount_ < last_) {
            // The status names the same file though the count went down: its number is
            // no passing file's; the count is read as an older decoder's from now on.
            statusNamesFile_ = false;
            TakeCount(decoderCount_, std::nullopt);
        }
        // The decoder answered every question of the greeting: any fault is over.
        if (!error_.isEmpty() || silent_) {
            error_.clear();
            silent_ = false;
        }
        Changed();
        if (!poll_->isActive())
            poll_->start();
        Next();
        return true;
    case Expect::Count: {
        const std::optional<DecoderProtocol::Count> count = DecoderProtocol::ParsePassings(line);
        if (!count)
            return false;
        lastReadTick_ = now;
        replyTimeout_->stop();
        expect_ = Expect::Nothing;
        TakeCount(count->Passings, count->File);
        // New passings are fetched at once; else the next question waits for the poll.
        if (decoderCount_ > last_)
            Next();
        return true;
    }
    case Expect::Records:
        return TakeRecordLine(line, false);
    case Expect::StartOperation: {
        replyTimeout_->stop();
        expect_ = Expect::Nothing;
        lastReadTick_ = now;
        const QList<QStringView> fields = line.split(u';');
        const bool done = fields.size() >= 2 && fields.at(0).compare(u"STARTOPERATION", Qt::CaseInsensitive) == 0 &&
                          fields.at(1).trimmed().toInt() == 0 && !fields.at(1).trimmed().isEmpty();
        if (!done)
            notice_ = QStringLiteral("Zeitmessung nicht gestartet: %1").arg(Readable(line));
        // What the decoder does now is read back from its status.
        Send("GETSTATUS", Expect::Status);
        Changed();
        return true;
    }
    }
    return false;
}

bool DecoderClient::TakeTime(qint64 decoderMs, uint32_t now)
{
    const int32_t roundTrip = std::max(TickDiff(now, sentTick_), 0);
    const bool first = !measured_.has_value();
    // A slow reply says little about the clock; the old offset stays unless there is none.
    if (first || roundTrip <= std::max(4 * roundTripMs_, 200)) {
        // The decoder read its clock between sending and now: the offset lies between these two.
        const qint64 low = decoderMs - static_cast<qint64>(sentTick_ + static_cast<uint32_t>(roundTrip));
        const qint64 high = decoderMs - static_cast<qint64>(sentTick_);
        // An offset the reply agrees with stays, so that a reply this program was
        // slow to read does not shift the passings; else it moves no further than needed.
        qint64 offset = low + roundTrip / 2;
        if (!first) {
            const qint64 current = *measured_;
            // Compared modulo 2^32 like the ticks.
            const auto from = [current](qint64 bound) {
                return static_cast<int32_t>(static_cast<uint32_t>(bound - current));
            };
            offset = from(low) > 0 ? low : from(high) < 0 ? high : current;
        }
        measured_ = offset;
        if (!offset_) {
            offset_ = offset;
        } else if (!clockJumped_) {
            // The tick counter wraps: the change is read modulo 2^32.
            const int32_t change = static_cast<int32_t>(static_cast<uint32_t>(offset - *offset_));
            // A jump keeps the offset the passings are timed with until the operator accepts the new one.
            if (std::abs(static_cast<qint64>(change)) > options_.JumpMs + roundTrip)
                clockJumped_ = true;
            else
                offset_ = offset;
        }
        roundTripMs_ = roundTrip;
        // The decoder's time of day against this computer's, at the moment the decoder read it.
        const qint64 local = options_.LocalTime().msecsSinceStartOfDay() - roundTrip / 2;
        qint64 difference = ((decoderMs % DayMs) - local) % DayMs;
        if (difference > DayMs / 2)
            difference -= DayMs;
        else if (difference <= -DayMs / 2)
            difference += DayMs;
        differenceMs_ = difference;
    }
    lastTimeTick_ = now;
    lastReadTick_ = now;
    replyTimeout_->stop();
    expect_ = Expect::Nothing;
    Changed();
    return true;
}

void DecoderClient::TakeStatus(QStringView line)
{
    // Older decoders answer with fewer fields, or not at all in a way we know: either is fine.
    const std::optional<DecoderProtocol::Status> status = DecoderProtocol::ParseStatus(line);
    if (!status)
        return;
    if (line.split(u';').size() > 5)
        timingMode_ = status->TimingMode;
    if (status->File && statusNamesFile_) {
        namesFiles_ = true;
        UseFile(*status->File);
    }
}

void DecoderClient::TakeCount(qint64 count, std::optional<int> file)
{
    if (file) {
        namesFiles_ = true;
        UseFile(*file);
    } else if (count < last_) {
        if (namesFiles_ && statusNamesFile_) {
            // The file is named in the status only: it tells which file counts now.
            decoderCount_ = count;
            checkingFile_ = true;
            Send("GETSTATUS", Expect::Status);
            return;
        }
        // A decoder that names no file began its count anew: a run of its own, from its first passing.
        notice_ = QStringLiteral("Decoder zurückgesetzt: neue Durchgangsdatei (Zählung neu ab 1)");
        if (decoderCount_ > last_)
            notice_ += QStringLiteral(", %1 Durchgänge der vorigen nicht abgeholt").arg(decoderCount_ - last_);
        countWentDown_ = true;
        ++run_;
        last_ = 0;
        Changed();
    }
    decoderCount_ = count;
}

void DecoderClient::UseFile(int file)
{
    if (file == run_)
        return;
    // Another passing file than the one taken from: its passings from the first on. A
    // runner's passings taken before count as later reads, so none of them finishes twice.
    if (last_ > 0) {
        notice_ = QStringLiteral("Decoder zurückgesetzt: neue Durchgangsdatei %1").arg(file);
        if (decoderCount_ > last_)
            notice_ +=
                QStringLiteral(", %1 Durchgänge der Datei %2 nicht abgeholt").arg(decoderCount_ - last_).arg(run_);
        countWentDown_ = true;
    }
    run_ = file;
    last_ = 0;
    decoderCount_ = 0;
    Changed();
}

bool DecoderClient::TakeRecordLine(QStringView line, bool overlong)
{
    const uint32_t now = ticks_.GetTickCount();
    lastReadTick_ = now;
    if (!overlong && line.compare(u"ERROR", Qt::CaseInsensitive) == 0) {
        // The decoder cannot give this passing: asking again would get the same.
        Skip(QStringLiteral("ERROR"));
        EndFetch(false);
        closingLineMayFollow_ = true;
        staleAnswer_ = true;
        return true;
    }
    if (const std::optional<qint64> stored = DecoderProtocol::ParseOnly(line); stored && !overlong) {
        staleAnswer_ = true;
        if (*stored >= fetchNext_ || onlyAt_ == fetchNext_) {
            // It stores the passing yet will not give it (its count said so twice): as unreadable as an ERROR.
            onlyAt_ = 0;
            Skip(Readable(line));
            EndFetch(false);
            closingLineMayFollow_ = true;
            return true;
        }
        // Asked beyond what it stores: the count is what it has, asked again at the poll.
        onlyAt_ = fetchNext_;
        EndFetch(false);
        decoderCount_ = *stored;
        closingLineMayFollow_ = true;
        return true;
    }
    if (!overlong && IsNamedReply(line))
        return false;
    const std::optional<DecoderProtocol::Record> record =
        overlong ? std::nullopt : DecoderProtocol::ParseRecord(line, version_);
    if (record && record->Number < fetchNext_) {
        // Given twice: it came already.
        replyTimeout_->start();
        return true;
    }
    if (!record) {
        Skip(overlong ? QStringLiteral("Zeile über 4 KB: %1").arg(Readable(line)) : Readable(line));
    } else {
        // Numbers the answer left out cannot be asked for in any other way.
        while (fetchNext_ < record->Number && fetchNext_ <= fetchEnd_)
            Skip(QStringLiteral("fehlt in der Antwort"));
        if (record->Number > fetchEnd_) {
            // Beyond what was asked: what came is kept, the rest of this answer is out of step and drops the
            // connection.
            EndFetch(true, false);
            return false;
        }
        const qint64 decoderNow = static_cast<qint64>(now) + measured_.value_or(0);
        const qint64 ahead = record->TimeMs - decoderNow;
        const QString text = QStringLiteral("%1 %2 %3")
                                 .arg(DecoderProtocol::DateText(record->TimeMs, record->TimeMs >= DayMs * 366),
                                      DecoderProtocol::TimeText(record->TimeMs), Readable(record->Code));
        if (ahead > FutureToleranceMs || ahead < -PastToleranceMs) {
            fetchImplausible_ << SourceRead{run_, record->Number, text};
        } else {
            Passing passing;
            passing.Source = Name();
            passing.Run = run_;
            passing.Sequence = record->Number;
            passing.Tick = static_cast<uint32_t>(static_cast<quint64>(record->TimeMs - *offset_));
            passing.Code = record->Code;
            // A bib-coded transponder of another event is nobody's here.
            if (options_.EventId != 0 && record->EventId != 0 && record->EventId != options_.EventId)
                passing.Code += QStringLiteral("@%1").arg(record->EventId);
            passing.Point = options_.Point;
            passing.Hits = record->Hits;
            passing.Rssi = record->Rssi;
            passing.Loop = record->Loop;
            fetched_ << passing;
        }
        onlyAt_ = 0;
        ++fetchNext_;
    }
    if (fetchNext_ <= fetchEnd_) {
        replyTimeout_->start();
        return true;
    }
    EndFetch(true);
    return true;
}

void DecoderClient::Skip(const QString& text)
{
    fetchSkipped_ << SourceRead{run_, fetchNext_, text};
    ++fetchNext_;
}

void DecoderClient::EndFetch(bool complete, bool fetchMore)
{
    const uint32_t now = ticks_.GetTickCount();
    replyTimeout_->stop();
    expect_ = Expect::Nothing;
    lastReadTick_ = now;
    closingLineMayFollow_ = complete;
    last_ = fetchNext_ - 1;
    // An answer shorter than asked: the decoder has no more now; the count is asked again at the poll.
    if (!complete)
        decoderCount_ = last_;
    skipped_ += static_cast<int>(fetchSkipped_.size());
    Keep(skippedReads_, std::exchange(fetchSkipped_, {}));
    implausible_ += static_cast<int>(fetchImplausible_.size());
    Keep(implausibleReads_, std::exchange(fetchImplausible_, {}));
    arrivals_.emplace_back(now, static_cast<int>(fetched_.size()));
    while (!arrivals_.empty() && TickDiff(now, arrivals_.front().first) >= MinuteMs)
        arrivals_.pop_front();
    const QList<Passing> passings = std::exchange(fetched_, {});
    if (!passings.isEmpty())
        emit PassingsArrived(passings);
    Changed();
    // More waiting: fetched at once rather than at the next poll.
    if (fetchMore && expect_ == Expect::Nothing && connected_ && decoderCount_ > last_)
        Next();
}

void DecoderClient::Next()
{
    if (!connected_ || expect_ != Expect::Nothing || version_ == 0)
        return;
    if (std::exchange(startWanted_, false)) {
        Send("STARTOPERATION", Expect::StartOperation);
        return;
    }
    if (decoderCount_ > last_ && offset_) {
        fetchEnd_ = std::min(decoderCount_, last_ + options_.BatchSize);
        fetchNext_ = last_ + 1;
        Send(QByteArray::number(last_ + 1) + ':' + QByteArray::number(fetchEnd_ - last_), Expect::Records);
        return;
    }
    if (!lastTimeTick_ || TickDiff(ticks_.GetTickCount(), *lastTimeTick_) >= options_.TimeRefreshMs) {
        Send("GETTIME", Expect::Time);
        return;
    }
    Send("PASSINGS", Expect::Count);
}
