/*
 * Parses and prints the texts of start-number ranges, guns and paces, decides which contest and
 * wave a runner belongs to, checks an event for size limits and doubly claimed runners, and
 * computes each finish's gun time, net time and splits. ComputeTimes drives the timing: it groups
 * start and split passings by trimmed start number, places each finish with Locate, takes its net
 * start from StartOf and its splits from AssignSplits. Locate applies FirstTaking to the contests
 * and then to the chosen contest's waves. EventProblem runs SharedClaim over each contest's waves
 * before running it over the contests.
 */
#include "event/Event.h"

#include "timing/DurationText.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>

std::optional<QList<NumberRange>> ParseNumberRanges(const QString& text)
{
    // One item is one to nine digits, optionally followed by a hyphen and a second number, with
    // spaces allowed around each part; nine digits stay below the int limit, so toInt cannot
    // overflow.
    static const QRegularExpression part(QStringLiteral(R"(^\s*(\d{1,9})\s*(?:-\s*(\d{1,9})\s*)?$)"));
    QList<NumberRange> ranges;
    // A blank text is an empty list. An empty item inside a list such as "1,,2" fails the pattern,
    // and that makes the whole text invalid.
    if (text.trimmed().isEmpty())
        return ranges;
    // For "1-999, 5000" this yields {1,999} and {5000,5000}; "5-3" fails because its end lies
    // before its start. Overlaps and repeats are kept as given.
    for (const QString& item : text.split(u',')) {
        const QRegularExpressionMatch match = part.match(item);
        if (!match.hasMatch())
            return std::nullopt;
        const int from = match.captured(1).toInt();
        const int to = match.captured(2).isEmpty() ? from : match.captured(2).toInt();
        if (to < from)
            return std::nullopt;
        ranges << NumberRange{from, to};
    }
    return ranges;
}

// A single-number range is written as that number and any other as "From-To", joined by ", ",
// which is the form ParseNumberRanges reads back; {5000,5000} and {1,999} give "5000, 1-999".
QString NumberRangesText(const QList<NumberRange>& ranges)
{
    QStringList parts;
    for (const NumberRange& range : ranges)
        parts << (range.From == range.To ? QString::number(range.From)
                                         : QStringLiteral("%1-%2").arg(range.From).arg(range.To));
    return parts.join(QStringLiteral(", "));
}

namespace {
// Empty when the text is not a whole number that fits into int, so such a start number can never
// match a range.
std::optional<int> NumberValue(const QString& number)
{
    bool ok = false;
    const int n = number.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}
} // namespace

bool RunnerSelection::Takes(const QString& number, const Participant* runner) const
{
    return Takes(NumberValue(number.trimmed()), runner);
}

bool RunnerSelection::Takes(std::optional<int> number, const Participant* runner) const
{
    // The contest column is tried first: the runner's trimmed column against each trimmed value,
    // ignoring case. Without a runner, or with an empty column, only the ranges decide. An empty
    // selection takes nobody here; giving empty selections the remaining runners is left to
    // FirstTaking.
    if (runner && !runner->Contest.isEmpty()) {
        const QString value = runner->Contest.trimmed();
        if (std::any_of(Values.cbegin(), Values.cend(),
                        [&](const QString& v) { return v.trimmed().compare(value, Qt::CaseInsensitive) == 0; }))
            return true;
    }
    return number && std::any_of(Ranges.cbegin(), Ranges.cend(), [n = *number](const NumberRange& range) {
               return n >= range.From && n <= range.To;
           });
}

// The sign is written separately and ClockText gets the magnitude, so a gun before the first gun
// reads as a positive time behind a minus.
QString GunText(qint64 ms)
{
    return (ms < 0 ? QStringLiteral("-") : QString()) + ClockText(ms < 0 ? -ms : ms, 2);
}

// The minus and any spaces after it are stripped before ParseDuration, so "- 0,30" is read like
// "-0,30"; the magnitude is bounded by ParseDuration's 32-bit result.
std::optional<qint64> ParseGunText(const QString& text)
{
    QString t = text.trimmed();
    const bool negative = t.startsWith(u'-');
    if (negative)
        t = t.mid(1).trimmed();
    const std::optional<int32_t> ms = ParseDuration(t);
    if (!ms)
        return std::nullopt;
    return negative ? -qint64(*ms) : qint64(*ms);
}

// Minutes and zero-padded seconds: 270 gives "4:30" and 65 gives "1:05"; zero or less gives an
// empty text, the "no limit" of a pace field.
QString PaceText(int seconds)
{
    if (seconds <= 0)
        return QString();
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// An empty text means no limit (0). The parsed duration must be whole seconds and at most one
// hour, the same 3600 s ceiling EventFromJson enforces; a duration of 270000 ms becomes 270.
std::optional<int> ParsePaceText(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    const std::optional<int32_t> ms = ParseDuration(t);
    if (!ms || *ms % 1000 != 0 || *ms > 3600 * 1000)
        return std::nullopt;
    return int(*ms / 1000);
}

// The one contest and its wave both have empty selections and no gun, so every runner lands in
// them and times count from the first gun.
Event Event::Default()
{
    Event event;
    Contest contest;
    contest.Waves << Wave();
    event.Contests << contest;
    return event;
}

// Only the shape and the gun are checked: one contest, one wave, no points, and a gun that is
// absent or zero. Names, selections, rank and start window are not looked at.
bool Event::IsDefault() const
{
    if (Contests.size() != 1 || Contests.first().Waves.size() != 1 || !Contests.first().Points.isEmpty())
        return false;
    const Wave& wave = Contests.first().Waves.first();
    return wave.GunMs.value_or(0) == 0;
}

namespace {
// The first start number or value that two of the selections claim, as German text naming both owners; empty when
// none does. The ranges are swept in order of their start, so this stays quick for the largest event allowed.
QString SharedClaim(const QList<const RunnerSelection*>& selections, const QStringList& owners)
{
    struct Claim
    {
        NumberRange Range;
        int Owner = 0;
    };
    // Every range becomes a claim tagged with its selection's index. Each value is keyed, trimmed
    // and case-folded, to the first selection naming it. The owners list must run parallel to the
    // selections, because both are indexed by the same i.
    QList<Claim> claims;
    QHash<QString, int> values;
    for (int i = 0; i < selections.size(); ++i) {
        for (const NumberRange& range : selections.at(i)->Ranges)
            claims << Claim{range, i};
        for (const QString& value : selections.at(i)->Values) {
            const QString key = value.trimmed().toCaseFolded();
            const auto found = values.constFind(key);
            // A value repeated within one selection is allowed; only a second owner is reported.
            // Values are checked while they are collected, so a shared value is reported before
            // any shared range.
            if (found != values.cend() && *found != i)
                return QStringLiteral("Der Wert „%1“ gehört zu %2 und zu %3.")
                    .arg(value.trimmed(), owners.at(*found), owners.at(i));
            values.insert(key, i);
        }
    }
    // After sorting by start, a range overlaps an earlier range of another owner exactly when it
    // starts at or before the end of the furthest-reaching earlier range, so one pass suffices.
    // Example: A 1-100 and B 50-60 meet at B, and the shared part runs from 50 to min(60, 100),
    // written "50-60".
    std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) { return a.Range.From < b.Range.From; });
    std::optional<Claim> widest; // of the ranges so far, the one reaching furthest
    for (const Claim& claim : std::as_const(claims)) {
        if (widest && claim.Range.From <= widest->Range.To && claim.Owner != widest->Owner) {
            const NumberRange shared{claim.Range.From, std::min(claim.Range.To, widest->Range.To)};
            return QStringLiteral("Die Startnummern %1 gehören zu %2 und zu %3.")
                .arg(NumberRangesText({shared}), owners.at(widest->Owner), owners.at(claim.Owner));
        }
        // Overlapping ranges of one owner only extend the reach.
        if (!widest || claim.Range.To > widest->Range.To)
            widest = claim;
    }
    return QString();
}

// Without a name, this gives the kind and the 1-based position: kind "Welle" at index 2 gives
// "Welle 3".
QString Named(const QString& kind, int index, const QString& name)
{
    return name.isEmpty() ? QStringLiteral("%1 %2").arg(kind).arg(index + 1) : QStringLiteral("„%1“").arg(name);
}
} // namespace

// Limits are checked before overlaps, and the first problem found is returned. The order is: the
// counts of contests and of all waves; then, per contest, its waves, points, selection sizes and
// the overlaps between its waves; finally the overlaps between contests.
QString EventProblem(const Event& event)
{
    if (event.Contests.size() > MaxContests)
        return QStringLiteral("Die Veranstaltung hat %1 Wettbewerbe; erlaubt sind höchstens %2.")
            .arg(event.Contests.size())
            .arg(MaxContests);
    const qsizetype waves = std::accumulate(event.Contests.cbegin(), event.Contests.cend(), qsizetype(0),
                                            [](qsizetype sum, const Contest& c) { return sum + c.Waves.size(); });
    if (waves > MaxWaves)
        return QStringLiteral("Die Veranstaltung hat %1 Startwellen; erlaubt sind höchstens %2.").arg(waves).arg(MaxWaves);
    QList<const RunnerSelection*> contests;
    QStringList contestNames;
    for (int c = 0; c < event.Contests.size(); ++c) {
        const Contest& contest = event.Contests.at(c);
        const QString name = Named(QStringLiteral("Wettbewerb"), c, contest.Name);
        if (contest.Waves.size() > MaxWavesPerContest)
            return QStringLiteral("%1 hat %2 Startwellen; erlaubt sind höchstens %3 je Wettbewerb.")
                .arg(name)
                .arg(contest.Waves.size())
                .arg(MaxWavesPerContest);
        if (contest.Points.size() > MaxPointsPerContest)
            return QStringLiteral("%1 hat %2 Zwischenzeitpunkte; erlaubt sind höchstens %3 je Wettbewerb.")
                .arg(name)
                .arg(contest.Points.size())
                .arg(MaxPointsPerContest);
        QList<const RunnerSelection*> waves;
        QStringList waveNames;
        for (int w = 0; w < contest.Waves.size(); ++w) {
            waves << &contest.Waves.at(w).Runners;
            // Each wave name carries its contest's name, e.g. "Welle 2 („10 km“)", so a message
            // names the contest whose waves clash.
            waveNames << QStringLiteral("%1 (%2)").arg(Named(QStringLiteral("Welle"), w, contest.Waves.at(w).Name),
                                                       name);
        }
        // The contest's own selection is size-checked together with its waves' selections, and any
        // excess is reported under the contest's name.
        for (const RunnerSelection* selection :
             std::as_const(waves) + QList<const RunnerSelection*>{&contest.Runners}) {
            if (selection->Values.size() > MaxSelectionItems || selection->Ranges.size() > MaxSelectionItems)
                return QStringLiteral("%1 nennt mehr als %2 Werte oder Nummernbereiche.")
                    .arg(name)
                    .arg(MaxSelectionItems);
        }
        // Waves are compared only within one contest: a number shared by waves of different
        // contests does no harm, because Locate picks the contest before the wave.
        const QString wavesShared = SharedClaim(waves, waveNames);
        if (!wavesShared.isEmpty())
            return wavesShared;
        contests << &contest.Runners;
        contestNames << name;
    }
    return SharedClaim(contests, contestNames);
}

namespace {
// The first item the selection takes, else the first with an empty selection; -1 when none.
template <typename T>
int FirstTaking(const QList<T>& items, std::optional<int> number, const Participant* runner)
{
    // A non-empty selection that takes the runner wins even after an empty one: for [empty, 1-99],
    // number 5 gives 1 and number 500 gives 0.
    int open = -1;
    for (int i = 0; i < items.size(); ++i) {
        const RunnerSelection& runners = items.at(i).Runners;
        if (runners.IsEmpty()) {
            if (open < 0)
                open = i;
        } else if (runners.Takes(number, runner)) {
            return i;
        }
    }
    return open;
}
} // namespace

Placement Locate(const Event& event, const QString& text, const Participant* runner)
{
    const std::optional<int> number = NumberValue(text.trimmed());
    Placement placement;
    placement.Contest = FirstTaking(event.Contests, number, runner);
    if (placement.Contest >= 0) {
        const QList<Wave>& waves = event.Contests.at(placement.Contest).Waves;
        // A contest without waves gives no wave. A runner taken by none of the waves (-1) goes to
        // the first wave instead, so a placed runner has a wave whenever waves exist.
        placement.Wave = waves.isEmpty() ? -1 : std::max(0, FirstTaking(waves, number, runner));
    }
    return placement;
}

// Only passings within [gun − Before, gun + After] and not after the finish count, and the latest
// of them wins. Example: gun 600000 with a 60/1800 s window admits 540000 to 2400000. Passings
// 590000 and 605000 give start 605000; 590000 alone is raised to 600000, with FromGun false.
NetStart StartOf(const QList<qint64>& startReads, qint64 gunMs, qint64 finishMs, const StartWindow& window)
{
    const qint64 from = gunMs - qint64(window.BeforeS) * 1000;
    const qint64 to = gunMs + qint64(window.AfterS) * 1000;
    std::optional<qint64> last;
    for (const qint64 read : startReads) {
        if (read >= from && read <= to && read <= finishMs && (!last || read > *last))
            last = read;
    }
    if (!last)
        return NetStart{gunMs, true};
    return NetStart{std::max(*last, gunMs), false};
}

QList<SplitTime> AssignSplits(const QList<IntermediatePoint>& points, const QList<MatRead>& reads, qint64 startMs,
                              qint64 finishMs)
{
    // Passings are sorted by time, so each point takes the earliest fitting one. The used flags,
    // parallel to the sorted list, keep one passing from serving two points.
    QList<MatRead> sorted = reads;
    std::sort(sorted.begin(), sorted.end(), [](const MatRead& a, const MatRead& b) { return a.Ms < b.Ms; });
    QList<bool> used(sorted.size(), false);
    QList<SplitTime> splits;
    splits.reserve(points.size());
    qint64 after = startMs; // a later point is never passed before an earlier one
    for (const IntermediatePoint& point : points) {
        SplitTime split;
        split.Metres = point.Metres;
        // Pace in s/km times km: ms = pace * metres.
        const qint64 earliest = point.MinPaceS > 0 ? startMs + qint64(point.MinPaceS) * point.Metres : startMs;
        // With a minimum pace of 180 s/km, a point at 5000 m opens 900000 ms (15 min) after the
        // start. Without a maximum pace, the window stays open until the finish.
        const qint64 latest = point.MaxPaceS > 0 ? startMs + qint64(point.MaxPaceS) * point.Metres : finishMs;
        for (qsizetype i = 0; i < sorted.size(); ++i) {
            const MatRead& read = sorted.at(i);
            // A passing counts only if it is unused, on this point's mat, not before the previous
            // assigned split, inside the pace window and not after the finish. A passing at the
            // same time as the previous split still qualifies.
            if (used.at(i) || read.Mat != point.Mat() || read.Ms < after || read.Ms < earliest || read.Ms > latest ||
                read.Ms > finishMs)
                continue;
            used[i] = true;
            split.Ms = read.Ms - startMs;
            // A point left without a passing does not move `after`, so the next point is bounded
            // by the last split actually found.
            after = read.Ms;
            break;
        }
        splits << split;
    }
    return splits;
}

// All times count from the first gun. Each finish is placed by its trimmed number together with
// the start-list entry that participants.Find gives for it.
EventTimes ComputeTimes(const Event& event, const ParticipantList& participants, const QList<FinishAt>& finishes,
                        const QList<RunnerRead>& reads)
{
    EventTimes times;
    const bool named = event.Contests.size() > 1;
    for (const Contest& contest : event.Contests) {
        ContestTimes contestTimes;
        contestTimes.Name = contest.Name;
        contestTimes.Metres = contest.Metres;
        contestTimes.Rank = contest.Rank;
        for (const IntermediatePoint& point : contest.Points)
            contestTimes.SplitMetres << point.Metres;
        times.Contests << contestTimes;
    }

    // The passings by runner, so that each finish looks only at its own.
    QHash<QString, QList<qint64>> starts;
    QHash<QString, QList<MatRead>> splits;
    starts.reserve(reads.size());
    for (ContestTimes& contest : times.Contests)
        contest.Rows.reserve(finishes.size() / std::max<qsizetype>(1, times.Contests.size()) + 1);
    // Only start and split passings are grouped; passings of any other kind are ignored here.
    for (const RunnerRead& read : reads) {
        const QString number = read.Number.trimmed();
        if (read.Point.What == TimingPoint::Kind::Start)
            starts[number] << read.Ms;
        else if (read.Point.What == TimingPoint::Kind::Split)
            splits[number] << MatRead{read.Point.Metres, read.Ms};
    }

    for (const FinishAt& finish : finishes) {
        const QString number = finish.Number.trimmed();
        const Placement placement = Locate(event, number, participants.Find(number));
        // Finishes that fit no contest or wave are listed only by row and get no time.
        if (placement.Contest < 0 || placement.Wave < 0) {
            times.Unplaced << finish.Row;
            continue;
        }
        const Contest& contest = event.Contests.at(placement.Contest);
        const qint64 gun = contest.Waves.at(placement.Wave).GunMs.value_or(0);
        RunnerTime time;
        if (named)
            time.Contest = contest.Name;
        time.GunMs = GunTime(finish.Ms, gun);
        const auto startReads = starts.constFind(number);
        const NetStart start =
            startReads == starts.cend() ? NetStart{gun, true} : StartOf(*startReads, gun, finish.Ms, event.Window);
        // The net time runs from the runner's own start, and the splits are counted from that same
        // start.
        time.NetMs = finish.Ms - start.Ms;
        time.NetFromGun = start.FromGun;
        if (!contest.Points.isEmpty())
            time.Splits = AssignSplits(contest.Points, splits.value(number), start.Ms, finish.Ms);
        ContestTimes& contestTimes = times.Contests[placement.Contest];
        // Stays true once any runner of the contest has a real start passing.
        contestTimes.HasStartMat = contestTimes.HasStartMat || !start.FromGun;
        // A second finish with the same row replaces the first, as QHash::insert does.
        contestTimes.Rows.insert(finish.Row, time);
    }
    return times;
}
