#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class ProtocolTable;

// The items of the spreadsheet rows: one row per table row, header row first.
namespace SheetRows {

// The line of one table row: each cell enclosed in double quotes and joined by
// commas. A cell shorter than five characters has its first comma turned into a
// full stop (a speed 12,3 becomes 12.3); a data row's place gets a ")" appended.
// Quotes inside a cell are doubled, so that splitting gives back exactly one
// item per cell.
QString LineText(const QStringList& cells, bool headerRow);

// Splits a comma-delimited line: characters with codes 1 to 32 between items are
// skipped; a quoted item runs to the next quote that is not doubled, its doubled
// quotes turned into one; any other item runs to the next comma or the next
// character with a code of 32 or less. A comma at the very end adds an empty item;
// a character 0 outside a quoted item ends the line.
QStringList SplitLine(QStringView line);

// The items of every table row, in row order.
QList<QStringList> Rows(const ProtocolTable& table);

} // namespace SheetRows
