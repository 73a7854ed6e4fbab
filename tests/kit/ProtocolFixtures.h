#pragma once

#include <QStringList>

#include <functional>

class ProtocolTable;

// Protocol tables as the program fills them.

// Writes the header row a race's table starts with into row 0, cell by cell as the race session does.
void WriteHeaderRow(ProtocolTable& table);

// The cells of finish row `row`: place "row.", start number 100 + row, time "1.00", gap "0,00", speed "12,5".
QStringList FinishRowTexts(int row);

// Rows 1 to `finishes` filled with rowTexts(row); the table grows to `finishes` rows below the header row.
void AddFinishRows(ProtocolTable& table, int finishes,
                   const std::function<QStringList(int row)>& rowTexts = FinishRowTexts);

// Finish rows with random start numbers and times, so that packed documents are nearly as large as the text, from
// row 1 on until the cells hold about `bytes` characters.
void FillRaceRows(ProtocolTable& table, int bytes);
