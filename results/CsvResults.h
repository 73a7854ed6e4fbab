#pragma once

#include "results/ResultList.h"

#include <QByteArray>

// CSV for registration and result platforms: UTF-8 with byte-order mark, ";"
// separated, a header line, times as h:mm:ss, the status in the words of
// every output (ResultStatusText); text that a spreadsheet would run as a
// formula is written as text.
QByteArray ResultCsv(const ResultList& list);
