#pragma once

#include "results/ResultList.h"

#include <QString>
#include <QStringList>

// What the result lists hold, whatever their format: the sections, their
// columns and lines, the head and the notes below. Each format only lays this
// out, in a file of its own.

enum class ResultColumn
{
    Place,
    Number,
    LastName,
    FirstName,
    BirthYear,
    Club,
    Category,
    CategoryPlace,
    SexPlace,
    Time,
    Net,    // only where the contest has a start mat
    Remark, // only where a line has one
};

// A part of the result list as every format lays it out: the overall list,
// the men's, the women's or one age class's. Its lines are made one at a time
// by ResultRow, so that a large list is not held twice.
struct ResultSection
{
    QString Title;
    QString Name; // short, for a sheet: "Gesamt", "Männer", "Frauen", the age class
    QList<ResultColumn> Columns;
    QStringList Header;       // the columns' titles
    QList<qsizetype> Entries; // indexes into ResultList::Entries, in the section's order
    bool Overall = false;
};
// The overall list, the men, the women, then the age classes; the same columns in each.
QList<ResultSection> ResultSections(const ResultList& list);
// The columns of the list: the net time where there is one, the remark where a line has one.
QList<ResultColumn> ResultColumns(const ResultList& list);
QString ColumnTitle(ResultColumn column);
// Whether a column's cells stand at its right edge (places, numbers, times).
bool RightAligned(ResultColumn column);
// The cells of the line of `entry` (an index into ResultList::Entries) in the section's columns.
QStringList ResultRow(const ResultList& list, const ResultSection& section, qsizetype entry);
// The cell of one column. Runners without a place show why in the place
// column and no time.
QString ResultCell(const ResultList& list, const ResultEntry& entry, ResultColumn column);
// The lines of the list's head below its title: contest, date, start,
// distance, finishers, how times are given and ranked, the age classes.
QStringList ResultHeadLines(const ResultList& list);
// The notes below the list (what a mark beside a time means); none: empty.
QStringList ResultFootNotes(const ResultList& list);
// The race name, or "Ergebnisliste" without one.
QString ResultTitle(const ResultList& list);
// The number of placed finishers.
int FinisherCount(const ResultList& list);
// The time a list shows: whole seconds or the protocol's digits; empty for a marked runner.
QString ListTime(const ResultEntry& entry);
// The net time a list shows, "*" beside it where the gun time stands in.
QString ListNetTime(const ResultEntry& entry);
// The time that places the runner, as the list ranks: the net time where it
// ranks by net time (and has one), else the gun time; as given, -1 for none.
// Team sums and certificates take it, so that they rank as the list does.
qint64 RankTimeMs(const ResultList& list, const ResultEntry& entry);
// The same as the list writes it; empty for a marked runner.
QString RankTimeText(const ResultList& list, const ResultEntry& entry);

// A table of the team ranking, a line for each team as German lists print it:
// place, name, sum of times, and its counting runners with their times in one
// cell, wrapped where it is long.
struct TeamTable
{
    QString Title;
    QStringList Header;
    QList<bool> Right;
    QList<QStringList> Rows;
};
QList<TeamTable> TeamTables(const ResultList& list);
// The team's counting runners in one line, best first: "Name, Vorname (Stnr.) Zeit" apart by " · ".
QString TeamMembersText(const ResultList& list, const Team& team);
// The same, a text for each runner.
QStringList TeamMemberTexts(const ResultList& list, const Team& team);
// What stands between two runners in TeamMembersText.
inline const QString TeamMemberSeparator = QStringLiteral(" · ");
