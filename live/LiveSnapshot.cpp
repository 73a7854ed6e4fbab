#include "live/LiveSnapshot.h"

#include "protocol/FinishRanking.h"
#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "timing/DurationText.h"
#include "timing/TickSource.h"

#include <QHash>
#include <QSet>

#include <atomic>

namespace {
// Protocol columns the live results show.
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
    runner.Folded = FoldRunner(participant.Name, participant.FirstName, participant.Club);
    return runner;
}
} // namespace

SearchFolds FoldRunner(const QString& name, const QString& firstName, const QString& club)
{
    // Both orders of the names, so that "Eva Müller" and "Müller Eva" find her.
    return FoldForSearch(firstName + u' ' + name + QStringLiteral(" | ") + name + u' ' + firstName +
                         QStringLiteral(" | ") + club);
}

int32_t LiveSnapshot::RaceMsAt(std::chrono::steady_clock::time_point now) const
{
    if (State != RaceState::Running)
        return RaceMs;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - BuiltAt).count();
    return RaceMs + int32_t(std::max<qint64>(0, since));
}

LiveSource TakeLiveSource(const RaceSession& session, const LiveRaceInfo& info)
{
    LiveSource source;
    source.Info = info;
    const RaceControl& race = session.Race();
    source.State = race.State();
    source.TakenAt = std::chrono::steady_clock::now();
    if (race.State() != RaceState::Idle) {
        source.RaceMs = race.ElapsedMs();
        source.StartWallMs = info.NowWallMs - TickDiff(info.NowTick, race.StartTick);
    }
    const ProtocolTable& table = session.Table();
    source.Cells = table.StoredCells();
    source.FirstRow = table.FixedRows();
    source.RowCount = table.RowCount();
    return source;
}

LiveSnapshotPtr MakeLiveSnapshot(const RaceSession& session, const LiveRaceInfo& info, const LiveStartList& startList)
{
    return MakeLiveSnapshot(TakeLiveSource(session, info), startList);
}

LiveSnapshotPtr MakeLiveSnapshot(const LiveSource& source, const LiveStartList& startList)
{
    auto snapshot = std::make_shared<LiveSnapshot>();
    snapshot->Version = ++lastVersion;
    snapshot->RaceName = source.Info.RaceName;
    snapshot->Distance = source.Info.Distance;
    snapshot->State = source.State;
    snapshot->BuiltAt = source.TakenAt;
    snapshot->RaceMs = source.RaceMs;
    snapshot->StartWallMs = source.StartWallMs;

    const auto cell = [&source](int col, int row) {
        return row < source.Cells.size() ? source.Cells[row].value(col) : QString();
    };
    snapshot->Finishers.reserve(source.RowCount);
    // Placed as the result lists place: the marked, a finish without a number
    // and a number's later finish get none.
    FinishRanking ranking;
    QSet<QString> categories;
    QSet<QString> finished;
    for (int row = source.FirstRow; row < source.RowCount; ++row) {
        const QString number = cell(NumberCol, row).trimmed();
        const QString time = cell(TimeCol, row);
        // The empty data row of a fresh protocol is no finish.
        if (number.isEmpty() && time.isEmpty())
            continue;
        std::optional<LiveParticipant> participant;
        if (startList.Find && !number.isEmpty())
            participant = startList.Find(number);
        LiveRunner runner = participant ? RunnerOf(*participant) : LiveRunner();
        runner.Number = number;
        runner.Time = time;
        runner.Unlisted = startList.Find && !number.isEmpty() && !participant;
        if (const std::optional<int32_t> ms = ParseDuration(time))
            runner.Clock = ClockText(UpToWholeSeconds(*ms), 0);
        const RankedFinish rank = ranking.Add(number, !runner.Status.isEmpty(), runner.Category);
        runner.Place = rank.Place;
        runner.CategoryPlace = rank.CategoryPlace;
        if (runner.Status.isEmpty())
            runner.Status = StandingLabel(rank.Standing);
        if (rank.CategoryPlace > 0)
            categories.insert(runner.Category);
        if (startList.All)
            finished.insert(number);
        snapshot->Finishers.append(std::move(runner));
    }
    snapshot->Categories = categories.values();
    snapshot->Categories.sort();

    if (startList.All) {
        for (const LiveParticipant& participant : startList.All()) {
            if (!finished.contains(participant.Number))
                snapshot->OnTheCourse.append(RunnerOf(participant));
        }
    }
    return snapshot;
}
