#include "exports/OfficeLibrary.h"
#include "protocol/NumberCheck.h"
#include "results/ListContent.h"
#include "results/ResultList.h"
#include "results/ResultWriters.h"
#include "results/TeamRanking.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

ParticipantList StartList()
{
    return ParticipantList({
        {"1", "Albers", "Anna", "LG Nord", Gender::Female, 1990, "", ""},
        {"2", "Brandt", "Bernd", "TV <Süd> & Co", Gender::Male, 1985, "", ""},
        {"3", "Claßen", "Carl", "", Gender::Male, 1984, "", ""},
        {"4", "Dorn", "Dora", "SC; \"Ost\"", Gender::Female, 1960, "", ""},
        {"5", "Engel", "Emil", "", Gender::Male, 1986, "Staffel", ""},
        {"6", "Fuchs", "Frida", "", Gender::Unknown, 0, "", ""},
    });
}

// Place, number, time, gap, speed: the protocol's finish rows.
QList<QStringList> Rows(const QList<std::pair<QString, QString>>& finishes)
{
    QList<QStringList> rows;
    for (const auto& [number, time] : finishes)
        rows << QStringList{QString::number(rows.size() + 1) + u'.', number, time, QString(), QString()};
    return rows;
}

// What poppler's tools print for a file (pdftotext's text in UTF-8, composed;
// pdffonts' table); a note saying so when they are missing.
QString Poppler(const QString& tool, QStringList arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return tool + QStringLiteral(" (poppler-utils) is needed");
    if (tool == u"pdftotext")
        arguments =
            QStringList{QStringLiteral("-enc"), QStringLiteral("UTF-8")} + arguments + QStringList{QStringLiteral("-")};
    QProcess reader;
    reader.start(program, arguments);
    reader.waitForFinished(30000);
    return QString::fromUtf8(reader.readAllStandardOutput()).normalized(QString::NormalizationForm_C);
}

RaceInfo Race()
{
    return {QStringLiteral("Stadtlauf <2026>"), QDate(2026, 5, 10), QTime(9, 30), 10000};
}

QStringList Column(const ResultList& list, QString ResultEntry::*field)
{
    QStringList values;
    for (const ResultEntry& entry : list.Entries)
        values << entry.*field;
    return values;
}

} // namespace

class TestResultList : public QObject
{
    Q_OBJECT

private slots:
    void parsesProtocolTimes_data();
    void parsesProtocolTimes();
    void ordersFinishersThenMarks();
    void placesInCategories();
    void roundsUpToWholeSeconds();
    void writesHtml();
    void writesCsv();
    void csvCellsAreNeverFormulas();
    void writesPdf();
    void pdfTextIsWhole();
    void pdfWritesNamesOfOtherScripts();
    void pdfShowsAndTellsCharactersNoFontHas_data();
    void pdfShowsAndTellsCharactersNoFontHas();
    void writesTheOtherFormatsWhenOneFails();
    void writesXlsxWithDurations();
    void xlsxTeamSheetWrapsItsRunners();
    void listsPlaceEveryRunner_data();
    void listsPlaceEveryRunner();
    void roundsAtTheBoundaries_data();
    void roundsAtTheBoundaries();
    void marksShowNoTime();
    void headSaysTheRules();
    void contestRanksByItsRule_data();
    void contestRanksByItsRule();
    void finishBeforeItsWaveGunHasNoPlace();
    void pdfRunsSectionsOnAndKeepsClubsWhole();
    void writesTeamRankingInListsAndOwnFiles();
    void pdfTeamLineWrapsItsRunnersWhole();
};

void TestResultList::parsesProtocolTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("decimals");
    QTest::newRow("hours, tenths") << "2:09.44,3" << qint64(7784300) << 1;
    QTest::newRow("minutes, hundredths") << "9.04,25" << qint64(544250) << 2;
    QTest::newRow("seconds only") << "44,30" << qint64(44300) << 2;
    QTest::newRow("whole seconds") << "1:00.00" << qint64(3600000) << 0;
    QTest::newRow("edited into words") << "aufgegeben" << qint64(-1) << 0;
    QTest::newRow("empty") << "" << qint64(-1) << 0;
}

void TestResultList::parsesProtocolTimes()
{
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    QFETCH(int, decimals);
    int read = 0;
    QCOMPARE(ParseProtocolTime(text, &read), ms);
    if (ms >= 0)
        QCOMPARE(read, decimals);
}

// A disqualified finisher leaves the places to those behind; marked runners
// follow in the order DSQ, DNF, DNS; a number off the start list keeps its place.
void TestResultList::ordersFinishersThenMarks()
{
    const QMap<QString, ParticipantStatus> marks{{"2", ParticipantStatus::Dsq},
                                                 {"3", ParticipantStatus::Dns},
                                                 {"4", ParticipantStatus::Dnf},
                                                 {"6", ParticipantStatus::Dsq}};
    const ResultList list =
        BuildResultList(Rows({{"1", "35.00,0"}, {"2", "36.00,0"}, {"99", "37.00,0"}, {"5", "38.00,0"}}), StartList(),
                        marks, Race(), TimeRounding::AsProtocol);
    QCOMPARE(Column(list, &ResultEntry::Number), (QStringList{"1", "99", "5", "2", "6", "4", "3"}));
    QList<int> places;
    for (const ResultEntry& entry : list.Entries)
        places << entry.Place;
    QCOMPARE(places, (QList<int>{1, 2, 3, 0, 0, 0, 0}));
    QVERIFY(!list.Entries.at(1).OnStartList);
    QVERIFY(list.Entries.at(0).OnStartList);
    QCOMPARE(list.Entries.at(3).TimeText, QStringLiteral("36.00,0")); // the disqualified keep their time
}

// Categories from the file win; else the age classes of the race's year.
// Category places count finishers only, in the overall order.
void TestResultList::placesInCategories()
{
    const QMap<QString, ParticipantStatus> marks{{"4", ParticipantStatus::Dnf}};
    const ResultList list = BuildResultList(
        Rows({{"3", "35.00,0"}, {"1", "36.00,0"}, {"2", "37.00,0"}, {"5", "38.00,0"}, {"6", "39.00,0"}}), StartList(),
        marks, Race(), TimeRounding::AsProtocol);
    QStringList names;
    for (const ResultCategory& category : list.Categories)
        names << category.Name;
    QCOMPARE(names, (QStringList{"W35", "W65", "M40", "Staffel"}));
    QCOMPARE(Column(list, &ResultEntry::Category), (QStringList{"M40", "W35", "M40", "Staffel", "", "W65"}));
    QList<int> categoryPlaces;
    for (const ResultEntry& entry : list.Entries)
        categoryPlaces << entry.CategoryPlace;
    QCOMPARE(categoryPlaces, (QList<int>{1, 1, 2, 1, 0, 0}));
    QVERIFY(list.CategoryRule.contains(QStringLiteral("aus der Startliste")));
    QVERIFY(list.CategoryRule.contains(QStringLiteral("DLV")));
}

// 2:09:44,3 is given as 2:09:45; runners whose times round alike keep the
// places of their recorded times.
void TestResultList::roundsUpToWholeSeconds()
{
    const auto rows = Rows({{"1", "2:09.44,3"}, {"2", "2:09.44,9"}, {"3", "2:09.45,0"}, {"4", "2:09.45,01"}});
    const ResultList rounded = BuildResultList(rows, StartList(), {}, Race(), TimeRounding::UpToSeconds);
    QCOMPARE(Column(rounded, &ResultEntry::TimeText), (QStringList{"2:09:45", "2:09:45", "2:09:45", "2:09:46"}));
    QCOMPARE(Column(rounded, &ResultEntry::Number), (QStringList{"1", "2", "3", "4"}));
    QCOMPARE(rounded.Entries.at(1).Place, 2);
    const ResultList protocol = BuildResultList(rows, StartList(), {}, Race(), TimeRounding::AsProtocol);
    QCOMPARE(Column(protocol, &ResultEntry::TimeText),
             (QStringList{"2:09.44,3", "2:09.44,9", "2:09.45,0", "2:09.45,01"}));
    QCOMPARE(Column(protocol, &ResultEntry::ClockText),
             (QStringList{"2:09:44,3", "2:09:44,9", "2:09:45,0", "2:09:45,01"}));
}

void TestResultList::writesHtml()
{
    const QMap<QString, ParticipantStatus> marks{{"4", ParticipantStatus::Dnf}};
    const ResultList list = BuildResultList(Rows({{"2", "35.00,0"}, {"77", "36.00,0"}}), StartList(), marks, Race(),
                                            TimeRounding::AsProtocol);
    const QString html = QString::fromUtf8(ResultHtml(list));
    QVERIFY(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    QVERIFY(html.contains(QStringLiteral("name=\"viewport\"")));
    QVERIFY(html.contains(QStringLiteral("<h1>Stadtlauf &lt;2026&gt;</h1>")));
    QVERIFY(html.contains(QStringLiteral("TV &lt;Süd&gt; &amp; Co")));
    QVERIFY(!html.contains(QStringLiteral("<Süd>")));
    QVERIFY(html.contains(QStringLiteral("Sonntag, 10. Mai 2026 · Start 09:30:00 Uhr · Strecke 10 km")));
    QVERIFY(html.contains(QStringLiteral("nicht in der Startliste")));
    QVERIFY(html.contains(QStringLiteral("<td class=\"r\">aufg.</td>")));
    QVERIFY(html.contains(QStringLiteral("<h2>Altersklasse M40</h2>")));
}

void TestResultList::writesCsv()
{
    const QMap<QString, ParticipantStatus> marks{{"3", ParticipantStatus::Dns}};
    const ResultList list = BuildResultList(Rows({{"4", "1:02.03,4"}, {"1", "1:05.00,0"}}), StartList(), marks, Race(),
                                            TimeRounding::UpToSeconds);
    const QByteArray csv = ResultCsv(list);
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.at(0), QStringLiteral("Platz;Startnummer;Nachname;Vorname;Verein;Geschlecht;Jahrgang;"
                                         "Altersklasse;AK-Platz;Zeit;Status;MW-Platz"));
    QCOMPARE(lines.at(1), QStringLiteral("1;4;Dorn;Dora;\"SC; \"\"Ost\"\"\";W;1960;W65;1;1:02:04;;1"));
    QCOMPARE(lines.at(2), QStringLiteral("2;1;Albers;Anna;LG Nord;W;1990;W35;1;1:05:00;;2"));
    // The marks in the words of every other output.
    QCOMPARE(lines.at(3), QStringLiteral(";3;Claßen;Carl;;M;1984;M40;;;n. a.;"));
    QCOMPARE(lines.at(4), QString());
    QCOMPARE(lines.size(), 5);
}

// Names and clubs come from registration forms: a spreadsheet opening the
// CSV must show them, not run them. Numbers and times stay numbers.
void TestResultList::csvCellsAreNeverFormulas()
{
    const ParticipantList hostile(
        {{"7", "=1+1", "@SUM(A1)", "=HYPERLINK(\"http://x.example\";\"Klick\")", Gender::Male, 1980, "+M45", ""},
         {"8", "-Bindestrich", "\tTab", "\r=2", Gender::Female, 1990, "-", ""}});
    const ResultList list = BuildResultList(Rows({{"7", "35.00,0"}, {"8", "36.00,0"}, {"-5", "37.00,0"}}), hostile, {},
                                            Race(), TimeRounding::AsProtocol);
    const QStringList lines = QString::fromUtf8(ResultCsv(list).mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.at(1), QStringLiteral("1;7;'=1+1;'@SUM(A1);\"'=HYPERLINK(\"\"http://x.example\"\";\"\"Klick\"\")\";"
                                         "M;1980;'+M45;1;0:35:00,0;;1"));
    QCOMPARE(lines.at(2), QStringLiteral("2;8;'-Bindestrich;'\tTab;\"'\r=2\";W;1990;-;1;0:36:00,0;;1"));
    // A number that reads as a negative number is one, not a formula.
    QVERIFY2(lines.at(3).startsWith(QStringLiteral("3;-5;")), qPrintable(lines.at(3)));
}

void TestResultList::writesPdf()
{
    QList<std::pair<QString, QString>> finishes;
    for (int i = 0; i < 300; ++i)
        finishes.append({QString::number(i % 6 + 1), QStringLiteral("%1.00,0").arg(30 + i / 60)});
    const ResultList list = BuildResultList(Rows(finishes), StartList(), {}, Race(), TimeRounding::AsProtocol);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.pdf"));
    QString error;
    QVERIFY2(WriteResultPdf(list, path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    // The overall list needs several pages; every category starts a page of its own.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    const int pages = int(QString::fromLatin1(bytes).count(page));
    QVERIFY2(pages > 1 + list.Categories.size(), qPrintable(QString::number(pages)));
}

// The widest cells a large race has, and a name that needs Qt's text layout
// (a combining accent), come out whole and as text a reader can search.
void TestResultList::pdfTextIsWhole()
{
    ResultList list;
    list.Race = Race();
    list.HasStartList = true;
    ResultEntry entry;
    entry.Place = 40000;
    entry.Number = QStringLiteral("123456");
    entry.LastName = QStringLiteral("Claßen-Wöhrle");
    entry.FirstName = QStringLiteral("Jose\u0301");
    entry.Club = QStringLiteral("LG Lauftreff 299 e.V.");
    entry.Category = QStringLiteral("WU20");
    entry.CategoryPlace = 10000;
    entry.TimeText = QStringLiteral("10:00:00");
    list.Entries << entry;
    list.Categories << ResultCategory{QStringLiteral("WU20"), {0}};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.pdf"));
    QString error;
    QVERIFY2(WriteResultPdf(list, path, &error), qPrintable(error));

    const QString text = Poppler(QStringLiteral("pdftotext"), {path});
    for (const QString& cell :
         {QStringLiteral("40000."), QStringLiteral("123456"), QStringLiteral("Claßen-Wöhrle"), QStringLiteral("José"),
          QStringLiteral("LG Lauftreff 299 e.V."), QStringLiteral("10000."), QStringLiteral("10:00:00"),
          QStringLiteral("nicht in der Startliste")})
        QVERIFY2(text.count(cell) == 2, qPrintable(cell + QStringLiteral(" in:\n") + text));
    // Twice in its cells, once in the age class's title.
    QVERIFY2(text.count(QStringLiteral("WU20")) == 3, qPrintable(text));
    QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text)); // nothing cut short
}

// Names in other scripts: Greek and Cyrillic from the list's own font, Chinese
// from a fallback font, Hebrew laid out right to left. Each reads back as
// written, and the fonts that draw them are embedded.
void TestResultList::pdfWritesNamesOfOtherScripts()
{
    const ResultList list =
        BuildResultList(Rows({{"1", "35.00,0"}, {"2", "36.00,0"}, {"3", "37.00,0"}}),
                        ParticipantList({{"1", "Παπαδόπουλος", "Ελένη", "Спартак Москва", Gender::Female, 1990, "", ""},
                                         {"2", "王", "小明", "LG (Nord) \\ Süd", Gender::Male, 1985, "", ""},
                                         {"3", "כהן", "שרה", "", Gender::Female, 1970, "", ""}}),
                        {}, Race(), TimeRounding::UpToSeconds);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.pdf"));
    QString error;
    QVERIFY2(WriteResultPdf(list, path, &error), qPrintable(error));

    const QString text = Poppler(QStringLiteral("pdftotext"), {path});
    for (const QString& cell : {QStringLiteral("Παπαδόπουλος"), QStringLiteral("Ελένη"),
                                QStringLiteral("Спартак Москва"), QStringLiteral("王"), QStringLiteral("小明"),
                                QStringLiteral("LG (Nord) \\ Süd"), QStringLiteral("כהן"), QStringLiteral("שרה")})
        QVERIFY2(text.contains(cell), qPrintable(cell + QStringLiteral(" in:\n") + text));

    const QStringList fonts = Poppler(QStringLiteral("pdffonts"), {path}).split(u'\n').mid(2);
    QVERIFY2(fonts.size() >= 2, qPrintable(fonts.join(u'\n')));
    for (const QString& font : fonts) {
        // Name, type, encoding, then "yes" for embedded, subset and with its characters.
        if (!font.isEmpty())
            QVERIFY2(font.contains(QStringLiteral("yes yes yes")), qPrintable(font));
    }
}

void TestResultList::pdfShowsAndTellsCharactersNoFontHas_data()
{
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QString>("club");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("told");
    // Private-use and unassigned code points: no font has a glyph for them.
    QTest::newRow("private use in the name") << QStringLiteral("Li\uE000n") << "LG Nord" << "Li?n"
                                             << QStringList{QStringLiteral("Nr. 2 Li\uE000n, Anna")};
    QTest::newRow("beyond the first plane, in the club")
        << "Lin" << QStringLiteral("LG \U000F0000\U000F0001 Nord") << "LG ?? Nord" << QStringList{"Nr. 2 Lin, Anna"};
    QTest::newRow("an accent on what no font has") << QStringLiteral("\uE000\u0301be") << "LG Nord" << "?be"
                                                   << QStringList{QStringLiteral("Nr. 2 \uE000\u0301be, Anna")};
    QTest::newRow("every character drawn") << QStringLiteral("Łukasiewicz-Ørsted") << "LG Nord"
                                           << QStringLiteral("Łukasiewicz-Ørsted") << QStringList();
}

// A name with a character no installed font has keeps its place in the list:
// a visible "?" stands for the character, and the runner is told, once,
// though listed in several sections.
void TestResultList::pdfShowsAndTellsCharactersNoFontHas()
{
    QFETCH(QString, lastName);
    QFETCH(QString, club);
    QFETCH(QString, shown);
    QFETCH(QStringList, told);
    const ResultList list =
        BuildResultList(Rows({{"1", "35.00,0"}, {"2", "36.00,0"}}),
                        ParticipantList({{"1", "Berg", "Eva", "LG Süd", Gender::Female, 1990, "", ""},
                                         {"2", lastName, "Anna", club, Gender::Female, 1985, "", ""}}),
                        {}, Race(), TimeRounding::UpToSeconds);
    QTemporaryDir dir;
    QStringList written;
    QString error;
    QStringList undrawn;
    QVERIFY2(WriteResultFiles(list, ResultPdfFormat, dir.path(), QStringLiteral("Liste"), &written, &error, &undrawn),
             qPrintable(error));
    QCOMPARE(undrawn, told);
    const QString text = Poppler(QStringLiteral("pdftotext"), {dir.filePath(QStringLiteral("Liste.pdf"))});
    QVERIFY2(text.contains(shown), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Anna")), qPrintable(text));
}

// Formats are written side by side: one that cannot be written is named in
// the error, and the others are still written.
void TestResultList::writesTheOtherFormatsWhenOneFails()
{
    const ResultList list =
        BuildResultList(Rows({{"1", "35.00,0"}, {"2", "36.00,0"}}), StartList(), {}, Race(), TimeRounding::AsProtocol);
    QTemporaryDir dir;
    // A folder where the file would go cannot be replaced by it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Liste.pdf")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Liste.csv")));
    QStringList written;
    QString error;
    constexpr int all = ResultHtmlFormat | ResultPdfFormat | ResultCsvFormat | ResultXlsxFormat;
    QVERIFY(!WriteResultFiles(list, all, dir.path(), QStringLiteral("Liste"), &written, &error));
    QCOMPARE(written,
             (QStringList{dir.filePath(QStringLiteral("Liste.xlsx")), dir.filePath(QStringLiteral("Liste.html"))}));
    const QStringList errors = error.split(u'\n');
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.at(0).contains(QStringLiteral("Liste.pdf")), qPrintable(error));
    QVERIFY2(errors.at(1).contains(QStringLiteral("Liste.csv")), qPrintable(error));
    for (const QString& path : written)
        QVERIFY(QFileInfo(path).size() > 0);
}

void TestResultList::writesXlsxWithDurations()
{
    QString loadError;
    const OfficeFunctions* office = OfficeLibrary(&loadError);
    QVERIFY2(office, qPrintable(loadError));
    const ResultList list =
        BuildResultList(Rows({{"1", "2:09.44,3"}, {"2", "2:10.00,0"}, {"007", "2:11.00,0"}}), StartList(),
                        {{"3", ParticipantStatus::Dnf}}, Race(), TimeRounding::UpToSeconds);
    QTemporaryDir dir;
    QStringList written;
    QString error;
    QVERIFY2(WriteResultFiles(list, ResultXlsxFormat, dir.path(), QStringLiteral("Ergebnisliste"), &written, &error),
             qPrintable(error));
    QCOMPARE(written, QStringList{dir.filePath(QStringLiteral("Ergebnisliste.xlsx"))});
    QFile file(written.constFirst());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray archive = file.readAll();
    QByteArray sheet;
    QVERIFY(office->ReadZipEntry(archive, "xl/worksheets/sheet1.xml", &sheet));
    // 2:09:45 as a fraction of a day, in a cell with a duration format.
    const QRegularExpression cell(QStringLiteral("<c r=\"J2\" s=\"(\\d+)\"><v>([0-9.]+)</v></c>"));
    const QRegularExpressionMatch match = cell.match(QString::fromUtf8(sheet));
    QVERIFY2(match.hasMatch(), sheet.left(2000).constData());
    QCOMPARE(match.captured(2).toDouble(), 7785.0 / 86400.0);
    QByteArray styles;
    QVERIFY(office->ReadZipEntry(archive, "xl/styles.xml", &styles));
    QVERIFY(styles.contains("formatCode=\"[h]:mm:ss\""));
    QVERIFY(sheet.contains("aufg."));
    // Start numbers that are whole numbers are numbers; others stay as written.
    QVERIFY2(QRegularExpression(QStringLiteral("<c r=\"B2\"( s=\"\\d+\")?><v>1</v></c>"))
                 .match(QString::fromUtf8(sheet))
                 .hasMatch(),
             sheet.left(2000).constData());
    QVERIFY2(sheet.contains("<t>007</t>"), sheet.left(3000).constData());
    QByteArray workbook;
    QVERIFY(office->ReadZipEntry(archive, "xl/workbook.xml", &workbook));
    QVERIFY(workbook.contains("name=\"Gesamt\""));
    QVERIFY(workbook.contains("name=\"W35\""));
}

// The team sheet's runners: one a line in a wrapped cell, the column as wide as
// the longest line up to a readable bound, the team's other cells at the top.
void TestResultList::xlsxTeamSheetWrapsItsRunners()
{
    QString loadError;
    const OfficeFunctions* office = OfficeLibrary(&loadError);
    QVERIFY2(office, qPrintable(loadError));
    ResultList list;
    const QStringList names{"Adler", "Bauer", QString(80, u'X')};
    for (const QString& name : names) {
        ResultEntry entry;
        entry.Place = int(list.Entries.size()) + 1;
        entry.Number = QString::number(entry.Place);
        entry.LastName = name;
        entry.FirstName = QStringLiteral("Anna");
        entry.Club = QStringLiteral("LG Nord");
        entry.Sex = Gender::Female;
        entry.Ms = 2400000 + entry.Place * 1000;
        entry.ClockText = QStringLiteral("0:40:0%1").arg(entry.Place);
        list.Entries << entry;
    }
    list.Teams = RankTeams(list, TeamRules{});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Liste.xlsx"));
    QString error;
    QStringList written;
    QVERIFY2(WriteResultFiles(list, ResultXlsxFormat, dir.path(), QStringLiteral("Liste"), &written, &error),
             qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray archive = file.readAll();
    QByteArray workbook;
    QVERIFY(office->ReadZipEntry(archive, "xl/workbook.xml", &workbook));
    // The team sheet comes last.
    const QByteArray teamSheet = "xl/worksheets/sheet" + QByteArray::number(workbook.count("<sheet ")) + ".xml";
    QVERIFY(workbook.contains("name=\"Mannschaften\""));
    QByteArray sheet;
    QVERIFY(office->ReadZipEntry(archive, teamSheet.constData(), &sheet));
    const QString xml = QString::fromUtf8(sheet);
    const QString runners = QStringLiteral("Adler, Anna (1) 0:40:01\nBauer, Anna (2) 0:40:02\n") + names.at(2) +
                            QStringLiteral(", Anna (3) 0:40:03");
    const QRegularExpressionMatch cell =
        QRegularExpression(QStringLiteral("<c r=\"E2\" s=\"(\\d+)\" t=\"inlineStr\"><is><t>([^<]*)</t>")).match(xml);
    QVERIFY2(cell.hasMatch(), sheet.constData());
    QCOMPARE(cell.captured(2), runners);
    const QRegularExpressionMatch place = QRegularExpression(QStringLiteral("<c r=\"B2\" s=\"(\\d+)\"")).match(xml);
    QVERIFY2(place.hasMatch(), sheet.constData());
    // The longest line (94 characters) is wrapped in a column of 60.
    const QRegularExpressionMatch column =
        QRegularExpression(QStringLiteral("<col min=\"5\" max=\"5\" width=\"([0-9.]+)\"")).match(xml);
    QVERIFY2(column.hasMatch(), sheet.constData());
    const double width = column.captured(1).toDouble();
    QVERIFY2(width > 60 && width < 70, qPrintable(column.captured(1)));
    // As high as its lines: two short ones, the long one in two.
    QVERIFY2(QRegularExpression(QStringLiteral("<row r=\"2\"[^>]* ht=\"60\"")).match(xml).hasMatch(),
             sheet.constData());

    QByteArray styles;
    QVERIFY(office->ReadZipEntry(archive, "xl/styles.xml", &styles));
    const QString cellFormats = QString::fromUtf8(styles).section(QStringLiteral("<cellXfs"), 1).section(
        QStringLiteral("</cellXfs>"), 0, 0);
    const QStringList xfs = cellFormats.split(QStringLiteral("<xf "), Qt::SkipEmptyParts).mid(1);
    const QString runnersFormat = xfs.value(cell.captured(1).toInt());
    QVERIFY2(runnersFormat.contains(QStringLiteral("wrapText=\"1\"")), qPrintable(cellFormats));
    QVERIFY2(runnersFormat.contains(QStringLiteral("vertical=\"top\"")), qPrintable(cellFormats));
    QVERIFY2(xfs.value(place.captured(1).toInt()).contains(QStringLiteral("vertical=\"top\"")),
             qPrintable(cellFormats));
}

namespace {

// Men and women of several classes, a tie on the clock, a runner of no known
// sex, a number off the list, a number twice, the three marks.
ParticipantList Field()
{
    return ParticipantList({
        {"10", "Adler", "Anton", "LG Nord", Gender::Male, 1984, "", ""},        // M40
        {"11", "Bauer", "Berta", "LG Nord e.V.", Gender::Female, 1984, "", ""}, // W40
        {"12", "Cordes", "Carl", "TSV Öhr", Gender::Male, 1983, "", ""},        // M40
        {"13", "Drews", "Dana", "", Gender::Female, 2000, "", ""},              // WHK
        {"14", "Ernst", "Emil", "", Gender::Male, 2000, "", ""},                // MHK
        {"15", "Funk", "Fritzi", "", Gender::Unknown, 1990, "", ""},
        {"16", "Graf", "Gero", "", Gender::Male, 1982, "", ""},    // M40, disqualified
        {"17", "Horn", "Hanna", "", Gender::Female, 1985, "", ""}, // W40, gave up
        {"18", "Ilse", "Ina", "", Gender::Female, 1984, "", ""},   // W40, did not start
    });
}

ResultList FieldList()
{
    return BuildResultList(
        Rows({{"12", "35.10,0"},
              {"11", "35.10,0"}, // the same time: the order of the finish decides
              {"16", "35.20,0"},
              {"14", "36.00,0"},
              {"", "36.30,0"},
              {"15", "37.00,0"},
              {"12", "37.30,0"},
              {"77", "38.00,0"},
              {"10", "39.00,0"},
              {"13", "40.00,0"}}),
        Field(), {{"16", ParticipantStatus::Dsq}, {"17", ParticipantStatus::Dnf}, {"18", ParticipantStatus::Dns}},
        Race(), TimeRounding::UpToSeconds);
}

} // namespace

// Each list in its order, with the place it shows first (overall, M/W or age
// class) beside each number.
void TestResultList::listsPlaceEveryRunner_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<ResultColumn>("placeColumn");
    QTest::addColumn<QStringList>("lines"); // number=place
    QTest::newRow("overall") << "Gesamtwertung" << ResultColumn::Place
                             << QStringList{"12=1.", "11=2.",     "14=3.",          "15=4.",    "77=5.",    "10=6.",
                                            "13=7.", "=ohne Nr.", "12=Nr. doppelt", "16=disq.", "17=aufg.", "18=n. a."};
    QTest::newRow("men") << "Männer" << ResultColumn::SexPlace << QStringList{"12=1.", "14=2.", "10=3.", "16="};
    QTest::newRow("women") << "Frauen" << ResultColumn::SexPlace << QStringList{"11=1.", "13=2.", "17=", "18="};
    QTest::newRow("M40") << "Altersklasse M40" << ResultColumn::CategoryPlace << QStringList{"12=1.", "10=2.", "16="};
    QTest::newRow("W40") << "Altersklasse W40" << ResultColumn::CategoryPlace << QStringList{"11=1.", "17=", "18="};
    QTest::newRow("WHK") << "Altersklasse WHK" << ResultColumn::CategoryPlace << QStringList{"13=1."};
}

void TestResultList::listsPlaceEveryRunner()
{
    QFETCH(QString, section);
    QFETCH(ResultColumn, placeColumn);
    QFETCH(QStringList, lines);
    const ResultList list = FieldList();
    const QList<ResultSection> sections = ResultSections(list);
    QStringList titles;
    for (const ResultSection& each : sections)
        titles << each.Title;
    // Overall, men, women, then the classes women first, youngest first.
    QCOMPARE(titles, (QStringList{"Gesamtwertung", "Männer", "Frauen", "Altersklasse WHK", "Altersklasse W40",
                                  "Altersklasse MHK", "Altersklasse M40"}));
    const auto found = std::find_if(sections.cbegin(), sections.cend(),
                                    [&](const ResultSection& each) { return each.Title == section; });
    QVERIFY(found != sections.cend());
    QStringList shown;
    for (const qsizetype index : found->Entries) {
        const ResultEntry& entry = list.Entries.at(index);
        shown << entry.Number + u'=' + ResultCell(list, entry, placeColumn);
    }
    QCOMPARE(shown, lines);
}

// Any fraction makes the next second, also across a minute and an hour; the
// protocol's precision, where chosen, is shown as h:mm:ss with its digits.
void TestResultList::roundsAtTheBoundaries_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("upToSeconds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("whole second stays") << "44.29,00" << true << "0:44:29";
    QTest::newRow("a hundredth more") << "44.29,01" << true << "0:44:30";
    QTest::newRow("a tenth more") << "44.29,1" << true << "0:44:30";
    QTest::newRow("into the minute") << "59,99" << true << "0:01:00";
    QTest::newRow("into the hour") << "59.59,5" << true << "1:00:00";
    QTest::newRow("hours") << "2:09.44,3" << true << "2:09:45";
    QTest::newRow("no fraction") << "1:00.00" << true << "1:00:00";
    QTest::newRow("hundredths as recorded") << "1.45,64" << false << "0:01:45,64";
    QTest::newRow("tenths as recorded") << "2:09.44,3" << false << "2:09:44,3";
}

void TestResultList::roundsAtTheBoundaries()
{
    QFETCH(QString, protocol);
    QFETCH(bool, upToSeconds);
    QFETCH(QString, shown);
    const ResultList list = BuildResultList(Rows({{"1", protocol}}), StartList(), {}, Race(),
                                            upToSeconds ? TimeRounding::UpToSeconds : TimeRounding::AsProtocol);
    QCOMPARE(ResultCell(list, list.Entries.constFirst(), ResultColumn::Time), shown);
    const QStringList csv = QString::fromUtf8(ResultCsv(list).mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(csv.at(1).split(u';').at(9), shown);
}

// A disqualified runner, one who gave up or did not start, is listed with
// the same word in every output and never with a time.
void TestResultList::marksShowNoTime()
{
    const ResultList list = FieldList();
    const QString html = QString::fromUtf8(ResultHtml(list));
    QVERIFY(html.contains(QStringLiteral("<tr class=\"mark\"><td class=\"r\">disq.</td><td class=\"r\">16</td>")));
    QVERIFY2(!html.contains(QStringLiteral("0:35:20")), qPrintable(html));
    const QString csv = QString::fromUtf8(ResultCsv(list));
    QVERIFY(csv.contains(QStringLiteral("\r\n;16;Graf;Gero;;M;1982;M40;;;disq.;\r\n")));
    QVERIFY(csv.contains(QStringLiteral("\r\n;17;Horn;Hanna;;W;1985;W40;;;aufg.;\r\n")));
    QVERIFY(!csv.contains(QStringLiteral("0:35:20")));
    for (const ResultEntry& entry : list.Entries) {
        if (entry.Status != ParticipantStatus::None)
            QCOMPARE(ResultCell(list, entry, ResultColumn::Time), QString());
    }
}

// The head names the contest, date, start, distance and finishers, how the
// times are given and the age classes in plain words; "Bemerkung" is a column
// only when a line has one.
void TestResultList::headSaysTheRules()
{
    ResultList list =
        BuildResultList(Rows({{"1", "35.00,25"}, {"3", "36.00,5"}}), StartList(), {}, Race(), TimeRounding::AsProtocol);
    QStringList head = ResultHeadLines(list);
    QCOMPARE(head.at(0), QStringLiteral("Sonntag, 10. Mai 2026 · Start 09:30:00 Uhr · Strecke 10 km"));
    QCOMPARE(head.at(1), QStringLiteral("2 Teilnehmende im Ziel · Zeiten auf Hundertstelsekunden"));
    QVERIFY2(head.at(2).contains(QStringLiteral("im Jahr 2026")) && head.at(2).contains(QStringLiteral("Hauptklasse")),
             qPrintable(head.at(2)));
    QVERIFY(!head.join(u' ').contains(QStringLiteral("Protokoll")));
    QVERIFY(!ResultColumns(list).contains(ResultColumn::Remark));

    list = BuildResultList(Rows({{"1", "35.00,0"}, {"99", "36.00,0"}}), StartList(), {}, Race(),
                           TimeRounding::UpToSeconds);
    QCOMPARE(ResultHeadLines(list).at(1),
             QStringLiteral("2 Teilnehmende im Ziel · Zeiten auf volle Sekunden aufgerundet"));
    QVERIFY(ResultColumns(list).contains(ResultColumn::Remark));
}

// With an event's times: only the contest's runners, the gun time as "Zeit",
// the net time beside it (marked where the gun time stands in), places by
// the contest's rule.
void TestResultList::contestRanksByItsRule_data()
{
    QTest::addColumn<bool>("byNet");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("rule");
    QTest::newRow("gun time") << false << QStringList{"1", "3", "4"} << "Wertung nach Bruttozeit";
    QTest::newRow("net time") << true << QStringList{"4", "3", "1"} << "Wertung nach Nettozeit";
}

void TestResultList::contestRanksByItsRule()
{
    QFETCH(bool, byNet);
    QFETCH(QStringList, order);
    QFETCH(QString, rule);
    ContestList contest;
    contest.Name = QStringLiteral("10 km");
    contest.DistanceMetres = 10000;
    contest.RankByNet = byNet;
    contest.HasStartMat = true;
    contest.Numbers = {"1", "2", "3", "4", "5"};
    // Rows 1..5 of the protocol; row 2 belongs to another contest.
    contest.Times.insert(1, {contest.Name, 2000000, 1990000, false, {}});
    contest.Times.insert(2, {QStringLiteral("5 km"), 1000000, 1000000, false, {}});
    contest.Times.insert(3, {contest.Name, 2000500, 1980000, false, {}});
    contest.Times.insert(4, {contest.Name, 2100000, 1900000, false, {}});
    contest.Times.insert(5, {contest.Name, 2200000, 2200000, true, {}});
    const QMap<QString, ParticipantStatus> marks{{"5", ParticipantStatus::Dnf}, {"6", ParticipantStatus::Dns}};
    const ResultList list = BuildResultList(
        Rows({{"1", "33.20,0"}, {"2", "16.40,0"}, {"3", "33.20,5"}, {"4", "35.00,0"}, {"5", "36.40,0"}}), StartList(),
        marks, Race(), TimeRounding::UpToSeconds, contest);
    QStringList numbers = Column(list, &ResultEntry::Number);
    QCOMPARE(numbers, order + QStringList{"5"}); // runner 6 is not of this contest
    QCOMPARE(list.Entries.constFirst().Place, 1);
    QVERIFY(ResultColumns(list).contains(ResultColumn::Net));
    const auto third =
        std::find_if(list.Entries.cbegin(), list.Entries.cend(), [](const ResultEntry& e) { return e.Number == u"3"; });
    QCOMPARE(ResultCell(list, *third, ResultColumn::Time), QStringLiteral("0:33:21"));
    QCOMPARE(ResultCell(list, *third, ResultColumn::Net), QStringLiteral("0:33:00"));
    QVERIFY(ResultHeadLines(list).join(u'\n').contains(rule));
    QVERIFY(ResultHeadLines(list).constFirst().startsWith(QStringLiteral("10 km · ")));
    // The gun time standing in for a missing start passing is marked and explained.
    ContestList flagged = contest;
    flagged.Times[5].NetFromGun = true;
    const ResultList withFlag = BuildResultList(
        Rows({{"1", "33.20,0"}, {"2", "16.40,0"}, {"3", "33.20,5"}, {"4", "35.00,0"}, {"5", "36.40,0"}}), StartList(),
        {}, Race(), TimeRounding::UpToSeconds, flagged);
    const auto fifth = std::find_if(withFlag.Entries.cbegin(), withFlag.Entries.cend(),
                                    [](const ResultEntry& e) { return e.Number == u"5"; });
    QCOMPARE(ResultCell(withFlag, *fifth, ResultColumn::Net), QStringLiteral("0:36:40 *"));
    QCOMPARE(ResultFootNotes(withFlag).size(), 1);
    QVERIFY(ResultFootNotes(list).isEmpty());
}

// A finish before the planned gun of its wave has no time: it is named before
// the lists are written and listed without a place, as the other unplaced
// finishes are, instead of first with an empty time.
void TestResultList::finishBeforeItsWaveGunHasNoPlace()
{
    ContestList contest;
    contest.Name = QStringLiteral("10 km");
    contest.Numbers = {"1", "2", "3"};
    contest.Times.insert(1, {contest.Name, -30000, -30000, true, {}});
    contest.Times.insert(2, {contest.Name, 1000000, 1000000, true, {}});
    contest.Times.insert(3, {contest.Name, 1100000, 1100000, true, {}});
    const QList<QStringList> rows = Rows({{"1", "5.00,0"}, {"2", "21.40,0"}, {"3", "23.20,0"}});
    for (const bool byNet : {false, true}) {
        contest.RankByNet = byNet;
        const ResultList list = BuildResultList(rows, StartList(), {}, Race(), TimeRounding::UpToSeconds, contest);
        QCOMPARE(Column(list, &ResultEntry::Number), (QStringList{"2", "3", "1"}));
        QList<int> places;
        for (const ResultEntry& entry : list.Entries)
            places << entry.Place;
        QCOMPARE(places, (QList<int>{1, 2, 0}));
        const ResultEntry& early = list.Entries.constLast();
        QCOMPARE(early.Standing, FinishStanding::BeforeGun);
        QCOMPARE(early.SexPlace, 0);
        QCOMPARE(early.CategoryPlace, 0);
        QCOMPARE(ResultCell(list, early, ResultColumn::Time), QString());
        QCOMPARE(ResultStatusText(early), QStringLiteral("vor Start"));
    }

    FinishFindings findings;
    findings.BeforeGun = FinishesBeforeGun(rows, {contest});
    QCOMPARE(findings.BeforeGun, QStringList{"1 (10 km)"});
    QVERIFY(!findings.IsEmpty());
    QVERIFY2(findings.Lines().join(u'\n').contains(QStringLiteral("vor dem Startschuss der eigenen Welle (1 (10 km))")),
             qPrintable(findings.Lines().join(u'\n')));
    // Once the gun is corrected the finish is ranked like any other.
    contest.Times[1].GunMs = 900000;
    QVERIFY(FinishesBeforeGun(rows, {contest}).isEmpty());
}

// A small race's lists fit one page: the age classes run on. A long club
// name is shown whole where the page has room for it.
void TestResultList::pdfRunsSectionsOnAndKeepsClubsWhole()
{
    const QString club = QStringLiteral("TSV Grün-Weiß Öhringen-Unterheimbach 1887 e.V.");
    ParticipantList field({{"1", "Albers", "Anna", club, Gender::Female, 1990, "", ""},
                           {"2", "Brandt", "Bernd", "LG Nord", Gender::Male, 1985, "", ""},
                           {"3", "Claßen", "Carl", club, Gender::Male, 1960, "", ""},
                           {"4", "Dorn", "Dora", "SC Ost", Gender::Female, 2010, "", ""}});
    const ResultList list =
        BuildResultList(Rows({{"1", "35.00,0"}, {"2", "36.00,0"}, {"3", "37.00,0"}, {"4", "38.00,0"}}), field, {},
                        Race(), TimeRounding::UpToSeconds);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.pdf"));
    QString error;
    QVERIFY2(WriteResultPdf(list, path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    QCOMPARE(int(QString::fromLatin1(file.readAll()).count(page)), 1);
    const QString text = Poppler(QStringLiteral("pdftotext"), {path});
    // Overall, women, class: three times each runner of that club.
    QVERIFY2(text.count(club) == 6, qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("Bemerkung")), qPrintable(text));
}

// The team ranking follows the runners' lists and has files of its own.
void TestResultList::writesTeamRankingInListsAndOwnFiles()
{
    ResultList list = FieldList();
    TeamRules rules;
    rules.Counting = 2;
    rules.SameClub = {{"LG Nord e.V.", "LG Nord"}};
    list.Teams = RankTeams(list, rules);
    list.TeamRule = TeamRuleText(rules);
    const QString html = QString::fromUtf8(ResultHtml(list));
    QVERIFY(html.contains(QStringLiteral("<p class=\"head\">Mannschaftswertung: die 2 Besten eines Vereins")));
    QVERIFY(html.contains(QStringLiteral("<h2>Mannschaftswertung Männer</h2>")));
    // Adler and Bauer ran for "LG Nord" and "LG Nord e.V.": merged, but men and women apart.
    QVERIFY2(html.contains(QStringLiteral("<tr><td class=\"r\">unvollst.</td><td>LG Nord</td>")), qPrintable(html));

    QTemporaryDir dir;
    QStringList written;
    QString error;
    constexpr int all = ResultHtmlFormat | ResultPdfFormat | ResultCsvFormat | ResultXlsxFormat;
    QVERIFY2(WriteResultFiles(list, all, dir.path(), QStringLiteral("Liste"), &written, &error), qPrintable(error));
    QVERIFY(written.contains(dir.filePath(QStringLiteral("Liste-Mannschaften.csv"))));
    QCOMPARE(written.size(), 5);
    QFile csv(dir.filePath(QStringLiteral("Liste-Mannschaften.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll().mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.at(0), QStringLiteral("Wertung;Platz;Mannschaft;Summe;Läuferinnen und Läufer"));
    QCOMPARE(lines.at(1), QStringLiteral("Männer;unvollst.;TSV Öhr;0:35:10;Cordes, Carl (12) 0:35:10"));

    // A team is one line: its runners best first in one cell, in every format.
    rules.Counting = 1;
    list.Teams = RankTeams(list, rules);
    const QList<TeamTable> tables = TeamTables(list);
    QCOMPARE(tables.size(), 2);
    QCOMPARE(tables.at(0).Header, (QStringList{"Platz", "Mannschaft", "Zeit", "Läuferinnen und Läufer"}));
    QCOMPARE(tables.at(0).Rows, (QList<QStringList>{{"1.", "TSV Öhr", "0:35:10", "Cordes, Carl (12) 0:35:10"},
                                                    {"2.", "LG Nord", "0:39:00", "Adler, Anton (10) 0:39:00"}}));
    rules.Counting = 2;
    rules.SameClub.insert("TSV Öhr", "LG Nord");
    list.Teams = RankTeams(list, rules);
    QCOMPARE(
        TeamTables(list).at(0).Rows,
        (QList<QStringList>{{"1.", "LG Nord", "1:14:10", "Cordes, Carl (12) 0:35:10 · Adler, Anton (10) 0:39:00"}}));
}

// A team's runners wrap in their cell, each runner whole on one line, the
// lines below one another within the team's row.
void TestResultList::pdfTeamLineWrapsItsRunnersWhole()
{
    const QString club = QStringLiteral("LSG Lauffreunde Unterheimbach-Oberheimbach");
    QList<Participant> runners;
    QList<std::pair<QString, QString>> finishes;
    for (int n = 1; n <= 12; ++n) {
        const QString number = QString::number(n);
        runners.append(Participant{number, QStringLiteral("Schmidt-Lüdenscheidt%1").arg(n),
                                   QStringLiteral("Maximilian-Alexander"), club, Gender::Male, 1980, "", ""});
        finishes.append(std::pair{number, QStringLiteral("%1.00,0").arg(35 + n)});
    }
    ResultList list = BuildResultList(Rows(finishes), ParticipantList(runners), {}, Race(), TimeRounding::UpToSeconds);
    TeamRules rules;
    rules.Counting = 6;
    list.Teams = RankTeams(list, rules);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.pdf"));
    QString error;
    QVERIFY2(WriteResultPdf(list, path, &error), qPrintable(error));
    const QString text = Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path});
    QVERIFY2(text.contains(QStringLiteral("LSG Lauffreunde Unterheimbach-Oberheimbach II")), qPrintable(text));
    // Each runner of both teams whole (the runners' lists have name and time in columns of their own).
    for (int n = 1; n <= 12; ++n) {
        const QString runner =
            QStringLiteral("Schmidt-Lüdenscheidt%1, Maximilian-Alexander (%1) 0:%2:00").arg(n).arg(35 + n);
        QVERIFY2(text.count(runner) == 1, qPrintable(runner + u'\n' + text));
    }
}

QTEST_MAIN(TestResultList)
#include "tst_ResultList.moc"
