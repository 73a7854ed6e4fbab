/*
 * Checks how certificates are built from result lists: filling placeholders, the values for one
 * runner, the batch of class winners, the PDF written from them, and agreement with the contest
 * list when an event has contests and waves. Race builds one ResultList directly from five finish
 * rows. EventRace instead drives a RaceSession through guns and finishes, and BuildSourceLists
 * turns its results into the two contest lists the tests expect. Each test then looks up a runner
 * or a batch and compares the certificate's fields with what the list itself shows.
 */
#include "results/Certificate.h"
#include "results/ListContent.h"
#include "results/ResultList.h"
#include "results/ResultListSet.h"
#include "session/RaceSession.h"
#include "timing/TickSource.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Row order sets the finish order, and each time comes from the row count at that moment. Number 9
// gets "40.00,4" and number 7 gets "41.00,4", which UpToSeconds rounding shows as 0:41:01. Number
// 11 is disqualified through the status map.
ResultList Race()
{
    const ParticipantList field({{"7", "Müller", "Jörg", "TSV Grün-Weiß <Öhr> & Co", Gender::Male, 1980, "", ""},
                                 {"8", "Albers", "Anna", "LG Nord", Gender::Female, 1990, "", ""},
                                 {"9", "Brandt", "Bernd", "", Gender::Male, 1981, "", ""},
                                 {"10", "Claßen", "Carl", "", Gender::Male, 1982, "", ""},
                                 {"11", "Dorn", "Dieter", "", Gender::Male, 1983, "", ""}});
    QList<QStringList> rows;
    for (const char* number : {"9", "7", "8", "10", "11"})
        rows << QStringList{QString(), QString::fromLatin1(number), QStringLiteral("%1.00,4").arg(40 + rows.size()), QString(), QString()};
    return BuildResultList(rows, field, {{"11", ParticipantStatus::Dsq}},
                           {QStringLiteral("Stadtlauf"), QDate(2026, 5, 10), QTime(9, 30), 10000},
                           TimeRounding::UpToSeconds);
}

// Used both for gun offsets and for tick advances, so a finish at minute 44 after a gun at minute
// 5 reads 39:00.
constexpr qint64 Minute = 60000;

// A Volkslauf of two contests: a half marathon from the first gun, and a 10 km
// ranked by net time in two waves, started 3 and 5 minutes after it. The
// 10 km's second wave has its winner, who crossed the line after a runner of
// the first wave.
void EventRace(RaceSession& session, ManualTickSource& ticks)
{
    Event event;
    Contest half;
    half.Name = QStringLiteral("Halbmarathon");
    half.Metres = 21097;
    half.Runners.Ranges = {{1, 999}};
    half.Waves = {Wave()};
    Contest ten;
    ten.Name = QStringLiteral("10 km");
    ten.Metres = 10000;
    ten.Rank = RankBy::Net;
    ten.Runners.Ranges = {{1000, 1999}};
    Wave first;
    first.Name = QStringLiteral("A");
    first.Runners.Ranges = {{1000, 1499}};
    Wave second;
    second.Name = QStringLiteral("B");
    second.Runners.Ranges = {{1500, 1999}};
    ten.Waves = {first, second};
    event.Contests = {half, ten};
    // The 10 km is contest index 1, with waves A and B as wave indices 0 and 1, which the SetGun
    // calls below rely on.
    QVERIFY(session.SetEvent(event));
    session.SetStartList({"1", "2", "1001", "1002", "1501"},
                         ParticipantList({{"1", "Albers", "Anna", "LG Nord", Gender::Female, 1990, "", ""},
                                          {"2", "Brandt", "Berta", "", Gender::Female, 1991, "", ""},
                                          {"1001", "Müller", "Max", "", Gender::Male, 1980, "", ""},
                                          {"1002", "Koch", "Karl", "", Gender::Male, 1982, "", ""},
                                          {"1501", "Schulz", "Sven", "", Gender::Male, 1981, "", ""}}));
    QVERIFY(session.Start());
    QVERIFY(session.SetGun(1, 0, 3 * Minute));
    QVERIFY(session.SetGun(1, 1, 5 * Minute));
    qint64 at = 0;
    // The loop keeps the absolute minute in `at` and advances only by the difference. Going from
    // 43 to 44 advances one Minute, so each finish lands at its minute after Start.
    for (const auto& [number, minute] : {std::pair{"1001", 43}, {"1501", 44}, {"1002", 45}, {"1", 73}, {"2", 80}}) {
        ticks.Advance(int32_t(minute * Minute - at));
        at = minute * Minute;
        // The finishes come in crossing order: 1001 (wave A) crosses before 1501 (wave B), yet
        // ranks behind it by net time.
        QVERIFY(session.Finish(QString::fromLatin1(number), 10000, 2) > 0);
    }
}

} // namespace

// QTest runs these slots in declaration order, and each _data slot supplies the rows for the slot
// of the same name.
class TestCertificate : public QObject
{
    Q_OBJECT

private slots:
    void fillsPlaceholders_data();
    void fillsPlaceholders();
    void valuesOfARunner();
    void batchTakesTheFirstThreeOfEachClass();
    void writesOnePagePerRunnerQuickly();
    void certificateSaysWhatTheContestListSays_data();
    void certificateSaysWhatTheContestListSays();
    void batchIsPerContest();
};

// Each runner's certificate comes from the list of the runner's own contest:
// its name and distance, the time from the runner's own wave's gun by the
// contest's rule, the places within it, and the race's date.
void TestCertificate::certificateSaysWhatTheContestListSays_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("contest");
    QTest::addColumn<QString>("distance");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("classPlace");
    // Crossed the line 44:00 after the first gun, 39:00 after the gun of wave B: the 10 km's winner.
    QTest::newRow("second wave's winner") << "1501" << "10 km" << "10 km" << "0:39:00" << "1." << "1.";
    // 1001 crosses at 43:00, and wave A's gun came at 3:00, so its net time is 40:00 and it takes
    // place 2 behind 1501.
    QTest::newRow("first wave, first over the line") << "1001" << "10 km" << "10 km" << "0:40:00" << "2." << "2.";
    // The half marathon has one wave from the first gun, so 73 minutes reads 1:13:00. Its 21097
    // metres are written as "21,097 km" in German number format.
    QTest::newRow("other contest") << "1" << "Halbmarathon" << "21,097 km" << "1:13:00" << "1." << "1.";
}

void TestCertificate::certificateSaysWhatTheContestListSays()
{
    QFETCH(QString, number);
    QFETCH(QString, contest);
    QFETCH(QString, distance);
    QFETCH(QString, time);
    QFETCH(QString, place);
    QFETCH(QString, classPlace);
    ManualTickSource ticks(100000);
    RaceSession session(ticks);
    EventRace(session, ticks);
    // The header gives 42195 metres, yet the expected distances are the contests' own, so the
    // per-contest Metres win over the header.
    const QList<ResultList> lists = BuildSourceLists(
        SessionResults(session), {QStringLiteral("Volkslauf"), QDate(2026, 5, 10), QTime(9, 30), 42195},
        TimeRounding::UpToSeconds);
    QCOMPARE(lists.size(), 2);
    // List indexes into lists and is negative when the number is in neither list; Entry indexes
    // into that list's Entries.
    const CertificateRunner runner = FindCertificateRunner(lists, number);
    QVERIFY(runner.List >= 0);
    const ResultList& list = lists.at(runner.List);
    const ResultEntry& entry = list.Entries.at(runner.Entry);
    const QHash<QString, QString> values = CertificateValues(list, entry);
    QCOMPARE(values.value("Wettbewerb"), contest);
    QCOMPARE(values.value("Strecke"), distance);
    QCOMPARE(values.value("Zeit"), time);
    QCOMPARE(values.value("Platz"), place);
    QCOMPARE(values.value("PlatzAK"), classPlace);
    QCOMPARE(values.value("Datum"), QStringLiteral("10. Mai 2026"));
    // The list's own line says the same.
    QCOMPARE(ResultCell(list, entry, ResultColumn::Place), place);
    QCOMPARE(RankTimeText(list, entry), time);
}

void TestCertificate::batchIsPerContest()
{
    ManualTickSource ticks(100000);
    RaceSession session(ticks);
    EventRace(session, ticks);
    // A null start time and zero distance in the header still give the same batches.
    const QList<ResultList> lists =
        BuildSourceLists(SessionResults(session), {QStringLiteral("Volkslauf"), QDate(2026, 5, 10), QTime(), 0},
                         TimeRounding::UpToSeconds);
    QList<QStringList> batches;
    for (const ResultList& list : lists) {
        QStringList numbers;
        for (const qsizetype index : CertificateBatch(list))
            numbers << list.Entries.at(index).Number;
        batches << numbers;
    }
    // W35 of the half marathon; M40, then M45 of the 10 km in its order by net time.
    QCOMPARE(batches, (QList<QStringList>{{"1", "2"}, {"1002", "1501", "1001"}}));
    // With true the contest name is appended, its space turned into an underscore ("10 km" becomes
    // "10_km"); with false the name is left out.
    QCOMPARE(CertificateBatchFileName(lists.at(1), true), QStringLiteral("Urkunden-Altersklassen-10_km.pdf"));
    QCOMPARE(CertificateBatchFileName(lists.at(1), false), QStringLiteral("Urkunden-Altersklassen.pdf"));
}

void TestCertificate::fillsPlaceholders_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("filled");
    QTest::addColumn<QStringList>("unknown");
    QTest::newRow("plain") << "<p>{Vorname} {Name}</p>"
                           << "<p>Jörg Müller</p>" << QStringList();
    QTest::newRow("twice") << "{Name}/{Name}"
                           << "Müller/Müller" << QStringList();
    // Values are HTML-escaped before they are inserted, so <, >, & and quotes in a club name
    // cannot become markup.
    QTest::newRow("value escaped") << "<p>{Verein}</p>"
                                   << "<p>TSV &lt;b&gt; &amp; &quot;Co&quot;</p>" << QStringList();
    // An unknown placeholder stays as written, and each unknown name is reported once, in order of
    // first appearance, however often it occurs.
    QTest::newRow("unknown left and named") << "{Nmae} {Name} {Nmae} {Foo}"
                                            << "{Nmae} Müller {Nmae} {Foo}" << QStringList{"Nmae", "Foo"};
    // Braces that do not enclose a placeholder name, such as a style rule or an empty {}, are kept
    // and not reported.
    QTest::newRow("style rules stay") << "p { margin: 0 } {Name}{}"
                                      << "p { margin: 0 } Müller{}" << QStringList();
    // A known name with an empty value is replaced by nothing, and the brackets around it stay.
    QTest::newRow("empty value") << "[{Netto}]"
                                 << "[]" << QStringList();
}

void TestCertificate::fillsPlaceholders()
{
    QFETCH(QString, html);
    QFETCH(QString, filled);
    QFETCH(QStringList, unknown);
    const QHash<QString, QString> values{
        {"Vorname", "Jörg"}, {"Name", "Müller"}, {"Verein", "TSV <b> & \"Co\""}, {"Netto", ""}};
    QStringList found;
    QCOMPARE(FillCertificate(html, values, &found), filled);
    QCOMPARE(found, unknown);
}

void TestCertificate::valuesOfARunner()
{
    const ResultList list = Race();
    // The surrounding spaces in " 7 " still find number 7, so the lookup trims the number.
    const qsizetype index = CertificateEntry(list, QStringLiteral(" 7 "));
    QVERIFY(index >= 0);
    const QHash<QString, QString> values = CertificateValues(list, list.Entries.at(index));
    // Number 9 finished ahead, so Müller is 2nd overall. Among the men, 9 and 7 give 2nd, and in
    // M45 (born 1981 and 1980, ages in 2026) Brandt leads, giving 2nd again.
    QCOMPARE(values.value("Platz"), QStringLiteral("2."));
    QCOMPARE(values.value("PlatzMW"), QStringLiteral("2."));
    QCOMPARE(values.value("PlatzAK"), QStringLiteral("2."));
    QCOMPARE(values.value("AK"), QStringLiteral("M45"));
    QCOMPARE(values.value("Zeit"), QStringLiteral("0:41:01"));
    QCOMPARE(values.value("Datum"), QStringLiteral("10. Mai 2026"));
    // The contest name comes out as "10 km", from the 10000 metres, not the header's "Stadtlauf".
    QCOMPARE(values.value("Wettbewerb"), QStringLiteral("10 km"));
    // The default template knows every placeholder it uses.
    QStringList unknown;
    FillCertificate(DefaultCertificateHtml(), values, &unknown);
    QVERIFY(!DefaultCertificateHtml().isEmpty());
    QCOMPARE(unknown, QStringList());
    // Disqualified or unknown: no certificate.
    QCOMPARE(CertificateEntry(list, QStringLiteral("11")), -1);
    QCOMPARE(CertificateEntry(list, QStringLiteral("99")), -1);
}

void TestCertificate::batchTakesTheFirstThreeOfEachClass()
{
    const ResultList list = Race();
    QStringList numbers;
    for (const qsizetype index : CertificateBatch(list))
        numbers << list.Entries.at(index).Number;
    // W35: Albers; M40: Claßen (Dorn is disqualified); M45: Brandt, Müller.
    QCOMPARE(numbers, (QStringList{"8", "10", "9", "7"}));
}

void TestCertificate::writesOnePagePerRunnerQuickly()
{
    // A missing pdftotext fails the test rather than skipping it.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QVERIFY2(!pdftotext.isEmpty(), "pdftotext (poppler-utils) is needed");
    const ResultList list = Race();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Urkunde.pdf"));
    QString error;
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(WriteCertificatesPdf(list, {CertificateEntry(list, QStringLiteral("7"))},
                                  {DefaultCertificateHtml(), QString()}, path, &error),
             qPrintable(error));
    // The two-second limit covers only writing the PDF; reading it back is timed separately with
    // its own wait.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QProcess reader;
    reader.start(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    QVERIFY(reader.waitForFinished(30000));
    const QString text = QString::fromUtf8(reader.readAllStandardOutput());
    QVERIFY2(text.contains(QStringLiteral("Jörg Müller")), qPrintable(text));
    // The club name with angle brackets, ampersand and umlauts must come through as literal text,
    // so escaping does not show up as entities in the PDF.
    QVERIFY2(text.contains(QStringLiteral("TSV Grün-Weiß <Öhr> & Co")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("0:41:01")), qPrintable(text));
    // Any brace left in the text would mean a placeholder went unfilled.
    QVERIFY2(!text.contains(u'{'), qPrintable(text));

    QVERIFY(WriteCertificatesPdf(list, CertificateBatch(list), {DefaultCertificateHtml(), QString()}, path, &error));
    reader.start(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    QVERIFY(reader.waitForFinished(30000));
    // The batch holds four runners (8, 10, 9, 7), and the expected four occurrences of "Urkunde"
    // mean one certificate text per runner.
    QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).count(QStringLiteral("Urkunde")), 4);
}

QTEST_MAIN(TestCertificate)
#include "tst_Certificate.moc"
