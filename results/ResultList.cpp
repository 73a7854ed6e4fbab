/*
 * Turns the protocol's finish rows into result lists. FinishRows picks out the rows that hold a
 * finish, and both BuildResultList overloads hand them to Build. Build orders the finishes, fills
 * each entry from the start list, the time and the runner's mark, and lets FinishRanking decide
 * its standing. It then sorts the entries into three runs: placed finishers, unplaced finishes and
 * marked runners. EventContestLists collects each contest's times, numbers and guns from a
 * session, for the contest overload and FinishesBeforeGun. CurrentResults flattens the single-list
 * case into LiveResult rows.
 */
#include "results/ResultList.h"

#include "protocol/FinishRanking.h"
#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "startlist/AgeClass.h"
#include "timing/DurationText.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

// Sort key for the marked runners: unmarked first, then disqualified, gave up, did not start; a
// value outside the switch sorts last with 4.
int StatusRank(ParticipantStatus status)
{
    switch (status) {
    case ParticipantStatus::None:
        return 0;
    case ParticipantStatus::Dsq:
        return 1;
    case ParticipantStatus::Dnf:
        return 2;
    case ParticipantStatus::Dns:
        return 3;
    }
    return 4;
}

// Numbers as numbers where both are, else as text.
bool NumberLess(const QString& a, const QString& b)
{
    // For example, "9" before "10" compares numerically and gives true, where text order would put
    // "10" first. "12a" against "9" falls back to text, and so do "07" and "7", whose numbers are
    // equal.
    bool aNumber = false;
    bool bNumber = false;
    const qlonglong x = a.toLongLong(&aNumber);
    const qlonglong y = b.toLongLong(&bNumber);
    if (aNumber && bNumber && x != y)
        return x < y;
    return a < b;
}

// A null participant leaves the entry untouched, so OnStartList stays false. The two flags only
// ever become true and gather across every call of one Build. computed is set only when an age
// class came out non-empty.
void TakeParticipant(ResultEntry& entry, const Participant* participant, int raceYear, bool* fromFile, bool* computed)
{
    if (!participant)
        return;
    entry.OnStartList = true;
    entry.LastName = participant->LastName;
    entry.FirstName = participant->FirstName;
    entry.Club = participant->Club;
    entry.Sex = participant->Sex;
    entry.BirthYear = participant->BirthYear;
    if (!participant->Category.isEmpty()) {
        entry.Category = participant->Category;
        *fromFile = true;
    } else {
        entry.Category = AgeClass(participant->Sex, participant->BirthYear, raceYear);
        *computed = *computed || !entry.Category.isEmpty();
    }
}

} // namespace

QList<QStringList> FinishRows(const ProtocolTable& table)
{
    QList<QStringList> rows;
    // Row 0 is skipped. A row counts when its number (column 1) or its time (column 2) holds more
    // than blanks. A row's position in the returned list plus one is the Row used by
    // ContestList::Times and ResultEntry.
    for (int row = 1; row < table.RowCount(); ++row) {
        QStringList cells;
        for (int col = 0; col < 5; ++col)
            cells << table.GetCell(col, row);
        if (!cells.at(1).trimmed().isEmpty() || !cells.at(2).trimmed().isEmpty())
            rows << cells;
    }
    return rows;
}

bool HasFinishRows(const ProtocolTable& table)
{
    // Applies the same test as FinishRows without copying any cells.
    for (int row = 1; row < table.RowCount(); ++row) {
        if (!table.GetCell(1, row).trimmed().isEmpty() || !table.GetCell(2, row).trimmed().isEmpty())
            return true;
    }
    return false;
}

qint64 ParseProtocolTime(const QString& text, int* decimals)
{
    // Static, so the pattern is compiled once. Hours need minutes, minutes need seconds, and the
    // fraction takes at most three digits after a comma.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(?:(\\d+):)?(\\d{1,2})\\.)?(\\d{1,2})(?:,(\\d{1,3}))?$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return -1;
    const QString fraction = match.captured(4);
    if (decimals)
        *decimals = int(fraction.size());
    // Empty captures read as 0. For "2:09.44,3" this gives 2·3600000 + 9·60000 + 44·1000 + 300
    // ("3" padded to "300") = 7784300 with decimals 1. For "44,30" it gives 44300 with decimals 2.
    return match.captured(1).toLongLong() * 3600000 + match.captured(2).toLongLong() * 60000 +
           match.captured(3).toLongLong() * 1000 +
           (fraction.isEmpty() ? 0 : fraction.leftJustified(3, u'0').toLongLong());
}

QString ResultStatusText(const ResultEntry& entry)
{
    // A runner's mark takes precedence over the finish's standing.
    return entry.Status != ParticipantStatus::None ? StatusLabel(entry.Status) : StandingLabel(entry.Standing);
}

namespace {

// A time as the list gives it: rounded up to whole seconds, or truncated to the protocol's digits.
void GiveTime(qint64 ms, int decimals, TimeRounding rounding, qint64* given, QString* clock)
{
    // A negative time leaves both outputs as they were, so an entry keeps Ms −1 and an empty clock
    // text.
    if (ms < 0)
        return;
    *given = rounding == TimeRounding::UpToSeconds ? UpToWholeSeconds(ms) : ms;
    *clock = ClockText(*given, rounding == TimeRounding::UpToSeconds ? 0 : decimals);
}

// The age-class rule in the words of the public.
QString AgeClassRuleText(int raceYear)
{
    return QStringLiteral("Altersklassen nach DLV, es zählt das Alter, das im Jahr %1 erreicht wird (%1 minus "
                          "Jahrgang): Jugend U8 bis U20 (unter 20 Jahre, je zwei Jahrgänge), Hauptklasse 20 bis 29 "
                          "Jahre, ab 30 Jahren alle fünf Jahre eine Klasse (M30, W35, …)")
        .arg(raceYear);
}

struct Finish
{
    // Row is 1-based. Cells points into finishRows and Time into the contest's hash, so both must
    // stay unchanged while order is in use. RankMs stays −1 without a contest time.
    int Row = 0;
    const QStringList* Cells = nullptr;
    const RunnerTime* Time = nullptr;
    qint64 RankMs = -1;
};

ResultList Build(const QList<QStringList>& finishRows, const ParticipantList& participants,
                 const QMap<QString, ParticipantStatus>& statuses, const RaceInfo& race, TimeRounding rounding,
                 const ContestList* contest)
{
    ResultList list;
    list.Race = race;
    list.Rounding = rounding;
    list.HasStartList = !participants.IsEmpty();
    if (contest) {
        list.Contest = contest->Name;
        list.HasNet = contest->HasStartMat;
        list.RankByNet = contest->RankByNet;
        list.GunsMs = contest->GunsMs;
        if (contest->DistanceMetres > 0)
            list.Race.DistanceMetres = contest->DistanceMetres;
    }
    // The race's year feeds the age classes.
    const int raceYear = race.Date.isValid() ? race.Date.year() : QDate::currentDate().year();
    bool fromFile = false;
    bool computed = false;

    // The finishes in the order that places them: the protocol's rows, or the
    // contest's runners by the time its rule ranks (those without it last).
    QList<Finish> order;
    order.reserve(finishRows.size());
    for (qsizetype i = 0; i < finishRows.size(); ++i) {
        Finish finish{int(i + 1), &finishRows.at(i), nullptr, -1};
        if (contest) {
            const auto found = contest->Times.constFind(finish.Row);
            // For a contest, a row is kept only when it has a runner time naming that contest.
            if (found == contest->Times.cend() || found->Contest != contest->Name)
                continue;
            finish.Time = &*found;
            finish.RankMs = contest->RankByNet ? found->NetMs : found->GunMs;
        }
        order << finish;
    }
    if (contest) {
        // A negative rank time is compared as the largest value, so runners without one go last.
        // The stable sort keeps protocol order among equal times; for example, 300000, −1, 290000
        // becomes 290000, 300000, −1.
        std::stable_sort(order.begin(), order.end(), [](const Finish& a, const Finish& b) {
            return (a.RankMs < 0 ? std::numeric_limits<qint64>::max() : a.RankMs) <
                   (b.RankMs < 0 ? std::numeric_limits<qint64>::max() : b.RankMs);
        });
    }

    QList<ResultEntry> finishers;
    QList<ResultEntry> unranked;
    QList<ResultEntry> marked;
    QHash<QString, bool> finished;
    finishers.reserve(order.size());
    FinishRanking ranking;
    int men = 0;
    int women = 0;
    for (const Finish& finish : std::as_const(order)) {
        const QStringList& cells = *finish.Cells;
        ResultEntry entry;
        entry.Row = finish.Row;
        entry.Number = cells.value(1).trimmed();
        TakeParticipant(entry, participants.Find(entry.Number), raceYear, &fromFile, &computed);
        const QString protocolTime = cells.value(2).trimmed();
        int decimals = 0;
        const qint64 protocolMs = ParseProtocolTime(protocolTime, &decimals);
        // With a contest time, the protocol's fraction digits still decide how many decimals the
        // gun and net times show.
        if (finish.Time) {
            GiveTime(finish.Time->GunMs, decimals, rounding, &entry.Ms, &entry.ClockText);
            entry.TimeText = entry.ClockText;
            if (contest->HasStartMat) {
                GiveTime(finish.Time->NetMs, decimals, rounding, &entry.NetMs, &entry.NetClockText);
                entry.NetFromGun = finish.Time->NetFromGun && entry.NetMs >= 0;
            }
        } else if (protocolMs < 0) {
            entry.TimeText = protocolTime;
        } else {
            GiveTime(protocolMs, decimals, rounding, &entry.Ms, &entry.ClockText);
            // The entry keeps the protocol's own text where it shows the protocol's precision (live pages).
            entry.TimeText = rounding == TimeRounding::UpToSeconds ? entry.ClockText : protocolTime;
        }
        // Decimals are kept only for a readable time under AsProtocol. list.Decimals ends as the
        // widest of them.
        entry.Decimals = entry.Ms >= 0 && rounding == TimeRounding::AsProtocol ? decimals : 0;
        list.Decimals = std::max(list.Decimals, entry.Decimals);
        entry.Status = statuses.value(entry.Number, ParticipantStatus::None);
        // Numbers seen in a finish row, so the marked loop below does not list them again; empty
        // numbers are not recorded.
        if (!entry.Number.isEmpty())
            finished.insert(entry.Number, true);
        // A finish before its wave's gun has no time to rank by: most likely a wrong gun or a mistyped number.
        const RankedFinish rank =
            finish.Time && finish.Time->GunMs < 0
                ? RankedFinish{FinishStanding::BeforeGun}
                : ranking.Add(entry.Number, entry.Status != ParticipantStatus::None, entry.Category);
        entry.Standing = rank.Standing;
        entry.Place = rank.Place;
        entry.CategoryPlace = rank.CategoryPlace;
        switch (rank.Standing) {
        case FinishStanding::Ranked:
            // Sex places count only ranked entries, in their order; a runner of unknown sex gets
            // 0.
            if (entry.Sex == Gender::Male)
                entry.SexPlace = ++men;
            else if (entry.Sex == Gender::Female)
                entry.SexPlace = ++women;
            finishers << std::move(entry);
            break;
        case FinishStanding::Marked:
            marked << std::move(entry);
            break;
        case FinishStanding::WithoutNumber:
        case FinishStanding::Repeated:
        case FinishStanding::BeforeGun:
            unranked << std::move(entry);
            break;
        }
    }
    // Marked runners without a finish row (of the contest's runners, for a contest).
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it) {
        if (it.value() == ParticipantStatus::None || finished.contains(it.key()))
            continue;
        if (contest && !contest->Numbers.contains(it.key()))
            continue;
        ResultEntry entry;
        entry.Number = it.key();
        entry.Status = it.value();
        entry.Standing = FinishStanding::Marked;
        TakeParticipant(entry, participants.Find(entry.Number), raceYear, &fromFile, &computed);
        marked << std::move(entry);
    }
    std::stable_sort(marked.begin(), marked.end(), [](const ResultEntry& a, const ResultEntry& b) {
        if (a.Status != b.Status)
            return StatusRank(a.Status) < StatusRank(b.Status);
        return NumberLess(a.Number, b.Number);
    });

    // This gives the order ResultList::Entries promises: placed finishers, then unplaced finishes,
    // then marked runners.
    list.Entries = std::move(finishers);
    list.Entries.append(std::move(unranked));
    list.Entries.append(std::move(marked));

    QStringList names;
    // Each category maps to its entry indexes in list order. Categories are first collected as
    // seen, then ordered by CategoryLess.
    QHash<QString, QList<qsizetype>> byCategory;
    for (qsizetype i = 0; i < list.Entries.size(); ++i) {
        const QString& category = list.Entries.at(i).Category;
        // A repeated number's runner stands in the category once, by the first finish.
        if (category.isEmpty() || list.Entries.at(i).Standing == FinishStanding::Repeated)
            continue;
        auto found = byCategory.find(category);
        if (found == byCategory.end()) {
            names << category;
            found = byCategory.insert(category, {});
        }
        found->append(i);
    }
    std::sort(names.begin(), names.end(), CategoryLess);
    for (const QString& name : names)
        list.Categories.append({name, byCategory.value(name)});

    // Both flags set means some categories came from the start list and some were computed, so the
    // rule names both sources.
    if (fromFile && computed)
        list.CategoryRule = QStringLiteral("Altersklassen aus der Startliste, sonst ") + AgeClassRuleText(raceYear);
    else if (fromFile)
        list.CategoryRule = QStringLiteral("Altersklassen aus der Startliste");
    else if (computed)
        list.CategoryRule = AgeClassRuleText(raceYear);
    return list;
}

} // namespace

ResultList BuildResultList(const QList<QStringList>& finishRows, const ParticipantList& participants,
                           const QMap<QString, ParticipantStatus>& statuses, const RaceInfo& race,
                           TimeRounding rounding)
{
    // Without a contest, every finish row is used and ranked by the protocol's own order.
    return Build(finishRows, participants, statuses, race, rounding, nullptr);
}

ResultList BuildResultList(const QList<QStringList>& finishRows, const ParticipantList& participants,
                           const QMap<QString, ParticipantStatus>& statuses, const RaceInfo& race,
                           TimeRounding rounding, const ContestList& contest)
{
    return Build(finishRows, participants, statuses, race, rounding, &contest);
}

QStringList FinishesBeforeGun(const QList<QStringList>& finishRows, const QList<ContestList>& contests)
{
    QMap<int, QString> found; // by row, so that they are named in the order of the finish
    for (const ContestList& contest : contests) {
        for (auto it = contest.Times.cbegin(); it != contest.Times.cend(); ++it) {
            // Row keys outside 1 to the number of finish rows are ignored. When a row is before
            // the gun in several contests, the later contest's text replaces the earlier one,
            // since insert overwrites by row.
            if (it->GunMs < 0 && it.key() >= 1 && it.key() <= finishRows.size()) {
                const QString number = finishRows.at(it.key() - 1).value(1).trimmed();
                found.insert(it.key(),
                             contest.Name.isEmpty() ? number : QStringLiteral("%1 (%2)").arg(number, contest.Name));
            }
        }
    }
    return found.values();
}

QList<ContestList> EventContestLists(const RaceSession& session)
{
    const Event& event = session.RaceEvent();
    // The default event's single list uses the protocol's times directly.
    if (event.IsDefault())
        return {};
    // Each contest's start numbers, so that its lists name its marked runners without a finish.
    QList<QSet<QString>> numbers(event.Contests.size());
    // Only a contest index within the event's contests counts; any other result of Locate drops
    // the number.
    const auto take = [&](const QString& number, const Participant* runner) {
        const int contest = Locate(event, number, runner).Contest;
        if (contest >= 0 && contest < numbers.size())
            numbers[contest].insert(number);
    };
    for (const Participant& runner : session.Participants().All())
        take(runner.Number, &runner);
    const QMap<QString, ParticipantStatus> statuses = session.Statuses();
    // Marked numbers that are not on the start list are placed in a contest too, with no runner.
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it) {
        if (!session.Participants().Find(it.key()))
            take(it.key(), nullptr);
    }

    QList<ContestList> lists;
    const EventTimes times = session.Times();
    // Time contests and event contests are paired by position. A missing event contest gives no
    // numbers and no waves.
    for (qsizetype i = 0; i < times.Contests.size(); ++i) {
        const ContestTimes& contest = times.Contests.at(i);
        ContestList list;
        list.Name = contest.Name;
        list.DistanceMetres = contest.Metres;
        list.RankByNet = contest.Rank == RankBy::Net;
        list.HasStartMat = contest.HasStartMat;
        list.Times = contest.Rows; // the protocol's data rows count from 1 like the finish rows
        list.Numbers = numbers.value(i);
        // A wave without a gun counts from the first gun.
        for (const Wave& wave : event.Contests.value(i).Waves) {
            // A wave without a gun counts as 0, the first gun. Duplicates are dropped, and the
            // sort puts the earliest first.
            const qint64 gun = wave.GunMs.value_or(0);
            if (!list.GunsMs.contains(gun))
                list.GunsMs << gun;
        }
        std::sort(list.GunsMs.begin(), list.GunsMs.end());
        lists << list;
    }
    return lists;
}

QList<LiveResult> CurrentResults(const RaceSession& session, int raceYear)
{
    RaceInfo race;
    // Only the year matters here: it sets the age classes. AsProtocol keeps the protocol's own
    // time text for the live page.
    race.Date = QDate(raceYear, 1, 1);
    const ResultList list = BuildResultList(FinishRows(session.Table()), session.Participants(), session.Statuses(),
                                            race, TimeRounding::AsProtocol);
    QList<LiveResult> results;
    results.reserve(list.Entries.size());
    for (const ResultEntry& entry : list.Entries) {
        results.append({entry.Place, entry.Number, entry.LastName, entry.FirstName, entry.Club, SexLetter(entry.Sex),
                        entry.Category, entry.CategoryPlace, entry.TimeText, ResultStatusText(entry),
                        entry.OnStartList});
    }
    return results;
}
