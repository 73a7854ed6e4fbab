#include "results/ResultList.h"

#include "protocol/FinishRanking.h"
#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "startlist/AgeClass.h"
#include "timing/DurationText.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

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
    bool aNumber = false;
    bool bNumber = false;
    const qlonglong x = a.toLongLong(&aNumber);
    const qlonglong y = b.toLongLong(&bNumber);
    if (aNumber && bNumber && x != y)
        return x < y;
    return a < b;
}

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
    for (int row = 1; row < table.RowCount(); ++row) {
        if (!table.GetCell(1, row).trimmed().isEmpty() || !table.GetCell(2, row).trimmed().isEmpty())
            return true;
    }
    return false;
}

qint64 ParseProtocolTime(const QString& text, int* decimals)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(?:(\\d+):)?(\\d{1,2})\\.)?(\\d{1,2})(?:,(\\d{1,3}))?$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return -1;
    const QString fraction = match.captured(4);
    if (decimals)
        *decimals = int(fraction.size());
    return match.captured(1).toLongLong() * 3600000 + match.captured(2).toLongLong() * 60000 +
           match.captured(3).toLongLong() * 1000 +
           (fraction.isEmpty() ? 0 : fraction.leftJustified(3, u'0').toLongLong());
}

QString ResultStatusText(const ResultEntry& entry)
{
    return entry.Status != ParticipantStatus::None ? StatusLabel(entry.Status) : StandingLabel(entry.Standing);
}

ResultList BuildResultList(const QList<QStringList>& finishRows, const ParticipantList& participants,
                           const QMap<QString, ParticipantStatus>& statuses, const RaceInfo& race,
                           TimeRounding rounding)
{
    ResultList list;
    list.Race = race;
    list.Rounding = rounding;
    list.HasStartList = !participants.IsEmpty();
    const int raceYear = race.Date.isValid() ? race.Date.year() : QDate::currentDate().year();
    bool fromFile = false;
    bool computed = false;

    QList<ResultEntry> finishers;
    QList<ResultEntry> unranked;
    QList<ResultEntry> marked;
    QHash<QString, bool> finished;
    finishers.reserve(finishRows.size());
    // The places follow the recorded times: the protocol's rows.
    FinishRanking ranking;
    for (qsizetype i = 0; i < finishRows.size(); ++i) {
        const QStringList& cells = finishRows.at(i);
        ResultEntry entry;
        entry.Row = int(i + 1);
        entry.Number = cells.value(1).trimmed();
        TakeParticipant(entry, participants.Find(entry.Number), raceYear, &fromFile, &computed);
        const QString protocolTime = cells.value(2).trimmed();
        int decimals = 0;
        const qint64 ms = ParseProtocolTime(protocolTime, &decimals);
        if (ms < 0) {
            entry.TimeText = protocolTime;
        } else if (rounding == TimeRounding::UpToSeconds) {
            entry.Ms = UpToWholeSeconds(ms);
            entry.TimeText = entry.ClockText = ClockText(entry.Ms, 0);
        } else {
            entry.Ms = ms;
            entry.Decimals = decimals;
            entry.TimeText = protocolTime;
            entry.ClockText = ClockText(ms, decimals);
        }
        entry.Status = statuses.value(entry.Number, ParticipantStatus::None);
        if (!entry.Number.isEmpty())
            finished.insert(entry.Number, true);
        const RankedFinish rank = ranking.Add(entry.Number, entry.Status != ParticipantStatus::None, entry.Category);
        entry.Standing = rank.Standing;
        entry.Place = rank.Place;
        entry.CategoryPlace = rank.CategoryPlace;
        switch (rank.Standing) {
        case FinishStanding::Ranked:
            finishers << std::move(entry);
            break;
        case FinishStanding::Marked:
            marked << std::move(entry);
            break;
        case FinishStanding::WithoutNumber:
        case FinishStanding::Repeated:
            unranked << std::move(entry);
            break;
        }
    }
    // Marked runners without a finish row.
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it) {
        if (it.value() == ParticipantStatus::None || finished.contains(it.key()))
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

    list.Entries = std::move(finishers);
    list.Entries.append(std::move(unranked));
    list.Entries.append(std::move(marked));

    QStringList names;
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

    if (fromFile && computed)
        list.CategoryRule = QStringLiteral("Altersklassen aus der Startliste, sonst: ") + AgeClassRuleName();
    else if (fromFile)
        list.CategoryRule = QStringLiteral("Altersklassen aus der Startliste");
    else if (computed)
        list.CategoryRule = AgeClassRuleName();
    return list;
}

QList<LiveResult> CurrentResults(const RaceSession& session, int raceYear)
{
    RaceInfo race;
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
