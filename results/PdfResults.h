#pragma once

#include "results/ResultList.h"

#include <QString>

// A PDF of A4 pages: ruled tables running on one after another (the runners'
// lists, then the team ranking), the head on every page, page numbers at the foot.
bool WriteResultPdf(const ResultList& list, const QString& fileName, QString* error);
