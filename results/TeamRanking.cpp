/*
 * Ranks the teams of clubs within a result list. RankTeams keeps the placed finishers with a
 * ranking time and a club and sorts them into men, women, optional age-class groups and an
 * optional mixed group. RankGroup buckets each group's runners by club, merging names through
 * SameClub. MakeTeams cuts each club's runners into teams of Counting members. The group is then
 * sorted, placed and named. Apart from the ranking, ClubKey and SimilarClubNames find spellings of
 * one club, so the organiser can fill SameClub.
 */
#include "results/TeamRanking.h"

#include "results/ListContent.h"
#include "timing/DurationText.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace {

bool Counts(const ResultList& list, const ResultEntry& entry)
{
    // A runner with no ranking time (-1), no place, or a blank club never counts toward any team.
    return entry.Place > 0 && TeamMemberMs(list, entry) >= 0 && !entry.Club.trimmed().isEmpty();
}

// Makes the teams of one club from its runners (best first); `minWomen` > 0
// picks the best women needed first, then the best of the rest.
void MakeTeams(const ResultList& list, const QString& club, QList<qsizetype> runners, const TeamRules& rules,
               int minWomen, QList<Team>& teams)
{
    // A Counting of 0 or less is taken as 1, as TeamRuleText also states.
    const int counting = std::max(1, rules.Counting);
    for (int ordinal = 1; !runners.isEmpty(); ++ordinal) {
        Team team;
        team.Club = club;
        team.Ordinal = ordinal;
        QList<qsizetype> chosen;
        if (minWomen > 0) {
            // i only advances past runners that are not taken, because takeAt shifts the rest
            // down. With minWomen 2, counting 3 and runners M1 F2 M3 F4 F5, the first team takes
            // F2 and F4, then M1. The second team gets F5 and M3 and is incomplete.
            for (qsizetype i = 0; i < runners.size() && chosen.size() < minWomen;) {
                if (list.Entries.at(runners.at(i)).Sex == Gender::Female)
                    chosen << runners.takeAt(i);
                else
                    ++i;
            }
        }
        while (chosen.size() < counting && !runners.isEmpty())
            chosen << runners.takeFirst();
        // Sorted by place, so constLast() is the last counting runner, which RankGroup uses to
        // break ties.
        std::sort(chosen.begin(), chosen.end(),
                  [&](qsizetype a, qsizetype b) { return list.Entries.at(a).Place < list.Entries.at(b).Place; });
        int women = 0;
        for (const qsizetype member : std::as_const(chosen)) {
            team.SumMs += TeamMemberMs(list, list.Entries.at(member));
            women += list.Entries.at(member).Sex == Gender::Female ? 1 : 0;
        }
        team.Members = chosen;
        // When minWomen is 0 only the count matters.
        team.Complete = chosen.size() == counting && women >= minWomen;
        // An incomplete team is listed only where the club has no complete one.
        if (team.Complete || ordinal == 1)
            teams << team;
        if (!team.Complete || !rules.SeveralTeams)
            break;
    }
}

TeamGroup RankGroup(const ResultList& list, const QString& title, const QList<qsizetype>& runners,
                    const TeamRules& rules, int minWomen)
{
    // The clubs in the order of their best runner; the runners in the list's order (best first).
    QStringList clubs;
    // QHash has no stable order, so clubs keeps the order in which each club first appears.
    QHash<QString, QList<qsizetype>> byClub;
    for (const qsizetype index : runners) {
        const QString written = list.Entries.at(index).Club.trimmed();
        // The lookup uses the trimmed name exactly as written; a name without an entry is ranked
        // under itself.
        const QString club = rules.SameClub.value(written, written);
        auto found = byClub.find(club);
        if (found == byClub.end()) {
            clubs << club;
            found = byClub.insert(club, {});
        }
        found->append(index);
    }
    TeamGroup group;
    group.Title = title;
    for (const QString& club : std::as_const(clubs))
        MakeTeams(list, club, byClub.value(club), rules, minWomen, group.Teams);
    const auto lastPlace = [&](const Team& team) {
        return team.Members.isEmpty() ? 0 : list.Entries.at(team.Members.constLast()).Place;
    };
    // Complete teams come first, by sum and then by their last runner's place. Incomplete teams
    // follow, those with more members first. stable_sort keeps the clubs' order for full ties.
    std::stable_sort(group.Teams.begin(), group.Teams.end(), [&](const Team& a, const Team& b) {
        if (a.Complete != b.Complete)
            return a.Complete;
        if (!a.Complete)
            return a.Members.size() > b.Members.size();
        if (a.SumMs != b.SumMs)
            return a.SumMs < b.SumMs;
        return lastPlace(a) < lastPlace(b);
    });
    // Names: the numeral only where a club has more than one team in the group.
    QHash<QString, int> perClub;
    // Counted after the teams are made. Only complete teams follow a club's first one, so a club
    // gets numerals only with two or more teams listed, e.g. "TV I" and "TV II".
    for (const Team& team : std::as_const(group.Teams))
        ++perClub[team.Club];
    int place = 0;
    for (Team& team : group.Teams) {
        // Incomplete teams get place 0 and do not use up a place: complete, incomplete, complete
        // gives 1, 0, 2.
        team.Place = team.Complete ? ++place : 0;
        team.Name = perClub.value(team.Club) > 1 ? team.Club + u' ' + TeamNumeral(team.Ordinal) : team.Club;
    }
    return group;
}

} // namespace

qint64 TeamMemberMs(const ResultList& list, const ResultEntry& entry)
{
    return RankTimeMs(list, entry);
}

QString TeamNumeral(int ordinal)
{
    static const QStringList numerals{"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"};
    // Ordinals beyond 10, or below 1, are written in digits, e.g. 11 as "11".
    return ordinal >= 1 && ordinal <= numerals.size() ? numerals.at(ordinal - 1) : QString::number(ordinal);
}

QList<TeamGroup> RankTeams(const ResultList& list, const TeamRules& rules)
{
    QList<qsizetype> men;
    QList<qsizetype> women;
    QList<qsizetype> all;
    QMap<QString, QList<qsizetype>> byClass;
    for (qsizetype index = 0; index < list.Entries.size(); ++index) {
        const ResultEntry& entry = list.Entries.at(index);
        if (!Counts(list, entry))
            continue;
        all << index;
        if (entry.Sex == Gender::Male)
            men << index;
        else if (entry.Sex == Gender::Female)
            women << index;
        // Runners who are neither male nor female count only in age-class and mixed groups.
        if (rules.ByAgeClass && !entry.Category.isEmpty())
            byClass[entry.Category] << index;
    }
    QList<TeamGroup> groups;
    const auto add = [&](const QString& title, const QList<qsizetype>& runners, int minWomen) {
        TeamGroup group = RankGroup(list, title, runners, rules, minWomen);
        // A group with no team, e.g. no women with a club, is left out altogether.
        if (!group.Teams.isEmpty())
            groups << group;
    };
    add(QStringLiteral("Männer"), men, 0);
    add(QStringLiteral("Frauen"), women, 0);
    if (rules.ByAgeClass) {
        for (const ResultCategory& category : list.Categories)
            add(QStringLiteral("Altersklasse ") + category.Name, byClass.value(category.Name), 0);
    }
    if (rules.MixedMinWomen > 0)
        add(QStringLiteral("Mixed"), all, rules.MixedMinWomen);
    return groups;
}

QString TeamRuleText(const TeamRules& rules)
{
    QString text = QStringLiteral("Mannschaftswertung: die %1 Besten eines Vereins, Summe der Zeiten")
                       .arg(std::max(1, rules.Counting));
    if (rules.MixedMinWomen > 0)
        text += QStringLiteral("; Mixed mit mindestens %1 %2")
                    .arg(rules.MixedMinWomen)
                    .arg(rules.MixedMinWomen == 1 ? QStringLiteral("Frau") : QStringLiteral("Frauen"));
    text += QStringLiteral("; bei gleicher Summe entscheidet der bessere Platz des letzten gewerteten Läufers");
    return text;
}

QString ClubKey(const QString& club)
{
    QString key = club.toLower();
    // Umlauts are spelled out before the punctuation step. Without Qt's Unicode option \w matches
    // only ASCII, so "ü" would otherwise become a blank.
    key.replace(QStringLiteral("ä"), QStringLiteral("ae"));
    key.replace(QStringLiteral("ö"), QStringLiteral("oe"));
    key.replace(QStringLiteral("ü"), QStringLiteral("ue"));
    key.replace(QStringLiteral("ß"), QStringLiteral("ss"));
    // The lookahead keeps words that only start with "ev": "TSV Müller e.V." becomes "tsv
    // mueller", while "Evangelischer SV" keeps its first word.
    static const QRegularExpression registered(QStringLiteral("\\be\\.?\\s*v\\.?(?=\\s|$)"));
    key.replace(registered, QString());
    static const QRegularExpression punctuation(QStringLiteral("[^\\w]+"));
    key.replace(punctuation, QStringLiteral(" "));
    return key.simplified();
}

QList<QStringList> SimilarClubNames(const ResultList& list)
{
    QStringList clubs;
    clubs.reserve(list.Entries.size());
    for (const ResultEntry& entry : list.Entries)
        clubs << entry.Club;
    return SimilarClubNames(clubs);
}

QList<QStringList> SimilarClubNames(const QStringList& clubs)
{
    QHash<QString, QHash<QString, int>> byKey;
    QStringList keys;
    for (const QString& written : clubs) {
        const QString club = written.trimmed();
        if (club.isEmpty())
            continue;
        const QString key = ClubKey(club);
        // keys records the order in which each key first appears, since byKey has no stable order.
        if (!byKey.contains(key))
            keys << key;
        ++byKey[key][club];
    }
    QList<QStringList> groups;
    for (const QString& key : std::as_const(keys)) {
        const QHash<QString, int>& spellings = byKey.value(key);
        // A club written one way only is no group, however many runners it has.
        if (spellings.size() < 2)
            continue;
        QStringList names = spellings.keys();
        std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
            const int countA = spellings.value(a);
            const int countB = spellings.value(b);
            // Spellings used equally often are sorted by QString's comparison: two uses each of
            // "TSV A" and "Tsv A" put "TSV A" first.
            return countA != countB ? countA > countB : a < b;
        });
        groups << names;
    }
    return groups;
}
