/*
 * Converts a protocol table to and from tab-delimited text for a word processor. Text joins each
 * row's cells with RowText and ends the row with CR LF. Rows splits such text back into lines and
 * fields, keeps quoted fields whole and gives every row exactly Columns cells.
 */
#include "exports/WordTable.h"

#include "protocol/ProtocolTable.h"

namespace {

bool NeedsQuotes(const QString& cell)
{
    for (const QChar c : cell) {
        if ((c.unicode() >= 1 && c.unicode() <= 32) || c == u'"')
            return true;
    }
    return false;
}

// The fields of one line, split at every TAB outside a quoted field.
QStringList SplitFields(QStringView line)
{
    QStringList fields;
    fields.reserve(WordTable::Columns);
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype pos = 0; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        // Only a field that begins with a quote can be quoted, so a quote inside an unquoted field
        // never changes the state.
        if (c == u'"' && line[start] == u'"')
            quoted = !quoted; // a doubled quote toggles twice and changes nothing
        else if (c == u'\t' && !quoted) {
            fields.append(line.mid(start, pos - start).toString());
            start = pos + 1;
        }
    }
    // The last field has no TAB after it; an empty line gives one empty field.
    fields.append(line.mid(start).toString());
    return fields;
}

} // namespace

QString WordTable::RowText(const QStringList& cells)
{
    // Otherwise the loop would append nothing, and the row would become an empty line.
    if (cells.size() == 1 && cells.first().isEmpty())
        return QStringLiteral("\"\"");
    QString text;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            text += u'\t';
        const QString& cell = cells.at(i);
        if (NeedsQuotes(cell))
            text += u'"' + QString(cell).replace(u'"', QLatin1String("\"\"")) + u'"';
        else
            text += cell;
    }
    return text;
}

QString WordTable::Text(const ProtocolTable& table)
{
    QString text;
    for (int row = 0; row < table.RowCount(); ++row) {
        QStringList cells;
        for (int col = 0; col < table.ColCount(); ++col)
            cells.append(table.GetCell(col, row));
        text += RowText(cells) + QLatin1String("\r\n");
    }
    return text;
}

QList<QStringList> WordTable::Rows(QStringView text)
{
    QList<QStringList> rows;
    if (text.isEmpty())
        return rows;
    // Text ends every row with CR LF; dropping the final one keeps split from adding an empty last
    // row.
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    const QList<QStringView> lines = text.split(QStringView(u"\r\n"));
    rows.reserve(lines.size());
    for (const QStringView line : lines) {
        QStringList fields = SplitFields(line);
        // Example: six fields a to f become a, b, c, d and e TAB f.
        while (fields.size() > Columns)
            fields[Columns - 1] += u'\t' + fields.takeAt(Columns);
        while (fields.size() < Columns)
            fields.append(QString());
        rows.append(fields);
    }
    return rows;
}
