#include "exports/CsvFile.h"

#include "base/Cp1252.h"
#include "protocol/ProtocolTable.h"

namespace {

bool NeedsQuotes(const QString& cell)
{
    return cell.startsWith(u'"') || cell.contains(u';') || cell.contains(u'\r') || cell.contains(u'\n');
}

void AppendCell(QString& text, const QString& cell)
{
    if (!NeedsQuotes(cell)) {
        text += cell;
        return;
    }
    text += u'"';
    text += QString(cell).replace(u'"', QLatin1String("\"\""));
    text += u'"';
}

} // namespace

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
