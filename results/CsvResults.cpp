#include "results/CsvResults.h"

#include "exports/CsvFile.h"

namespace {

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

} // namespace

QByteArray ResultCsv(const ResultList& list)
{
    QString csv;
    csv.reserve(100 * (list.Entries.size() + 1));
    csv += QStringLiteral("Platz;Startnummer;Nachname;Vorname;Verein;Geschlecht;Jahrgang;Altersklasse;AK-Platz;Zeit;"
                          "Status\r\n");
    for (const ResultEntry& entry : list.Entries) {
        const QStringList fields{entry.Place > 0 ? QString::number(entry.Place) : QString(),
                                 entry.Number,
                                 entry.LastName,
                                 entry.FirstName,
                                 entry.Club,
                                 SexLetter(entry.Sex),
                                 entry.BirthYear > 0 ? QString::number(entry.BirthYear) : QString(),
                                 entry.Category,
                                 entry.CategoryPlace > 0 && entry.Status == ParticipantStatus::None
                                     ? QString::number(entry.CategoryPlace)
                                     : QString(),
                                 entry.ClockText.isEmpty() ? entry.TimeText : entry.ClockText,
                                 ResultStatusText(entry)};
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                csv += u';';
            csv += CsvField(fields.at(i));
        }
        csv += QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + csv.toUtf8();
}
