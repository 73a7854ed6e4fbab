/*
 * Writes result lists and team results as semicolon-separated CSV: a header line, then one
 * CRLF-ended line per entry or team, each field quoted only where needed, returned as UTF-8 bytes
 * behind a fixed prefix. ResultCsv adds two net-time columns only for lists that have net times.
 */
#include "results/CsvResults.h"

#include "exports/CsvFile.h"
#include "results/ListContent.h"
#include "timing/DurationText.h"

// Quoting applies to the text SpreadsheetText returns. Example: `Müller; Hans` becomes `"Müller;
// Hans"`, `Club "X"` becomes `"Club ""X"""`, and a text with leading or trailing blanks is quoted
// so they survive.
QString CsvField(const QString& cell)
{
    // Names and clubs come from outside: a spreadsheet must not run them as formulas.
    const QString text = SpreadsheetText(cell);
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r') &&
        text.trimmed() == text)
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

void AppendCsvLine(QString& csv, const QStringList& fields)
{
    // An empty field list still writes an empty CRLF line.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            csv += u';';
        csv += CsvField(fields.at(i));
    }
    csv += QStringLiteral("\r\n");
}

QByteArray ResultCsv(const ResultList& list)
{
    QString csv;
    csv.reserve(100 * (list.Entries.size() + 1));
    // New columns go at the end: platforms read the earlier ones by position.
    csv += QStringLiteral("Platz;Startnummer;Nachname;Vorname;Verein;Geschlecht;Jahrgang;Altersklasse;AK-Platz;Zeit;"
                          "Status;MW-Platz");
    if (list.HasNet)
        csv += QStringLiteral(";Netto;Netto ohne Startmessung");
    csv += QStringLiteral("\r\n");
    for (const ResultEntry& entry : list.Entries) {
        // Only runners without a status get age-class, sex and net values; Place is written
        // whenever it is above 0.
        const bool finisher = entry.Status == ParticipantStatus::None;
        QStringList fields{entry.Place > 0 ? QString::number(entry.Place) : QString(),
                           entry.Number,
                           entry.LastName,
                           entry.FirstName,
                           entry.Club,
                           SexLetter(entry.Sex),
                           entry.BirthYear > 0 ? QString::number(entry.BirthYear) : QString(),
                           entry.Category,
                           entry.CategoryPlace > 0 && finisher ? QString::number(entry.CategoryPlace) : QString(),
                           ListTime(entry),
                           ResultStatusText(entry),
                           entry.SexPlace > 0 && finisher ? QString::number(entry.SexPlace) : QString()};
        if (list.HasNet) {
            // "ja" when the net time was taken from the gun because the start was not measured.
            fields << (finisher ? entry.NetClockText : QString())
                   << (finisher && entry.NetFromGun ? QStringLiteral("ja") : QString());
        }
        AppendCsvLine(csv, fields);
    }
    return QByteArray("\xEF\xBB\xBF") + csv.toUtf8();
}

QByteArray TeamCsv(const ResultList& list)
{
    // A line for each team, its counting runners in one cell.
    QString csv = QStringLiteral("Wertung;Platz;Mannschaft;Summe;Läuferinnen und Läufer\r\n");
    for (const TeamGroup& group : list.Teams) {
        for (const Team& team : group.Teams) {
            const QStringList fields{group.Title,
                                     team.Place > 0 ? QString::number(team.Place) : QStringLiteral("unvollst."),
                                     team.Name, ClockText(team.SumMs, list.Decimals), TeamMembersText(list, team)};
            AppendCsvLine(csv, fields);
        }
    }
    return QByteArray("\xEF\xBB\xBF") + csv.toUtf8();
}
