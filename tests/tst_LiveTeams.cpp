/*
 * Checks the team rankings that the live pages publish. RaceOf builds a protocol and a start list
 * from "number/club/sex/time" finishes, and MakeLiveSnapshot turns them into a snapshot once
 * TeamRules are set. The teams are then read back in two places: from the paged answer of
 * LiveResultsJson and from the complete document of LiveCompleteJson. Shown flattens both into one
 * line per team, so one expected list serves both. The last test builds the printed list of the
 * same race with BuildResultList and RankTeams and requires the live pages to agree with it.
 */
#include "live/LivePages.h"
#include "live/LiveSnapshot.h"
#include "results/ResultList.h"
#include "results/TeamRanking.h"
#include "timing/DurationText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

// The protocol and start list of finishes given as "number/club/sex/time" in
// the order of arrival; a time ending in "!" is a disqualified runner's.
struct Race
{
    // The protocol: a header row, then one row per finish with the place left empty, the number
    // and the time.
    LiveSource Source;
    // Answers a lookup by number with the runner RaceOf made for it.
    LiveStartList StartList;
};

Race RaceOf(const QStringList& finishes)
{
    Race race;
    // The header row is part of Cells, so the RowCount set below counts it too. Row 1 is the first
    // finish.
    race.Source.Cells.append(QStringList{QStringLiteral("Platz"), QStringLiteral("Nr."), QStringLiteral("Zeit")});
    // Shared so that the Find lambda, which is copied into the start list, keeps the map alive
    // after RaceOf returns.
    auto runners = std::make_shared<QHash<QString, LiveParticipant>>();
    for (const QString& finish : finishes) {
        const QStringList parts = finish.split(u'/');
        LiveParticipant runner;
        runner.Number = parts.at(0);
        runner.Name = QStringLiteral("Name") + parts.at(0);
        runner.FirstName = QStringLiteral("Vorname");
        runner.Club = parts.at(1);
        // Any sex other than "W" counts as male, the "-" of a finish without a number included.
        runner.Sex = parts.at(2) == u"W" ? Gender::Female : Gender::Male;
        // For example "M" gives the category "M40".
        runner.Category = parts.at(2) + QStringLiteral("40");
        QString time = parts.at(3);
        // "40.00,00!" becomes the time "40.00,00" with the status "disq.", so the protocol row
        // itself looks like any other.
        if (time.endsWith(u'!')) {
            time.chop(1);
            runner.Status = QStringLiteral("disq.");
        }
        // Keyed by number: a number's second finish replaces the entry with the same data, and a
        // finish without a number is stored under the empty number.
        runners->insert(runner.Number, runner);
        // The place column stays empty; the snapshot is expected to decide who is placed.
        race.Source.Cells.append(QStringList{QString(), runner.Number, time});
    }
    race.Source.RowCount = int(race.Source.Cells.size());
    // Numbers not in the race give nullopt.
    race.StartList.Find = [runners](const QString& number) -> std::optional<LiveParticipant> {
        const auto found = runners->constFind(number);
        return found == runners->constEnd() ? std::nullopt : std::optional(*found);
    };
    return race;
}

QJsonObject Json(const QByteArray& data)
{
    // Data that does not parse gives an empty object, so the comparisons that follow fail instead
    // of crashing.
    return QJsonDocument::fromJson(data).object();
}

// "Group: place name sum (member numbers)", "–" for no place. The complete
// document gives a team's runners by their index in its `results`.
QStringList Shown(const QJsonArray& groups, const QJsonArray& results = {})
{
    QStringList lines;
    for (const QJsonValue& group : groups) {
        for (const QJsonValue& team : group["teams"].toArray()) {
            QStringList members;
            for (const QJsonValue& member : team["members"].toArray())
                members << (member.isDouble() ? results[member.toInt()] : member)["number"].toString();
            // A team with no place is shown with "–". For example, a club with one woman when two
            // count gives "Frauen: – LG Nord 0:41:00 (3)".
            lines << QStringLiteral("%1: %2 %3 %4 (%5)")
                         .arg(group["title"].toString(),
                              team["place"].isNull() ? QStringLiteral("–") : PlaceText(team["place"].toInt()),
                              team["name"].toString(), team["time"].toString(), members.join(u' '));
        }
    }
    return lines;
}

} // namespace

class tst_LiveTeams : public QObject
{
    Q_OBJECT

private slots:
    void teamsAsTheListsRankThem_data();
    void teamsAsTheListsRankThem();
    void teamsOnlyWhenAskedFor();
    void teamsComeAPageAtATime();
    void teamsPerContest();
    void teamsOfANetContestAsInTheLists();
};

void tst_LiveTeams::teamsAsTheListsRankThem_data()
{
    // Finishes in the order of arrival, as RaceOf reads them.
    QTest::addColumn<QStringList>("finishes");
    // How many runners make a team; it is set as TeamRules::Counting.
    QTest::addColumn<int>("counting");
    // The teams in the order Shown lists them.
    QTest::addColumn<QStringList>("expected");

    // Times as the pages show them: a started second counts whole.
    QTest::newRow("sum of times rounded up, men and women apart")
        << QStringList{"1/LG Nord/M/40.00,01", "2/TV Süd/M/40.30,00", "3/LG Nord/W/41.00,00",
                       "4/LG Nord/M/42.00,00", "5/TV Süd/M/42.30,00", "6/TV Süd/W/43.00,00",
                       "7/TV Süd/W/44.00,00"}
        << 2
        << QStringList{"Männer: 1. LG Nord 1:22:01 (1 4)", "Männer: 2. TV Süd 1:23:00 (2 5)",
                       "Frauen: 1. TV Süd 1:27:00 (6 7)", "Frauen: – LG Nord 0:41:00 (3)"};
    // A disqualified runner, a finish without a number and a number's second
    // finish have no place: they count for no team.
    QTest::newRow("runners without a place do not count")
        << QStringList{"1/LG Nord/M/40.00,00!", "2/LG Nord/M/41.00,00", "/-/-/41.30,00", "3/LG Nord/M/42.00,00",
                       "2/LG Nord/M/43.00,00", "4/LG Nord/M/44.00,00"}
        << 2 << QStringList{"Männer: 1. LG Nord 1:23:00 (2 3)"};
    // LG Nord has five men: 1 and 2 make team I (41:00+40:00 = 1:21:00), 4 and 5 make team II
    // (42:00+43:00 = 1:25:00), and 6 alone is dropped. TV Süd has no complete team and is still
    // shown, without a place.
    QTest::newRow("a club's second team, its incomplete rest left out")
        << QStringList{"1/LG Nord/M/40.00,00", "2/LG Nord/M/41.00,00", "3/TV Süd/M/41.30,00",
                       "4/LG Nord/M/42.00,00", "5/LG Nord/M/43.00,00", "6/LG Nord/M/44.00,00"}
        << 2
        << QStringList{"Männer: 1. LG Nord I 1:21:00 (1 2)", "Männer: 2. LG Nord II 1:25:00 (4 5)",
                       "Männer: – TV Süd 0:41:30 (3)"};
    // Both sums are 1:22:00. LG Nord's last counting runner (3, at 41:30) came in before TV Süd's
    // (4, at 42:00), so LG Nord ranks first.
    QTest::newRow("equal sums: the earlier last runner ahead")
        << QStringList{"1/TV Süd/M/40.00,00", "2/LG Nord/M/40.30,00", "3/LG Nord/M/41.30,00",
                       "4/TV Süd/M/42.00,00"}
        << 2 << QStringList{"Männer: 1. LG Nord 1:22:00 (2 3)", "Männer: 2. TV Süd 1:22:00 (1 4)"};
    // A club of one blank and a club of no characters both count for none. With one runner
    // counting, only number 3 forms a team.
    QTest::newRow("runners without a club count for none")
        << QStringList{"1/ /M/40.00,00", "2//M/41.00,00", "3/LG Nord/M/42.00,00"} << 1
        << QStringList{"Männer: 1. LG Nord 0:42:00 (3)"};
}

void tst_LiveTeams::teamsAsTheListsRankThem()
{
    QFETCH(QStringList, finishes);
    QFETCH(int, counting);
    QFETCH(QStringList, expected);
    // For the first row, with two counting, the men are LG Nord 40:01 + 42:00 = 1:22:01 and TV Süd
    // 40:30 + 42:30 = 1:23:00.
    Race race = RaceOf(finishes);
    TeamRules rules;
    rules.Counting = counting;
    race.Source.Info.Teams = rules;
    const LiveSnapshotPtr snapshot = MakeLiveSnapshot(race.Source, race.StartList);

    // The last argument asks for the teams themselves. Without it only "hasTeams" comes back, as
    // teamsOnlyWhenAskedFor shows.
    const QJsonObject paged = Json(LiveResultsJson(*snapshot, 0, 100, {}, {}, {}, true));
    QCOMPARE(Shown(paged["teams"].toArray()), expected);
    QVERIFY(paged["hasTeams"].toBool());
    // The rule is described with the same text TeamRuleText gives for these rules.
    QCOMPARE(paged["teamRule"].toString(), TeamRuleText(rules));
    // The document for a web host carries the same teams, their runners by index.
    const QJsonObject complete = Json(LiveCompleteJson(*snapshot));
    QCOMPARE(Shown(complete["teams"].toArray(), complete["results"].toArray()), expected);
    // The page's own answer has the runners' names and times.
    const QJsonObject first = paged["teams"][0]["teams"][0]["members"][0].toObject();
    QCOMPARE(first["name"].toString(), QStringLiteral("Name") + first["number"].toString());
    QCOMPARE(first["firstName"].toString(), QStringLiteral("Vorname"));
    // Besides the name, each member carries a clock text.
    QVERIFY(!first["clock"].toString().isEmpty());
}

void tst_LiveTeams::teamsOnlyWhenAskedFor()
{
    Race race = RaceOf({"1/LG Nord/M/40.00,00", "2/LG Nord/M/41.00,00"});
    // No team ranking asked for: none is made, and the pages offer none.
    const LiveSnapshotPtr without = MakeLiveSnapshot(race.Source, race.StartList);
    // Without TeamRules in the source info, the snapshot holds no team groups at all.
    QVERIFY(without->Teams.isEmpty());
    const QJsonObject plain = Json(LiveResultsJson(*without, 0, 100, {}, {}, {}, true));
    QVERIFY(!plain["hasTeams"].toBool());
    QVERIFY(!plain.contains("teams"));
    QVERIFY(!Json(LiveCompleteJson(*without)).contains("teams"));

    // Asked for: each poll learns that there are teams, only the page showing them gets them.
    race.Source.Info.Teams = TeamRules{};
    const LiveSnapshotPtr with = MakeLiveSnapshot(race.Source, race.StartList);
    const QJsonObject poll = Json(LiveResultsJson(*with, 0, 100, {}, {}));
    QVERIFY(poll["hasTeams"].toBool());
    QVERIFY(!poll.contains("teams"));
    QCOMPARE(Shown(Json(LiveResultsJson(*with, 0, 100, {}, {}, {}, true))["teams"].toArray()),
             QStringList{"Männer: – LG Nord 1:21:00 (1 2)"});
}

void tst_LiveTeams::teamsComeAPageAtATime()
{
    // One counting runner, so every runner is a team of one. The men A, B and C and the women A
    // and B make five teams in two groups.
    Race race = RaceOf({"1/A/M/40.00,00", "2/B/M/41.00,00", "3/C/M/42.00,00", "4/A/W/43.00,00",
                        "5/B/W/44.00,00"});
    TeamRules rules;
    rules.Counting = 1;
    race.Source.Info.Teams = rules;
    const LiveSnapshotPtr snapshot = MakeLiveSnapshot(race.Source, race.StartList);
    // The teams one after another through the groups: the second and third.
    const QJsonObject page = Json(LiveResultsJson(*snapshot, 1, 2, {}, {}, {}, true));
    QCOMPARE(Shown(page["teams"].toArray()), (QStringList{"Männer: 2. B 0:41:00 (2)", "Männer: 3. C 0:42:00 (3)"}));
    // The total counts all teams of all groups, not only the page.
    QCOMPARE(page["teamTotal"].toInt(), 5);
    // The runners are not paged along.
    QVERIFY(page["results"].toArray().isEmpty());
    // Offset 3 lands on the first women's team.
    const QJsonObject last = Json(LiveResultsJson(*snapshot, 3, 2, {}, {}, {}, true));
    QCOMPARE(Shown(last["teams"].toArray()), (QStringList{"Frauen: 1. A 0:43:00 (4)", "Frauen: 2. B 0:44:00 (5)"}));
    // An offset at the total gives no teams.
    QCOMPARE(Shown(Json(LiveResultsJson(*snapshot, 5, 2, {}, {}, {}, true))["teams"].toArray()), QStringList());
}

void tst_LiveTeams::teamsPerContest()
{
    // Times in contests are in milliseconds.
    constexpr qint64 Minute = 60 * 1000;
    // The protocol times are on the half marathon's clock. Cells rows 1 to 6 are the numbers 101,
    // 1, 102, 2, 103 and 104, and the keys of Rows below refer to those rows.
    Race race = RaceOf({"101/LG Nord/M/50.00,00", "1/LG Nord/M/60.00,00", "102/LG Nord/M/61.00,00",
                        "2/LG Nord/M/62.00,00", "103/TV Süd/M/63.00,00", "104/TV Süd/M/64.00,00"});
    // The 10 km ranks by the net time (its own gun ten minutes after the half
    // marathon's); 102 crossed the start mat a minute after its gun.
    EventTimes times;
    ContestTimes half{QStringLiteral("Halbmarathon"), 21097, RankBy::Gun, false, {}, {}};
    // Rows 2 and 4 are numbers 1 and 2 of the half marathon; it ranks by gun time, and they have
    // no net time (-1).
    half.Rows.insert(2, RunnerTime{half.Name, 60 * Minute, -1, false, {}});
    half.Rows.insert(4, RunnerTime{half.Name, 62 * Minute, -1, false, {}});
    ContestTimes ten{QStringLiteral("10 km"), 10000, RankBy::Net, true, {}, {}};
    // The 10 km runners 101, 102, 103 and 104. Number 102 has a 51-minute gun time and a 50-minute
    // net time.
    ten.Rows.insert(1, RunnerTime{ten.Name, 40 * Minute, 40 * Minute, true, {}});
    ten.Rows.insert(3, RunnerTime{ten.Name, 51 * Minute, 50 * Minute, false, {}});
    ten.Rows.insert(5, RunnerTime{ten.Name, 53 * Minute, 53 * Minute, true, {}});
    ten.Rows.insert(6, RunnerTime{ten.Name, 54 * Minute, 54 * Minute, true, {}});
    times.Contests = {half, ten};
    race.Source.Times = std::make_shared<const EventTimes>(times);
    TeamRules rules;
    rules.Counting = 2;
    race.Source.Info.Teams = rules;
    const LiveSnapshotPtr snapshot = MakeLiveSnapshot(race.Source, race.StartList);

    // By net time LG Nord has 40:00 + 50:00 = 1:30:00 and TV Süd has 53:00 + 54:00 = 1:47:00. The
    // protocol times (50:00 and 61:00 for LG Nord) do not count.
    const QStringList tenTeams{"Männer: 1. LG Nord 1:30:00 (101 102)", "Männer: 2. TV Süd 1:47:00 (103 104)"};
    // Numbers 1 and 2 give 60:00 + 62:00 = 2:02:00.
    const QStringList halfTeams{"Männer: 1. LG Nord 2:02:00 (1 2)"};
    QCOMPARE(Shown(Json(LiveResultsJson(*snapshot, 0, 100, {}, {}, QStringLiteral("10 km"), true))["teams"].toArray()),
             tenTeams);
    // The first contest where none is named.
    QCOMPARE(Shown(Json(LiveResultsJson(*snapshot, 0, 100, {}, {}, {}, true))["teams"].toArray()), halfTeams);
    const QJsonObject complete = Json(LiveCompleteJson(*snapshot));
    // With contests, the complete document has no teams at its top level; each contest carries its
    // own.
    QVERIFY(!complete.contains("teams"));
    QCOMPARE(Shown(complete["contests"][0]["teams"].toArray(), complete["results"].toArray()), halfTeams);
    QCOMPARE(Shown(complete["contests"][1]["teams"].toArray(), complete["results"].toArray()), tenTeams);
}

// A net-time contest whose gun and net orders differ: the live pages rank its
// teams as the lists do, by net time.
void tst_LiveTeams::teamsOfANetContestAsInTheLists()
{
    // Times in contests are in milliseconds.
    constexpr qint64 Second = 1000;
    Race race = RaceOf({"1/A/M/45.00,00", "2/B/M/45.10,00", "3/A/M/45.20,00", "4/B/M/45.30,00"});
    ContestTimes ten{QStringLiteral("10 km"), 10000, RankBy::Net, true, {}, {}};
    // Gun times of 40:00, 40:30, 41:00 and 41:10 against net times of 39:00, 38:00, 40:00 and
    // 39:30. By gun time, A (1:21:00) would lead B (1:21:40); by net time, B leads.
    ten.Rows.insert(1, RunnerTime{ten.Name, 2400 * Second, 2340 * Second, false, {}});
    ten.Rows.insert(2, RunnerTime{ten.Name, 2430 * Second, 2280 * Second, false, {}});
    ten.Rows.insert(3, RunnerTime{ten.Name, 2460 * Second, 2400 * Second, false, {}});
    ten.Rows.insert(4, RunnerTime{ten.Name, 2470 * Second, 2370 * Second, false, {}});
    EventTimes times;
    times.Contests = {ten};
    race.Source.Times = std::make_shared<const EventTimes>(times);
    TeamRules rules;
    rules.Counting = 2;
    race.Source.Info.Teams = rules;
    const LiveSnapshotPtr snapshot = MakeLiveSnapshot(race.Source, race.StartList);
    const QStringList live =
        Shown(Json(LiveResultsJson(*snapshot, 0, 100, {}, {}, QStringLiteral("10 km"), true))["teams"].toArray());

    // The lists of the same contest.
    ContestList contest{ten.Name, ten.Metres, true, true, {}, ten.Rows, {}};
    QList<QStringList> rows;
    for (qsizetype row = 1; row < race.Source.Cells.size(); ++row)
        rows << race.Source.Cells.at(row) + QStringList{QString(), QString()};
    // The same runners RaceOf made for these numbers: name "Name" plus the number, first name
    // "Vorname", male, category "M40".
    const ParticipantList field({{"1", "Name1", "Vorname", "A", Gender::Male, 0, "M40", ""},
                                 {"2", "Name2", "Vorname", "B", Gender::Male, 0, "M40", ""},
                                 {"3", "Name3", "Vorname", "A", Gender::Male, 0, "M40", ""},
                                 {"4", "Name4", "Vorname", "B", Gender::Male, 0, "M40", ""}});
    // Rounded up to whole seconds, as the pages show times.
    const ResultList list = BuildResultList(rows, field, {}, {}, TimeRounding::UpToSeconds, contest);
    const QList<TeamGroup> groups = RankTeams(list, rules);
    QVERIFY(!groups.isEmpty());
    QStringList listed;
    // Only the first group: all the runners here are men.
    for (const Team& team : groups.constFirst().Teams) {
        QStringList numbers;
        // Members are indices into the list's entries.
        for (const qsizetype member : team.Members)
            numbers << list.Entries.at(member).Number;
        listed << QStringLiteral("Männer: %1 %2 %3 (%4)")
                      .arg(PlaceText(team.Place), team.Name, ClockText(team.SumMs, 0), numbers.join(u' '));
    }
    // B: 38:00 + 39:30 = 1:17:30. A: 39:00 + 40:00 = 1:19:00.
    QCOMPARE(live, (QStringList{"Männer: 1. B 1:17:30 (2 4)", "Männer: 2. A 1:19:00 (1 3)"}));
    QCOMPARE(live, listed);
}

QTEST_GUILESS_MAIN(tst_LiveTeams)
#include "tst_LiveTeams.moc"
