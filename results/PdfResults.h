#pragma once

#include "results/ResultList.h"

#include <QString>

// A PDF of A4 pages: ruled tables running on one after another (the runners'
// lists, then the team ranking), the head on every page, page numbers at the foot.
// A character no installed font has is drawn as "?"; `undrawn` then gets the
// lines it was in ("Nr. 12 Name, Vorname"), each once.
bool WriteResultPdf(const ResultList& list, const QString& fileName, QString* error, QStringList* undrawn = nullptr);
