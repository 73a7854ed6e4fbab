#pragma once

#include "results/ResultList.h"

#include <QString>

// A workbook: the overall list, then a sheet per category; times are durations.
bool WriteResultXlsx(const ResultList& list, const QString& fileName, QString* error);
