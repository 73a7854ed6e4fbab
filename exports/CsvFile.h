#pragma once

#include <QString>

class ProtocolTable;

// Writes the table as CSV for a spreadsheet: one line per table row, header row
// first, the cells separated by ";", every line ended by CR LF, Windows-1252
// bytes. A cell is written as it stands unless a spreadsheet would split or
// unquote it: a cell holding ";" or a line break, or starting with a double
// quote, is enclosed in double quotes with its quotes doubled. A cell that a
// spreadsheet would run as a formula gets a leading apostrophe (SpreadsheetText).
//
// The file replaces an existing one only when complete. On failure returns false
// and sets `errorText` to the text of the error box.
bool SaveCsvFile(const ProtocolTable& table, const QString& fileName, QString* errorText = nullptr);

// The cell as a spreadsheet takes it for text: a cell starting with "=", "@",
// a tab or a carriage return, or with "+" or "-" not followed by a number or a
// time, gets a leading apostrophe, so that a name like "=HYPERLINK(...)" is
// never run. Numbers ("-5", "+1,5"), times ("-1:02.03,4") and a lone "-" stay
// as they are.
QString SpreadsheetText(const QString& cell);
