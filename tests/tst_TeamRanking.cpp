/*
 * Checks the team ranking through its public calls. Runners come either from short
 * "club/sex/seconds" strings or from BuildResultList with contest times. RankTeams turns a result
 * list into groups of teams under a TeamRules value, and those groups are flattened into one text
 * line per team for comparison. Further cases check which club spellings SimilarClubNames offers,
 * how SameClub merges them, and that a contest's net or gun rule reaches both TeamTables and
 * TeamCsv.
 */
#include "results/CsvResults.h"
#include "results/ListContent.h"
#include "results/ResultList.h"
#include "results/TeamRanking.h"
#include "timing/DurationText.h"

#include <QTest>

namespace {

// Runners as "club/sex/seconds", placed by their seconds; "club/sex/-" is a
// disqualified runner without a place.
ResultList Finishers(const QStringList& runners)
{
    ResultList list;
    for (const QString& runner : runners) {
        const QStringList parts = runner.split(u'/');
        ResultEntry entry;
        // Start numbers follow input order (1, 2, 3 and so on), since they are taken from the list
        // size before the sort below.
        entry.Number = QString::number(list.Entries.size() + 1);
        entry.Club = parts.at(0);
        // Any letter but W counts as male; the letter also starts the category, so "W" gives
        // "WHK".
        entry.Sex = parts.at(1) == u"W" ? Gender::Female : Gender::Male;
        entry.Category = parts.at(1) + QStringLiteral("HK");
        // A disqualified entry gets only its status; the sort and the placing below treat any
        // negative Ms as no time.
        if (parts.at(2) == u"-") {
            entry.Status = ParticipantStatus::Dsq;
        } else {
            entry.Ms = parts.at(2).toLongLong() * 1000;
        }
        list.Entries << entry;
    }
    // Entries without a time compare as LLONG_MAX and so sink to the end; the stable sort keeps
    // input order among equal times.
    std::stable_sort(list.Entries.begin(), list.Entries.end(), [](const ResultEntry& a, const ResultEntry& b) {
        return (a.Ms < 0 ? LLONG_MAX : a.Ms) < (b.Ms < 0 ? LLONG_MAX : b.Ms);
    });
    // Places count timed runners only: for "A/M/100", "A/M/-", "B/M/90" the result is B 1, A 2,
    // then the disqualified runner with place 0.
    int place = 0;
    for (ResultEntry& entry : list.Entries)
        entry.Place = entry.Ms >= 0 ? ++place : 0;
    return list;
}

// "Group: place name sum (members)", "–" for no place.
QStringList Shown(const QList<TeamGroup>& groups)
{
    QStringList lines;
    for (const TeamGroup& group : groups) {
        for (const Team& team : group.Teams) {
            // The four-argument arg fills %1 to %4 in one pass; the %5 left over is then the
            // lowest marker and takes the member count.
            lines << QStringLiteral("%1: %2 %3 %4 (%5)")
                         .arg(group.Title, team.Place > 0 ? PlaceText(team.Place) : QStringLiteral("–"), team.Name,
                              ClockText(team.SumMs, 0))
                         .arg(team.Members.size());
        }
    }
    return lines;
}

} // namespace

class TestTeamRanking : public QObject
{
    Q_OBJECT

private slots:
    void ranksTeams_data();
    void ranksTeams();
    void findsClubNamesWrittenDifferently();
    void teamsRankByTheContestsRule_data();
    void teamsRankByTheContestsRule();
};

// In a contest ranked by net time the teams add net times; by gun time, gun
// times. Here the two orders differ: club A is ahead by gun, B by net time.
void TestTeamRanking::teamsRankByTheContestsRule_data()
{
    QTest::addColumn<bool>("byNet");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QString>("csvLine");
    // By net time A sums 2340 + 2400 = 4740 s while B sums 2280 + 2370 = 4650 s, which is 1:17:30,
    // so B leads; each member is listed with the net time.
    QTest::newRow("net time") << true
                              << QStringList{"1.", "B", "1:17:30", "Bauer, Ben (2) 0:38:00 · Bode, Bo (4) 0:39:30"}
                              << "Männer;1;B;1:17:30;Bauer, Ben (2) 0:38:00 · Bode, Bo (4) 0:39:30";
    // By gun time A sums 2400 + 2460 = 4860 s, which is 1:21:00, ahead of B's 2430 + 2470 = 4900
    // s.
    QTest::newRow("gun time") << false
                              << QStringList{"1.", "A", "1:21:00", "Adler, Axel (1) 0:40:00 · Amann, Arno (3) 0:41:00"}
                              << "Männer;1;A;1:21:00;Adler, Axel (1) 0:40:00 · Amann, Arno (3) 0:41:00";
}

void TestTeamRanking::teamsRankByTheContestsRule()
{
    QFETCH(bool, byNet);
    QFETCH(QStringList, first);
    QFETCH(QString, csvLine);
    constexpr qint64 Second = 1000;
    const ParticipantList field({{"1", "Adler", "Axel", "A", Gender::Male, 1980, "", ""},
                                 {"2", "Bauer", "Ben", "B", Gender::Male, 1980, "", ""},
                                 {"3", "Amann", "Arno", "A", Gender::Male, 1980, "", ""},
                                 {"4", "Bode", "Bo", "B", Gender::Male, 1980, "", ""}});
    ContestList contest;
    contest.Name = QStringLiteral("10 km");
    contest.RankByNet = byNet;
    contest.HasStartMat = true;
    // Gun and net time of each row; the protocol's time from the first gun beside them.
    contest.Times.insert(1, {contest.Name, 2400 * Second, 2340 * Second, false, {}});
    contest.Times.insert(2, {contest.Name, 2430 * Second, 2280 * Second, false, {}});
    contest.Times.insert(3, {contest.Name, 2460 * Second, 2400 * Second, false, {}});
    contest.Times.insert(4, {contest.Name, 2470 * Second, 2370 * Second, false, {}});
    QList<QStringList> rows;
    // Every row carries the same protocol time, so only the contest times can set the order.
    for (const char* number : {"1", "2", "3", "4"})
        rows << QStringList{QString(), QString::fromLatin1(number), QStringLiteral("45.00,00"), QString(), QString()};
    ResultList list = BuildResultList(rows, field, {}, {}, TimeRounding::UpToSeconds, contest);
    TeamRules rules;
    rules.Counting = 2;
    list.Teams = RankTeams(list, rules);
    const QList<TeamTable> tables = TeamTables(list);
    QCOMPARE(tables.size(), 1);
    QCOMPARE(tables.constFirst().Rows.constFirst(), first);
    // The team file says the same.
    const QStringList lines = QString::fromUtf8(TeamCsv(list).mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.value(1), csvLine);
}

void TestTeamRanking::ranksTeams_data()
{
    QTest::addColumn<int>("counting");
    QTest::addColumn<int>("minWomen");
    QTest::addColumn<QStringList>("runners");
    QTest::addColumn<QStringList>("teams");
    // A's best runner is faster, yet 100 + 200 + 300 = 600 s beats B's 110 + 120 + 400 = 630 s.
    QTest::newRow("the sum decides, not the best runner")
        << 3 << 0 << QStringList{"A/M/100", "A/M/200", "A/M/300", "B/M/110", "B/M/120", "B/M/400"}
        << QStringList{"Männer: 1. A 0:10:00 (3)", "Männer: 2. B 0:10:30 (3)"};
    // Both sum 600 s; B's slowest counted runner, at 290 s, beats A's 300 s.
    QTest::newRow("equal sums: the better last runner")
        << 3 << 0 << QStringList{"A/M/100", "A/M/200", "A/M/300", "B/M/150", "B/M/160", "B/M/290"}
        << QStringList{"Männer: 1. B 0:10:00 (3)", "Männer: 2. A 0:10:00 (3)"};
    // C has two of the three runners needed, so it gets no place and follows the placed team
    // despite its lower sum.
    QTest::newRow("incomplete team without a place")
        << 3 << 0 << QStringList{"C/M/50", "C/M/60", "A/M/100", "A/M/200", "A/M/300"}
        << QStringList{"Männer: 1. A 0:10:00 (3)", "Männer: – C 0:01:50 (2)"};
    // With two counted, A's five runners give A I (100 + 110 = 210 s) and A II (120 + 130 = 250
    // s); the fifth, at 140 s, forms no team.
    QTest::newRow("a second team, the rest not listed")
        << 2 << 0 << QStringList{"A/M/100", "A/M/110", "A/M/120", "A/M/130", "A/M/140", "B/M/105", "B/M/150"}
        << QStringList{"Männer: 1. A I 0:03:30 (2)", "Männer: 2. A II 0:04:10 (2)", "Männer: 3. B 0:04:15 (2)"};
    // Men and women form separate groups: A's men count 100 + 130 s past the disqualified runner,
    // and B's only timed woman makes an unplaced team of one.
    QTest::newRow("men and women apart; the disqualified do not count")
        << 2 << 0 << QStringList{"A/M/100", "A/W/110", "A/W/120", "A/M/-", "A/M/130", "B/W/105", "B/W/-"}
        << QStringList{"Männer: 1. A 0:03:50 (2)", "Frauen: 1. A 0:03:50 (2)", "Frauen: – B 0:01:45 (1)"};
    // Mixed needs one woman: A's woman at 200 s plus its two best men, 100 + 101 s, give 401 s
    // (6:41); B has no woman and stays unplaced with its three best men.
    QTest::newRow("mixed: the women needed come first")
        << 3 << 1 << QStringList{"A/M/100", "A/M/101", "A/M/102", "A/W/200", "B/M/90", "B/M/91", "B/M/92", "B/M/93"}
        << QStringList{"Männer: 1. B 0:04:33 (3)", "Männer: 2. A 0:05:03 (3)", "Frauen: – A 0:03:20 (1)",
                       "Mixed: 1. A 0:06:41 (3)", "Mixed: – B 0:04:33 (3)"};
}

void TestTeamRanking::ranksTeams()
{
    QFETCH(int, counting);
    QFETCH(int, minWomen);
    QFETCH(QStringList, runners);
    QFETCH(QStringList, teams);
    TeamRules rules;
    rules.Counting = counting;
    rules.MixedMinWomen = minWomen;
    QCOMPARE(Shown(RankTeams(Finishers(runners), rules)), teams);
}

// "LG Nord" and "LG Nord e.V." are offered for review; merged, they are one team.
void TestTeamRanking::findsClubNamesWrittenDifferently()
{
    const ResultList list =
        Finishers({"LG Nord/M/100", "LG Nord e.V./M/110", "lg nord/M/120", "TSV Grün-Weiß Öhr/M/130",
                   "TSV Gruen-Weiss Oehr/M/140", "LG Süd/M/150", "LG Nord/M/160"});
    // Case, the e.V. suffix and umlaut or ß spellings do not keep names apart; each group is
    // sorted, so Gruen precedes Grün, and LG Süd, having no match, is left out.
    QCOMPARE(SimilarClubNames(list), (QList<QStringList>{{"LG Nord", "LG Nord e.V.", "lg nord"},
                                                         {"TSV Gruen-Weiss Oehr", "TSV Grün-Weiß Öhr"}}));
    TeamRules rules;
    // Unmerged, no club reaches a full team: LG Nord's 100 + 160 s make two members without a
    // place.
    QCOMPARE(Shown(RankTeams(list, rules)),
             (QStringList{"Männer: – LG Nord 0:04:20 (2)", "Männer: – LG Nord e.V. 0:01:50 (1)",
                          "Männer: – lg nord 0:02:00 (1)", "Männer: – TSV Grün-Weiß Öhr 0:02:10 (1)",
                          "Männer: – TSV Gruen-Weiss Oehr 0:02:20 (1)", "Männer: – LG Süd 0:02:30 (1)"}));
    // Each pair maps a written name to the club it is counted under.
    rules.SameClub = {{"LG Nord e.V.", "LG Nord"}, {"lg nord", "LG Nord"}};
    // Merged, LG Nord's best three (100 + 110 + 120 = 330 s) give 5:30; its fourth runner, at 160
    // s, is not counted.
    QCOMPARE(Shown(RankTeams(list, rules)).constFirst(), QStringLiteral("Männer: 1. LG Nord 0:05:30 (3)"));
}

QTEST_MAIN(TestTeamRanking)
#include "tst_TeamRanking.moc"
