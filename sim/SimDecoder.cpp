/*
 * Runs one simulated decoder. It is a TCP server whose connections send command lines, and Answer
 * turns each line into reply lines. Reveal moves the script records whose time has come on the
 * simulator clock into the current passing file. Reveal runs before queries and before clock
 * stands, jumps, SETTIME, timing-mode, file and push changes, so each crossing is stamped with the
 * clock, mode and faults in force when it fell due, not when it is asked for. Store numbers
 * passings within the file and queues their #P lines while any connection takes pushes; Reveal
 * writes those lines out at its end, and the push timer calls Reveal every 20 ms once push mode is
 * asked for.
 */
#include "sim/SimDecoder.h"

#include <QDate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace {

// A command line longer than this is no command.
constexpr qint64 MaxCommand = 256;
// Decoder times count milliseconds from midnight of 0001-01-01, so a whole number of days times
// this is the start of a calendar day.
constexpr qint64 DayMs = 24 * 60 * 60 * 1000;
// How often new passings go out in push mode.
constexpr int PushMs = 20;
// A per-socket property set by SETPUSHPASSINGS and read by Reveal; kept on the socket, it goes
// away with the connection.
const char* const PushProperty = "pushPassings";

// The start of today on the decoder's scale. Used as offset, it puts the simulator clock, which
// counts from a day's midnight, onto today's date: the default 07:00 clock becomes 07:00 today.
qint64 TodayMs()
{
    return (QDate::currentDate().toJulianDay() - QDate(1, 1, 1).toJulianDay()) * DayMs;
}

} // namespace

SimDecoder::SimDecoder(QList<DecoderProtocol::Record> records, std::function<qint64()> clock, qint64 gunMs,
                       QObject* parent)
    : QObject(parent), records_(std::move(records)), clock_(std::move(clock)), gunMs_(gunMs),
      server_(new QTcpServer(this)), pushTimer_(new QTimer(this)), offset_(TodayMs())
{
    pushTimer_->setInterval(PushMs);
    // The timer only starts once push mode is asked for; before that, passings are stored only
    // when a command or setting calls Reveal.
    connect(pushTimer_, &QTimer::timeout, this, &SimDecoder::Reveal);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        // Drains every pending connection, since one newConnection signal may stand for several.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            ++connections_;
            // The socket is the context object, so the handler goes with it when deleteLater
            // destroys the socket.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Silent input is thrown away so it is not answered later, when talking resumes
                // and the next readyRead would find it still buffered.
                if (silent_) {
                    socket->skip(socket->bytesAvailable());
                    return;
                }
                // Answers every complete line in the order received; a partial line waits in the
                // buffer for the next readyRead.
                while (socket->canReadLine())
                    socket->write(Answer(socket, socket->readLine(MaxCommand).trimmed()));
                // More than MaxCommand bytes without a line end can hold no command, so the
                // connection is cut rather than buffering without limit.
                if (socket->bytesAvailable() > MaxCommand)
                    socket->abort();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool SimDecoder::Listen(quint16 port, bool localOnly)
{
    // Port 0 lets the system choose; Port() then tells which one.
    return server_->listen(localOnly ? QHostAddress::LocalHost : QHostAddress::Any, port);
}

quint16 SimDecoder::Port() const
{
    return server_->serverPort();
}

QString SimDecoder::Error() const
{
    return server_->errorString();
}

// Never set means dates as 0000-00-DD with offset 0, so the day count starts at the simulator
// clock's zero; set means today's date again. Either way any earlier offset is replaced.
void SimDecoder::SetClockNeverSet(bool never)
{
    realDates_ = !never;
    offset_ = never ? 0 : TodayMs();
}

void SimDecoder::SetTimingMode(bool on)
{
    // Crossings already due are handled under the old mode first: lost if due in test mode, stored
    // if due in timing mode.
    Reveal();
    if (on && !timing_) {
        // Timing mode started anew opens a new passing file.
        ++file_;
        stored_.clear();
    }
    timing_ = on;
}

// n = 0 turns it off, because every() in Reveal needs n > 0.
void SimDecoder::GarbleEvery(int n, SimLines::Garble kind)
{
    garbleEvery_ = n;
    garbleKind_ = kind;
}

void SimDecoder::StrayEvery(int n, int otherEventId)
{
    strayEvery_ = n;
    strayEventId_ = otherEventId;
}

void SimDecoder::SetPushToAll(bool all)
{
    Reveal(); // only passings from now on are pushed
    pushAll_ = all;
    // Once started the timer runs on; with nobody to push to, its Reveal only stores.
    if (all)
        pushTimer_->start();
}

// The stand is kept on the simulator clock: crossings due in [now, now + ms) all get the decoder
// time of now, later ones their normal time. Example: stand 5000 at now 100000 stamps a crossing
// due at 102000 as 100000 + offset, one due at 105000 as 105000 + offset.
void SimDecoder::StandClock(qint64 ms)
{
    Reveal();
    const qint64 now = clock_();
    standFrom_ = now;
    standUntil_ = now + ms;
}

void SimDecoder::JumpClock(qint64 ms)
{
    // Passings already due keep the old clock; stored times are never recomputed, so only later
    // ones see the jump.
    Reveal();
    offset_ += ms;
}

void SimDecoder::Drop()
{
    // Accepted sockets are children of the server, so this finds every connection; abort leads to
    // disconnected and so to deleteLater.
    for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>())
        socket->abort();
}

void SimDecoder::NewFile()
{
    Reveal();
    // The old file's passings are dropped, so PASSINGS and ranges see only the new file, while
    // reported_ keeps counting.
    ++file_;
    stored_.clear();
}

qint64 SimDecoder::Count()
{
    // Reveal first, so the count includes crossings due by now even when no command or push timer
    // has run.
    Reveal();
    return stored_.size();
}

qint64 SimDecoder::Reported()
{
    Reveal();
    return reported_;
}

qint64 SimDecoder::ClockMs()
{
    return DecoderTime(clock_());
}

// Standing is tested on simulator time, so a stand lasts the same span of that clock whatever the
// offset.
qint64 SimDecoder::DecoderTime(qint64 simulatorMs) const
{
    // A clock that stood still read the moment it stopped; afterwards the right time.
    const bool standing = simulatorMs >= standFrom_ && simulatorMs < standUntil_;
    return (standing ? standFrom_ : simulatorMs) + offset_;
}

SimLines::Format SimDecoder::LineFormat() const
{
    SimLines::Format format;
    format.Version = version_;
    format.RealDates = realDates_;
    format.Decimals = decimals_;
    format.FileNumber = file_;
    return format;
}

void SimDecoder::Reveal()
{
    const qint64 now = clock_();
    // The connections that take new passings as they come, found once for all of them.
    QList<QTcpSocket*> pushTo = server_->findChildren<QTcpSocket*>();
    // A silent decoder pushes nothing; otherwise a connection takes pushes when push to all is on
    // or it asked with SETPUSHPASSINGS;1.
    pushTo.removeIf([this](const QTcpSocket* socket) {
        return silent_ || (!pushAll_ && !socket->property(PushProperty).toBool());
    });
    // Store reads this to decide whether to build #P lines at all.
    pushing_ = !pushTo.isEmpty();
    // Takes records strictly in list order; revealed_ only grows, so each record is handled once,
    // even one lost in test mode.
    while (revealed_ < records_.size() && gunMs_ + records_.at(revealed_).TimeMs <= now) {
        const DecoderProtocol::Record& crossing = records_.at(revealed_++);
        if (!timing_)
            continue; // a decoder in test mode stores nothing: the crossing is lost
        // Counts stored crossings from 1, so every(n) fires on the n-th, 2n-th and so on: with n =
        // 10 on crossings 10, 20, 30.
        ++crossings_;
        SimLines::Stored passing;
        passing.Record = crossing;
        passing.Record.TimeMs = DecoderTime(gunMs_ + crossing.TimeMs);
        passing.EventId = eventId_;
        const auto every = [this](int n) { return n > 0 && crossings_ % n == 0; };
        // A one-off request wins over the periodic one and brings its own event ID.
        if (strayNext_ != 0 || every(strayEvery_)) {
            // The same code, programmed for another event, read a second before.
            SimLines::Stored stray = passing;
            stray.EventId = strayNext_ != 0 ? strayNext_ : strayEventId_;
            stray.Record.TimeMs -= 1000;
            // Stored before the real passing so it gets the lower number, matching its earlier
            // time.
            Store(stray);
            strayNext_ = 0;
        }
        if (futureNext_ || every(futureEvery_)) {
            passing.Future = true; // the clock went wrong for this one
            futureNext_ = false;
        }
        // std::exchange hands over the one-off garble and clears it in one step; the periodic kind
        // applies only when none is pending.
        if (garbleNext_ != SimLines::Garble::None)
            passing.Garbled = std::exchange(garbleNext_, SimLines::Garble::None);
        else if (every(garbleEvery_))
            passing.Garbled = garbleKind_;
        Store(passing);
    }
    // Everything stored in this call goes out at once to each pusher found at the start; pushed_
    // stays empty when nobody takes pushes.
    if (!pushed_.isEmpty()) {
        for (QTcpSocket* socket : std::as_const(pushTo))
            socket->write(pushed_);
        pushed_.clear();
    }
}

void SimDecoder::Store(SimLines::Stored passing)
{
    // With ResetAfter(n) the file is full at n passings and the next passing opens a new file:
    // with n = 100 the 101st becomes number 1 of file 2.
    if (resetAfter_ > 0 && stored_.size() >= resetAfter_) {
        ++file_;
        stored_.clear();
    }
    // Numbers are positions in the current file from 1, which is how Range indexes stored_.
    passing.Record.Number = stored_.size() + 1;
    stored_ << passing;
    // Counts every stored passing, strays included, across all files.
    ++reported_;
    // Uses the current format, so a file reset just above already shows in the line's file number.
    if (pushing_)
        pushed_ += "#P;" + SimLines::RecordLine(passing, LineFormat()) + "\r\n";
}

QByteArray SimDecoder::Answer(QTcpSocket* socket, const QByteArray& command)
{
    ++commands_;
    const qint64 now = ClockMs();
    // The decoder clock as date;time with three decimals, shared by GETTIME and GETSTATUS.
    const QByteArray clockFields = SimLines::DateText(now, realDates_) + ';' + SimLines::TimeText(now, 3);
    if (command == "GETPROTOCOL")
        return "GETPROTOCOL;" + DecoderProtocol::VersionText(version_).toLatin1() + ";1.0;" +
               DecoderProtocol::VersionText(newest_).toLatin1() + "\r\n";
    if (command.startsWith("SETPROTOCOL;")) {
        const std::optional<int> asked = DecoderProtocol::ParseVersion(QString::fromLatin1(command.mid(12)));
        // A version outside 1.0 to the newest offered is refused without an error; the reply names
        // the version still in force.
        if (asked && *asked >= 10 && *asked <= newest_)
            version_ = *asked;
        return "SETPROTOCOL;" + DecoderProtocol::VersionText(version_).toLatin1() + "\r\n";
    }
    if (command == "GETTIME")
        return "GETTIME;" + clockFields + "\r\n";
    if (command.startsWith("SETTIME;"))
        return SetTime(command);
    if (command == "GETSTATUS") {
        // Reveal first, so the timing mode and file number reported are current.
        Reveal();
        // Power, antennas, timing mode, file, GPS fix, position, reader healthy, battery,
        // temperatures, UHF, active extension, channel, loop ID, power, connected, under
        // power, time running, time source, standby planned, in standby, error flags.
        return "GETSTATUS;" + clockFields + ";1;10000000;" + (timing_ ? "1" : "0") + ';' + QByteArray::number(file_) +
               ';' + (gps_ ? "1" : "0") + ";0.000000,0.000000;1;100;30;30;0;0;1;1;100;1;0;1;" +
               (gps_         ? "1"
                : realDates_ ? "2"
                             : "0") +
               ";0;0;0\r\n";
    }
    if (command == "STARTOPERATION" || command == "STOPOPERATION") {
        // Only a switch from off to on opens a new file; STARTOPERATION while timing keeps the
        // file.
        SetTimingMode(command == "STARTOPERATION");
        return command + ";00\r\n";
    }
    if (command == "PASSINGS") {
        const QByteArray count = QByteArray::number(Count());
        return "PASSINGS;" + count + (oldReplies_ ? QByteArray() : ';' + QByteArray::number(file_)) + "\r\n";
    }
    if (command.startsWith("SETPUSHPASSINGS;")) {
        const QList<QByteArray> fields = command.split(';');
        // Exactly three fields, the second 0 or 1; the third is not checked.
        if (fields.size() != 3 || (fields.at(1) != "0" && fields.at(1) != "1"))
            return "ERROR\r\n";
        Reveal(); // only passings from now on are pushed
        // The setting belongs to this connection; push to all covers connections that set 0.
        socket->setProperty(PushProperty, fields.at(1) == "1");
        if (fields.at(1) == "1")
            pushTimer_->start();
        return command + "\r\n";
    }
    // Anything with a colon after its first character is taken as from:count.
    if (command.indexOf(':') > 0)
        return Range(command);
    return "ERROR\r\n";
}

QByteArray SimDecoder::Range(const QByteArray& command)
{
    // Example with 5 stored: 3:10 sends records 3, 4 and 5; 6:1 answers ONLY 5; 0:1 and 3:-1 are
    // errors.
    const qsizetype colon = command.indexOf(':');
    bool fromOk = false;
    bool countOk = false;
    const qint64 from = command.left(colon).toLongLong(&fromOk);
    const qint64 count = command.mid(colon + 1).toLongLong(&countOk);
    // A count of 0 is no fault: nothing to send (a reader that found the count gone down asks so).
    if (!fromOk || !countOk || from < 1 || count < 0)
        return "ERROR\r\n";
    const qint64 have = Count();
    // Newer decoders close the answer with an empty line; older ones end with their last record.
    const QByteArray end = oldReplies_ ? QByteArray() : QByteArray("\r\n");
    if (from > have)
        return "ONLY " + QByteArray::number(have) + "\r\n" + end;
    const SimLines::Format format = LineFormat();
    QByteArray reply;
    // Stops at have, so a count running past the end sends only what is there.
    for (qint64 n = from; n < from + count && n <= have; ++n)
        reply += SimLines::RecordLine(stored_.at(n - 1), format) + "\r\n";
    return reply + end;
}

QByteArray SimDecoder::SetTime(const QByteArray& command)
{
    // SETTIME;date;time with exactly three fields.
    const QList<QByteArray> fields = command.split(';');
    const std::optional<qint64> wanted =
        fields.size() == 3
            ? DecoderProtocol::ParseTime(QString::fromLatin1(fields.at(1)), QString::fromLatin1(fields.at(2)))
            : std::nullopt;
    if (!wanted)
        return "ERROR\r\n";
    // Reveal first, so passings due before the set keep the old clock.
    Reveal();
    const qint64 now = clock_();
    // The offset makes the decoder clock read the wanted time at this moment and run on from
    // there.
    offset_ = *wanted - now;
    standUntil_ = standFrom_; // a clock set runs
    // A date starting 0000-00- keeps the decoder on day counts; any other date switches to
    // calendar dates.
    realDates_ = !fields.at(1).startsWith("0000-00-");
    const qint64 set = ClockMs();
    return "SETTIME;" + SimLines::DateText(set, realDates_) + ';' + SimLines::TimeText(set, 3) + "\r\n";
}
