#include "results/ListContent.h"

#include "timing/DurationText.h"

#include <QLocale>

namespace {

const QStringList OverallHeader{"Platz", "Nr.", "Name", "Vorname", "Verein", "AK", "AK-Pl.", "Zeit", "Bemerkung"};
const QStringList CategoryHeader{"AK-Pl.", "Nr.", "Name", "Vorname", "Verein", "Platz", "Zeit", "Bemerkung"};

// A place as the protocol writes it; empty for none.
QString PlaceCell(int place)
{
    return place > 0 ? PlaceText(place) : QString();
}

QString Remark(const ResultList& list, const ResultEntry& entry)
{
    if (list.HasStartList && !entry.OnStartList)
        return QStringLiteral("nicht in der Startliste");
    return QString();
}

// The place cell: the place, or why the entry has none.
QString RankCell(int place, const ResultEntry& entry)
{
    return entry.Place > 0 ? PlaceCell(place) : ResultStatusText(entry);
}

QString DistanceText(int metres)
{
    return QLocale(QLocale::German).toString(metres / 1000.0, 'g', 15) + QStringLiteral(" km");
}

} // namespace

bool RightAligned(const QString& column)
{
    return column == u"Platz" || column == u"Nr." || column == u"AK-Pl." || column == u"Zeit";
}

QString ResultTitle(const ResultList& list)
{
    return list.Race.Name.trimmed().isEmpty() ? QStringLiteral("Ergebnisliste") : list.Race.Name.trimmed();
}

QStringList ResultHeadLines(const ResultList& list)
{
    const QLocale german(QLocale::German);
    QStringList parts;
    if (list.Race.Date.isValid())
        parts << german.toString(list.Race.Date, QStringLiteral("dddd, d. MMMM yyyy"));
    if (list.Race.StartTime.isValid())
        parts << QStringLiteral("Start %1 Uhr").arg(list.Race.StartTime.toString(QStringLiteral("HH:mm:ss")));
    if (list.Race.DistanceMetres > 0)
        parts << QStringLiteral("Strecke %1").arg(DistanceText(list.Race.DistanceMetres));
    QStringList lines;
    if (!parts.isEmpty())
        lines << parts.join(QStringLiteral(" · "));
    int finishers = 0;
    for (const ResultEntry& entry : list.Entries)
        finishers += entry.Place > 0 ? 1 : 0;
    lines << QStringLiteral("%1 im Ziel; Zeiten %2")
                 .arg(german.toString(finishers), list.Rounding == TimeRounding::UpToSeconds
                                                      ? QStringLiteral("auf volle Sekunden aufgerundet")
                                                      : QStringLiteral("wie im Protokoll"));
    if (!list.CategoryRule.isEmpty())
        lines << list.CategoryRule;
    return lines;
}

QList<ResultSection> ResultSections(const ResultList& list)
{
    QList<ResultSection> sections;
    ResultSection overall{QStringLiteral("Gesamtwertung"), OverallHeader, {}, true};
    overall.Entries.reserve(list.Entries.size());
    for (qsizetype index = 0; index < list.Entries.size(); ++index)
        overall.Entries.append(index);
    sections << overall;
    for (const ResultCategory& category : list.Categories)
        sections << ResultSection{QStringLiteral("Altersklasse ") + category.Name, CategoryHeader, category.Entries,
                                  false};
    return sections;
}

QStringList ResultRow(const ResultList& list, const ResultSection& section, qsizetype index)
{
    const ResultEntry& entry = list.Entries.at(index);
    if (section.Overall) {
        return {RankCell(entry.Place, entry),
                entry.Number,
                entry.LastName,
                entry.FirstName,
                entry.Club,
                entry.Category,
                entry.Status == ParticipantStatus::None ? PlaceCell(entry.CategoryPlace) : QString(),
                entry.TimeText,
                Remark(list, entry)};
    }
    return {RankCell(entry.CategoryPlace, entry),
            entry.Number,
            entry.LastName,
            entry.FirstName,
            entry.Club,
            PlaceCell(entry.Place),
            entry.TimeText,
            Remark(list, entry)};
}
