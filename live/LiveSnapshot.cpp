#include "live/LiveSnapshot.h"

#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "timing/TickSource.h"

#include <QHash>
#include <QSet>

#include <atomic>

namespace {
// Protocol columns the live results show.
constexpr int PlaceCol = 0;
constexpr int NumberCol = 1;
constexpr int TimeCol = 2;

std::atomic<uint64_t> lastVersion{0};

LiveRunner RunnerOf(const LiveParticipant& participant)
{
    LiveRunner runner;
    runner.Number = participant.Number;
    runner.Name = participant.Name;
    runner.FirstName = participant.FirstName;
    runner.Club = participant.Club;
    runner.Category = participant.Category;
    runner.Status = participant.Status;
    return runner;
}
} // namespace

int32_t LiveSnapshot::RaceMsAt(std::chrono::steady_clock::time_point now) const
{
    if (State != RaceState::Running)
        return RaceMs;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - BuiltAt).count();
    return RaceMs + int32_t(std::max<qint64>(0, since));
}

LiveSnapshotPtr MakeLiveSnapshot(const RaceSession& session, const LiveRaceInfo& info, const LiveStartList& startList)
{
    auto snapshot = std::make_shared<LiveSnapshot>();
    snapshot->Version = ++lastVersion;
    snapshot->RaceName = info.RaceName;
    snapshot->Distance = info.Distance;
    const RaceControl& race = session.Race();
    snapshot->State = race.State();
    snapshot->BuiltAt = std::chrono::steady_clock::now();
    if (race.State() != RaceState::Idle) {
        snapshot->RaceMs = race.ElapsedMs();
        snapshot->StartWallMs = info.NowWallMs - TickDiff(info.NowTick, race.StartTick);
    }

    const ProtocolTable& table = session.Table();
    snapshot->Finishers.reserve(table.RowCount());
    QHash<QString, int> categoryCounts;
    QSet<QString> finished;
    for (int row = table.FixedRows(); row < table.RowCount(); ++row) {
        const QString number = table.GetCell(NumberCol, row).trimmed();
        const QString time = table.GetCell(TimeCol, row);
        // The empty data row of a fresh protocol is no finish.
        if (number.isEmpty() && time.isEmpty())
            continue;
        std::optional<LiveParticipant> participant;
        if (startList.Find && !number.isEmpty())
            participant = startList.Find(number);
        LiveRunner runner = participant ? RunnerOf(*participant) : LiveRunner();
        runner.Place = table.GetCell(PlaceCol, row).toInt();
        if (runner.Place <= 0)
            runner.Place = int(snapshot->Finishers.size()) + 1;
        runner.Number = number;
        runner.Time = time;
        if (!runner.Category.isEmpty() && runner.Status.isEmpty())
            runner.CategoryPlace = ++categoryCounts[runner.Category];
        finished.insert(number);
        snapshot->Finishers.append(std::move(runner));
    }
    snapshot->Categories = categoryCounts.keys();
    snapshot->Categories.sort();

    if (startList.All) {
        for (const LiveParticipant& participant : startList.All()) {
            if (!finished.contains(participant.Number))
                snapshot->OnTheCourse.append(RunnerOf(participant));
        }
    }
    return snapshot;
}
