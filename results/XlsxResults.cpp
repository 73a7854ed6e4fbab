/*
 * Writes a result list as a workbook through a loaded office library. It makes one sheet per
 * section from ResultSections, each with the same header and one row per runner, and adds a team
 * sheet when the list has teams. Cells are typed as text, number or duration so that places,
 * numbers and times sort as values. The library writes to a temporary file, whose bytes are then
 * saved under the target name.
 */
#include "results/XlsxResults.h"

#include "base/SafeFile.h"
#include "exports/OfficeLibrary.h"
#include "results/ListContent.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Sheet names: at most 31 characters, none of []:*?/\, unique without regard to case.
QString SheetName(QString name, QStringList& used)
{
    for (const QChar c : QStringLiteral("[]:*?/\\"))
        name.replace(c, u'_');
    name = name.left(31);
    QString unique = name;
    // With "Männer" used, "männer" becomes "männer_2". A 31-character name is cut to 29 characters
    // before "_2", and to 28 before "_10", so it stays within 31.
    for (int n = 2; used.contains(unique, Qt::CaseInsensitive); ++n)
        unique = name.left(31 - 1 - int(QString::number(n).size())) + u'_' + QString::number(n);
    used << unique;
    return unique;
}

} // namespace

bool WriteResultXlsx(const ResultList& list, const QString& fileName, QString* error)
{
    QString loadError;
    const OfficeFunctions* office = OfficeLibrary(&loadError);
    // Without the library nothing is written, and the loader's own text becomes the error.
    if (!office) {
        *error = loadError;
        return false;
    }
    const auto text = [](const QString& content) { return OfficeCell{OfficeCell::Text, content, 0, 0}; };
    const auto number = [](int value) {
        // A place or year of 0 or less gives an empty cell rather than a 0.
        return value > 0 ? OfficeCell{OfficeCell::Number, QString(), double(value), 0} : OfficeCell{};
    };
    // A disqualified runner or one who gave up has no time to publish.
    const auto time = [&](const ResultEntry& entry) {
        if (entry.Status != ParticipantStatus::None)
            return OfficeCell{};
        // Times go in as seconds with their decimals; an entry without milliseconds keeps its
        // written time as text.
        return entry.Ms >= 0 ? OfficeCell{OfficeCell::Duration, QString(), entry.Ms / 1000.0, entry.Decimals}
                             : text(entry.TimeText);
    };
    const auto netTime = [&](const ResultEntry& entry) {
        if (entry.Status != ParticipantStatus::None || entry.NetMs < 0)
            return OfficeCell{};
        return OfficeCell{OfficeCell::Duration, QString(), entry.NetMs / 1000.0, entry.Decimals};
    };
    // A start number that is a plain whole number is one, so that it sorts and filters as a number;
    // "007" or "12a" stay text as they are written.
    const auto startNumber = [&](const QString& content) {
        bool isNumber = false;
        const qlonglong value = content.toLongLong(&isNumber);
        // Below 2^53 a double holds every whole number exactly. The round trip rejects "007" and
        // "+5", since 7 and 5 print back differently.
        return isNumber && value > 0 && value < (qlonglong(1) << 53) && QString::number(value) == content
                   ? OfficeCell{OfficeCell::Number, QString(), double(value), 0}
                   : text(content);
    };
    const auto row = [&](const ResultEntry& entry) {
        const bool finisher = entry.Status == ParticipantStatus::None;
        // Twelve cells in the order of the header's twelve columns. Class and sex places stay
        // empty for runners with a status.
        QList<OfficeCell> cells{number(entry.Place),
                                startNumber(entry.Number),
                                text(entry.LastName),
                                text(entry.FirstName),
                                text(entry.Club),
                                text(SexLetter(entry.Sex)),
                                number(entry.BirthYear),
                                text(entry.Category),
                                finisher ? number(entry.CategoryPlace) : OfficeCell{},
                                time(entry),
                                text(ResultStatusText(entry)),
                                finisher ? number(entry.SexPlace) : OfficeCell{}};
        // The same HasNet test adds the two header columns below, so the rows and the header stay
        // aligned.
        if (list.HasNet)
            cells << netTime(entry) << text(finisher && entry.NetFromGun ? QStringLiteral("ja") : QString());
        return cells;
    };
    QList<OfficeCell> header;
    for (const char* column : {"Platz", "Startnummer", "Nachname", "Vorname", "Verein", "Geschlecht", "Jahrgang",
                               "Altersklasse", "AK-Platz", "Zeit", "Status", "MW-Platz"})
        header << text(QString::fromLatin1(column));
    if (list.HasNet)
        header << text(QStringLiteral("Netto")) << text(QStringLiteral("Netto ohne Startmessung"));

    QStringList used;
    QList<OfficeSheet> sheets;
    // A sheet for each section of the lists: overall, men, women, the age classes.
    for (const ResultSection& section : ResultSections(list)) {
        OfficeSheet sheet{SheetName(section.Name, used), {header}};
        // One more than the entries, for the header row that the sheet already holds.
        sheet.Rows.reserve(section.Entries.size() + 1);
        for (const qsizetype index : section.Entries)
            sheet.Rows << row(list.Entries.at(index));
        sheets << sheet;
    }

    if (!list.Teams.isEmpty()) {
        QList<OfficeCell> teamHeader;
        // fromUtf8 because "Läuferinnen" has a non-ASCII letter; the runners' header above is
        // plain ASCII.
        for (const char* column : {"Wertung", "Platz", "Mannschaft", "Summe", "Läuferinnen und Läufer"})
            teamHeader << text(QString::fromUtf8(column));
        // A line for each team, its counting runners in one cell, one a line.
        OfficeSheet sheet{SheetName(QStringLiteral("Mannschaften"), used), {teamHeader}};
        for (const TeamGroup& group : list.Teams) {
            for (const Team& team : group.Teams) {
                // An unplaced, incomplete team shows a text marker instead of a number in the
                // place column.
                sheet.Rows << QList<OfficeCell>{
                    text(group.Title), team.Place > 0 ? number(team.Place) : text(QStringLiteral("unvollst.")),
                    text(team.Name), OfficeCell{OfficeCell::Duration, QString(), team.SumMs / 1000.0, list.Decimals},
                    OfficeCell{OfficeCell::Text, TeamMemberTexts(list, team).join(u'\n'), 0, 0, true}};
            }
        }
        sheets << sheet;
    }

    // The workbook library writes only to a path: a temporary one, then the bytes go in place whole.
    QTemporaryDir temporary;
    const QString temporaryFile = temporary.filePath(QStringLiteral("list.xlsx"));
    QFile written(temporaryFile);
    // Each step runs only if the one before it succeeded, and any failure names the target file,
    // not the temporary one. The QFile is declared after the QTemporaryDir, so it is closed before
    // the directory is removed.
    if (!temporary.isValid() || !office->WriteXlsxSheets(sheets, temporaryFile) || !written.open(QIODevice::ReadOnly) ||
        !SaveFileBytes(fileName, written.readAll())) {
        *error =
            QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    return true;
}
