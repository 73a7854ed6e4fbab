// An event of five contests in ten waves each and 40,000 finishers with
// start-mat passings: every result's times made afresh after a corrected gun,
// and finish handling with the event beside the same race without one.
#include "event/Event.h"
#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "timing/TickSource.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int Contests = 5;
constexpr int Waves = 10;
constexpr int Runners = 40000;
constexpr int PerContest = Runners / Contests;
constexpr int PerWave = PerContest / Waves;
constexpr qint64 WaveGap = 60000; // a wave a minute, contests one after another

Event BigEvent()
{
    Event event;
    for (int c = 0; c < Contests; ++c) {
        Contest contest;
        contest.Name = QStringLiteral("Wettbewerb %1").arg(c + 1);
        contest.Metres = 5000 * (c + 1);
        contest.Rank = c % 2 == 0 ? RankBy::Gun : RankBy::Net;
        contest.Runners.Ranges = {{c * PerContest + 1, (c + 1) * PerContest}};
        for (int w = 0; w < Waves; ++w) {
            Wave wave;
            wave.Name = QStringLiteral("Welle %1").arg(w + 1);
            wave.Runners.Ranges = {{c * PerContest + w * PerWave + 1, c * PerContest + (w + 1) * PerWave}};
            contest.Waves << wave;
        }
        event.Contests << contest;
    }
    return event;
}

double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// `count` finishes typed one after the other: the handling of each in ms.
std::vector<double> TypedFinishes(RaceSession& session, ManualTickSource& ticks, int from, int count)
{
    std::vector<double> samples;
    samples.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        ticks.Advance(37);
        QElapsedTimer timer;
        timer.start();
        session.Finish(QString::number(from + i), 10000, 2);
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return samples;
}
} // namespace

void BenchEvent()
{
    ManualTickSource ticks(1000);
    RaceSession session(ticks);
    session.SetBibCodedTransponders(true);
    session.SetEvent(BigEvent());
    session.Start();
    const uint32_t firstGun = session.Race().StartTick;
    // Every wave's gun, a minute apart (the first by F5).
    for (int n = 1; n < Contests * Waves; ++n) {
        ticks.Advance(uint32_t(WaveGap));
        session.FireGun();
    }
    // Each runner over the start mat within half a minute after the wave's gun.
    QList<Passing> starts;
    starts.reserve(Runners);
    for (int r = 0; r < Runners; ++r) {
        const int wave = r / PerWave;
        Passing passing;
        passing.Source = QStringLiteral("start:3601");
        passing.Sequence = r + 1;
        passing.Code = QString::number(r + 1);
        passing.Point = TimingPoint{TimingPoint::Kind::Start, 0};
        passing.Tick = firstGun + uint32_t(wave * WaveGap + (r * 7919) % 30000);
        starts << passing;
    }
    session.TakePassings(starts, 10000, 2);
    // The finishes in the order they come, typed.
    ticks.Advance(20 * 60000);
    std::vector<int> order(Runners);
    for (int r = 0; r < Runners; ++r)
        order[size_t(r)] = (r * 15485863LL) % Runners + 1;
    for (const int number : order) {
        ticks.Advance(150);
        session.Finish(QString::number(number), 10000, 2);
    }
    const EventTimes check = session.Times();
    qsizetype timed = 0;
    for (const ContestTimes& contest : check.Contests)
        timed += contest.Rows.size();
    if (timed != Runners || !check.Contests.at(1).HasStartMat)
        std::printf("ERROR: %lld of %d finishes timed\n", static_cast<long long>(timed), Runners);

    // A gun corrected, and every result's times made afresh.
    std::vector<double> recompute;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        session.SetGun(i % Contests, i % Waves, qint64(i % Contests * Waves + i % Waves) * WaveGap + 120 + i);
        const EventTimes times = session.Times();
        recompute.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (times.Contests.size() != Contests)
            std::printf("ERROR: %lld contests\n", static_cast<long long>(times.Contests.size()));
    }
    std::printf("Event: %d contests x %d waves, %d finishers with start-mat passings\n", Contests, Waves, Runners);
    std::printf("  recompute after a corrected gun: median %.1f ms, worst %.1f ms (goal < 200 ms)\n",
                Median(recompute), *std::max_element(recompute.begin(), recompute.end()));

    // Finish handling: the same race with and without the event.
    ManualTickSource plainTicks(1000);
    RaceSession plain(plainTicks);
    plain.Start();
    ManualTickSource eventTicks(1000);
    RaceSession withEvent(eventTicks);
    withEvent.SetEvent(BigEvent());
    withEvent.Start();
    TypedFinishes(plain, plainTicks, 1, 5000);
    TypedFinishes(withEvent, eventTicks, 1, 5000);
    const double plainMs = Median(TypedFinishes(plain, plainTicks, 5001, 2000));
    const double eventMs = Median(TypedFinishes(withEvent, eventTicks, 5001, 2000));
    if (plain.Table().RowCount() != 7001 || withEvent.Table().RowCount() != 7001)
        std::printf("ERROR: the protocols hold %d and %d rows\n", plain.Table().RowCount(), withEvent.Table().RowCount());
    std::printf("  finish handling (session, median of 2,000 after 5,000): without event %.4f ms, with %.4f ms\n",
                plainMs, eventMs);
}
