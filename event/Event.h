#pragma once

#include "event/RunnerTime.h"
#include "sources/Passing.h"
#include "startlist/Participant.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// Start numbers From..To, both included.
struct NumberRange
{
    int From = 0;
    int To = 0;
    bool operator==(const NumberRange&) const = default;
};

// "1-999, 2000-2499, 5000": the ranges in the order given; nothing when the
// text is not such a list (an empty text is an empty list).
std::optional<QList<NumberRange>> ParseNumberRanges(const QString& text);
QString NumberRangesText(const QList<NumberRange>& ranges);

// Which runners belong to a contest or a wave: those whose start-list contest
// column holds one of the values (without regard to case), and those whose
// start number lies in one of the ranges. An empty selection takes every
// runner that no other selection of its level takes.
struct RunnerSelection
{
    QStringList Values;
    QList<NumberRange> Ranges;

    bool IsEmpty() const { return Values.isEmpty() && Ranges.isEmpty(); }
    bool Takes(const QString& number, const Participant* runner) const;
    // The same with the start number as a number, where it is one.
    bool Takes(std::optional<int> number, const Participant* runner) const;
    bool operator==(const RunnerSelection&) const = default;
};

struct Wave
{
    QString Name;
    RunnerSelection Runners;
    // The gun in milliseconds from the first gun (the protocol's zero); none
    // while it has not been fired or planned. A wave without a gun counts from
    // the first gun.
    std::optional<qint64> GunMs;
    // Set beforehand, not fired: a gun fired for the wave replaces it.
    bool Planned = false;
    bool operator==(const Wave&) const = default;
};

// A timing point between start and finish. A mat the course passes twice (an
// out-and-back course) serves two points; each passing goes to the point whose
// window of minimum and maximum pace holds it.
struct IntermediatePoint
{
    int Metres = 0;    // the point's distance from the start
    int MatMetres = 0; // the distance its decoder is set to (TimingPoint::Metres); 0: the same as Metres
    int MinPaceS = 0;  // seconds per kilometre of the fastest runner; 0: no limit
    int MaxPaceS = 0;  // of the slowest; 0: no limit
    int Mat() const { return MatMetres > 0 ? MatMetres : Metres; }
    bool operator==(const IntermediatePoint&) const = default;
};

enum class RankBy
{
    Gun, // Brutto: the usual rank
    Net  // Netto: races started in waves
};

struct Contest
{
    QString Name;
    int Metres = 0;
    RankBy Rank = RankBy::Gun;
    RunnerSelection Runners;
    QList<Wave> Waves; // at least one
    QList<IntermediatePoint> Points; // in course order
    bool operator==(const Contest&) const = default;
};

// Which start-mat passings count for a runner's net time: those from Before
// seconds ahead of the wave's gun until After seconds after it.
struct StartWindow
{
    int BeforeS = 60;
    int AfterS = 1800;
    bool operator==(const StartWindow&) const = default;
};

// An event of contests run on one morning over one finish, each with its
// waves, guns and intermediate points. The default event is one contest of
// one wave started by the first gun: the race as timed without an event.
struct Event
{
    QString Name;
    QList<Contest> Contests;
    StartWindow Window;

    static Event Default();
    // One contest of one wave, no points, no planned guns: times are the protocol's.
    bool IsDefault() const;
    bool operator==(const Event&) const = default;
};

// What an event may hold. Far above any race, and small enough that reading,
// showing and ranking an event never keeps the window waiting.
constexpr int MaxContests = 200;
constexpr int MaxWavesPerContest = 100;
constexpr int MaxWaves = 1000; // in all contests together: the event dialog shows each in a row
constexpr int MaxPointsPerContest = 50;
constexpr int MaxSelectionItems = 1000; // values or number ranges of one contest or wave

// What makes the event ambiguous or too large, in German; empty when nothing
// does: more contests, waves or points than allowed, and a start number or
// contest-column value that two contests (or two waves of a contest) both
// claim, which would put the runner silently into the first of them.
QString EventProblem(const Event& event);

// Where a runner runs: indexes into Contests and their Waves; -1 when the
// runner is in no contest.
struct Placement
{
    int Contest = -1;
    int Wave = -1;
};
Placement Locate(const Event& event, const QString& number, const Participant* runner);

// A gun as typed and shown, from the first gun to the hundredth:
// "0:15:00,00"; before the first gun with a minus.
QString GunText(qint64 ms);
// Reads "15:00", "0:15:00,25", "-0,30"; nothing when it is no time.
std::optional<qint64> ParseGunText(const QString& text);
// A pace per kilometre as "m:ss"; empty for none (0).
QString PaceText(int seconds);
// Reads "4:30" (or "270" seconds); 0 for an empty text, nothing when it is no pace.
std::optional<int> ParsePaceText(const QString& text);

// --- The time rules, each on its own ---

// Brutto: the finish minus the wave's gun (both from the first gun).
inline qint64 GunTime(qint64 finishMs, qint64 gunMs) { return finishMs - gunMs; }

struct NetStart
{
    qint64 Ms = 0;
    bool FromGun = true; // no start passing in the window: the gun stands in
};
// The runner's own start: the last of its start-mat passings within the
// window around the gun and before the finish; a passing ahead of the gun
// counts as the gun (nobody starts before it).
NetStart StartOf(const QList<qint64>& startReads, qint64 gunMs, qint64 finishMs, const StartWindow& window);

// A passing of an intermediate mat: the mat's distance and the time from the first gun.
struct MatRead
{
    int Mat = 0;
    qint64 Ms = 0;
};
// One split per point, in course order, counted from `startMs`. A point takes
// the first passing of its mat within its pace window, after the split before
// it and before the finish; each passing serves one point only, and a point
// without one stays missing.
QList<SplitTime> AssignSplits(const QList<IntermediatePoint>& points, const QList<MatRead>& reads, qint64 startMs,
                              qint64 finishMs);

// --- The whole event's times ---

// A finish as the protocol holds it: its row and the time from the first gun.
struct FinishAt
{
    int Row = 0;
    QString Number;
    qint64 Ms = 0;
};

// A start-mat or intermediate passing whose start number is known.
struct RunnerRead
{
    QString Number;
    TimingPoint Point;
    qint64 Ms = 0; // from the first gun
};

struct ContestTimes
{
    QString Name;
    int Metres = 0;
    RankBy Rank = RankBy::Gun;
    bool HasStartMat = false;         // a start passing of one of its runners was read
    QList<int> SplitMetres;           // the intermediate points, in course order
    QHash<int, RunnerTime> Rows;      // by protocol row
};

struct EventTimes
{
    QList<ContestTimes> Contests; // in the event's order
    // Finishes of runners in no contest (protocol rows).
    QList<int> Unplaced;
};

// Every finish's gun and net time and splits, by contest.
EventTimes ComputeTimes(const Event& event, const ParticipantList& participants, const QList<FinishAt>& finishes,
                        const QList<RunnerRead>& reads);
