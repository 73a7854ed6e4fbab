#pragma once

#include <QString>

class ProtocolTable;

// Writes the table as CSV for a spreadsheet: one line per table row, header row
// first, the cells separated by ";", every line ended by CR LF, Windows-1252
// bytes. A cell is written as it stands unless a spreadsheet would split or
// unquote it: a cell holding ";" or a line break, or starting with a double
// quote, is enclosed in double quotes with its quotes doubled.
//
// The file replaces an existing one only when complete. On failure returns false
// and sets `errorText` to the text of the error box.
bool SaveCsvFile(const ProtocolTable& table, const QString& fileName, QString* errorText = nullptr);
