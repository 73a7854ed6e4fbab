/*
 * Tests a simulated timing decoder against the code that reads it. Wire speaks the decoder's line
 * protocol over TCP. Several tests drive a SimDecoder with table rows of replies and injected
 * faults. One plays a whole scripted race through DecoderClient and ChipTiming while connections
 * drop and the count restarts. The last drives the standalone program through its options and
 * typed commands. Most tests give SimDecoder a lambda over a local `now`, so assigning `now`
 * between requests moves the decoder's time. SETTIME is sent first so that replies carry the set
 * clock.
 */
#include "sim/RaceScript.h"
#include "sim/SimDecoder.h"
#include "sources/ChipTiming.h"
#include "sources/DecoderClient.h"
#include "timing/TickSource.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <utility>
#include <QTest>

namespace {

// The decoder's side as any client sees it: lines sent, lines read back.
class Wire
{
public:
    // The connect is not awaited here; the socket makes progress only while Read spins the event
    // loop, so the first Ask waits for both the connection and the reply.
    explicit Wire(quint16 port) { socket_.connectToHost(QStringLiteral("127.0.0.1"), port); }

    // Sends the command and reads `lines` reply lines (empty ones too), without their CR LF.
    QList<QByteArray> Ask(const QByteArray& command, int lines)
    {
        // Any lines left over from earlier traffic are forgotten, so the reply is read from this
        // command on.
        received_.clear();
        socket_.write(command + "\r\n");
        // A reply shorter than `lines` ends after three seconds with fewer lines, so the caller's
        // comparison fails instead of hanging.
        return Read(lines, 3000);
    }
    // The lines that came within `ms`, at most `lines`.
    QList<QByteArray> Read(int lines, int ms)
    {
        QElapsedTimer waited;
        waited.start();
        // The wait stops once `lines` complete lines are held. The inner loop still splits every
        // complete line already buffered, so lines that arrived together with the last wanted one
        // are returned as well.
        while (received_.size() < lines && waited.elapsed() < ms) {
            // qWait runs the event loop, which is what lets readAll see new bytes; 2 ms keeps the
            // polling fine-grained.
            QTest::qWait(2);
            buffer_ += socket_.readAll();
            // Splitting on CR LF turns a bare CR LF into an empty QByteArray, which the protocol
            // uses to close a range reply. A trailing partial line stays in buffer_ for the next
            // round or the next call.
            for (qsizetype end = buffer_.indexOf("\r\n"); end >= 0; end = buffer_.indexOf("\r\n")) {
                received_ << buffer_.left(end);
                buffer_.remove(0, end + 2);
            }
        }
        // Hands the lines back and leaves received_ empty for the next call.
        return std::exchange(received_, {});
    }
    // Lets a test tell a decoder that merely stays silent apart from one that closed the
    // connection.
    bool Open() const { return socket_.state() == QAbstractSocket::ConnectedState; }

private:
    QTcpSocket socket_;
    // Bytes after the last CR LF, kept across calls until their line is complete.
    QByteArray buffer_;
    QList<QByteArray> received_;
};

// Three crossings, one, two and three seconds after the gun.
QList<DecoderProtocol::Record> ThreeCrossings()
{
    // With the gun at 1000 ms on the decoder's clock, crossing i lands at gun plus i seconds. Once
    // the clock is set to 09:30:00.000 at time 0, crossing 1 reads 09:30:02.000, crossing 2
    // 09:30:03.000 and crossing 3 09:30:04.000.
    QList<DecoderProtocol::Record> records;
    for (int i = 1; i <= 3; ++i) {
        DecoderProtocol::Record record;
        record.Number = i;
        record.Code = QStringLiteral("C%1").arg(i);
        record.TimeMs = i * 1000;
        record.Hits = 5;
        record.Rssi = 70;
        record.Loop = 1;
        record.Channel = 1;
        records << record;
    }
    return records;
}

} // namespace

// A race played by the simulator's two decoders and taken by two clients
// over TCP, with the connections dropped and the count restarted on the way:
// every passing comes once, and every runner's finish is the simulator's truth.
class TestDecoderSim : public QObject
{
    Q_OBJECT

private slots:
    void scriptIsARace();
    void raceThroughDropsMatchesTheTruth_data();
    void raceThroughDropsMatchesTheTruth();
    void answersTheDialect_data();
    void answersTheDialect();
    void behavioursOnTheWire_data();
    void behavioursOnTheWire();
    void pushModeSendsNewPassingsBetweenAnswers();
    void pushLeftOnReachesEveryConnection();
    void silentDecoderKeepsTheConnection();
    void programTakesOptionsAndTypedCommands_data();
    void programTakesOptionsAndTypedCommands();
};

void TestDecoderSim::scriptIsARace()
{
    RaceScriptOptions options;
    options.Runners = 2000;
    options.UnknownTransponders = 4;
    options.ReadsBeforeGun = 3;
    const RaceScript script = RaceScript::Make(options);
    QCOMPARE(script.Runners().size(), 2000);
    QCOMPARE(script.StartMat().size(), 2000);
    // The finish mat must hold at least one read per runner plus the unknown and pre-gun reads;
    // the lower bound leaves room for further reads.
    QVERIFY(script.FinishMat().size() >= 2000 + 4 + 3);
    QSet<QString> codes;
    for (const SimRunner& runner : script.Runners()) {
        codes.insert(runner.Transponder);
        QVERIFY(runner.FinishMs > runner.StartMs);
    }
    QCOMPARE(codes.size(), 2000);
    for (const auto* mat : {&script.StartMat(), &script.FinishMat()}) {
        for (qsizetype i = 0; i < mat->size(); ++i) {
            // Numbers start at 1 and have no gaps in mat order; the same check runs for both mats.
            QCOMPARE(mat->at(i).Number, i + 1);
            // Times may be equal but never fall, so each mat's reads are in crossing order.
            QVERIFY(i == 0 || mat->at(i - 1).TimeMs <= mat->at(i).TimeMs);
            QVERIFY(mat->at(i).Hits >= 2 && mat->at(i).Hits <= 30);
        }
    }
    // The field spreads: the median runner well behind the winner, the last well behind the median.
    QList<qint64> finishes;
    for (const SimRunner& runner : script.Runners())
        finishes << runner.FinishMs;
    std::sort(finishes.begin(), finishes.end());
    // Index 1000 of 2000 sorted finishes is the median; it must be over 20% later than the winner,
    // and the last finisher over 20% later than the median.
    QVERIFY(finishes.at(1000) > finishes.first() * 1.2);
    QVERIFY(finishes.last() > finishes.at(1000) * 1.2);
    // The same seed, the same race; the start list names every transponder.
    QCOMPARE(RaceScript::Make(options).Truth(), script.Truth());
    // The start list is semicolon-separated text led by this header line.
    QVERIFY(script.StartList().startsWith("Startnummer;Nachname;Vorname;Transponder\n"));
}

// The version is in tenths: 20 stands for protocol 2.0 and 10 for a decoder whose newest version
// is 1.0.
void TestDecoderSim::raceThroughDropsMatchesTheTruth_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("bibCoded");
    QTest::newRow("2.0, transponder codes") << 20 << false;
    QTest::newRow("1.0 decoder, bib-coded") << 10 << true;
}

void TestDecoderSim::raceThroughDropsMatchesTheTruth()
{
    QFETCH(int, version);
    QFETCH(bool, bibCoded);
    RaceScriptOptions options;
    options.Runners = 400;
    options.DistanceMetres = 5000;
    options.Speed = 60;
    options.BibCoded = bibCoded;
    // A tenth of the reads are duplicates. They are records of their own on the mat, so they count
    // in the totals below.
    options.DuplicateShare = 0.1;
    const RaceScript script = RaceScript::Make(options);

    // The race crosses the wrap of the tick counter; the decoders' clock runs on.
    constexpr uint32_t Base = 4294000000u;
    // The decoders' clock reads seven hours (25200000 ms) more than `elapsed`, so passings can
    // match ticks only through the gun reference, not by equal numbers.
    constexpr qint64 ClockOffset = 7 * 3600000;
    constexpr qint64 GunAfter = 20000;
    ManualTickSource ticks(Base);
    qint64 elapsed = 0;
    // Captures `elapsed` by reference, so the loop variable below drives both decoders' clocks at
    // once.
    const auto clock = [&elapsed] { return ClockOffset + elapsed; };
    SimDecoder finishMat(script.FinishMat(), clock, ClockOffset + GunAfter);
    SimDecoder startMat(script.StartMat(), clock, ClockOffset + GunAfter);
    for (SimDecoder* mat : {&finishMat, &startMat}) {
        mat->SetNewestVersion(version);
        // Port 0 lets the system pick a free port; Port() reads it back for the clients.
        QVERIFY(mat->Listen(0, true));
    }

    // The 2 ms poll and reconnect intervals let a client catch up well within the 5 s waits of
    // each step.
    const auto client = [&](SimDecoder& mat, TimingPoint::Kind point) {
        DecoderClient::Options clientOptions;
        clientOptions.Host = QStringLiteral("127.0.0.1");
        clientOptions.Port = mat.Port();
        clientOptions.Point = TimingPoint{point, 0};
        clientOptions.PollMs = 2;
        clientOptions.ReconnectMs = 2;
        clientOptions.BatchSize = 50;
        return std::make_unique<DecoderClient>(ticks, clientOptions);
    };
    auto finishClient = client(finishMat, TimingPoint::Kind::Finish);
    auto startClient = client(startMat, TimingPoint::Kind::Start);
    QList<Passing> got;
    for (DecoderClient* c : {finishClient.get(), startClient.get()}) {
        // Both clients feed one list; the lambda holds `got` by reference, which lives until the
        // end of the test.
        connect(c, &PassingSource::PassingsArrived, this, [&got](const QList<Passing>& passings) { got << passings; });
        c->Open();
    }

    const qint64 last = script.FinishMat().constLast().TimeMs;
    int step = 0;
    bool restarted = false;
    // Simulated time moves in 250 ms steps until a second past the last finish read after the gun.
    for (elapsed = 0; elapsed <= GunAfter + last + 1000; elapsed += 250, ++step) {
        // Adding elapsed to Base in uint32_t wraps the tick past 2^32 just as a real counter
        // would.
        ticks.SetTick(Base + static_cast<uint32_t>(elapsed));
        // Every 40th step, so every 10 s of simulated time (first at step 39, elapsed 9750), both
        // decoders drop their connections and the clients have to reconnect and resume.
        if (step % 40 == 39) {
            finishMat.Drop();
            startMat.Drop();
        }
        // Time moves on only once each client's last sequence equals its decoder's count, so
        // nothing is outstanding across a step or a drop.
        QTRY_COMPARE_WITH_TIMEOUT(finishClient->Health().LastSequence, finishMat.Count(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(startClient->Health().LastSequence, startMat.Count(), 5000);
        // Halfway the start decoder is reset: noticed, nothing read twice, and on after the operator's word.
        if (!restarted && startMat.Count() > 200) {
            restarted = true;
            startMat.RestartCount();
            QTRY_VERIFY_WITH_TIMEOUT(startClient->Health().CountWentDown, 5000);
            startClient->AcceptRestart();
        }
    }
    QVERIFY(restarted);
    // More than three connections on the finish mat show that the drops really forced reconnects.
    QVERIFY(finishMat.Connections() > 3);

    // Every passing once, none missing.
    QSet<QString> seen;
    for (const Passing& passing : std::as_const(got))
        seen.insert(QStringLiteral("%1/%2/%3").arg(passing.Source).arg(passing.Run).arg(passing.Sequence));
    // Equal sizes mean no passing came twice, and the next comparison means none is missing from
    // either mat.
    QCOMPARE(seen.size(), got.size());
    QCOMPARE(got.size(), script.FinishMat().size() + script.StartMat().size());

    ParticipantList list;
    // Bib-coded reads carry the runner's number themselves, so only transponder codes need the
    // participant list that maps numbers to transponders.
    if (!bibCoded) {
        QList<Participant> participants;
        for (const SimRunner& runner : script.Runners()) {
            Participant participant;
            participant.Number = runner.Number;
            participant.Transponder = runner.Transponder;
            participants << participant;
        }
        list = ParticipantList(participants);
    }
    ChipTiming chips;
    chips.SetParticipants(list);
    chips.SetBibCoded(bibCoded);
    // The gun in the tick domain is Base + 20000 = 4294020000, before the wrap, while later
    // finishes fall after it.
    const uint32_t gunTick = Base + static_cast<uint32_t>(GunAfter);
    chips.SetGun(gunTick);
    for (const Passing& passing : std::as_const(got))
        chips.Take(passing);
    for (const SimRunner& runner : script.Runners()) {
        const std::optional<uint32_t> tick = chips.FinishTick(runner.Number);
        QVERIFY2(tick.has_value(), qPrintable(runner.Number));
        // The finish tick minus the gun tick, taken across the wrap, must equal the scripted
        // finish to the millisecond. This holds only if the decoder's clock times were mapped back
        // onto ticks exactly.
        QCOMPARE(qint64(TickDiff(*tick, gunTick)), runner.FinishMs);
    }
    // Unknown transponders and reads before the gun are kept apart from the finishes, with exactly
    // the counts the script was given.
    QCOMPARE(chips.UnknownReads().size(), options.UnknownTransponders);
    QCOMPARE(chips.EarlyReads().size(), options.ReadsBeforeGun);
}

// The decoder's clock is set to 09:30:00 on 17 May 2026 with the gun a second
// later; each row asks its commands after the first two crossings.
constexpr qint64 GunMs = 1000;
// The decoder echoes this command back unchanged, which the tests use as the check that the clock
// was set.
const QByteArray SetClock = "SETTIME;2026-05-17;09:30:00.000";

void TestDecoderSim::answersTheDialect_data()
{
    QTest::addColumn<QByteArrayList>("commands"); // the last one's reply is compared
    QTest::addColumn<QByteArrayList>("reply");
    const auto row = [](const char* name, QByteArrayList commands, QByteArrayList reply) {
        QTest::newRow(name) << commands << reply;
    };
    // The reply lists the accepted versions after the command name.
    row("version range", {"GETPROTOCOL"}, {"GETPROTOCOL;1.0;1.0;2.0"});
    row("version set", {"SETPROTOCOL;2.0"}, {"SETPROTOCOL;2.0"});
    // 3.0 is beyond the newest version, so the decoder keeps 2.0 and answers with it.
    row("version beyond the newest stays", {"SETPROTOCOL;2.0", "SETPROTOCOL;3.0"}, {"SETPROTOCOL;2.0"});
    // The clock was set to 09:30:00.000 at now 0 and now is 3500 at asking time, so it reads
    // 09:30:03.500.
    row("clock read", {"GETTIME"}, {"GETTIME;2026-05-17;09:30:03.500"});
    row("clock set", {"SETTIME;2026-06-01;12:00:00.250"}, {"SETTIME;2026-06-01;12:00:00.250"});
    row("clock set from nonsense", {"SETTIME;2026-13-01;12:00:00"}, {"ERROR"});
    row("status", {"GETSTATUS"},
        {"GETSTATUS;2026-05-17;09:30:03.500;1;10000000;1;1;0;0.000000,0.000000;1;100;30;30;0;0;1;1;100;1;0;1;2;0;0;0"});
    // At 3500 the crossings at 2000 and 3000 are stored and the one at 4000 is not, so the count
    // is 2, in file 1.
    row("count with file number", {"PASSINGS"}, {"PASSINGS;2;1"});
    // Asking five records from number 1 when two are stored returns the two and the closing empty
    // line, with no ONLY.
    row("range of 2.0 records closed by an empty line", {"SETPROTOCOL;2.0", "1:5"},
        {"1;C1;2026-05-17;09:30:02.000;0;5;70;;0;1;1;0;;;;;;1;;0",
         "2;C2;2026-05-17;09:30:03.000;0;5;70;;0;1;1;0;;;;;;1;;0", ""});
    // Without SETPROTOCOL the decoder answers in the shorter 1.0 record of six fields.
    row("range of 1.0 records", {"2:1"}, {"2;C2;2026-05-17;09:30:03.000;0;5", ""});
    // A range starting past the stored records is answered by ONLY with the stored count.
    row("range beyond the stored", {"3:1"}, {"ONLY 2", ""});
    row("range from nought", {"0:1"}, {"ERROR"});
    // A count of 0 is answered by the closing empty line alone.
    row("range of none", {"1:0"}, {""});
    row("timing mode off", {"STOPOPERATION"}, {"STOPOPERATION;00"});
    row("timing mode off shows in the status", {"STOPOPERATION", "GETSTATUS"},
        {"GETSTATUS;2026-05-17;09:30:03.500;1;10000000;0;1;0;0.000000,0.000000;1;100;30;30;0;0;1;1;100;1;0;1;2;0;0;0"});
    // Switching timing mode off and on starts file 2, with no passings in it.
    row("timing mode on again opens a new file", {"STOPOPERATION", "STARTOPERATION", "PASSINGS"}, {"PASSINGS;0;2"});
    // STARTOPERATION while already on changes neither the count nor the file.
    row("timing mode on while on keeps the file", {"STARTOPERATION", "PASSINGS"}, {"PASSINGS;2;1"});
    row("push mode echoed", {"SETPUSHPASSINGS;1;0"}, {"SETPUSHPASSINGS;1;0"});
    row("push mode nonsense", {"SETPUSHPASSINGS;2;0"}, {"ERROR"});
    row("unknown command", {"HELLO"}, {"ERROR"});
}

void TestDecoderSim::answersTheDialect()
{
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArrayList, reply);
    qint64 now = 0;
    SimDecoder decoder(
        ThreeCrossings(), [&now] { return now; }, GunMs);
    QVERIFY(decoder.Listen(0, true));
    Wire wire(decoder.Port());
    QCOMPARE(wire.Ask(SetClock, 1), QByteArrayList{SetClock});
    // The clock was anchored at now 0 by SETTIME; moving now afterwards puts the first two
    // crossings into the past.
    now = 3500;
    for (qsizetype i = 0; i + 1 < commands.size(); ++i)
        QCOMPARE(wire.Ask(commands.at(i), 1).size(), 1);
    QCOMPARE(wire.Ask(commands.constLast(), int(reply.size())), reply);
    // Nothing more follows the reply.
    QVERIFY(wire.Read(1, 50).isEmpty());
}

// One value for each misbehaviour that behavioursOnTheWire switches on, before it compares the
// PASSINGS and range replies.
enum class Behaviour
{
    TestMode,
    Reset,
    OneDecimal,
    SixDecimals,
    GarbledHour,
    GarbledCut,
    GarbledLong,
    GarbledError,
    GarbledOnly,
    Future,
    Stray,
    ClockStands,
    ClockJumps,
    ClockNeverSet,
    OldReplies,
};
// Registers the enum with Qt's metatype system so a QTest column can hold it.
Q_DECLARE_METATYPE(Behaviour)

void TestDecoderSim::behavioursOnTheWire_data()
{
    // The reply to "1:9" after the first two crossings, and to PASSINGS.
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<QByteArrayList>("records");
    QTest::addColumn<QByteArray>("count");
    // The unchanged second record, for rows where only the first line is disturbed.
    const QByteArray second = "2;C2;2026-05-17;09:30:03.000;0;5";
    // In test mode crossings are not stored: the count is 0 and a range from 1 finds none.
    QTest::newRow("test mode stores nothing")
        << Behaviour::TestMode << QByteArrayList{"ONLY 0", ""} << QByteArray("PASSINGS;0;1");
    // At 2500 only crossing 1 is stored; NewFile starts file 2, so crossing 2 at 3000 becomes
    // number 1 there.
    QTest::newRow("reset: a new file counted from 1")
        << Behaviour::Reset << QByteArrayList{"1;C2;2026-05-17;09:30:03.000;0;5", ""} << QByteArray("PASSINGS;1;2");
    // After the 456 ms jump, one decimal shows .4, so the digit is cut rather than rounded up to
    // .5.
    QTest::newRow("one decimal") << Behaviour::OneDecimal
                                 << QByteArrayList{"1;C1;2026-05-17;09:30:02.4;0;5", "2;C2;2026-05-17;09:30:03.4;0;5",
                                                   ""}
                                 << QByteArray("PASSINGS;2;1");
    QTest::newRow("six decimals") << Behaviour::SixDecimals
                                  << QByteArrayList{"1;C1;2026-05-17;09:30:02.456944;0;5",
                                                    "2;C2;2026-05-17;09:30:03.456944;0;5", ""}
                                  << QByteArray("PASSINGS;2;1");
    QTest::newRow("garbled hour") << Behaviour::GarbledHour
                                  << QByteArrayList{"1;C1;2026-05-17;25:61:61.000;0;5", second, ""}
                                  << QByteArray("PASSINGS;2;1");
    // With every second record cut, record 2 ends after the hour, while the count still says 2.
    QTest::newRow("every second garbled: cut")
        << Behaviour::GarbledCut << QByteArrayList{"1;C1;2026-05-17;09:30:02.000;0;5", "2;C2;2026-05-17;09", ""}
        << QByteArray("PASSINGS;2;1");
    // The first line is padded past 4 KB with 5000 X bytes after its last field.
    QTest::newRow("garbled: over 4 KB") << Behaviour::GarbledLong
                                        << QByteArrayList{"1;C1;2026-05-17;09:30:02.000;0;5;" + QByteArray(5000, 'X'),
                                                          second, ""}
                                        << QByteArray("PASSINGS;2;1");
    // The first record's line is replaced by ERROR or by an ONLY line inside an otherwise normal
    // range reply.
    QTest::newRow("ERROR in place of a record")
        << Behaviour::GarbledError << QByteArrayList{"ERROR", second, ""} << QByteArray("PASSINGS;2;1");
    QTest::newRow("ONLY in place of a record")
        << Behaviour::GarbledOnly << QByteArrayList{"ONLY 0", second, ""} << QByteArray("PASSINGS;2;1");
    QTest::newRow("dated in the future") << Behaviour::Future
                                         << QByteArrayList{"1;C1;2099-05-17;09:30:02.000;0;5", second, ""}
                                         << QByteArray("PASSINGS;2;1");
    // Reads carry the event id in the fifth field. Every second read is an extra one tagged 2222,
    // so three records are stored and the real C2 crossing becomes number 3.
    QTest::newRow("bib transponder of another event")
        << Behaviour::Stray
        << QByteArrayList{"1;C1;2026-05-17;09:30:02.000;1111;5", "2;C2;2026-05-17;09:30:02.000;2222;5",
                          "3;C2;2026-05-17;09:30:03.000;1111;5", ""}
        << QByteArray("PASSINGS;3;1");
    // now is set to the gun before the stand, so the first crossing is stamped as at the gun,
    // while the second carries its usual time.
    QTest::newRow("clock stands still 1.5 s at the gun")
        << Behaviour::ClockStands
        << QByteArrayList{"1;C1;2026-05-17;09:30:01.000;0;5", "2;C2;2026-05-17;09:30:03.000;0;5", ""}
        << QByteArray("PASSINGS;2;1");
    // A 60 s jump at the gun puts both crossings a minute later on the decoder's clock.
    QTest::newRow("clock jumps 60 s at the gun")
        << Behaviour::ClockJumps
        << QByteArrayList{"1;C1;2026-05-17;09:31:02.000;0;5", "2;C2;2026-05-17;09:31:03.000;0;5", ""}
        << QByteArray("PASSINGS;2;1");
    // With no SETTIME and the clock marked never set, dates are all zeros and times count from
    // midnight: the crossing 2000 ms after time 0 reads 00:00:02.000.
    QTest::newRow("clock never set") << Behaviour::ClockNeverSet
                                     << QByteArrayList{"1;C1;0000-00-00;00:00:02.000;0;5",
                                                       "2;C2;0000-00-00;00:00:03.000;0;5", ""}
                                     << QByteArray("PASSINGS;2;1");
    // Old replies drop the file number from PASSINGS and leave the range without its closing empty
    // line.
    QTest::newRow("older decoder") << Behaviour::OldReplies
                                   << QByteArrayList{"1;C1;2026-05-17;09:30:02.000;0;5", second}
                                   << QByteArray("PASSINGS;2");
}

void TestDecoderSim::behavioursOnTheWire()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(QByteArrayList, records);
    QFETCH(QByteArray, count);
    qint64 now = 0;
    SimDecoder decoder(
        ThreeCrossings(), [&now] { return now; }, GunMs);
    QVERIFY(decoder.Listen(0, true));
    Wire wire(decoder.Port());
    // The never-set case must not send SETTIME, since that would set the clock.
    if (behaviour == Behaviour::ClockNeverSet)
        decoder.SetClockNeverSet(true);
    else
        QCOMPARE(wire.Ask(SetClock, 1), QByteArrayList{SetClock});
    switch (behaviour) {
    case Behaviour::TestMode:
        decoder.SetTimingMode(false);
        break;
    case Behaviour::OneDecimal:
    case Behaviour::SixDecimals:
        decoder.SetDecimals(behaviour == Behaviour::OneDecimal ? 1 : 6);
        decoder.JumpClock(456); // every crossing at .456 on the decoder's clock
        break;
    case Behaviour::GarbledHour:
        decoder.GarbleNext(SimLines::Garble::Hour);
        break;
    case Behaviour::GarbledCut:
        decoder.GarbleEvery(2, SimLines::Garble::Cut);
        break;
    case Behaviour::GarbledLong:
        decoder.GarbleNext(SimLines::Garble::Long);
        break;
    case Behaviour::GarbledError:
        decoder.GarbleNext(SimLines::Garble::Error);
        break;
    case Behaviour::GarbledOnly:
        decoder.GarbleNext(SimLines::Garble::Only);
        break;
    case Behaviour::Future:
        decoder.FutureNext();
        break;
    case Behaviour::Stray:
        decoder.SetEventId(1111);
        decoder.StrayEvery(2, 2222);
        break;
    case Behaviour::ClockStands:
        // The stand and the jump start from now = GunMs, which is why the rows above see them at
        // the gun.
        now = GunMs;
        decoder.StandClock(1500);
        break;
    case Behaviour::ClockJumps:
        now = GunMs;
        decoder.JumpClock(60000);
        break;
    case Behaviour::OldReplies:
        decoder.SetOldReplies(true);
        break;
    case Behaviour::Reset:
    case Behaviour::ClockNeverSet:
        break;
    }
    // The file is changed between the first and the second crossing, which gives the Reset row its
    // renumbering.
    if (behaviour == Behaviour::Reset) {
        now = 2500;
        QCOMPARE(decoder.Count(), 1);
        decoder.NewFile();
    }
    now = 3500;
    QCOMPARE(wire.Ask("PASSINGS", 1), QByteArrayList{count});
    // Nine records from number 1 are asked for, and the decoder sends only what it has stored.
    QCOMPARE(wire.Ask("1:9", int(records.size())), records);
    QVERIFY(wire.Read(1, 50).isEmpty());
    if (behaviour == Behaviour::TestMode) {
        // Timing mode from now on: a new file, and the next crossing in it.
        QCOMPARE(wire.Ask("STARTOPERATION", 1), QByteArrayList{"STARTOPERATION;00"});
        now = 4500;
        // Crossing 3, at 4000, is the first of the new file, so it is number 1 and reads
        // 09:30:04.000.
        QCOMPARE(wire.Ask("1:9", 2), (QByteArrayList{"1;C3;2026-05-17;09:30:04.000;0;5", ""}));
        QCOMPARE(wire.Ask("PASSINGS", 1), QByteArrayList{"PASSINGS;1;2"});
    }
}

void TestDecoderSim::pushModeSendsNewPassingsBetweenAnswers()
{
    qint64 now = 0;
    SimDecoder decoder(
        ThreeCrossings(), [&now] { return now; }, GunMs);
    QVERIFY(decoder.Listen(0, true));
    Wire wire(decoder.Port());
    QCOMPARE(wire.Ask(SetClock, 1), QByteArrayList{SetClock});
    // At 2500 crossing 1 is already stored when push is switched on, so only crossings stored
    // later may be pushed.
    now = 2500;
    QCOMPARE(wire.Ask("SETPUSHPASSINGS;1;0", 1), QByteArrayList{"SETPUSHPASSINGS;1;0"});
    // The first crossing was stored before: not pushed. The second comes unasked.
    now = 3000;
    // Pushed lines carry the #P prefix before an ordinary 1.0 record.
    QCOMPARE(wire.Read(1, 3000), QByteArrayList{"#P;2;C2;2026-05-17;09:30:03.000;0;5"});
    // A fetch is answered whole; a passing stored meanwhile comes before or after it, never inside.
    now = 4000;
    // Five lines: three records, the closing empty line and the one pushed line for crossing 3 at
    // 4000.
    const QByteArrayList lines = wire.Ask("1:9", 5);
    const QByteArrayList fetched{"1;C1;2026-05-17;09:30:02.000;0;5", "2;C2;2026-05-17;09:30:03.000;0;5",
                                 "3;C3;2026-05-17;09:30:04.000;0;5", ""};
    QCOMPARE(lines.size(), 5);
    const QByteArray pushed = "#P;3;C3;2026-05-17;09:30:04.000;0;5";
    // The pushed line may come before or after the fetched block, but the block itself must be
    // contiguous.
    QVERIFY2(lines == QByteArrayList{pushed} + fetched || lines == fetched + QByteArrayList{pushed},
             lines.join('|').constData());
    // Push off: nothing more comes unasked.
    QCOMPARE(wire.Ask("SETPUSHPASSINGS;0;0", 1), QByteArrayList{"SETPUSHPASSINGS;0;0"});
    decoder.NewFile();
    now = 4500;
    QVERIFY(wire.Read(1, 100).isEmpty());
}

// Push to all needs no SETPUSHPASSINGS on the connection: crossing 1 at 2000 arrives unasked.
void TestDecoderSim::pushLeftOnReachesEveryConnection()
{
    qint64 now = 0;
    SimDecoder decoder(
        ThreeCrossings(), [&now] { return now; }, GunMs);
    QVERIFY(decoder.Listen(0, true));
    Wire wire(decoder.Port());
    QCOMPARE(wire.Ask(SetClock, 1), QByteArrayList{SetClock});
    decoder.SetPushToAll(true);
    now = 2000;
    QCOMPARE(wire.Read(1, 3000), QByteArrayList{"#P;1;C1;2026-05-17;09:30:02.000;0;5"});
    // After switching back, crossing 2 at 3000 must not arrive within 100 ms.
    decoder.SetPushToAll(false);
    now = 3000;
    QVERIFY(wire.Read(1, 100).isEmpty());
}

void TestDecoderSim::silentDecoderKeepsTheConnection()
{
    // Without SETTIME, at 2500 only crossing 1 is stored, in file 1.
    qint64 now = 2500;
    SimDecoder decoder(
        ThreeCrossings(), [&now] { return now; }, GunMs);
    QVERIFY(decoder.Listen(0, true));
    Wire wire(decoder.Port());
    QCOMPARE(wire.Ask("PASSINGS", 1), QByteArrayList{"PASSINGS;1;1"});
    decoder.SetSilent(true);
    // A silent decoder lets Ask run out its full three seconds and return nothing.
    QVERIFY(wire.Ask("PASSINGS", 1).isEmpty());
    // The connection survives the silence, and the count of one connection below shows that no
    // reconnect happened.
    QVERIFY(wire.Open());
    decoder.SetSilent(false);
    QCOMPARE(wire.Ask("PASSINGS", 1), QByteArrayList{"PASSINGS;1;1"});
    QCOMPARE(decoder.Connections(), 1);
}

void TestDecoderSim::programTakesOptionsAndTypedCommands_data()
{
    // The program with a tiny race that is over at once, and a command typed into it;
    // then one command on the wire and the pattern its first reply line matches
    // (empty: no reply at all).
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("reply");
    const auto row = [](const char* name, QStringList options, QString typed, QByteArray command, QString reply) {
        QTest::newRow(name) << options << typed << command << reply;
    };
    row("real dates by default", {}, {}, "1:1", QStringLiteral("^1;\\w+;20\\d\\d-\\d\\d-\\d\\d;\\d\\d:"));
    row("--gps still taken", {"--gps"}, {}, "GETSTATUS", QStringLiteral("^GETSTATUS;([^;]*;){5}1;"));
    row("--unset-clock", {"--unset-clock"}, {}, "1:1", QStringLiteral("^1;\\w+;0000-00-00;"));
    row("--old-replies", {"--old-replies"}, {}, "PASSINGS", QStringLiteral("^PASSINGS;\\d+$"));
    row("--test-mode", {"--test-mode"}, {}, "GETSTATUS", QStringLiteral("^GETSTATUS;([^;]*;){4}0;1;"));
    // The pattern demands a count of 1 to 3 and a file number of 2 or more.
    row("--reset-after", {"--reset-after", "3"}, {}, "PASSINGS", QStringLiteral("^PASSINGS;[1-3];[2-9]$"));
    row("--decimals", {"--decimals", "6"}, {}, "1:1", QStringLiteral("^1;[^;]+;[^;]+;\\d\\d:\\d\\d:\\d\\d\\.\\d{6};"));
    row("--garble-every, --garble-kind", {"--garble-every", "1", "--garble-kind", "fehler"}, {}, "1:1",
        QStringLiteral("^ERROR$"));
    row("--future-every", {"--future-every", "1"}, {}, "1:1", QStringLiteral("^1;[^;]+;2099-"));
    row("--event-id", {"--event-id", "1111"}, {}, "1:1", QStringLiteral("^1;([^;]*;){3}1111;"));
    row("--stray-event", {"--event-id", "1111", "--stray-event", "2222", "--stray-every", "1"}, {}, "1:1",
        QStringLiteral("^1;([^;]*;){3}2222;"));
    row("--clock-jump at the gun", {"--clock-jump", "3600"}, {}, "GETTIME", QStringLiteral("^GETTIME;[^;]+;08:"));
    row("--clock-stand at the gun", {"--clock-stand", "600"}, {}, "GETTIME",
        QStringLiteral("^GETTIME;[^;]+;07:00:00\\.0\\d\\d$"));
    // An empty pattern means no reply may come, and the connection must stay open.
    row("--silent-at", {"--silent-at", "0"}, {}, "GETTIME", QString());
    // An empty command means the test only listens for an unasked pushed line.
    row("--push", {"--push", "--gun", "1"}, {}, QByteArray(), QStringLiteral("^#P;\\d+;"));
    row("testbetrieb", {}, "testbetrieb", "GETSTATUS", QStringLiteral("^GETSTATUS;([^;]*;){4}0;"));
    row("testbetrieb, messen", {}, "testbetrieb\nmessen", "GETSTATUS", QStringLiteral("^GETSTATUS;([^;]*;){4}1;2;"));
    row("neustart", {}, "neustart", "PASSINGS", QStringLiteral("^PASSINGS;0;2$"));
    row("reset", {}, "reset", "PASSINGS", QStringLiteral("^PASSINGS;0;2$"));
    row("nachkomma", {}, "nachkomma 2", "1:1", QStringLiteral("^1;[^;]+;[^;]+;\\d\\d:\\d\\d:\\d\\d\\.\\d\\d;"));
    row("uhr-springt", {}, "uhr-springt 7200", "GETTIME", QStringLiteral("^GETTIME;[^;]+;09:"));
    row("clock-jump", {}, "clock-jump -3600", "GETTIME", QStringLiteral("^GETTIME;[^;]+;06:"));
    row("uhr-steht", {"--clock", "3600"}, "uhr-steht 600", "GETTIME", QStringLiteral("^GETTIME;[^;]+;01:00:0"));
    row("stumm", {}, "stumm", "GETTIME", QString());
    row("stumm, reden", {}, "stumm\nreden", "GETTIME", QStringLiteral("^GETTIME;"));
}

void TestDecoderSim::programTakesOptionsAndTypedCommands()
{
    QFETCH(QStringList, options);
    QFETCH(QString, typed);
    QFETCH(QByteArray, command);
    QFETCH(QString, reply);
    quint16 free = 0;
    {
        // The probe's scope ends right after serverPort, which closes the server and frees the
        // port for the program's --port.
        QTcpServer probe; // a port free a moment ago, for the program to listen on
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        free = probe.serverPort();
    }
    QProcess program;
    // Merged channels put stdout and stderr into one stream, so the port line is found on either.
    program.setProcessChannelMode(QProcess::MergedChannels);
    // A race over at once: the gun at the start, 500 runners over 100 m ten thousand times faster.
    program.start(QStringLiteral(TAKTORA_SIM_PROGRAM),
                  QStringList{"--local", "--port", QString::number(free), "--start-port", "0", "--gun", "0", "--speed",
                              "10000", "--distance", "100", "--runners", "5"} +
                      options);
    QVERIFY(program.waitForStarted(5000));
    const QRegularExpression portLine(QStringLiteral("Ziel-Decoder auf Port (\\d+)"));
    QString output;
    QRegularExpressionMatch port;
    // The comma expression appends what the program printed so far and then matches it, until a
    // line names the decoder's port; group 1 holds the number.
    QTRY_VERIFY_WITH_TIMEOUT((output += QString::fromUtf8(program.readAll()), port = portLine.match(output)).hasMatch(),
                             5000);
    QTest::qWait(300); // every crossing of the tiny race has come
    if (!typed.isEmpty()) {
        program.write((typed + u'\n').toUtf8());
        // Each typed line is answered with a line of its own.
        const qsizetype answers = typed.count(u'\n') + 1;
        // Lines already printed before typing are not counted as answers.
        const qsizetype before = output.count(u'\n');
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += QString::fromUtf8(program.readAll()), output.count(u'\n') >= before + answers), 5000);
        QVERIFY2(!output.contains(QStringLiteral("Befehle:")), qPrintable(output));
    }
    Wire wire(port.captured(1).toUShort());
    // Without a command the test waits up to three seconds for a pushed line.
    const QByteArrayList lines = command.isEmpty() ? wire.Read(1, 3000) : wire.Ask(command, 1);
    if (reply.isEmpty()) {
        QVERIFY2(lines.isEmpty(), lines.value(0).left(200).constData());
        QVERIFY(wire.Open());
    } else {
        QVERIFY(!lines.isEmpty());
        // The first line is decoded as Latin-1 for the pattern, and failure messages are cut to
        // 200 bytes because garbled lines can run past 4 KB.
        QVERIFY2(QRegularExpression(reply).match(QString::fromLatin1(lines.constFirst())).hasMatch(),
                 lines.constFirst().left(200).constData());
    }
    // Typing ende ends the program, which must then exit with code 0 within five seconds.
    program.write("ende\n");
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitCode(), 0);
}

// Creates a non-GUI application object, whose event loop serves the sockets, servers and the
// process.
QTEST_GUILESS_MAIN(TestDecoderSim)
#include "tst_DecoderSim.moc"
