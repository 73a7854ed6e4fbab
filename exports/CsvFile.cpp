/*
 * Turns a ProtocolTable into semicolon-separated CSV text in memory and saves it as Windows-1252.
 * Each cell goes first through SpreadsheetText, which may add an apostrophe, and only then through
 * the quoting test, so the quoting sees the final text.
 */
#include "exports/CsvFile.h"

#include "base/Cp1252.h"
#include "protocol/ProtocolTable.h"

namespace {

// Digits with the separators of numbers and times, nothing else; empty counts.
bool NumberOrTime(QStringView text)
{
    // Any character other than a digit, '.', ',' or ':' makes the text count as something a
    // spreadsheet might evaluate, so "1:02,3" passes and "1e5" does not.
    for (const QChar c : text) {
        if ((c < u'0' || c > u'9') && c != u'.' && c != u',' && c != u':')
            return false;
    }
    return true;
}

bool NeedsQuotes(const QString& cell)
{
    return cell.startsWith(u'"') || cell.contains(u';') || cell.contains(u'\r') || cell.contains(u'\n');
}

void AppendCell(QString& text, const QString& plain)
{
    const QString cell = SpreadsheetText(plain);
    if (!NeedsQuotes(cell)) {
        text += cell;
        return;
    }
    text += u'"';
    // Example: the cell a"b;c is written as "a""b;c".
    text += QString(cell).replace(u'"', QLatin1String("\"\""));
    text += u'"';
}

} // namespace

QString SpreadsheetText(const QString& cell)
{
    if (cell.isEmpty())
        return cell;
    const QChar first = cell.front();
    bool formula = first == u'=' || first == u'@' || first == u'\t' || first == u'\r';
    // A lone sign counts as a number because its empty rest passes NumberOrTime, so "-" stays and
    // "-x" becomes "'-x".
    if (first == u'+' || first == u'-')
        formula = !NumberOrTime(QStringView(cell).sliced(1));
    return formula ? u'\'' + cell : cell;
}

bool SaveCsvFile(const ProtocolTable& table, const QString& fileName, QString* errorText)
{
    QString text;
    for (int row = 0; row < table.RowCount(); ++row) {
        for (int col = 0; col < table.ColCount(); ++col) {
            if (col > 0)
                text += u';';
            AppendCell(text, table.GetCell(col, row));
        }
        text += QLatin1String("\r\n");
    }

    if (SaveCp1252File(fileName, text))
        return true;
    if (errorText)
        *errorText = QStringLiteral("Can't write to file:\r") + fileName;
    return false;
}
