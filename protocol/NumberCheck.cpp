/*
 * Checks the start numbers of the protocol table and of the finishes. NumberCheck keeps a count
 * for each nonempty number in column 1 of the data rows: Rebuild fills it, and Add and Remove
 * adjust it one cell change at a time. Remark reads those counts and the start-number list, and
 * Problems groups each remarked number with the places in column 0 of its rows. CheckFinishes
 * works apart from the table: it walks the finishes in time order and fills a FinishFindings,
 * whose Lines turns each kind of finding into a German sentence.
 */
#include "protocol/NumberCheck.h"

#include "protocol/ProtocolTable.h"

#include <QLocale>

namespace {
// Column of the start number; column 0 holds the place.
constexpr int NumberCol = 1;

// The first numbers of a finding; the count says how many there are.
QString Shown(const QStringList& numbers)
{
    // With 12 numbers, the first 10 are joined and ", …" follows; with 10 or fewer, all are shown
    // and nothing follows.
    constexpr int Listed = 10;
    return numbers.mid(0, Listed).join(QStringLiteral(", ")) +
           (numbers.size() > Listed ? QStringLiteral(", …") : QString());
}
} // namespace

void NumberCheck::SetKnownNumbers(const QStringList& numbers)
{
    known_ = QSet<QString>(numbers.cbegin(), numbers.cend());
    // Dropping the empty string means a list whose entries are all empty leaves the set empty, and
    // Remark treats an empty set as having no list.
    known_.remove(QString());
}

void NumberCheck::Rebuild(const ProtocolTable& table)
{
    // Counts start from nothing, so counts from an earlier table do not carry over.
    counts_.clear();
    for (int row = table.FixedRows(); row < table.RowCount(); ++row)
        Add(table.GetCell(NumberCol, row));
}

void NumberCheck::Add(const QString& number)
{
    // Empty numbers are never counted, just as Remark never remarks them.
    if (!number.isEmpty())
        ++counts_[number];
}

void NumberCheck::Remove(const QString& number)
{
    const auto found = counts_.find(number);
    // A number that was never counted is ignored. A count that reaches zero is erased, so two rows
    // of 7 followed by two removals leave no entry.
    if (found != counts_.end() && --found.value() <= 0)
        counts_.erase(found);
}

QString NumberCheck::Remark(const QString& number) const
{
    if (number.isEmpty())
        return QString();
    QStringList remarks;
    // value yields 0 for a number that is not there, so only a number in two or more rows is
    // flagged.
    if (counts_.value(number) > 1)
        remarks << QStringLiteral("Nr. %1 steht mehrfach im Protokoll").arg(number);
    // With no list, this check is skipped; when both remarks apply they are joined with "; ".
    if (!known_.isEmpty() && !known_.contains(number))
        remarks << QStringLiteral("Nr. %1 steht nicht in der Startnummernliste").arg(number);
    return remarks.join(QStringLiteral("; "));
}

QString NumberCheck::WaveRemark(const QString& number, const QString& contest, std::optional<qint64> gunMs,
                                qint64 finishMs)
{
    if (number.isEmpty())
        return QString();
    // With no gun for the wave yet, any finish of that contest is suspect.
    if (!gunMs)
        return QStringLiteral("Nr. %1 läuft im Wettbewerb %2, dessen Welle noch keinen Startschuss hat").arg(number, contest);
    // A finish exactly at the gun passes: with the gun at 600000 ms, a finish at 599999 ms is
    // flagged and one at 600000 ms is not.
    if (finishMs < *gunMs)
        return QStringLiteral("Nr. %1 läuft im Wettbewerb %2, der erst nach diesem Zieleinlauf gestartet wurde")
            .arg(number, contest);
    return QString();
}

QStringList NumberCheck::Problems(const ProtocolTable& table) const
{
    // By number, each with the places where it stands.
    QMap<QString, QStringList> places;
    // A number in three rows collects three places. QMap orders the numbers as text, so "10" comes
    // before "9".
    for (int row = table.FixedRows(); row < table.RowCount(); ++row) {
        const QString number = table.GetCell(NumberCol, row);
        if (!Remark(number).isEmpty())
            places[number] << table.GetCell(0, row);
    }
    QStringList problems;
    for (auto it = places.cbegin(); it != places.cend(); ++it)
        problems << Remark(it.key()) + QStringLiteral(" (Platz ") + it.value().join(QStringLiteral(", ")) +
                        QLatin1Char(')');
    return problems;
}

bool FinishFindings::IsEmpty() const
{
    return WithoutNumber == 0 && Repeated.isEmpty() && NotOnList.isEmpty() && Marked.isEmpty() && BeforeGun.isEmpty();
}

QStringList FinishFindings::Lines() const
{
    // "1 Startnummer steht" or "12 Startnummern stehen": `many` holds %1 for the count.
    const auto counted = [](qsizetype count, const QString& one, const QString& many) {
        // A count of one takes the singular text as it stands; any other count fills %1 with
        // German digit grouping, so 1234 becomes "1.234".
        return count == 1 ? one : many.arg(QLocale(QLocale::German).toString(count));
    };
    QStringList lines;
    // Lines come in a fixed order: no number, repeated, not on the list, marked, before the gun.
    if (WithoutNumber > 0)
        lines << counted(WithoutNumber, QStringLiteral("1 Zieleinlauf ohne Startnummer: bekommt keinen Platz."),
                         QStringLiteral("%1 Zieleinläufe ohne Startnummer: bekommen keinen Platz."));
    if (!Repeated.isEmpty())
        lines << QStringLiteral("%1 mehrfach im Protokoll (%2): gewertet wird der erste Zieleinlauf.")
                     .arg(counted(Repeated.size(), QStringLiteral("1 Startnummer steht"),
                                  QStringLiteral("%1 Startnummern stehen")),
                          Shown(Repeated));
    if (!NotOnList.isEmpty())
        lines << QStringLiteral("%1 nicht in der Startliste (%2).")
                     .arg(counted(NotOnList.size(), QStringLiteral("1 Startnummer steht"),
                                  QStringLiteral("%1 Startnummern stehen")),
                          Shown(NotOnList));
    if (!Marked.isEmpty())
        lines << QStringLiteral("%1 (n. a., aufg., disq.) mit Zieleinlauf (%2): ohne Platz.")
                     .arg(counted(Marked.size(), QStringLiteral("1 markierter Läufer"),
                                  QStringLiteral("%1 markierte Läufer")),
                          Shown(Marked));
    if (!BeforeGun.isEmpty())
        lines << QStringLiteral("%1 vor dem Startschuss der eigenen Welle (%2): ohne Platz und Zeit, bis der Startschuss "
                                "berichtigt ist.")
                     .arg(counted(BeforeGun.size(), QStringLiteral("1 Zieleinlauf liegt"),
                                  QStringLiteral("%1 Zieleinläufe liegen")),
                          Shown(BeforeGun));
    return lines;
}

FinishFindings CheckFinishes(const QStringList& numbers, const QStringList& known,
                             const QMap<QString, ParticipantStatus>& statuses)
{
    // Trimming list entries lets " 12 " on the list match "12" in a finish; a list of blanks only
    // counts as no list.
    QSet<QString> list;
    for (const QString& number : known) {
        if (!number.trimmed().isEmpty())
            list.insert(number.trimmed());
    }
    FinishFindings findings;
    QHash<QString, int> counts;
    for (const QString& raw : numbers) {
        const QString number = raw.trimmed();
        // A blank finish counts only toward WithoutNumber and takes part in no other check.
        if (number.isEmpty()) {
            ++findings.WithoutNumber;
            continue;
        }
        // Each number once, at its first finish.
        if (++counts[number] == 2)
            findings.Repeated << number;
        // Second and later finishes skip the list and mark checks, so each number is reported
        // there once, from its first finish.
        if (counts.value(number) > 1)
            continue;
        if (!list.isEmpty() && !list.contains(number))
            findings.NotOnList << number;
        // A number with no entry in statuses counts as None and gets no mark.
        const ParticipantStatus status = statuses.value(number, ParticipantStatus::None);
        if (status != ParticipantStatus::None)
            findings.Marked << QStringLiteral("%1 (%2)").arg(number, StatusLabel(status));
    }
    return findings;
}

QStringList PlacesWithoutNumber(const ProtocolTable& table)
{
    QStringList places;
    for (int row = table.FixedRows(); row < table.RowCount(); ++row) {
        const QString place = table.GetCell(0, row);
        // A row without a place is skipped even when its number is empty.
        if (!place.isEmpty() && table.GetCell(NumberCol, row).isEmpty())
            places << place;
    }
    return places;
}
