#pragma once

#include "results/ResultList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The formats of the result lists; flags, so that a choice is one number.
enum ResultFormat
{
    ResultHtmlFormat = 1,
    ResultPdfFormat = 2,
    ResultCsvFormat = 4,
    ResultXlsxFormat = 8,
};

// A part of the result list as every format lays it out: the overall list or
// one category's. Its lines are made one at a time by ResultRow, so that a
// large list is not held twice.
struct ResultSection
{
    QString Title;
    QStringList Header;
    QList<qsizetype> Entries; // indexes into ResultList::Entries, in the section's order
    bool Overall = false;
};
QList<ResultSection> ResultSections(const ResultList& list);
// The cells of the section's line of `entry` (an index into ResultList::Entries), in the header's order.
QStringList ResultRow(const ResultList& list, const ResultSection& section, qsizetype entry);
// The lines of the list's head below its title: date, start, distance, rules.
QStringList ResultHeadLines(const ResultList& list);
// The race name, or "Ergebnisliste" without one.
QString ResultTitle(const ResultList& list);

// An HTML page (UTF-8) for screens of any width and for printing.
QByteArray ResultHtml(const ResultList& list);
// CSV for registration and result platforms: UTF-8 with byte-order mark, ";"
// separated, a header line, times as h:mm:ss, the status in the words of
// every output (ResultStatusText); text that a spreadsheet would run as a
// formula is written as text.
QByteArray ResultCsv(const ResultList& list);
// A PDF of A4 pages: a ruled table, the head and the column titles on every
// page, page numbers at the foot.
bool WriteResultPdf(const ResultList& list, const QString& fileName, QString* error);
// A workbook: the overall list, then a sheet per category; times are durations.
bool WriteResultXlsx(const ResultList& list, const QString& fileName, QString* error);

// The paths the chosen formats (ResultFormat flags) are written to: `baseName`
// + ".pdf", ".xlsx", ".html", ".csv" in `folder`, in that order.
QStringList ResultFilePaths(int formats, const QString& folder, const QString& baseName);

// Writes the chosen formats (ResultFormat flags) as `baseName` + ".html",
// ".pdf", ".csv", ".xlsx" into `folder`, replacing files of those names; the
// formats are written side by side. `written` gets the paths written. False
// with a German `error` naming every file that failed.
bool WriteResultFiles(const ResultList& list, int formats, const QString& folder, const QString& baseName,
                      QStringList* written, QString* error);
