#include "live/LiveSnapshot.h"
#include "protocol/FinishRanking.h"
#include "protocol/NumberCheck.h"
#include "results/ResultList.h"
#include "startlist/AgeClass.h"

#include <QHash>
#include <QTest>

namespace {

ParticipantList StartList()
{
    return ParticipantList({
        {"1", "Albers", "Anna", "LG Nord", Gender::Female, 1990, "", ""},
        {"2", "Brandt", "Bernd", "", Gender::Male, 1985, "", ""},
        {"3", "Claßen", "Carl", "", Gender::Male, 1984, "", ""},
        {"4", "Dorn", "Dora", "", Gender::Female, 1960, "", ""},
        {"5", "Engel", "Emil", "", Gender::Male, 1986, "Staffel", ""},
        {"6", "Fuchs", "Frida", "", Gender::Unknown, 0, "", ""},
    });
}

const QMap<QString, ParticipantStatus> Marks{
    {"3", ParticipantStatus::Dsq}, {"4", ParticipantStatus::Dnf}, {"6", ParticipantStatus::Dns}};

// A race as organisers meet it: a disqualified and a retired runner with a
// finish, a number typed twice, finishes without a number, a number off the list.
const QStringList Numbers{"2", "", "3", "1", " 2", "99", "4", "", "5"};

// The protocol's finish rows: place, number, time, gap, speed.
QList<QStringList> Rows()
{
    QList<QStringList> rows;
    for (qsizetype i = 0; i < Numbers.size(); ++i)
        rows << QStringList{QString::number(i + 1) + u'.', Numbers.at(i), QStringLiteral("35.%1,0").arg(i * 5, 2, 10,
                                                                                                       QLatin1Char('0')),
                            QString(), QString()};
    return rows;
}

// The start list as the window hands it to the live results.
LiveStartList LiveList(const ParticipantList& participants, const QMap<QString, ParticipantStatus>& marks)
{
    auto byNumber = std::make_shared<QHash<QString, LiveParticipant>>();
    for (const Participant& p : participants.All()) {
        byNumber->insert(p.Number, {p.Number, p.LastName, p.FirstName, p.Club,
                                    p.Category.isEmpty() ? AgeClass(p.Sex, p.BirthYear, 2026) : p.Category,
                                    StatusLabel(marks.value(p.Number, ParticipantStatus::None))});
    }
    LiveStartList list;
    list.Find = [byNumber](const QString& number) -> std::optional<LiveParticipant> {
        const auto found = byNumber->constFind(number.trimmed());
        return found == byNumber->cend() ? std::nullopt : std::optional<LiveParticipant>(*found);
    };
    list.All = [byNumber] { return byNumber->values(); };
    return list;
}

LiveSnapshotPtr Live(const QList<QStringList>& rows, const LiveStartList& list)
{
    LiveSource source;
    source.Cells << QStringList{"Platz", "Nr.", "Zeit", "Split", "Km/h"};
    source.Cells << rows;
    source.RowCount = int(source.Cells.size());
    return MakeLiveSnapshot(source, list);
}

} // namespace

// One ranking places the finishes for every output: the result lists, the live
// pages and the announcer window.
class TestFinishRanking : public QObject
{
    Q_OBJECT

private slots:
    void ranks_data();
    void ranks();
    void liveAndResultListAgree();
    void findingsBeforeWriting();
    void findingsOfACleanRace();
};

void TestFinishRanking::ranks_data()
{
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QString>("marked"); // "x" where the runner is marked
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QList<int>>("places");
    QTest::addColumn<QList<int>>("categoryPlaces");

    QTest::newRow("plain race") << QStringList{"7", "8", "9"} << "..." << QStringList{"M40", "W35", "M40"}
                                << QList<int>{1, 2, 3} << QList<int>{1, 1, 2};
    QTest::newRow("a marked runner leaves the places to those behind")
        << QStringList{"7", "8", "9"} << ".x." << QStringList{"M40", "M40", "M40"} << QList<int>{1, 0, 2}
        << QList<int>{1, 0, 2};
    QTest::newRow("a number's first finish counts, blanks or not")
        << QStringList{"7", "8", " 7 ", "9"} << "...." << QStringList{"M60", "M60", "M60", "M60"}
        << QList<int>{1, 2, 0, 3} << QList<int>{1, 2, 0, 3};
    QTest::newRow("a finish without a number has no place")
        << QStringList{"", "8", "  ", "9"} << "...." << QStringList{"", "M40", "", ""} << QList<int>{0, 1, 0, 2}
        << QList<int>{0, 1, 0, 0};
    QTest::newRow("a marked runner's second finish is a repeat")
        << QStringList{"7", "7", "8"} << "xx." << QStringList{"M40", "M40", "M40"} << QList<int>{0, 0, 1}
        << QList<int>{0, 0, 1};
}

void TestFinishRanking::ranks()
{
    QFETCH(QStringList, numbers);
    QFETCH(QString, marked);
    QFETCH(QStringList, categories);
    QFETCH(QList<int>, places);
    QFETCH(QList<int>, categoryPlaces);
    FinishRanking ranking;
    QList<int> gotPlaces;
    QList<int> gotCategoryPlaces;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const RankedFinish finish = ranking.Add(numbers.at(i), marked.at(i) == u'x', categories.at(i));
        QCOMPARE(finish.Standing == FinishStanding::Ranked, finish.Place > 0);
        gotPlaces << finish.Place;
        gotCategoryPlaces << finish.CategoryPlace;
    }
    QCOMPARE(gotPlaces, places);
    QCOMPARE(gotCategoryPlaces, categoryPlaces);
}

// The live snapshot (pages, results.json, announcer) and the result list give
// every finish the same place, category place and status.
void TestFinishRanking::liveAndResultListAgree()
{
    const ParticipantList participants = StartList();
    const ResultList list = BuildResultList(Rows(), participants, Marks,
                                            {QString(), QDate(2026, 5, 10), QTime(), 0}, TimeRounding::AsProtocol);
    const LiveSnapshotPtr live = Live(Rows(), LiveList(participants, Marks));
    QCOMPARE(live->Finishers.size(), Numbers.size());

    QList<int> places;
    QList<int> categoryPlaces;
    QStringList statuses;
    for (const LiveRunner& runner : live->Finishers) {
        places << runner.Place;
        categoryPlaces << runner.CategoryPlace;
        statuses << runner.Status;
    }
    QCOMPARE(places, (QList<int>{1, 0, 0, 2, 0, 3, 0, 0, 4}));
    QCOMPARE(categoryPlaces, (QList<int>{1, 0, 0, 1, 0, 0, 0, 0, 1}));
    QCOMPARE(statuses, (QStringList{"", "ohne Nr.", "disq.", "", "Nr. doppelt", "", "aufg.", "ohne Nr.", ""}));

    for (const ResultEntry& entry : list.Entries) {
        if (entry.Row == 0) {
            QCOMPARE(entry.Number, QStringLiteral("6")); // marked without a finish: no line on the live pages
            continue;
        }
        const LiveRunner& runner = live->Finishers.at(entry.Row - 1);
        QCOMPARE(entry.Place, runner.Place);
        QCOMPARE(entry.CategoryPlace, runner.CategoryPlace);
        QCOMPARE(ResultStatusText(entry), runner.Status);
        QCOMPARE(entry.Category, runner.Category);
    }
    // The list: placed finishers, then the finishes without a place by time, then the marked.
    QStringList order;
    for (const ResultEntry& entry : list.Entries)
        order << entry.Number;
    QCOMPARE(order, (QStringList{"2", "1", "99", "5", "", "2", "", "3", "4", "6"}));
    // A runner stands once in the category, by the placed finish.
    for (const ResultCategory& category : list.Categories) {
        if (category.Name == u"M40")
            QCOMPARE(category.Entries.size(), 2); // Brandt placed, Claßen disqualified
    }
    QCOMPARE(live->Categories, (QStringList{"M40", "Staffel", "W35"}));
}

void TestFinishRanking::findingsBeforeWriting()
{
    const FinishFindings findings = CheckFinishes(Numbers, StartList().Numbers(), Marks);
    QVERIFY(!findings.IsEmpty());
    QCOMPARE(findings.WithoutNumber, 2);
    QCOMPARE(findings.Repeated, QStringList{"2"});
    QCOMPARE(findings.NotOnList, QStringList{"99"});
    QCOMPARE(findings.Marked, (QStringList{"3 (disq.)", "4 (aufg.)"}));
    const QStringList lines = findings.Lines();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("2 Zieleinläufe ohne Startnummer: bekommen keinen Platz."));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("1 Startnummer steht mehrfach im Protokoll (2)")),
             qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), QStringLiteral("1 Startnummer steht nicht in der Startliste (99)."));
    QVERIFY2(lines.at(3).contains(QStringLiteral("(3 (disq.), 4 (aufg.))")), qPrintable(lines.at(3)));

    // Many of a kind: counted in full, the first few named.
    QStringList many;
    for (int i = 0; i < 1037; ++i)
        many << QString() << QString::number(1000 + i % 30);
    const FinishFindings crowded = CheckFinishes(many, {}, {});
    QCOMPARE(crowded.WithoutNumber, 1037);
    QCOMPARE(crowded.Repeated.size(), 30);
    QVERIFY(crowded.NotOnList.isEmpty()); // no start list: nothing is missing from it
    QVERIFY2(crowded.Lines().at(0).startsWith(QStringLiteral("1.037 Zieleinläufe")), qPrintable(crowded.Lines().at(0)));
    QVERIFY2(crowded.Lines().at(1).endsWith(QStringLiteral("1009, …): gewertet wird der erste Zieleinlauf.")),
             qPrintable(crowded.Lines().at(1)));
}

void TestFinishRanking::findingsOfACleanRace()
{
    // Marks of runners without a finish are no finding: they are on the list as such.
    const FinishFindings findings = CheckFinishes({"1", "2", "5"}, StartList().Numbers(), Marks);
    QVERIFY(findings.IsEmpty());
    QVERIFY(findings.Lines().isEmpty());
}

QTEST_MAIN(TestFinishRanking)
#include "tst_FinishRanking.moc"
