/*
 * Turns a ResultList into text that every output format lays out in the same way: the columns, the
 * sections, the cells of each line, the head lines, the foot notes and the team tables. Sections
 * hold only indexes into ResultList::Entries, and ResultRow calls ResultCell for each column only
 * when a format asks for that line. Two kinds of time are kept apart. ListTime and ListNetTime
 * give what the time columns show. RankTimeMs and RankTimeText give the time that ranks a runner,
 * net or gun depending on RanksByNet, and team member texts use that time so they agree with the
 * team sum. NetMark ties the "*" after a net time to the foot note that explains it.
 */
#include "results/ListContent.h"

#include "timing/DurationText.h"

#include <QLocale>

namespace {

// A place as the protocol writes it; empty for none.
QString PlaceCell(int place)
{
    // A place of zero or below yields an empty cell, not "0".
    return place > 0 ? PlaceText(place) : QString();
}

QString Remark(const ResultList& list, const ResultEntry& entry)
{
    // A remark appears only when the list has a start list and the entry is missing from it.
    // ResultColumns adds the Remark column only when at least one entry gets this text.
    if (list.HasStartList && !entry.OnStartList)
        return QStringLiteral("nicht in der Startliste");
    return QString();
}

QString DistanceText(int metres)
{
    // The German locale writes a decimal comma, and 'g' with 15 digits drops trailing zeros: 10000
    // m gives "10 km" and 21097 m gives "21,097 km".
    return QLocale(QLocale::German).toString(metres / 1000.0, 'g', 15) + QStringLiteral(" km");
}

// The same mark is used after a net time taken from the gun time (ListNetTime) and at the start of
// the foot note that explains it (ResultFootNotes).
const QString NetMark = QStringLiteral("*");

} // namespace

int FinisherCount(const ResultList& list)
{
    // Only entries with a positive place count, so marked or unplaced runners are not included in
    // the finisher figure in the head.
    int finishers = 0;
    for (const ResultEntry& entry : list.Entries)
        finishers += entry.Place > 0 ? 1 : 0;
    return finishers;
}

QString ListTime(const ResultEntry& entry)
{
    // A disqualified runner or one who gave up has no time to publish.
    if (entry.Status != ParticipantStatus::None)
        return QString();
    // ClockText is used when it is set, and TimeText is the fallback.
    return entry.ClockText.isEmpty() ? entry.TimeText : entry.ClockText;
}

QString ListNetTime(const ResultEntry& entry)
{
    // Empty both for a runner with a status and for one with no net clock text.
    if (entry.Status != ParticipantStatus::None || entry.NetClockText.isEmpty())
        return QString();
    // NetFromGun appends " *", for example "0:41:05 *", and ResultFootNotes explains the mark.
    return entry.NetFromGun ? entry.NetClockText + u' ' + NetMark : entry.NetClockText;
}

namespace {
// Without a start mat the list carries no net time: the gun time is the net time then.
bool RanksByNet(const ResultList& list, const ResultEntry& entry)
{
    // Both conditions must hold. In a list ranked by net time, a runner with NetMs below zero is
    // still ranked by the gun time Ms.
    return list.RankByNet && entry.NetMs >= 0;
}
} // namespace

qint64 RankTimeMs(const ResultList& list, const ResultEntry& entry)
{
    return RanksByNet(list, entry) ? entry.NetMs : entry.Ms;
}

// Follows the same choice as RankTimeMs so that the text and the milliseconds agree. The net text
// here carries no "*" mark.
QString RankTimeText(const ResultList& list, const ResultEntry& entry)
{
    if (!RanksByNet(list, entry))
        return ListTime(entry);
    return entry.Status != ParticipantStatus::None ? QString() : entry.NetClockText;
}

// Out-of-range enum values fall through the switch to an empty title.
QString ColumnTitle(ResultColumn column)
{
    switch (column) {
    case ResultColumn::Place:
        return QStringLiteral("Platz");
    case ResultColumn::Number:
        return QStringLiteral("Stnr.");
    case ResultColumn::LastName:
        return QStringLiteral("Name");
    case ResultColumn::FirstName:
        return QStringLiteral("Vorname");
    case ResultColumn::BirthYear:
        return QStringLiteral("Jg.");
    case ResultColumn::Club:
        return QStringLiteral("Verein");
    case ResultColumn::Category:
        return QStringLiteral("AK");
    case ResultColumn::CategoryPlace:
        return QStringLiteral("Pl. AK");
    case ResultColumn::SexPlace:
        return QStringLiteral("Pl. M/W");
    case ResultColumn::Time:
        return QStringLiteral("Zeit");
    case ResultColumn::Net:
        return QStringLiteral("Netto");
    case ResultColumn::Remark:
        return QStringLiteral("Bemerkung");
    }
    return QString();
}

// HtmlResults turns true into the "r" class on both the header cell and the body cells.
bool RightAligned(ResultColumn column)
{
    switch (column) {
    case ResultColumn::Place:
    case ResultColumn::Number:
    case ResultColumn::CategoryPlace:
    case ResultColumn::SexPlace:
    case ResultColumn::Time:
    case ResultColumn::Net:
        return true;
    default:
        return false;
    }
}

QString ResultCell(const ResultList& list, const ResultEntry& entry, ResultColumn column)
{
    const bool placed = entry.Place > 0;
    switch (column) {
    case ResultColumn::Place:
        // An unplaced runner shows the status text in the place column. Their category and sex
        // places stay empty below, even if the entry holds values.
        return placed ? PlaceCell(entry.Place) : ResultStatusText(entry);
    case ResultColumn::Number:
        return entry.Number;
    case ResultColumn::LastName:
        return entry.LastName;
    case ResultColumn::FirstName:
        return entry.FirstName;
    case ResultColumn::BirthYear:
        // A birth year of zero or below counts as unknown and gives an empty cell.
        return entry.BirthYear > 0 ? QString::number(entry.BirthYear) : QString();
    case ResultColumn::Club:
        return entry.Club;
    case ResultColumn::Category:
        return entry.Category;
    case ResultColumn::CategoryPlace:
        return placed ? PlaceCell(entry.CategoryPlace) : QString();
    case ResultColumn::SexPlace:
        return placed ? PlaceCell(entry.SexPlace) : QString();
    case ResultColumn::Time:
        return ListTime(entry);
    case ResultColumn::Net:
        return ListNetTime(entry);
    case ResultColumn::Remark:
        return Remark(list, entry);
    }
    return QString();
}

QString ResultTitle(const ResultList& list)
{
    // A name made only of blanks counts as missing.
    return list.Race.Name.trimmed().isEmpty() ? QStringLiteral("Ergebnisliste") : list.Race.Name.trimmed();
}

QStringList ResultHeadLines(const ResultList& list)
{
    // The German locale gives the weekday and month names in the date and the number format of the
    // finisher count.
    const QLocale german(QLocale::German);
    QStringList parts;
    if (!list.Contest.isEmpty())
        parts << list.Contest;
    if (list.Race.Date.isValid())
        parts << german.toString(list.Race.Date, QStringLiteral("dddd, d. MMMM yyyy"));
    if (list.Race.StartTime.isValid()) {
        // The contest's own guns, on the clock of the first one.
        QStringList guns;
        // Each gun is an offset from the race start time. With a start at 10:00:00 and guns 0 and
        // 900000 ms, the line reads "Start 10:00:00, 10:15:00 Uhr".
        for (const qint64 gun : list.GunsMs)
            guns << list.Race.StartTime.addMSecs(int(gun)).toString(QStringLiteral("HH:mm:ss"));
        // Without any guns the race start time alone is shown.
        if (guns.isEmpty())
            guns << list.Race.StartTime.toString(QStringLiteral("HH:mm:ss"));
        parts << QStringLiteral("Start %1 Uhr").arg(guns.join(QStringLiteral(", ")));
    }
    if (list.Race.DistanceMetres > 0)
        parts << QStringLiteral("Strecke %1").arg(DistanceText(list.Race.DistanceMetres));
    QStringList lines;
    // Contest, date, start and distance share one line, separated by " · ", and the line is left
    // out when none of them is known.
    if (!parts.isEmpty())
        lines << parts.join(QStringLiteral(" · "));
    QString times;
    // Rounding up to whole seconds takes precedence over the number of decimals. After that, 1
    // decimal means tenths, 2 or more means hundredths, and anything else means seconds.
    if (list.Rounding == TimeRounding::UpToSeconds)
        times = QStringLiteral("Zeiten auf volle Sekunden aufgerundet");
    else if (list.Decimals == 1)
        times = QStringLiteral("Zeiten auf Zehntelsekunden");
    else if (list.Decimals >= 2)
        times = QStringLiteral("Zeiten auf Hundertstelsekunden");
    else
        times = QStringLiteral("Zeiten in Sekunden");
    const int finishers = FinisherCount(list);
    QString line = QStringLiteral("%1 %2 im Ziel · %3")
                       .arg(german.toString(finishers),
                            finishers == 1 ? QStringLiteral("Teilnehmer") : QStringLiteral("Teilnehmende"), times);
    // Whether times are ranked by net or gross is stated only when the list has net times at all.
    if (list.HasNet) {
        line += list.RankByNet ? QStringLiteral(" · Wertung nach Nettozeit (ab der Startlinie)")
                               : QStringLiteral(" · Wertung nach Bruttozeit (ab dem Startschuss)");
    }
    lines << line;
    if (!list.CategoryRule.isEmpty())
        lines << list.CategoryRule;
    if (!list.TeamRule.isEmpty())
        lines << list.TeamRule;
    return lines;
}

QStringList ResultFootNotes(const ResultList& list)
{
    QStringList notes;
    // Without net times no line can carry the mark, so there are no notes.
    if (!list.HasNet)
        return notes;
    for (const ResultEntry& entry : list.Entries) {
        // One note covers every marked line, so the loop stops at the first match. Only runners
        // without a status qualify, because ListNetTime shows no time for the others.
        if (entry.NetFromGun && entry.Status == ParticipantStatus::None) {
            notes << NetMark + QStringLiteral(" An der Startlinie nicht erfasst: als Nettozeit gilt die Bruttozeit.");
            break;
        }
    }
    return notes;
}

QList<ResultColumn> ResultColumns(const ResultList& list)
{
    // These ten columns are always present. Net and Remark can only be added after them, in that
    // order.
    QList<ResultColumn> columns{ResultColumn::Place,     ResultColumn::Number,        ResultColumn::LastName,
                                ResultColumn::FirstName, ResultColumn::BirthYear,     ResultColumn::Club,
                                ResultColumn::Category,  ResultColumn::CategoryPlace, ResultColumn::SexPlace,
                                ResultColumn::Time};
    if (list.HasNet)
        columns << ResultColumn::Net;
    for (const ResultEntry& entry : list.Entries) {
        // A single entry with a remark is enough to add the Remark column to every section.
        if (!Remark(list, entry).isEmpty()) {
            columns << ResultColumn::Remark;
            break;
        }
    }
    return columns;
}

QList<ResultSection> ResultSections(const ResultList& list)
{
    // Every section shares the same columns and header, so the formats can lay out all tables
    // alike.
    const QList<ResultColumn> columns = ResultColumns(list);
    QStringList header;
    for (const ResultColumn column : columns)
        header << ColumnTitle(column);
    QList<ResultSection> sections;
    // The fields are, in order: Title, Name, Columns, Header, Entries and Overall. Only the
    // overall section has Overall set to true.
    ResultSection overall{QStringLiteral("Gesamtwertung"), QStringLiteral("Gesamt"), columns, header, {}, true};
    overall.Entries.reserve(list.Entries.size());
    ResultSection men{QStringLiteral("Männer"), QStringLiteral("Männer"), columns, header, {}, false};
    ResultSection women{QStringLiteral("Frauen"), QStringLiteral("Frauen"), columns, header, {}, false};
    // The overall list takes every index, repeated numbers included. Men and women skip repeats,
    // and entries of any other sex appear only in the overall list.
    for (qsizetype index = 0; index < list.Entries.size(); ++index) {
        overall.Entries.append(index);
        const ResultEntry& entry = list.Entries.at(index);
        // A repeated number's runner stands in the lists once, by the first finish.
        if (entry.Standing == FinishStanding::Repeated)
            continue;
        if (entry.Sex == Gender::Male)
            men.Entries.append(index);
        else if (entry.Sex == Gender::Female)
            women.Entries.append(index);
    }
    sections << overall;
    // The men's and women's sections are dropped when empty. The overall section is always
    // present, even for an empty list.
    if (!men.Entries.isEmpty())
        sections << men;
    if (!women.Entries.isEmpty())
        sections << women;
    // Age classes take their entry indexes as the category already holds them. No filtering for
    // repeated numbers happens here.
    for (const ResultCategory& category : list.Categories)
        sections << ResultSection{
            QStringLiteral("Altersklasse ") + category.Name, category.Name, columns, header, category.Entries, false};
    return sections;
}

QStringList ResultRow(const ResultList& list, const ResultSection& section, qsizetype index)
{
    const ResultEntry& entry = list.Entries.at(index);
    QStringList cells;
    // One cell per column in the section's order, so cell n belongs under Header.at(n).
    cells.reserve(section.Columns.size());
    for (const ResultColumn column : section.Columns)
        cells << ResultCell(list, entry, column);
    return cells;
}

QString TeamMembersText(const ResultList& list, const Team& team)
{
    return TeamMemberTexts(list, team).join(TeamMemberSeparator);
}

QStringList TeamMemberTexts(const ResultList& list, const Team& team)
{
    // Written once for all formats of a list (WriteResultFiles); else made here.
    if (!team.MemberTexts.isEmpty())
        return team.MemberTexts;
    QStringList texts;
    texts.reserve(team.Members.size());
    // For last name "Muster", first name "Anna", number "12" and rank time text T, the text is
    // "Muster, Anna (12) T". Parts that are empty are left out together with their separators.
    for (const qsizetype index : team.Members) {
        const ResultEntry& entry = list.Entries.at(index);
        QString text;
        text.reserve(48);
        text += entry.LastName;
        if (!entry.FirstName.isEmpty()) {
            text += QLatin1String(", ");
            text += entry.FirstName;
        }
        if (!entry.Number.isEmpty()) {
            text += QLatin1String(" (");
            text += entry.Number;
            text += u')';
        }
        // The time the team's sum adds.
        const QString time = RankTimeText(list, entry);
        if (!time.isEmpty()) {
            text += u' ';
            text += time;
        }
        texts << text;
    }
    return texts;
}

QList<TeamTable> TeamTables(const ResultList& list)
{
    QList<TeamTable> tables;
    for (const TeamGroup& group : list.Teams) {
        TeamTable table;
        table.Title = QStringLiteral("Mannschaftswertung ") + group.Title;
        table.Header = QStringList{QStringLiteral("Platz"), QStringLiteral("Mannschaft"), QStringLiteral("Zeit"),
                                   QStringLiteral("Läuferinnen und Läufer")};
        table.Right = {true, false, true, false};
        table.Rows.reserve(group.Teams.size());
        for (const Team& team : group.Teams) {
            // A team with no positive place is listed as "unvollst.". The sum is written with the
            // list's number of decimals, and the Right flags right-align the place and time
            // columns.
            table.Rows << QStringList{team.Place > 0 ? PlaceText(team.Place) : QStringLiteral("unvollst."), team.Name,
                                      ClockText(team.SumMs, list.Decimals), TeamMembersText(list, team)};
        }
        tables << table;
    }
    return tables;
}
