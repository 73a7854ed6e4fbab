#pragma once

#include "results/ResultList.h"

#include <QString>

enum class PdfContent
{
    All,   // the runners' lists, then the team ranking
    Teams, // the team ranking alone
};

// A PDF of A4 pages: ruled tables running on one after another, the head on
// every page, page numbers at the foot.
bool WriteResultPdf(const ResultList& list, const QString& fileName, QString* error,
                    PdfContent content = PdfContent::All);
