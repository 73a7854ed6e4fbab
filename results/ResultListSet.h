#pragma once

#include "results/ResultList.h"
#include "results/TeamRanking.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class RaceSession;

// What every list of a race is made from, copied from the session so that the
// lists can be built beside the window's thread: one list of the protocol's
// times, or one list per contest of an event. The result lists and the
// certificates both take their runners, times and places from here.
struct ResultSource
{
    QList<QStringList> Rows;
    ParticipantList Participants;
    QMap<QString, ParticipantStatus> Statuses;
    QList<ContestList> Contests; // empty: one list of the protocol's times
};
ResultSource SessionResults(const RaceSession& session);

// How many lists the source gives: one per contest, at least one.
qsizetype ResultListCount(const ResultSource& source);
// The list with that index (a contest's, in the event's order).
ResultList BuildSourceList(const ResultSource& source, qsizetype index, const RaceInfo& race, TimeRounding rounding);
QList<ResultList> BuildSourceLists(const ResultSource& source, const RaceInfo& race, TimeRounding rounding);

// A contest's name as part of a file name: letters, digits and dashes;
// anything else (a slash, a dot) becomes an underscore, so that no name leads
// out of the chosen folder.
QString FileNamePart(const QString& name);
// The files' base names, one per list: `baseName` for a race of one list,
// else `baseName`-Contest; names that come out alike get "-2", "-3", ... so
// that no list's file takes the place of another's.
QStringList ResultBaseNames(const ResultSource& source, const QString& baseName);
// Every path a write of these lists makes, list by list (ResultFilePaths of each).
QStringList ResultSetPaths(const QStringList& baseNames, int formats, const QString& folder, bool teams);

// Writes each list in the chosen formats (ResultFormat flags) under its base
// name (ResultBaseNames), with the team ranking where `teams` is given. Stops at
// the first failure: false with a German `error`; `written` gets the paths
// written, `notWritten` every path of the set that was not; `undrawn` the
// runners whose names the PDF could not draw whole (WriteResultFiles).
bool WriteResultSet(const ResultSource& source, const RaceInfo& race, TimeRounding rounding,
                    const std::optional<TeamRules>& teams, int formats, const QString& folder, const QString& baseName,
                    QStringList* written, QStringList* notWritten, QString* error,
                    QStringList* undrawn = nullptr);
