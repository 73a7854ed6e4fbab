/*
 * Turns each table row into spreadsheet items by building one comma-delimited line of quoted cells
 * and splitting it again. The items therefore follow the same splitting rules as any line read
 * this way. Rows runs this pair for each row, with row 0 as the header.
 */
#include "exports/SheetRows.h"

#include "protocol/ProtocolTable.h"

#include <algorithm>

namespace {

bool IsBlankOrControl(QChar c)
{
    // Code 0 is left out so that SplitLine's main loop, not the blank skipping, sees it and ends
    // the line.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

QString SheetRows::LineText(const QStringList& cells, bool headerRow)
{
    QString line;
    for (qsizetype col = 0; col < cells.size(); ++col) {
        QString text = cells.at(col);
        if (text.size() < 5) {
            const qsizetype comma = text.indexOf(u',');
            if (comma >= 0)
                text[comma] = u'.';
        }
        if (col == 0 && !headerRow)
            text += u')';
        if (col > 0)
            line += u',';
        line += u'"';
        line += text.contains(u'"') ? text.replace(u'"', QLatin1String("\"\"")) : text;
        line += u'"';
    }
    return line;
}

QStringList SheetRows::SplitLine(QStringView line)
{
    QStringList items;
    const qsizetype size = line.size();
    qsizetype pos = 0;
    const auto skipBlanks = [&] {
        while (pos < size && IsBlankOrControl(line[pos]))
            ++pos;
    };

    skipBlanks();
    // A character 0 outside a quoted item ends the line, as it would end a C string.
    while (pos < size && line[pos] != QChar(0)) {
        QString item;
        // Example: for "a""b", c the first pass takes a, sees the doubled quote and adds one
        // quote, then takes b and stops at the comma; the comma and blank are skipped and c is
        // read unquoted, giving a"b and c.
        if (line[pos] == u'"') {
            ++pos;
            for (;;) {
                qsizetype quote = line.indexOf(u'"', pos);
                if (quote < 0)
                    quote = size;
                item += line.sliced(pos, quote - pos);
                pos = quote + 1;
                if (pos >= size || line[pos] != u'"')
                    break;
                item += u'"'; // a doubled quote
                ++pos;
            }
            // With no closing quote, pos ends at size + 1; clamping keeps the later index checks
            // in range.
            pos = std::min(pos, size);
        } else {
            const qsizetype start = pos;
            while (pos < size && line[pos] != u',' && line[pos].unicode() > 32)
                ++pos;
            item = line.mid(start, pos - start).toString();
        }
        items.append(item);
        skipBlanks();
        if (pos < size && line[pos] == u',') {
            // Without this, a trailing comma would add nothing, since the loop ends when pos
            // reaches size.
            if (pos == size - 1)
                items.append(QString());
            ++pos;
            skipBlanks();
        }
    }
    return items;
}

QList<QStringList> SheetRows::Rows(const ProtocolTable& table)
{
    QList<QStringList> rows;
    rows.reserve(table.RowCount());
    for (int row = 0; row < table.RowCount(); ++row) {
        QStringList cells;
        for (int col = 0; col < table.ColCount(); ++col)
            cells.append(table.GetCell(col, row));
        rows.append(SplitLine(LineText(cells, row == 0)));
    }
    return rows;
}
