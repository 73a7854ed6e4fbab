#pragma once

#include "results/CsvResults.h"
#include "results/HtmlResults.h"
#include "results/ListContent.h"
#include "results/PdfResults.h"
#include "results/ResultList.h"
#include "results/XlsxResults.h"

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

// The team ranking's own file is named `baseName` + this + ".csv"; the PDF,
// web page and workbook carry it after the runners' lists.
inline const QString TeamFileSuffix = QStringLiteral("-Mannschaften");

// The paths the chosen formats (ResultFormat flags) are written to: `baseName`
// + ".pdf", ".xlsx", ".html", ".csv" in `folder`, in that order; with `teams`
// and CSV chosen then the team ranking's own CSV.
QStringList ResultFilePaths(int formats, const QString& folder, const QString& baseName, bool teams = false);

// Writes the chosen formats (ResultFormat flags) as `baseName` + ".html",
// ".pdf", ".csv", ".xlsx" into `folder`, replacing files of those names; the
// formats are written side by side. `written` gets the paths written. False
// with a German `error` naming every file that failed. `undrawn` gets the
// lines of the PDF with characters no installed font has (see WriteResultPdf).
bool WriteResultFiles(const ResultList& list, int formats, const QString& folder, const QString& baseName,
                      QStringList* written, QString* error, QStringList* undrawn = nullptr);
