#pragma once

#include "results/ResultList.h"

#include <QString>

// A PDF of A4 pages: a ruled table, the head and the column titles on every
// page, page numbers at the foot.
bool WriteResultPdf(const ResultList& list, const QString& fileName, QString* error);
