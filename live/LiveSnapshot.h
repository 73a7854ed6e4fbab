#pragma once

#include "event/Event.h"
#include "event/RunnerTime.h"
#include "live/SearchFold.h"
#include "results/TeamRanking.h"
#include "startlist/Participant.h"
#include "timing/RaceControl.h"

#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class RaceSession;

// What the start list knows of one runner.
struct LiveParticipant
{
    QString Number;
    QString Name;
    QString FirstName;
    QString Club;
    QString Category;
    QString Status; // empty, or the start list's mark ("n. a.", "aufg.", "disq.")
    // Names and club folded for the search, once per start list (FoldRunner);
    // folded at each snapshot when left empty.
    SearchFolds Folded{};
    Gender Sex = Gender::Unknown; // the team ranking ranks men and women apart
};

// The names and club of a runner folded for the search.
SearchFolds FoldRunner(const QString& name, const QString& firstName, const QString& club);

// One line of the live results: a finish, placed (Place > 0) or not (Place 0,
// Status says why), or a runner of the start list without a finish.
struct LiveRunner
{
    int Place = 0;
    QString Number;
    QString Name;
    QString FirstName;
    QString Club;
    QString Category;
    int CategoryPlace = 0;
    QString Time;  // the protocol's time text
    QString Clock; // the time as the result lists show it ("0:44:30"), empty without one
    QString Status; // the mark, or why a finish has no place ("ohne Nr.", "Nr. doppelt"); empty when placed
    bool Unlisted = false; // a number the start list (when there is one) does not know
    Gender Sex = Gender::Unknown;
    SearchFolds Folded;    // names and club as the search compares them
    // In an event of several contests: the runner's contest and times there
    // (Place and CategoryPlace then count within the contest, Clock is the
    // time the contest ranks by).
    QString Contest;
    qint64 GunMs = -1;
    qint64 NetMs = -1;
    bool NetFromGun = false;
    QList<SplitTime> Splits;
};

// A team of the live team ranking, as the result lists rank it.
struct LiveTeam
{
    int Place = 0; // 0: incomplete, listed without a place
    QString Name;  // the club, with "I", "II" where it has several teams
    QString Sum;   // the sum of the counting runners' times, h:mm:ss
    QList<int> Members; // its counting runners (indexes of Finishers), best first
};

// One team ranking (men, women, an age class, mixed): placed teams first, then the incomplete.
struct LiveTeamGroup
{
    QString Title;
    QList<LiveTeam> Teams;
};

// A contest of an event as the live results show it.
struct LiveContest
{
    QString Name;
    int Metres = 0;
    RankBy Rank = RankBy::Gun;
    bool HasStartMat = false;
    QList<int> SplitMetres;
    QStringList Categories; // of its placed finishers, sorted
    QList<int> Order;       // its finishers (indexes of Finishers): placed ones by place, then the others
    QList<LiveTeamGroup> Teams; // its team ranking, when one is asked for
};

// The results as they stood after one change of the race: built on the
// window's thread, then only read, by any thread.
struct LiveSnapshot
{
    uint64_t Version = 0;
    QString RaceName;
    qint64 StartWallMs = 0; // the start as wall-clock time; 0 before the first start
    qint64 WallMs = 0;      // when the snapshot was taken, as wall-clock time; 0 unknown
    int Distance = 0;       // metres
    RaceState State = RaceState::Idle;
    // The race time when the snapshot was built, and when that was: the
    // running time is counted on from there.
    int32_t RaceMs = 0;
    std::chrono::steady_clock::time_point BuiltAt;
    QList<LiveRunner> Finishers;  // every finish, in the order of the times
    QList<LiveRunner> OnTheCourse; // start list runners without a finish
    QStringList Categories;        // of the placed finishers, sorted
    QList<LiveContest> Contests;   // empty in the default event of one contest
    // The team ranking of the default event (the contests have their own),
    // when one is asked for, and its rule in words.
    QList<LiveTeamGroup> Teams;
    QString TeamRule;

    // The race time at `now`: running on while the race runs.
    int32_t RaceMsAt(std::chrono::steady_clock::time_point now) const;
};

using LiveSnapshotPtr = std::shared_ptr<const LiveSnapshot>;

// The start list as the live results use it; both parts may be empty (no list).
struct LiveStartList
{
    // The runner with a start number; nothing when the number is not on the list.
    std::function<std::optional<LiveParticipant>(const QString& number)> Find;
    // Every runner on the list, for those still out on the course.
    std::function<QList<LiveParticipant>()> All;
};

// What the snapshot takes from outside the session.
struct LiveRaceInfo
{
    QString RaceName;
    int Distance = 0;
    // Now on the wall clock and on the race's tick clock: the start's wall-clock time from them.
    qint64 NowWallMs = 0;
    uint32_t NowTick = 0;
    // The rules of the team ranking the result lists use; none: no team ranking.
    std::optional<TeamRules> Teams = std::nullopt;
};

// What a snapshot is built from, taken from the session in no time: the
// protocol's cells are shared with the table, not copied, so that the
// snapshot can be built beside the window's thread.
struct LiveSource
{
    LiveRaceInfo Info;
    RaceState State = RaceState::Idle;
    int32_t RaceMs = 0;
    qint64 StartWallMs = 0;
    std::chrono::steady_clock::time_point TakenAt;
    QList<QStringList> Cells; // the table's stored rows
    int FirstRow = 1;
    int RowCount = 0;
    // The event's times when it has several contests; null otherwise.
    std::shared_ptr<const EventTimes> Times;
};

LiveSource TakeLiveSource(const RaceSession& session, const LiveRaceInfo& info);

// The snapshot of what the protocol shows: place, number and time of each
// finish row, with the start list's fields where it knows the number. Any
// thread; the start list is then read on that thread.
LiveSnapshotPtr MakeLiveSnapshot(const LiveSource& source, const LiveStartList& startList = {});
LiveSnapshotPtr MakeLiveSnapshot(const RaceSession& session, const LiveRaceInfo& info,
                                 const LiveStartList& startList = {});
