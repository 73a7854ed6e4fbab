#pragma once

#include "results/ResultList.h"

#include <QByteArray>

// An HTML page (UTF-8) for screens of any width and for printing.
QByteArray ResultHtml(const ResultList& list);
