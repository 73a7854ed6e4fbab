#pragma once

#include "results/ResultList.h"

#include <QByteArray>
#include <QStringList>

// A cell of these files: quoted where it holds ";", a quote, a line break or
// outer blanks; never run by a spreadsheet as a formula.
QString CsvField(const QString& cell);
// Appends the fields as one line of these files, ";" between them, ending in CR LF.
void AppendCsvLine(QString& csv, const QStringList& fields);

// CSV for registration and result platforms: UTF-8 with byte-order mark, ";"
// separated, a header line, times as h:mm:ss, the status in the words of
// every output (ResultStatusText); text that a spreadsheet would run as a
// formula is written as text.
QByteArray ResultCsv(const ResultList& list);

// The team ranking as CSV, a line for each team: ranking, place, team, sum,
// then its counting runners in one cell.
QByteArray TeamCsv(const ResultList& list);
