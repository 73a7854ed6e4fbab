/*
 * Turns the protocol table, the start list and the event's contest times into one immutable
 * LiveSnapshot. TakeLiveSource copies what is needed from the session, so that MakeLiveSnapshot
 * can run on another thread. MakeLiveSnapshot walks the protocol's finish rows, fills in
 * start-list fields, and places each finish with a FinishRanking. Then it either hands the rows to
 * PlaceByContest, which ranks again within each contest, or builds the default event's team
 * ranking. Start-list runners whose number never finished are listed last as still on the course.
 */
#include "live/LiveSnapshot.h"

#include "protocol/FinishRanking.h"
#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "startlist/AgeClass.h"
#include "timing/DurationText.h"
#include "timing/TickSource.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>

namespace {
// Protocol columns the live results show.
constexpr int NumberCol = 1;
constexpr int TimeCol = 2;

// Shared by every thread that builds snapshots: the atomic increment gives each snapshot its own
// number, one higher than the last, so that readers can tell a new snapshot from one they already
// handled.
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
    runner.Sex = participant.Sex;
    // A start list that folded its runners once is reused; otherwise the fold is done here at
    // every snapshot.
    runner.Folded = participant.Folded.Plain.isEmpty()
                        ? FoldRunner(participant.Name, participant.FirstName, participant.Club)
                        : participant.Folded;
    return runner;
}
qint64 RankMs(const LiveRunner& runner, RankBy rank)
{
    return rank == RankBy::Net ? runner.NetMs : runner.GunMs;
}

// A placed finisher who may count for a team, with the times the pages show.
struct TeamCandidate
{
    int Index;        // of Finishers
    // Rounded up as the pages round: 44:29.2 counts as 44:30.
    qint64 GunMs;     // whole seconds, rounded up
    qint64 NetMs = -1; // the same; -1: none
};

// The team ranking of placed finishers with a club (`candidates`, by place),
// made by the result lists' own ranking from their places and times.
QList<LiveTeamGroup> RankLiveTeams(const QList<LiveRunner>& finishers, const QList<TeamCandidate>& candidates,
                                   const TeamRules& rules, RankBy rank = RankBy::Gun)
{
    // Only the fields the team ranking reads are filled; candidates keep the finisher index so the
    // ranking's member numbers can be mapped back.
    ResultList list;
    // The member's time is chosen where the lists choose it (TeamMemberMs).
    list.RankByNet = rank == RankBy::Net;
    list.Entries.reserve(candidates.size());
    QSet<QString> categories;
    for (const TeamCandidate& candidate : candidates) {
        const LiveRunner& runner = finishers[candidate.Index];
        // What the ranking reads; the pages take the rest from the runner.
        ResultEntry entry;
        entry.Place = runner.Place;
        entry.Club = runner.Club;
        entry.Sex = runner.Sex;
        entry.Category = runner.Category;
        entry.Ms = candidate.GunMs;
        entry.NetMs = candidate.NetMs;
        // Age classes are collected only when the rules rank teams by age class, and are then
        // sorted the result lists' way.
        if (rules.ByAgeClass && !runner.Category.isEmpty())
            categories.insert(runner.Category);
        list.Entries.append(std::move(entry));
    }
    QStringList names = categories.values();
    std::sort(names.begin(), names.end(), CategoryLess);
    for (const QString& name : std::as_const(names))
        list.Categories.append({name, {}});

    QList<LiveTeamGroup> groups;
    for (const TeamGroup& group : RankTeams(list, rules)) {
        LiveTeamGroup live{group.Title, {}};
        live.Teams.reserve(group.Teams.size());
        for (const Team& team : group.Teams) {
            LiveTeam shown{team.Place, team.Name, ClockText(team.SumMs, 0), {}};
            // A member is an index into candidates: member 2 stands for candidates[2].Index, the
            // runner's place in Finishers.
            for (const qsizetype member : team.Members)
                shown.Members.append(candidates[member].Index);
            live.Teams.append(std::move(shown));
        }
        groups.append(std::move(live));
    }
    return groups;
}

// The contests' times onto the finishers (one per protocol row in `rows`),
// and places counted again within each contest by its rule: the overall
// ranking only decides who may be placed at all (no mark, no later finish of
// the same number).
void PlaceByContest(const EventTimes& times, const QList<int>& rows, const std::optional<TeamRules>& teams,
                    LiveSnapshot* snapshot)
{
    // Protocol row to finisher index, because the contest times are keyed by protocol row.
    QHash<int, int> indexOfRow;
    for (int i = 0; i < rows.size(); ++i)
        indexOfRow.insert(rows[i], i);
    QList<bool> placeable(snapshot->Finishers.size());
    QList<bool> inContest(snapshot->Finishers.size());
    for (int i = 0; i < snapshot->Finishers.size(); ++i) {
        LiveRunner& runner = snapshot->Finishers[i];
        // Whether the overall ranking allowed a place is read before places are cleared; contest
        // places are then counted from one again.
        placeable[i] = runner.Place > 0;
        runner.Place = 0;
        runner.CategoryPlace = 0;
    }
    snapshot->Categories.clear();
    QSet<QString> allCategories;
    for (const ContestTimes& times : times.Contests) {
        LiveContest contest{times.Name, times.Metres, times.Rank, times.HasStartMat, times.SplitMetres, {}, {}, {}};
        QList<int> placed;
        QList<int> others;
        // A row without a finish in this snapshot is skipped.
        for (auto it = times.Rows.cbegin(); it != times.Rows.cend(); ++it) {
            const auto found = indexOfRow.constFind(it.key());
            if (found == indexOfRow.cend())
                continue;
            const int i = *found;
            LiveRunner& runner = snapshot->Finishers[i];
            inContest[i] = true;
            runner.Contest = times.Name;
            runner.GunMs = it->GunMs;
            runner.NetMs = it->NetMs;
            runner.NetFromGun = it->NetFromGun;
            runner.Splits = it->Splits;
            const qint64 ms = RankMs(runner, times.Rank);
            // Clock now shows the time the contest ranks by, gun or net; without one it stays
            // empty and the runner cannot be placed.
            runner.Clock = ms >= 0 ? ClockText(UpToWholeSeconds(ms), 0) : QString();
            (placeable[i] && ms >= 0 ? placed : others).append(i);
        }
        // Equal times keep the order of arrival.
        std::sort(others.begin(), others.end());
        // Indexes are sorted first, so the stable sort below breaks ties by protocol order,
        // whatever order the contest's rows came in.
        std::sort(placed.begin(), placed.end());
        std::stable_sort(placed.begin(), placed.end(), [&](int a, int b) {
            return RankMs(snapshot->Finishers[a], times.Rank) < RankMs(snapshot->Finishers[b], times.Rank);
        });
        QHash<QString, int> perCategory;
        QSet<QString> categories;
        QList<TeamCandidate> candidates;
        // Example: placed [4, 1, 7] gives places 1, 2, 3; if runners 4 and 7 share a category,
        // they get category places 1 and 2.
        for (int place = 0; place < placed.size(); ++place) {
            LiveRunner& runner = snapshot->Finishers[placed[place]];
            runner.Place = place + 1;
            if (!runner.Category.isEmpty()) {
                runner.CategoryPlace = ++perCategory[runner.Category];
                categories.insert(runner.Category);
            }
            // Only placed runners with a club may count for a team; each time is rounded up to
            // whole seconds, and -1 means there is none.
            if (teams && !runner.Club.trimmed().isEmpty())
                candidates.append({placed[place], runner.GunMs >= 0 ? UpToWholeSeconds(runner.GunMs) : -1,
                                   runner.NetMs >= 0 ? UpToWholeSeconds(runner.NetMs) : -1});
        }
        if (teams)
            contest.Teams = RankLiveTeams(snapshot->Finishers, candidates, *teams, times.Rank);
        // Finishers left unplaced here keep any mark they have; the rest are given "ohne Zeit".
        for (const int i : others) {
            LiveRunner& runner = snapshot->Finishers[i];
            if (runner.Status.isEmpty())
                runner.Status = QStringLiteral("ohne Zeit");
        }
        contest.Categories = categories.values();
        contest.Categories.sort();
        allCategories.unite(categories);
        // Placed runners come first in place order, then the others in protocol order.
        contest.Order = placed + others;
        snapshot->Contests.append(std::move(contest));
    }
    // A finish that no contest claimed keeps its own status or is given "kein Wettbewerb".
    for (int i = 0; i < snapshot->Finishers.size(); ++i) {
        LiveRunner& runner = snapshot->Finishers[i];
        if (!inContest[i] && runner.Status.isEmpty())
            runner.Status = QStringLiteral("kein Wettbewerb");
    }
    // The snapshot's categories are rebuilt from the contests' placed runners, replacing the
    // overall ranking's list.
    snapshot->Categories = allCategories.values();
    snapshot->Categories.sort();
}
} // namespace

// The folded text joins first name then surname, surname then first name, and the club, separated
// by " | ".
SearchFolds FoldRunner(const QString& name, const QString& firstName, const QString& club)
{
    // Both orders of the names, so that "Eva Müller" and "Müller Eva" find her.
    return FoldForSearch(firstName + u' ' + name + QStringLiteral(" | ") + name + u' ' + firstName +
                         QStringLiteral(" | ") + club);
}

// Stopped or idle races return the stored time. A running race adds the time since the snapshot
// was built: RaceMs 60000, built 2500 ms ago, gives 62500. A negative gap counts as zero.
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
    // An idle race leaves RaceMs and StartWallMs at zero.
    if (race.State() != RaceState::Idle) {
        source.RaceMs = race.ElapsedMs();
        // The start's wall-clock time is the wall clock now, less the tick difference from the
        // race's start tick to now.
        source.StartWallMs = info.NowWallMs - TickDiff(info.NowTick, race.StartTick);
    }
    const ProtocolTable& table = session.Table();
    source.Cells = table.StoredCells();
    source.FirstRow = table.FixedRows();
    source.RowCount = table.RowCount();
    // A copy: the snapshot is built beside the window's thread.
    if (!session.RaceEvent().IsDefault())
        source.Times = std::make_shared<const EventTimes>(session.Times());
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
    snapshot->WallMs = source.Info.NowWallMs;

    // Rows past the stored cells, and columns missing from short rows, both read as empty text.
    const auto cell = [&source](int col, int row) {
        return row < source.Cells.size() ? source.Cells[row].value(col) : QString();
    };
    snapshot->Finishers.reserve(source.RowCount);
    // Placed as the result lists place: the marked, a finish without a number
    // and a number's later finish get none.
    FinishRanking ranking;
    QSet<QString> categories;
    QSet<QString> finished;
    QList<int> rows; // each finisher's protocol row
    const std::optional<TeamRules>& teams = source.Info.Teams;
    QList<TeamCandidate> candidates;
    // Rows before FirstRow are the table's fixed rows, not finishes.
    for (int row = source.FirstRow; row < source.RowCount; ++row) {
        const QString number = cell(NumberCol, row).trimmed();
        const QString time = cell(TimeCol, row);
        // The empty data row of a fresh protocol is no finish.
        if (number.isEmpty() && time.isEmpty())
            continue;
        std::optional<LiveParticipant> participant;
        // The start list is asked only when it has a lookup and the row has a number.
        if (startList.Find && !number.isEmpty())
            participant = startList.Find(number);
        LiveRunner runner = participant ? RunnerOf(*participant) : LiveRunner();
        runner.Number = number;
        runner.Time = time;
        // Unlisted is set only when there is a start list and it did not know the number.
        runner.Unlisted = startList.Find && !number.isEmpty() && !participant;
        const std::optional<int32_t> ms = ParseDuration(time);
        if (ms)
            runner.Clock = ClockText(UpToWholeSeconds(*ms), 0);
        // The ranking is fed every finish in protocol order. A start-list mark counts as marked,
        // which keeps the runner from being placed; without a mark, the standing's label explains
        // a missing place.
        const RankedFinish rank = ranking.Add(number, !runner.Status.isEmpty(), runner.Category);
        runner.Place = rank.Place;
        runner.CategoryPlace = rank.CategoryPlace;
        if (runner.Status.isEmpty())
            runner.Status = StandingLabel(rank.Standing);
        if (rank.CategoryPlace > 0)
            categories.insert(runner.Category);
        // Only the default event ranks teams here; the index is the runner's position once
        // appended below.
        if (teams && !source.Times && rank.Place > 0 && ms && !runner.Club.trimmed().isEmpty())
            candidates.append({int(snapshot->Finishers.size()), UpToWholeSeconds(*ms)});
        // Finished numbers are only needed to find runners still on the course.
        if (startList.All)
            finished.insert(number);
        snapshot->Finishers.append(std::move(runner));
        rows.append(row);
    }
    snapshot->Categories = categories.values();
    snapshot->Categories.sort();
    // With contests, the places just counted are replaced by places within each contest.
    if (source.Times)
        PlaceByContest(*source.Times, rows, teams, snapshot.get());
    else if (teams)
        snapshot->Teams = RankLiveTeams(snapshot->Finishers, candidates, *teams);
    if (teams)
        snapshot->TeamRule = TeamRuleText(*teams);

    // A start-list runner whose number has no finish row is listed as still on the course.
    if (startList.All) {
        for (const LiveParticipant& participant : startList.All()) {
            if (!finished.contains(participant.Number))
                snapshot->OnTheCourse.append(RunnerOf(participant));
        }
    }
    return snapshot;
}
