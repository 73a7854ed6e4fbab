/*
 * Gathers a session's finish table, runners, statuses and event contests into one source, and
 * builds and writes result lists from it. A source gives one list per contest, or a single list
 * when it has none. ResultBaseNames gives each list a base name that no other list's name matches,
 * even when case is ignored, and the lists follow the contests' order. WriteResultSet builds and
 * writes the lists one at a time in that order and stops at the first failure. It then reports
 * every path of the set that was not written.
 */
#include "results/ResultListSet.h"

#include "results/ResultWriters.h"
#include "session/RaceSession.h"

#include <QSet>

ResultSource SessionResults(const RaceSession& session)
{
    ResultSource source;
    source.Rows = FinishRows(session.Table());
    source.Participants = session.Participants();
    source.Statuses = session.Statuses();
    source.Contests = EventContestLists(session);
    return source;
}

qsizetype ResultListCount(const ResultSource& source)
{
    // With no contests, size() is 0 and the source still gives one list; three contests give
    // three.
    return std::max<qsizetype>(1, source.Contests.size());
}

ResultList BuildSourceList(const ResultSource& source, qsizetype index, const RaceInfo& race, TimeRounding rounding)
{
    // Without contests the index is not used. With contests it must be below Contests.size(),
    // since at() does not check it.
    if (source.Contests.isEmpty())
        return BuildResultList(source.Rows, source.Participants, source.Statuses, race, rounding);
    return BuildResultList(source.Rows, source.Participants, source.Statuses, race, rounding,
                           source.Contests.at(index));
}

QList<ResultList> BuildSourceLists(const ResultSource& source, const RaceInfo& race, TimeRounding rounding)
{
    QList<ResultList> lists;
    for (qsizetype index = 0; index < ResultListCount(source); ++index)
        lists << BuildSourceList(source, index, race, rounding);
    return lists;
}

QString FileNamePart(const QString& name)
{
    QString part;
    for (const QChar c : name.trimmed())
        part += c.isLetterOrNumber() || c == u'-' ? c : u'_';
    // "10 km/h" becomes "10_km_h"; a name of only blanks trims to nothing and gets the fixed
    // fallback.
    return part.isEmpty() ? QStringLiteral("Wettbewerb") : part;
}

QStringList ResultBaseNames(const ResultSource& source, const QString& baseName)
{
    if (source.Contests.isEmpty())
        return {baseName};
    QStringList names;
    QSet<QString> taken;
    for (const ContestList& contest : source.Contests) {
        const QString name = baseName + u'-' + FileNamePart(contest.Name);
        QString unique = name;
        // Compared as a file system without case would: "10km" and "10KM" are one file there.
        for (int n = 2; taken.contains(unique.toLower()); ++n)
            unique = name + u'-' + QString::number(n);
        taken.insert(unique.toLower());
        names << unique;
    }
    return names;
}

QStringList ResultSetPaths(const QStringList& baseNames, int formats, const QString& folder, bool teams)
{
    QStringList paths;
    for (const QString& baseName : baseNames)
        paths << ResultFilePaths(formats, folder, baseName, teams);
    return paths;
}

bool WriteResultSet(const ResultSource& source, const RaceInfo& race, TimeRounding rounding,
                    const std::optional<TeamRules>& teams, int formats, const QString& folder, const QString& baseName,
                    QStringList* written, QStringList* notWritten, QString* error, QStringList* undrawn)
{
    // One name per contest, as ResultListCount counts, so index i names the same list that
    // BuildSourceList(i) builds.
    const QStringList baseNames = ResultBaseNames(source, baseName);
    QStringList planned; // the paths of the lists tried, as each was written
    bool ok = true;
    qsizetype index = 0;
    // The ++index runs before ok is checked again, so after a failure index already points past
    // the failed list, at the first list never tried.
    for (; index < baseNames.size() && ok; ++index) {
        // One list at a time: a large field is not held once per contest.
        ResultList list = BuildSourceList(source, index, race, rounding);
        if (teams) {
            list.Teams = RankTeams(list, *teams);
            list.TeamRule = TeamRuleText(*teams);
        }
        // This uses the ranking as it came out: with rules given but no team ranked, no team CSV
        // is planned for this list.
        planned << ResultFilePaths(formats, folder, baseNames.at(index), !list.Teams.isEmpty());
        ok = WriteResultFiles(list, formats, folder, baseNames.at(index), written, error, undrawn);
    }
    if (!ok) {
        // Lists never built have no ranking yet, so their paths assume a team file whenever rules
        // are given.
        planned << ResultSetPaths(baseNames.mid(index), formats, folder, teams.has_value());
        // The failed list's files that did get written are in written and so are left out of
        // notWritten.
        const QSet<QString> done(written->cbegin(), written->cend());
        for (const QString& path : std::as_const(planned)) {
            if (!done.contains(path))
                *notWritten << path;
        }
    }
    return ok;
}
