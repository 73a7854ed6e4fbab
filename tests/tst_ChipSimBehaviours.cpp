/*
 * Runs a real DecoderClient over a local socket against a SimDecoder that replays a scripted
 * race's finish mat, with a manual tick source and one shared `elapsed` counter driving both the
 * program's ticks and the decoder's clock. Each data row switches on one decoder behaviour before
 * the run, or triggers it at the gun or halfway. The test then steps time in 250 ms steps to one
 * second past the last crossing, letting the client catch up with the decoder's count at each
 * step. Afterwards it rebuilds the expected finish per code from the script, leaving out records
 * the row garbles or dates in the future. It compares that with the session's finishes: nobody
 * twice, nobody missing, each at the decoder's time. Problems are collected and reported together,
 * at most eight of them.
 */
#include "session/RaceSession.h"
#include "sim/RaceScript.h"
#include "sim/SimDecoder.h"
#include "sources/DecoderClient.h"
#include "timing/TickSource.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

// The program's chip input (a decoder client feeding the race session) against
// the simulated decoder while it behaves as real decoders and networks do:
// every runner finishes once, at the time the decoder wrote, whatever it does.
class TestChipSimBehaviours : public QObject
{
    Q_OBJECT

private slots:
    // German writes decimals with a comma, so any time text built or read through the default
    // locale would differ from dot-decimal protocol text.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void everyRunnerOnceAtTheRightTime_data();
    void everyRunnerOnceAtTheRightTime();
};

namespace {

// The garbled kinds must stay together from GarbledHour to GarbledOnly, because the truth loop
// picks them out by a >= / <= range on this order.
enum class Behaviour
{
    Plain,
    OldReplies,
    ClockNeverSet,
    TestMode,
    Reset,
    ResetWhileProgramAway,
    OneDecimal,
    SixDecimals,
    GarbledHour,
    GarbledCut,
    GarbledLong,
    GarbledError,
    GarbledOnly,
    PushLeftOn,
    Future,
    OtherEvent,
    ClockStands,
    ClockJumps,
    Silent,
    Idle,
};

// Passed unchanged with Acc to TakePassings for every batch.
constexpr int Dist = 10000;
constexpr int Acc = 2;
// 2^32 is 4294967296, so Base is 967296 ms before the wrap; the gun sits at Base + 5000 and the
// ticks wrap a little over 16 minutes in.
constexpr uint32_t Base = 4294000000u; // the race crosses the wrap of the tick counter
// Seven hours in ms: the decoder's clock reads ClockOffset + elapsed, so elapsed 0 is 07:00:00 on
// it and the gun 07:00:05.
constexpr qint64 ClockOffset = 7 * 3600000;
constexpr qint64 GunAfter = 5000;
constexpr qint64 StepMs = 250;
// Counted from 1: records 7, 14, 21 and so on are garbled, and every 5th is future-dated for the
// Future row; the truth loop uses the same arithmetic.
constexpr int GarbleEvery = 7;
constexpr int FutureEvery = 5;

// Waits for `done` without failing: a client that stalls is what some rows show.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms)
            return false;
        // qWait runs the event loop, which both the client's socket and the simulated decoder's
        // server need in order to make progress while waiting.
        QTest::qWait(2);
    }
    return true;
}

} // namespace

// Needed so QTest can hold the enum in a data column and QFETCH can read it back.
Q_DECLARE_METATYPE(Behaviour)

void TestChipSimBehaviours::everyRunnerOnceAtTheRightTime_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::newRow("plain") << Behaviour::Plain;
    QTest::newRow("older decoder's replies") << Behaviour::OldReplies;
    QTest::newRow("clock never set: 0000-00-DD") << Behaviour::ClockNeverSet;
    QTest::newRow("test mode until the gun") << Behaviour::TestMode;
    QTest::newRow("reset mid-race") << Behaviour::Reset;
    QTest::newRow("reset while the program was away") << Behaviour::ResetWhileProgramAway;
    QTest::newRow("one decimal") << Behaviour::OneDecimal;
    QTest::newRow("six decimals") << Behaviour::SixDecimals;
    QTest::newRow("garbled hour 25:61:61") << Behaviour::GarbledHour;
    QTest::newRow("garbled: cut line") << Behaviour::GarbledCut;
    QTest::newRow("garbled: line over 4 KB") << Behaviour::GarbledLong;
    QTest::newRow("ERROR in place of a record") << Behaviour::GarbledError;
    QTest::newRow("ONLY n in place of a record") << Behaviour::GarbledOnly;
    QTest::newRow("push mode left on") << Behaviour::PushLeftOn;
    QTest::newRow("passing dated 2099") << Behaviour::Future;
    QTest::newRow("bib transponders of another event") << Behaviour::OtherEvent;
    QTest::newRow("clock stands still 2 s") << Behaviour::ClockStands;
    QTest::newRow("clock jumps 30 s") << Behaviour::ClockJumps;
    QTest::newRow("silent decoder, connection kept") << Behaviour::Silent;
    QTest::newRow("idle decoder after the race") << Behaviour::Idle;
}

// Each row gets a fresh script, decoder, session and client, so no behaviour leaks into the next
// row.
void TestChipSimBehaviours::everyRunnerOnceAtTheRightTime()
{
    QFETCH(Behaviour, behaviour);
    // Bib-coded codes with no unknown transponders and no reads before the gun mean every code on
    // the mat names a runner; DuplicateShare adds repeat crossings that must not become second
    // finishes.
    RaceScriptOptions options;
    options.Runners = 60;
    options.DistanceMetres = 5000;
    options.Speed = 300;
    options.BibCoded = true;
    options.DuplicateShare = 0.1;
    options.UnknownTransponders = 0;
    options.ReadsBeforeGun = 0;
    const RaceScript script = RaceScript::Make(options);

    // The session and every client read this same source, so one SetTick moves the program's time
    // for all of them.
    ManualTickSource ticks(Base);
    qint64 elapsed = 0;
    // The lambda captures elapsed by reference, so each step of the loop moves the decoder's clock
    // in step with the ticks.
    SimDecoder decoder(
        script.FinishMat(), [&elapsed] { return ClockOffset + elapsed; }, ClockOffset + GunAfter);
    // Port 0 lets the system pick a free port; makeClient reads it back through Port().
    QVERIFY(decoder.Listen(0, true));
    constexpr int OurEvent = 1111;
    // Only configuration happens here; Reset, ResetWhileProgramAway, Silent, ClockStands,
    // ClockJumps and Idle act later and fall to default.
    switch (behaviour) {
    case Behaviour::OldReplies:
        decoder.SetOldReplies(true);
        break;
    case Behaviour::ClockNeverSet:
        decoder.SetClockNeverSet(true);
        break;
    case Behaviour::TestMode:
        decoder.SetTimingMode(false);
        break;
    case Behaviour::OneDecimal:
    case Behaviour::SixDecimals:
        decoder.SetDecimals(behaviour == Behaviour::OneDecimal ? 1 : 6);
        break;
    case Behaviour::GarbledHour:
    case Behaviour::GarbledCut:
    case Behaviour::GarbledLong:
    case Behaviour::GarbledError:
    case Behaviour::GarbledOnly: {
        const std::map<Behaviour, SimLines::Garble> kinds{{Behaviour::GarbledHour, SimLines::Garble::Hour},
                                                          {Behaviour::GarbledCut, SimLines::Garble::Cut},
                                                          {Behaviour::GarbledLong, SimLines::Garble::Long},
                                                          {Behaviour::GarbledError, SimLines::Garble::Error},
                                                          {Behaviour::GarbledOnly, SimLines::Garble::Only}};
        // at() would throw for a missing key, but each of the five cases above has an entry.
        decoder.GarbleEvery(GarbleEvery, kinds.at(behaviour));
        break;
    }
    case Behaviour::PushLeftOn:
        decoder.SetPushToAll(true);
        break;
    case Behaviour::Future:
        decoder.FutureEvery(FutureEvery);
        break;
    case Behaviour::OtherEvent:
        // Matches the EventId the client is given, so the decoder's own records count as this
        // event.
        decoder.SetEventId(OurEvent);
        decoder.StrayEvery(5, 2222);
        break;
    default:
        break;
    }

    RaceSession session(ticks);
    session.SetBibCodedTransponders(true);
    // Zero minimum time, so no crossing in the script is thrown away as too early.
    session.SetMinFinishSeconds(0);
    // Builds a fresh client; ResumeAfter gets the session's last run and sequence for this
    // client's name, so a replacement picks up after what the session already took instead of
    // taking it again.
    const auto makeClient = [&] {
        DecoderClient::Options clientOptions;
        clientOptions.Host = QStringLiteral("127.0.0.1");
        clientOptions.Port = decoder.Port();
        clientOptions.Point = TimingPoint{TimingPoint::Kind::Finish, 0};
        // Short poll, reconnect and reply times keep the run fast; the 300 ms reply timeout is
        // what the Silent row's 2 s wait relies on.
        clientOptions.PollMs = 5;
        clientOptions.ReconnectMs = 5;
        clientOptions.ReplyTimeoutMs = 300;
        clientOptions.TimeRefreshMs = 500;
        clientOptions.BatchSize = 20;
        clientOptions.EventId = OurEvent;
        auto client = std::make_unique<DecoderClient>(ticks, clientOptions);
        // Every batch goes to the session, which decides what becomes a finish.
        connect(client.get(), &PassingSource::PassingsArrived, &session,
                [&session](const QList<Passing>& passings) { session.TakePassings(passings, Dist, Acc); });
        const auto [run, sequence] = session.LastPassing(client->Name());
        client->ResumeAfter(run, sequence);
        client->Open();
        return client;
    };

    QStringList problems;
    // The gun fires at elapsed 5000, tick Base + 5000; gunTick is kept to measure every finish
    // from it.
    elapsed = GunAfter;
    ticks.SetTick(Base + static_cast<uint32_t>(elapsed));
    QVERIFY(session.Start());
    const uint32_t gunTick = ticks.GetTickCount();
    auto client = makeClient();
    if (behaviour == Behaviour::ClockStands)
        decoder.StandClock(2000); // over before the fastest runner can finish
    if (behaviour == Behaviour::ClockJumps)
        decoder.JumpClock(30000);
    if (behaviour == Behaviour::TestMode) {
        // The client tells the operator (it never starts timing mode by itself); the operator starts it.
        if (!WaitFor([&] { return client->Health().TimingMode == std::optional<bool>(false); }, 2000))
            problems << QStringLiteral("test mode went unnoticed");
        if (decoder.TimingMode())
            problems << QStringLiteral("timing mode started without the operator");
        client->StartTiming(); // the panel's button
        if (!WaitFor([&] { return decoder.TimingMode(); }, 2000))
            problems << QStringLiteral("the button did not start timing mode");
    }

    const qint64 last = script.FinishMat().constLast().TimeMs;
    const qint64 half = script.FinishMat().at(script.FinishMat().size() / 2).TimeMs;
    bool halfway = false;
    // With last = 3600000 this is (3601000 + 5000 - 5000) / 250 + 1 = 14405 steps.
    for (; elapsed <= GunAfter + last + 1000; elapsed += StepMs) {
        ticks.SetTick(Base + static_cast<uint32_t>(elapsed));
        // A timeout here is ignored on purpose: a stall is judged once, after the loop.
        WaitFor([&] { return client->Health().LastSequence == decoder.Count(); }, 100);
        // Fires once, at the first step at or past the middle record's crossing.
        if (!halfway && elapsed - GunAfter >= half) {
            halfway = true;
            if (behaviour == Behaviour::Reset) {
                decoder.NewFile();
            } else if (behaviour == Behaviour::ResetWhileProgramAway) {
                // The old client is gone before the decoder starts a new file, so only the
                // replacement, opened one step later, sees it.
                client.reset();
                decoder.NewFile();
                elapsed += StepMs;
                ticks.SetTick(Base + static_cast<uint32_t>(elapsed));
                client = makeClient();
            } else if (behaviour == Behaviour::Silent) {
                decoder.SetSilent(true);
                // Not connected as far as the operator sees: no reply to the client's questions.
                if (!WaitFor([&] { return !client->Health().Connected; }, 2000))
                    problems << QStringLiteral("the silence went unnoticed");
                // Silence ends so the client can reconnect and fetch the second half.
                decoder.SetSilent(false);
            }
        }
    }
    // Last chance to catch up: up to 3 s for the client's sequence to reach the decoder's count.
    if (!WaitFor([&] { return client->Health().LastSequence == decoder.Count(); }, 3000))
        problems << QStringLiteral("the client stalled at passing %1 of %2 (file %3)")
                        .arg(client->Health().LastSequence)
                        .arg(decoder.Count())
                        .arg(decoder.FileNumber());

    // Nothing the decoder sends is a reason to hang up on it; only its silence is.
    const int connections = behaviour == Behaviour::ResetWhileProgramAway ? 2 : 1;
    // The Silent row is left out because the client is expected to give up on that connection and
    // open another.
    if (behaviour != Behaviour::Silent && decoder.Connections() != connections)
        problems << QStringLiteral("%1 connections instead of %2").arg(decoder.Connections()).arg(connections);

    if (behaviour == Behaviour::Idle) {
        // Nothing new: asked at the poll's pace (5 ms here), not flooded.
        const qint64 before = decoder.Commands();
        QTest::qWait(300);
        // One command per 5 ms poll gives 60 in 300 ms; 20 more are allowed, so more than 80
        // fails.
        if (decoder.Commands() - before > 300 / 5 + 20)
            problems << QStringLiteral("%1 commands in 0.3 s idle").arg(decoder.Commands() - before);
    }

    // The truth: each runner's first readable crossing with a sound date, to the decimals the decoder wrote.
    const int unit = behaviour == Behaviour::OneDecimal ? 100 : 1;
    // With one decimal the decoder writes tenths, so the expected time drops the hundredths:
    // 1234567 ms becomes 1234500.
    QHash<QString, qint64> truth;
    const QList<DecoderProtocol::Record>& mat = script.FinishMat();
    for (qsizetype i = 0; i < mat.size(); ++i) {
        const bool garbled =
            behaviour >= Behaviour::GarbledHour && behaviour <= Behaviour::GarbledOnly && (i + 1) % GarbleEvery == 0;
        const bool future = behaviour == Behaviour::Future && (i + 1) % FutureEvery == 0;
        // Only a code's first usable record counts; a later duplicate is no finish, and a runner
        // whose first record was garbled or future-dated is expected at its next readable one.
        if (!garbled && !future && !truth.contains(mat.at(i).Code))
            truth.insert(mat.at(i).Code, mat.at(i).TimeMs - mat.at(i).TimeMs % unit);
    }
    QHash<QString, int> finishes;
    for (const FinishRecord& finish : session.Finishes()) {
        if (++finishes[finish.StartNumber] > 1)
            problems << QStringLiteral("%1 finished twice").arg(finish.StartNumber);
        // Measured with TickDiff rather than plain subtraction because the ticks wrap during the
        // race.
        const qint64 afterGun = TickDiff(finish.Tick, gunTick);
        if (!truth.contains(finish.StartNumber))
            problems << QStringLiteral("%1 finished at %2 ms without a readable crossing")
                            .arg(finish.StartNumber)
                            .arg(afterGun);
        else if (afterGun != truth.value(finish.StartNumber))
            problems << QStringLiteral("%1 at %2 ms, crossed at %3 ms")
                            .arg(finish.StartNumber)
                            .arg(afterGun)
                            .arg(truth.value(finish.StartNumber));
    }
    // Each code with a usable crossing must have finished.
    for (auto it = truth.cbegin(); it != truth.cend(); ++it) {
        if (!finishes.contains(it.key()))
            problems << QStringLiteral("%1 missing").arg(it.key());
    }
    // Only the first eight problems go into the message.
    QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 8).join(QStringLiteral("; "))));
}

// A core application without GUI still gives the event loop the sockets need.
QTEST_GUILESS_MAIN(TestChipSimBehaviours)
#include "tst_ChipSimBehaviours.moc"
