#pragma once

#include "results/ResultList.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// How a contest ranks its teams (Mannschaftswertung): the best runners of a
// club count, by the sum of their times.
struct TeamRules
{
    int Counting = 3;         // the N best of a club count
    bool ByAgeClass = false;  // a ranking for each age class besides men and women
    bool SeveralTeams = true; // the next N runners of a club make its second team, and so on
    int MixedMinWomen = 0;    // above 0: a mixed ranking, each team with at least that many women
    // Club names as written → the name they are ranked under (names the organiser merged).
    QHash<QString, QString> SameClub;
};

// The team rankings of the list's placed finishers with a club: men, women,
// the age classes (if asked), mixed (if asked). A team of fewer than N runners
// is listed without a place, and only where its club has no complete team.
// Equal sums: the team whose last counting runner came in first is ahead.
QList<TeamGroup> RankTeams(const ResultList& list, const TeamRules& rules);

// The time a runner adds to the team's sum: the time that ranks the list's
// contest (RankTimeMs: net in a net-time contest, else gun), as the list gives it;
// -1: none. Lists, the team CSV and the live pages all rank teams by it.
qint64 TeamMemberMs(const ResultList& list, const ResultEntry& entry);

// The rule as the list's head states it.
QString TeamRuleText(const TeamRules& rules);

// A club name reduced to what tells clubs apart: case, "e.V.", punctuation,
// blanks and the spelling of umlauts do not count.
QString ClubKey(const QString& club);

// The club names of the list that differ only as ClubKey ignores, each group
// sorted by how often a spelling is used (most first); names without a twin
// are left out. For the organiser to review and merge before ranking.
QList<QStringList> SimilarClubNames(const ResultList& list);
// The same for club names as written, one per runner (a start list's).
QList<QStringList> SimilarClubNames(const QStringList& clubs);

// Roman numerals for a club's teams: "I", "II", ...
QString TeamNumeral(int ordinal);
