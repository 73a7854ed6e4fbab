#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class ProtocolTable;

// The protocol as the tab-delimited text a word processor turns into a table,
// and that text split into the rows of the five-column table the document holds.
namespace WordTable {

inline constexpr int Columns = 5;

// One row's cells joined by TAB. A cell holding a character with a code from 1
// to 32 or a double quote is enclosed in double quotes, its quotes doubled; a
// row of exactly one empty cell gives two double quotes.
QString RowText(const QStringList& cells);

// Every table row, header row first, each by RowText and ended by CR LF.
QString Text(const ProtocolTable& table);

// The document's table: one row of exactly Columns cells per line of `text`,
// each cell the line's field as it stands (quotes included). A TAB inside a
// quoted field stays in its cell; a line of more fields keeps the rest, TABs
// included, in the last cell so that no text is lost and rows stay aligned.
QList<QStringList> Rows(QStringView text);

} // namespace WordTable
