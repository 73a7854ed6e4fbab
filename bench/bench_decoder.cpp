// Chip timing figures: ingest of a 40,000-runner race through a start and a
// finish decoder over TCP into the race session with its journal, with the
// connections dropped on the way; and the time from a crossing to its protocol
// row at a 250 ms poll.

#include "journal/RaceJournal.h"
#include "session/RaceSession.h"
#include "sim/RaceScript.h"
#include "sim/SimDecoder.h"
#include "sources/DecoderClient.h"
#include "timing/TickSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The computer's tick, moved on by hand: the race starts now and its whole
// course lies behind the decoders' clock at once.
class LeapingTicks final : public TickSource
{
public:
    uint32_t GetTickCount() const override { return real_.GetTickCount() + leap_; }
    void Leap(uint32_t ms) { leap_ += ms; }

private:
    BootTimeTickSource real_;
    uint32_t leap_ = 0;
};

std::unique_ptr<DecoderClient> Client(const TickSource& ticks, const SimDecoder& mat, TimingPoint::Kind point)
{
    DecoderClient::Options options;
    options.Host = QStringLiteral("127.0.0.1");
    options.Port = mat.Port();
    options.Point = TimingPoint{point, 0};
    options.PollMs = 250;
    options.ReconnectMs = 100;
    return std::make_unique<DecoderClient>(ticks, options);
}

void Ingest(int dropEveryMs)
{
    RaceScriptOptions options;
    options.Runners =
        qEnvironmentVariableIntValue("BENCH_RUNNERS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNNERS") : 40000;
    options.DistanceMetres = 42195;
    options.Speed = 1000;
    options.DuplicateShare = 0.05;
    options.UnknownTransponders = 20;
    const RaceScript script = RaceScript::Make(options);
    const qint64 total = script.FinishMat().size() + script.StartMat().size();

    LeapingTicks ticks;
    QTemporaryDir dir;
    RaceSession session(ticks);
    session.CreateJournal(dir.filePath(QStringLiteral("race.journal")));
    session.BeginJournal(QStringLiteral("bench"));
    QList<Participant> participants;
    for (const SimRunner& runner : script.Runners())
        participants << Participant{runner.Number, {}, {}, {}, Gender::Unknown, 0, {}, runner.Transponder};
    session.SetParticipants(ParticipantList(participants));
    session.Start();
    const uint32_t gunTick = session.Race().StartTick;

    // The decoders' clock stands after the race: every passing waits to be fetched at once.
    const qint64 clockOffset = 7 * 3600000;
    const qint64 after = script.FinishMat().constLast().TimeMs + 5000;
    ticks.Leap(uint32_t(after));
    QElapsedTimer decoderClock;
    decoderClock.start();
    const auto clock = [&decoderClock, clockOffset, after] { return clockOffset + after + decoderClock.elapsed(); };
    SimDecoder finishMat(script.FinishMat(), clock, clockOffset);
    SimDecoder startMat(script.StartMat(), clock, clockOffset);
    finishMat.Listen(0, true);
    startMat.Listen(0, true);
    auto finishClient = Client(ticks, finishMat, TimingPoint::Kind::Finish);
    auto startClient = Client(ticks, startMat, TimingPoint::Kind::Start);
    for (DecoderClient* client : {finishClient.get(), startClient.get()}) {
        QObject::connect(client, &PassingSource::PassingsArrived, &session,
                         [&session](const QList<Passing>& passings) { session.TakePassings(passings, 42195, 2); });
        client->Open();
    }
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 nextDrop = dropEveryMs;
    while (session.Passings().size() < total && elapsed.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (dropEveryMs > 0 && elapsed.elapsed() >= nextDrop) {
            finishMat.Drop();
            startMat.Drop();
            nextDrop += dropEveryMs;
        }
    }
    const double seconds = double(elapsed.elapsed()) / 1000.0;
    session.Journal()->WaitWritten(60000);

    // Each passing once; each runner's finish on the simulator's truth (its
    // decoder time after the gun, on the race clock through the learned offset).
    QHash<QString, int> seen;
    for (const Passing& passing : session.Passings())
        ++seen[QStringLiteral("%1/%2/%3").arg(passing.Source).arg(passing.Run).arg(passing.Sequence)];
    const auto twice = std::count_if(seen.cbegin(), seen.cend(), [](int count) { return count > 1; });
    const int32_t offset =
        TickDiff(session.Chips().FinishTick(script.Runners().first().Number).value_or(gunTick), gunTick) -
        int32_t(script.Runners().first().FinishMs);
    // The shift is the moment between the start and the gun of the decoders (a few ms).
    int wrong = 0;
    for (const SimRunner& runner : script.Runners()) {
        const std::optional<uint32_t> tick = session.Chips().FinishTick(runner.Number);
        if (!tick || TickDiff(*tick, gunTick) - offset != runner.FinishMs)
            ++wrong;
    }
    std::printf("Chip ingest, 40,000 runners, %lld passings over TCP into the session with journal%s:\n"
                "  %.1f s, %.0f passings/s; lost %lld, twice %lld, finishes off the truth %d, rows %lld, "
                "reconnects %d\n",
                static_cast<long long>(total), dropEveryMs > 0 ? ", connections dropped every 2 s" : "", seconds,
                double(session.Passings().size()) / seconds, static_cast<long long>(total - seen.size()),
                static_cast<long long>(twice), wrong, static_cast<long long>(session.Finishes().size()),
                finishMat.Connections() - 1);
}

void Latency()
{
    // 40 crossings a second, as at a big race's peak, for 30 seconds.
    QList<DecoderProtocol::Record> records;
    for (int i = 0; i < 1200; ++i) {
        DecoderProtocol::Record record;
        record.Number = i + 1;
        record.Code = QString::number(i + 1);
        record.TimeMs = 2000 + i * 25;
        record.Hits = 10;
        records << record;
    }
    BootTimeTickSource ticks;
    QTemporaryDir dir;
    RaceSession session(ticks);
    session.CreateJournal(dir.filePath(QStringLiteral("race.journal")));
    session.BeginJournal(QStringLiteral("bench"));
    session.Start();
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 clockOffset = 7 * 3600000;
    SimDecoder mat(
        records, [&] { return clockOffset + elapsed.elapsed(); }, clockOffset);
    mat.Listen(0, true);
    auto client = Client(ticks, mat, TimingPoint::Kind::Finish);
    std::vector<int32_t> delays;
    QObject::connect(client.get(), &PassingSource::PassingsArrived, &session, [&](const QList<Passing>& passings) {
        session.TakePassings(passings, 10000, 2);
        const uint32_t now = ticks.GetTickCount();
        for (const Passing& passing : passings)
            delays.push_back(TickDiff(now, passing.Tick));
    });
    client->Open();
    while (delays.size() < size_t(records.size()) && elapsed.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double share) {
        return delays.empty() ? 0 : delays[size_t(share * double(delays.size() - 1))];
    };
    std::printf("Crossing -> protocol row at a 250 ms poll, 40 crossings/s, %zu finishes: median %d ms, "
                "95th percentile %d ms, worst %d ms\n",
                delays.size(), at(0.5), at(0.95), delays.empty() ? 0 : delays.back());
}

} // namespace

void BenchDecoders()
{
    Ingest(0);
    Ingest(2000);
    Latency();
}
