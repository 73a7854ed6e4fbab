/*
 * Tests the result lists of events with several contests. It checks how ResultBaseNames names each
 * contest's files and how ResultSetPaths lists them. It checks how WriteResultSet reports written
 * and unwritten files when the disk fills, how a contest's head lines name its wave guns, and how
 * EventContestLists takes the guns from a RaceSession. It also checks that the PDF writer wraps
 * long club names. Contest data is built with ContestOf, finish rows with Rows, and the PDF text
 * is read back with the pdftotext tool.
 */
#include "results/ListContent.h"
#include "results/PdfResults.h"
#include "results/ResultListSet.h"
#include "results/ResultWriters.h"
#include "session/RaceSession.h"
#include "timing/TickSource.h"
#include "kit/WriteFaultFolder.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The lists of an event of several contests: one set of files, each contest's
// own head, and every file of the set asked about or accounted for.
class TestContestLists : public QObject
{
    Q_OBJECT

private slots:
    // The expected texts use German formats, such as the decimal comma and the time of day, so the
    // default locale is fixed before any test.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void everyContestHasFilesOfItsOwn_data();
    void everyContestHasFilesOfItsOwn();
    void failedWriteNamesEveryListNotWritten();
    void contestHeadNamesItsOwnGuns_data();
    void contestHeadNamesItsOwnGuns();
    void eventListsCarryTheWavesGuns();
    void pdfKeepsLongClubNamesWhole();
};

namespace {

constexpr qint64 Minute = 60000;

// Gives the contest a time for each row from firstRow on; row 2, for instance, gets 30 * 60000 + 2
// * 1000 = 1802000 ms. With runners 0 it has no times at all.
ContestList ContestOf(const QString& name, int firstRow, int runners)
{
    ContestList contest;
    contest.Name = name;
    for (int row = firstRow; row < firstRow + runners; ++row)
        contest.Times.insert(row, {name, 30 * Minute + row * 1000, 30 * Minute + row * 1000, true, {}});
    return contest;
}

// Finish rows for numbers 1..count, a second apart.
QList<QStringList> Rows(int count)
{
    // Row n reads place n., number n and a time 30.nn,00 with n taken modulo 60, so row 7 reads
    // 30.07,00 and row 60 reads 30.00,00.
    QList<QStringList> rows;
    for (int n = 1; n <= count; ++n)
        rows << QStringList{QString::number(n) + u'.', QString::number(n), QStringLiteral("30.%1,00").arg(n % 60, 2, 10, QChar(u'0')),
                            QString(), QString()};
    return rows;
}

QString Poppler(const QString& path)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // With the tool missing, this message is returned as the text, so the word checks fail and
    // print it.
    if (program.isEmpty())
        return QStringLiteral("pdftotext (poppler-utils) is needed");
    QProcess reader;
    reader.start(program, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    reader.waitForFinished(30000);
    // The output is brought to composed form so that umlauts match the composed strings in the
    // test.
    return QString::fromUtf8(reader.readAllStandardOutput()).normalized(QString::NormalizationForm_C);
}

} // namespace

// Each contest's lists have names of their own, the contest in them; names
// that would come out alike (on a file system blind to case, too) are told apart.
void TestContestLists::everyContestHasFilesOfItsOwn_data()
{
    QTest::addColumn<QStringList>("contests");
    QTest::addColumn<QStringList>("baseNames");
    QTest::newRow("one race") << QStringList() << QStringList{"Liste"};
    QTest::newRow("contests") << QStringList{"Halbmarathon", "10 km"}
                              << QStringList{"Liste-Halbmarathon", "Liste-10_km"};
    // The slash also becomes an underscore and the last name differs only in case, so numbered
    // suffixes keep the three files apart.
    QTest::newRow("alike after the file name's rule") << QStringList{"10 km", "10/km", "10 KM"}
                                                      << QStringList{"Liste-10_km", "Liste-10_km-2", "Liste-10_KM-3"};
    // The parent path turns into underscores, and a contest without a name falls back to
    // Wettbewerb.
    QTest::newRow("leads nowhere else") << QStringList{"../x", ""} << QStringList{"Liste-___x", "Liste-Wettbewerb"};
}

void TestContestLists::everyContestHasFilesOfItsOwn()
{
    QFETCH(QStringList, contests);
    QFETCH(QStringList, baseNames);
    ResultSource source;
    for (const QString& name : contests)
        source.Contests << ContestOf(name, 1, 0);
    QCOMPARE(ResultBaseNames(source, QStringLiteral("Liste")), baseNames);
    // What the dialog asks about is every file the write makes.
    const QStringList paths = ResultSetPaths(baseNames, ResultCsvFormat | ResultPdfFormat, QStringLiteral("/f"), true);
    // With CSV and PDF and the last argument true there are three paths per base name, the last of
    // them the team list.
    QCOMPARE(paths.size(), 3 * baseNames.size());
    QCOMPARE(paths.constLast(), QStringLiteral("/f/") + baseNames.constLast() + QStringLiteral("-Mannschaften.csv"));
}

// The disk fills while the second of three contests is written: its lists and
// the third's are named as not written, the first's as written, nothing half.
void TestContestLists::failedWriteNamesEveryListNotWritten()
{
    WriteFaultFolder folder(WriteFaultFolder::SizeLimit, 4000);
    QVERIFY(folder.IsReady());
    ResultSource source;
    source.Rows = Rows(302);
    // Bambini holds row 1, 10 km rows 2 to 301 and 5 km row 302, so the middle contest carries
    // nearly all rows.
    source.Contests = {ContestOf(QStringLiteral("Bambini"), 1, 1), ContestOf(QStringLiteral("10 km"), 2, 300),
                       ContestOf(QStringLiteral("5 km"), 302, 1)};
    QStringList written;
    QStringList notWritten;
    QString error;
    // Only writes between Arm and Disarm meet the limit, so the second write, with room, runs
    // after Disarm.
    folder.Arm();
    const bool ok = WriteResultSet(source, {QStringLiteral("Lauf"), QDate(2026, 5, 10), QTime(9, 30), 0},
                                   TimeRounding::UpToSeconds, std::nullopt, ResultCsvFormat, folder.Path(),
                                   QStringLiteral("Liste"), &written, &notWritten, &error);
    folder.Disarm();
    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QCOMPARE(written, QStringList{folder.FilePath(QStringLiteral("Liste-Bambini.csv"))});
    QCOMPARE(notWritten, (QStringList{folder.FilePath(QStringLiteral("Liste-10_km.csv")),
                                      folder.FilePath(QStringLiteral("Liste-5_km.csv"))}));
    // The folder's own listing shows no partial file of the failed contests.
    QCOMPARE(folder.Files(), QStringList{QStringLiteral("Liste-Bambini.csv")});

    // With room, all three are written and none is missing.
    written.clear();
    notWritten.clear();
    QVERIFY2(WriteResultSet(source, {}, TimeRounding::UpToSeconds, TeamRules(), ResultCsvFormat, folder.Path(),
                            QStringLiteral("Liste"), &written, &notWritten, &error),
             qPrintable(error));
    QCOMPARE(written.size(), 3);
    QVERIFY(notWritten.isEmpty());
}

// A contest's head names the guns of its own waves on the clock of the first gun.
void TestContestLists::contestHeadNamesItsOwnGuns_data()
{
    QTest::addColumn<QList<qint64>>("guns");
    QTest::addColumn<QString>("start");
    QTest::newRow("the first gun") << QList<qint64>{0} << "Start 09:30:00 Uhr";
    // The 400 ms past three minutes are dropped: 09:30 plus 3 minutes shows as 09:33:00.
    QTest::newRow("a later gun") << QList<qint64>{3 * Minute + 400} << "Start 09:33:00 Uhr";
    QTest::newRow("two waves") << QList<qint64>{3 * Minute, 5 * Minute} << "Start 09:33:00, 09:35:00 Uhr";
    // Without guns the head gives the event's own start time.
    QTest::newRow("race of one contest") << QList<qint64>() << "Start 09:30:00 Uhr";
}

void TestContestLists::contestHeadNamesItsOwnGuns()
{
    QFETCH(QList<qint64>, guns);
    QFETCH(QString, start);
    ContestList contest = ContestOf(QStringLiteral("10 km"), 1, 1);
    contest.GunsMs = guns;
    const ResultList list = BuildResultList(Rows(1), {}, {}, {QString(), QDate(2026, 5, 10), QTime(9, 30), 0},
                                            TimeRounding::UpToSeconds, contest);
    const QString head = ResultHeadLines(list).constFirst();
    const QString part = QStringLiteral(" · ") + start;
    // The start part must stand between two separators or end the head line.
    QVERIFY2(head.contains(part + QStringLiteral(" · ")) || head.endsWith(part), qPrintable(head));
}

void TestContestLists::eventListsCarryTheWavesGuns()
{
    ManualTickSource ticks(100000);
    RaceSession session(ticks);
    Event event;
    Contest half;
    half.Name = QStringLiteral("Halbmarathon");
    half.Runners.Ranges = {{1, 999}};
    // The half marathon has one wave; the 10 km has two waves split at number 1500.
    half.Waves = {Wave()};
    Contest ten;
    ten.Name = QStringLiteral("10 km");
    ten.Runners.Ranges = {{1000, 1999}};
    Wave first;
    first.Runners.Ranges = {{1000, 1499}};
    Wave second;
    second.Runners.Ranges = {{1500, 1999}};
    ten.Waves = {first, second};
    event.Contests = {half, ten};
    QVERIFY(session.SetEvent(event));
    QVERIFY(session.Start());
    // The guns are set out of order, five minutes before three minutes, yet the list gives them in
    // wave order.
    QVERIFY(session.SetGun(1, 1, 5 * Minute));
    QVERIFY(session.SetGun(1, 0, 3 * Minute));
    const QList<ContestList> lists = EventContestLists(session);
    QCOMPARE(lists.size(), 2);
    // No gun is set for the half marathon's single wave, and its list gives 0.
    QCOMPARE(lists.at(0).GunsMs, QList<qint64>{0});
    QCOMPARE(lists.at(1).GunsMs, (QList<qint64>{3 * Minute, 5 * Minute}));
}

// Where names and clubs are long and the page narrow, a club's name goes on
// over a second line rather than being cut.
void TestContestLists::pdfKeepsLongClubNamesWhole()
{
    const QString club = QStringLiteral("Laufgemeinschaft Grün-Weiß Öhringen-Unterheimbach 1887 e.V.");
    const ParticipantList field(
        {{"1", "Müller-Lüdenscheidt-Oberhausen", "Anna-Katharina Friederike", club, Gender::Female, 1990, "", ""},
         {"2", "Brandt", "Bernd", "LG Nord", Gender::Male, 1985, "", ""}});
    const ResultList list =
        BuildResultList(Rows(2), field, {}, {QStringLiteral("Lauf"), QDate(2026, 5, 10), QTime(9, 30), 10000},
                        TimeRounding::UpToSeconds);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.pdf"));
    QString error;
    QVERIFY2(WriteResultPdf(list, path, &error), qPrintable(error));
    // Each word of the club name must appear in the extracted text, which would fail if the name
    // were cut off.
    const QString text = Poppler(path);
    for (const QString& word : club.split(u' '))
        QVERIFY2(text.contains(word), qPrintable(word + u'\n' + text));
}

QTEST_MAIN(TestContestLists)
#include "tst_ContestLists.moc"
