#pragma once

#include "results/ResultList.h"

#include <QString>
#include <QStringList>

// What the result lists hold, whatever their format: the sections, their
// columns and lines, and the head. Each format lays this out in its own file.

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
// Whether a column's cells stand at its right edge (places, numbers, times).
bool RightAligned(const QString& column);
