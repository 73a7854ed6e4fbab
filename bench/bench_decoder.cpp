// Chip timing figures: ingest of a 40,000-runner race through a start and a
// finish decoder over TCP into the race session with its journal; the race
// run live in an ingesting program of its own, with the decoders dropping
// their connections every 60 s of race time and that program killed once and
// resumed from its journal; ingest into the shown window with F4 handling
// beside it; the time from a crossing to its protocol row at a 250 ms poll;
// and what an idle decoder costs: its commands a second and the share of a core.

#include "app/MainWindow.h"
#include "journal/JournalRecovery.h"
#include "journal/RaceJournal.h"
#include "protocol/ProtocolTable.h"
#include "settings/ComPortMap.h"
#include "session/RaceSession.h"
#include "sim/RaceScript.h"
#include "sim/SimDecoder.h"
#include "sources/DecoderClient.h"
#include "timing/TickSource.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

std::unique_ptr<DecoderClient> Client(const TickSource& ticks, quint16 port, TimingPoint::Kind point)
{
    DecoderClient::Options options;
    options.Host = QStringLiteral("127.0.0.1");
    options.Port = port;
    options.Point = TimingPoint{point, 0};
    options.PollMs = 250;
    options.ReconnectMs = 100;
    return std::make_unique<DecoderClient>(ticks, options);
}

std::unique_ptr<DecoderClient> Client(const TickSource& ticks, const SimDecoder& mat, TimingPoint::Kind point)
{
    return Client(ticks, mat.Port(), point);
}

int BenchRunners()
{
    return qEnvironmentVariableIntValue("BENCH_RUNNERS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNNERS") : 40000;
}

// The marathon the figures are taken on, `speed` times faster than real time.
RaceScript Marathon(double speed)
{
    RaceScriptOptions options;
    options.Runners = BenchRunners();
    options.DistanceMetres = 42195;
    options.Speed = speed;
    options.DuplicateShare = 0.05;
    options.UnknownTransponders = 20;
    return RaceScript::Make(options);
}

ParticipantList StartListOf(const RaceScript& script)
{
    QList<Participant> participants;
    for (const SimRunner& runner : script.Runners())
        participants << Participant{runner.Number, {}, {}, {}, Gender::Unknown, 0, {}, runner.Transponder};
    return ParticipantList(participants);
}

// The live race's pace: 60 s of race time are 120 ms.
constexpr double LiveSpeed = 500;
constexpr int LiveDropMs = int(60000 / LiveSpeed);

void Ingest(int dropEveryMs)
{
    const RaceScript script = Marathon(1000);
    const qint64 total = script.FinishMat().size() + script.StartMat().size();

    LeapingTicks ticks;
    QTemporaryDir dir;
    RaceSession session(ticks);
    session.CreateJournal(dir.filePath(QStringLiteral("race.journal")));
    session.BeginJournal(QStringLiteral("bench"));
    session.SetParticipants(StartListOf(script));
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


// The finish each runner has in the journal's protocol: its ticks against the
// simulator's truth, the one shift between the two clocks taken from the first
// runner. Prints lost, twice and off-the-truth counts.
void CheckJournal(const QString& path, const RaceScript& script, qint64 total, double seconds, int drops,
                  int kills)
{
    JournalRecovery recovery;
    QString error;
    if (!recovery.Read(path, &error)) {
        std::printf("ERROR: the journal cannot be read: %s\n", qPrintable(error));
        return;
    }
    QHash<QString, int> seen;
    for (const Passing& passing : recovery.Passings())
        ++seen[QStringLiteral("%1/%2/%3").arg(passing.Source).arg(passing.Run).arg(passing.Sequence)];
    const auto twice = std::count_if(seen.cbegin(), seen.cend(), [](int count) { return count > 1; });
    QHash<QString, QList<uint32_t>> rows;
    for (const FinishRecord& finish : recovery.Finishes())
        rows[finish.StartNumber] << finish.Tick;
    const uint32_t gunTick = recovery.Race().StartTick;
    const SimRunner& first = script.Runners().first();
    const int32_t shift = rows.value(first.Number).isEmpty()
                              ? 0
                              : TickDiff(rows.value(first.Number).first(), gunTick) - int32_t(first.FinishMs);
    int wrong = 0;
    int missing = 0;
    int doubled = 0;
    int32_t worst = 0;
    for (const SimRunner& runner : script.Runners()) {
        const QList<uint32_t> ticks = rows.value(runner.Number);
        if (ticks.isEmpty()) {
            ++missing;
            continue;
        }
        doubled += ticks.size() > 1 ? 1 : 0;
        const int32_t off = TickDiff(ticks.first(), gunTick) - shift - int32_t(runner.FinishMs);
        worst = std::max(worst, std::abs(off));
        wrong += off != 0 ? 1 : 0;
    }
    std::printf("Chip race run live at %.0f times real time, %d runners, %lld passings, the decoders dropping their "
                "connections every 60 s of race time (%d drops), the ingesting program killed (kill -9) %d time(s) "
                "and resumed from its journal:\n"
                "  %.1f s; lost %lld, twice %lld; runners without a row %d, with two rows %d, finishes off the truth "
                "%d (largest %d ms)\n",
                LiveSpeed, int(script.Runners().size()), static_cast<long long>(total), drops, kills, seconds,
                static_cast<long long>(total - seen.size()), static_cast<long long>(twice), missing, doubled, wrong,
                worst);
}

// The live race: the decoders here, the ingesting program a child process
// (this benchmark in its mode "decoder-child"), killed once when 40 % of the
// passings are in and started again on the same journal.
void LiveRaceWithKill()
{
    const RaceScript script = Marathon(LiveSpeed);
    const qint64 total = script.FinishMat().size() + script.StartMat().size();
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("race.journal"));

    // The decoders' clock stands still until the race is started, then runs
    // from shortly before the first finish: the start mat's passings are there at once.
    const qint64 clockOffset = 7 * 3600000;
    const qint64 firstFinish = script.FinishMat().isEmpty() ? 0 : script.FinishMat().first().TimeMs;
    const qint64 from = std::max<qint64>(0, firstFinish - 3000);
    QElapsedTimer decoderClock;
    const auto clock = [&decoderClock, clockOffset, from] {
        return clockOffset + from + (decoderClock.isValid() ? decoderClock.elapsed() : 0);
    };
    SimDecoder finishMat(script.FinishMat(), clock, clockOffset);
    SimDecoder startMat(script.StartMat(), clock, clockOffset);
    finishMat.Listen(0, true);
    startMat.Listen(0, true);
    const qint64 raceEnd = script.FinishMat().constLast().TimeMs - from;

    qint64 reported = 0;
    bool started = false;
    bool done = false;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto readLines = [&] {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line == "started")
                started = true;
            else if (line == "done")
                done = true;
            else if (line.startsWith("passings "))
                reported = line.mid(9).toLongLong();
        }
    };
    QObject::connect(&child, &QProcess::readyReadStandardOutput, readLines);
    const QStringList arguments{QStringLiteral("decoder-child"), journal, QString::number(finishMat.Port()),
                                QString::number(startMat.Port())};
    const auto launch = [&] {
        started = false;
        child.start(QCoreApplication::applicationFilePath(), arguments);
        child.waitForStarted();
    };
    launch();
    QElapsedTimer elapsed;
    elapsed.start();
    while (!started && elapsed.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    decoderClock.start();
    int drops = 0;
    int kills = 0;
    qint64 nextDrop = LiveDropMs;
    while (!done && elapsed.elapsed() < 900000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (decoderClock.elapsed() >= nextDrop && decoderClock.elapsed() <= raceEnd) {
            finishMat.Drop();
            startMat.Drop();
            ++drops;
            nextDrop += LiveDropMs;
        }
        if (kills == 0 && reported >= total * 2 / 5) {
            child.kill();
            child.waitForFinished();
            ++kills;
            reported = 0;
            launch();
        }
        if (child.state() == QProcess::NotRunning && !done) {
            readLines();
            if (done)
                break;
            std::printf("ERROR: the ingesting program ended by itself\n");
            break;
        }
    }
    child.waitForFinished(60000);
    CheckJournal(journal, script, total, double(elapsed.elapsed()) / 1000.0, drops, kills);
}

// F4 in the shown window, its handling timed; the row it made is deleted
// again, so that the protocol stays the chips' alone.
double PressF4(MainWindow& window)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return 0;
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(focus, Qt::Key_F4);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    window.Session().DeleteRow(window.Session().Table().RowCount() - 1, 42195, 2);
    return ms;
}

double Median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The whole race waiting at the decoders, fetched into the shown window with
// its journal, the decoders set up as the settings dialog does; F4 pressed
// every 20 ms meanwhile, against F4 in the same window once they are idle.
void ShownIngest()
{
    const RaceScript script = Marathon(1000);
    const qint64 total = script.FinishMat().size() + script.StartMat().size();
    LeapingTicks ticks;
    QTemporaryDir dir;
    MainWindow window(ticks, ComPortMap(QStringList()), dir.filePath(QStringLiteral("race.journal")));
    window.Session().SetParticipants(StartListOf(script));
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowExposed(&window))
        std::printf("WARNING: the window was not exposed\n");
    QTest::keyClick(&window, Qt::Key_F5);
    QCoreApplication::processEvents();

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
    window.Config().Decoders = {QStringLiteral("127.0.0.1:%1,Ziel").arg(finishMat.Port()),
                                QStringLiteral("127.0.0.1:%1,Start").arg(startMat.Port())};
    QElapsedTimer elapsed;
    elapsed.start();
    window.ApplyDecoders();
    std::vector<double> with;
    QElapsedTimer pace;
    pace.start();
    const qsizetype before = window.Session().Passings().size();
    while (window.Session().Passings().size() - before < total && elapsed.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (pace.elapsed() >= 20) {
            pace.restart();
            with.push_back(PressF4(window));
        }
    }
    const double seconds = double(elapsed.elapsed()) / 1000.0;
    const qsizetype taken = window.Session().Passings().size() - before;
    window.Journal()->WaitWritten(60000);
    // The same window with the same protocol, its decoders connected and idle.
    std::vector<double> without;
    pace.restart();
    while (without.size() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (pace.elapsed() >= 20) {
            pace.restart();
            without.push_back(PressF4(window));
        }
    }
    const double quiet = Median(without);
    const double busy = Median(with);
    std::printf("Chip ingest into the shown window (offscreen) with journal, %lld passings: %.1f s, %.0f passings/s "
                "(goal >= 2,000); chip rows %lld\n"
                "  F4 handling: decoders idle median %.3f ms (%zu presses), while they deliver median %.3f ms "
                "(%zu presses); ratio %.2f (goal <= 1.2)\n",
                static_cast<long long>(taken), seconds, double(taken) / seconds,
                static_cast<long long>(window.Session().Finishes().size()), quiet, without.size(), busy, with.size(),
                quiet > 0 ? busy / quiet : 0.0);
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A connected decoder that nobody crosses: asked once a poll, at a small share of a core.
void Idle()
{
    BootTimeTickSource ticks;
    SimDecoder mat({}, [&ticks] { return qint64(ticks.GetTickCount()); }, 0);
    if (!mat.Listen(0, true)) {
        std::printf("ERROR: the simulated decoder cannot listen: %s\n", qPrintable(mat.Error()));
        return;
    }
    auto client = Client(ticks, mat, TimingPoint::Kind::Finish);
    client->Open();
    QElapsedTimer settle;
    settle.start();
    while (!client->Health().Connected && settle.elapsed() < 5000)
        QTest::qWait(10);
    QTest::qWait(500);
    const qint64 asked = client->CommandsSent();
    const double cpu = CpuSeconds();
    QElapsedTimer elapsed;
    elapsed.start();
    QTest::qWait(10000);
    const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
    std::printf("Idle decoder at a 250 ms poll over %.1f s: %.1f commands a second, %.2f %% of a core (client and "
                "simulated decoder in one process)\n",
                seconds, double(client->CommandsSent() - asked) / seconds, 100.0 * (CpuSeconds() - cpu) / seconds);
    // Seen at once: the parts after it run for minutes.
    std::fflush(stdout);
}

} // namespace

void BenchDecoders()
{
    Idle();
    Ingest(0);
    Ingest(2000);
    LiveRaceWithKill();
    ShownIngest();
    Latency();
}

// The ingesting program of the live race: takes up the journal (restoring the
// race after a kill, else starting it), fetches from the two decoders on
// 127.0.0.1 after the last passing the journal kept, and tells the parent how
// far it got; "done" once every passing of the race is in and on the disk.
int BenchDecoderChild(const QStringList& arguments)
{
    if (arguments.size() < 4)
        return 2;
    const RaceScript script = Marathon(LiveSpeed);
    const qint64 total = script.FinishMat().size() + script.StartMat().size();
    BootTimeTickSource ticks;
    RaceSession session(ticks);
    const JournalFound found = session.ClaimJournal(arguments.at(1));
    if (found == JournalFound::HeldElsewhere)
        return 3;
    const bool restore = found == JournalFound::Unfinished;
    session.TakeUpJournal(restore);
    if (!restore) {
        session.SetParticipants(StartListOf(script));
        session.Start();
    }
    auto finishClient = Client(ticks, quint16(arguments.at(2).toUInt()), TimingPoint::Kind::Finish);
    auto startClient = Client(ticks, quint16(arguments.at(3).toUInt()), TimingPoint::Kind::Start);
    session.TakePassings({}, 42195, 2);
    for (DecoderClient* client : {finishClient.get(), startClient.get()}) {
        QObject::connect(client, &PassingSource::PassingsArrived, &session,
                         [&session](const QList<Passing>& passings) { session.TakePassings(passings, 42195, 2); });
        const auto [run, sequence] = session.LastPassing(client->Name());
        client->ResumeAfter(run, sequence);
        client->Open();
    }
    std::printf("started\n");
    std::fflush(stdout);
    QElapsedTimer report;
    report.start();
    while (session.Passings().size() < total) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (report.elapsed() >= 50) {
            report.restart();
            std::printf("passings %lld\n", static_cast<long long>(session.Passings().size()));
            std::fflush(stdout);
        }
    }
    session.Journal()->WaitWritten(60000);
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
