/*
 * Checks the HTML protocol page: how `PadCell` lays out one cell, the whole page `WriteHtml`
 * writes for a table that holds only its header row, how table rows become fixed-width lines
 * inside the PRE block, what is written when writing fails, and how `HtmlPageFileName` derives the
 * page name from the executable. Each test gets its own temporary folder from `init`, and the page
 * tests go through `Written` and `ReadFile` so they compare the bytes on disk, not a string in
 * memory.
 */
#include "exports/HtmlPage.h"

#include "base/AppInfo.h"
#include "protocol/ProtocolTable.h"
#include "kit/ProtocolFixtures.h"
#include "kit/WriteFaultFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The five header cells at widths 5, 7, 12, 12 and 12, each followed by one blank: 6 + 8 + 13 + 13
// + 13 = 53 characters before the CRLF.
const QByteArray HeaderLine = "Platz Nr.             Zeit        Split         Km/h \r\n";
// A table with only its header row still prints its empty second row as blanks, as wide as the
// header line.
const QByteArray BlankLine = QByteArray(53, ' ') + "\r\n";

// An unreadable file yields an empty array, so the following comparison fails instead of the test
// stopping on an open error.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The table lines: what stands between the opening and the closing PRE tag.
QByteArray TableLines(const QByteArray& page)
{
    // Seven is the length of the opening marker, so the slice starts right after its CRLF. The
    // closing tag is searched in lower case because the page writes it that way.
    const qsizetype start = page.indexOf("<PRE>\r\n") + 7;
    return page.mid(start, page.indexOf("</pre>\r\n") - start);
}

} // namespace

class TestHtmlPage : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function, so each one starts with a fresh empty folder, which
    // `failure` relies on when it checks that nothing was left behind.
    void init();
    void padCell_data();
    void padCell();
    void pageAfterReset();
    void rowLine_data();
    void rowLine();
    void extraColumnsAreWritten();
    void replacesExistingFile();
    void failure_data();
    void failure();
    void writeFaultKeepsOldFile_data();
    void writeFaultKeepsOldFile();
    void pageFileName_data();
    void pageFileName();

private:
    QByteArray Written(const ProtocolTable& table);

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestHtmlPage::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// A helper that returns a value cannot use QVERIFY, because that macro returns from the function;
// qFatal stops the whole run instead.
QByteArray TestHtmlPage::Written(const ProtocolTable& table)
{
    const QString path = dir_->filePath("seite.html");
    if (!WriteHtml(table, path))
        qFatal("page not written");
    return ReadFile(path);
}

void TestHtmlPage::padCell_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("left");
    QTest::addColumn<QString>("result");

    // A cell is padded to its width and then always gets one separating blank, so "Nr." at width 7
    // becomes 4 + 3 + 1 = 8 characters.
    QTest::newRow("left, blanks appended") << "Nr." << 7 << true << "Nr.     ";
    QTest::newRow("right, blanks prepended") << "Zeit" << 12 << false << "        Zeit ";
    QTest::newRow("exact width") << "Platz" << 5 << true << "Platz ";
    // Text longer than the width is cut to the width, keeping its start even when the cell is
    // right-aligned.
    QTest::newRow("longer text cut") << "12345678901" << 7 << true << "1234567 ";
    QTest::newRow("longer text cut right-aligned") << "12345678901" << 3 << false << "123 ";
    // Empty text still fills its width: 4 blanks plus the separator make 5.
    QTest::newRow("empty text") << "" << 4 << false << "     ";
    // Width zero or below gives an empty string, without even the separator.
    QTest::newRow("width 0") << "abc" << 0 << true << "";
    QTest::newRow("negative width") << "abc" << -3 << false << "";
}

void TestHtmlPage::padCell()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, left);
    QFETCH(QString, result);
    QCOMPARE(PadCell(text, width, left), result);
}

void TestHtmlPage::pageAfterReset()
{
    ProtocolTable table;
    // The header row alone is written, so the page's only table content is `HeaderLine` and the
    // blank row below it.
    WriteHeaderRow(table);
    const QByteArray expected = "<HTML>\r\n"
                                "<HEAD>\r\n"
                                "<!-- " +
                                AppInfo::PageComment.toLatin1() +
                                " -->\r\n"
                                "<TITLE>Taktora-Marathon</TITLE>\r\n"
                                "<META http-equiv=Content-Type content=\"text/html; charset=iso-8859-1\">\r\n"
                                "<META name=keywords content=\"Marathon\">\r\n"
                                "<META name=description content=\"" +
                                AppInfo::Slogan.toLatin1() +
                                "\">\r\n"
                                "<META name=\"Webdesign\" content=\"" +
                                AppInfo::WebHost.toLatin1() +
                                "\">\r\n"
                                "<STYLE type=text/css>\r\n"
                                "body {  background-color:#ECF5FF;\r\n"
                                "\tfont-family:Arial;\r\n"
                                "\tscrollbar-base-color:#8C8CC6;\r\n"
                                "\tscrollbar-3dlight-color:#FFFFFF;\r\n"
                                "\tscrollbar-arrow-color:#FFFFFF;\r\n"
                                "\tscrollbar-darkshadow-color:0;\r\n"
                                "\tscrollbar-face-color:#91B5FF;\r\n"
                                "\tscrollbar-highlight-color:#FFFFFF;\r\n"
                                "\tscrollbar-shadow-color:0;\r\n"
                                "\tscrollbar-track-color:#ECF5FF;}\r\n"
                                "h1 {\tbackground:#FFFFFF;\r\n"
                                "\tfont-size:14pt;\tcolor:#333333;\r\n"
                                "\tfont-style:italic;\r\n"
                                "\tborder-bottom:4px double;\r\n"
                                "\tpadding-bottom:4px;}\r\n"
                                "pre {\tbackground-color: #FFFFFF;\r\n"
                                "\tbackground-image: url(Taktora.gif);\r\n"
                                "\tline-height: 22px;\r\n"
                                "\tWIDTH: 649px;\r\n"
                                "\tbackground-repeat: repeat-y;\r\n"
                                "\ttext-transform: uppercase;\r\n"
                                "\tborder:solid;\r\n"
                                "\tborder-width: 0px 0px 1px;\r\n"
                                "\tborder-color: black black #999999}\r\n"
                                "A:hover{background-color: #FFFFFF;\r\n"
                                "\tTEXT-DECORATION: none}\r\n"
                                "</STYLE>\r\n"
                                "</HEAD>\r\n"
                                "<BODY>\r\n"
                                "<DIV style=\"FILTER: Blur(direction=225, strength=6); WIDTH:100%\">\r\n"
                                "<H1>Zeitenprotokoll</H1></div>\r\n"
                                "<PRE>\r\n" +
                                HeaderLine + BlankLine +
                                "</pre>\r\n"
                                "<FONT face=Arial size=4><B>\r\n"
                                "<P align=right><a style=\"cursor:help\" href=\"" +
                                AppInfo::WebSite.toLatin1() + "\" title=\"Taktora-Marathon\"><FONT color=#FF0000>" +
                                AppInfo::WordMarkRed.toLatin1() + "<FONT color=#009900>" +
                                AppInfo::WordMarkGreen.toLatin1() + "<FONT color=#999999>" +
                                AppInfo::WebDomainEnding.toLatin1() +
                                "</a><FONT color=#666600 size=3>&nbsp;Software</P>\r\n"
                                "</body></html>\r\n";
    QCOMPARE(Written(table), expected);
}

void TestHtmlPage::rowLine_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QByteArray>("line");

    // Each comma becomes a dot, so "0,00" prints as "0.00" and "12,3" as "12.3".
    QTest::newRow("finish row") << QStringList{"1.", "17", "2:10.05", "0,00", "12,3"}
                                << QByteArray("1.    17           2:10.05         0.00         12.3 ");
    // Only the first comma in a cell is replaced: "1,2,3" becomes "1.2,3".
    QTest::newRow("only the first comma")
        << QStringList{"", "", "1,2,3", "", ""} << QByteArray("                     1.2,3                           ");
    QTest::newRow("long start number cut") << QStringList{"2.", "12345678901", "", "", ""}
                                           << QByteArray("2.    1234567                                        ");
    // Padded as the reader sees the text, then escaped, so the columns line up.
    QTest::newRow("markup escaped") << QStringList{"<b>", "A&B", "<script>", "", "\"x\""}
                                    << QByteArray(
                                           "&lt;b&gt;   A&amp;B         &lt;script&gt;                       \"x\" ");
    // "abcdef<g>" is first cut to the width 7, leaving "abcdef<", and only that is escaped, so no
    // half entity is written.
    QTest::newRow("escaped text cut first") << QStringList{"", "abcdef<g>", "", "", ""}
                                            << QByteArray("      abcdef&lt;                                        ");
    // Cells are written as single Windows-1252 bytes, so ä becomes 0xE4 and € becomes 0x80, one
    // byte per character as the padding assumes.
    QTest::newRow("Windows-1252 bytes") << QStringList{"", "Jäger€", "", "", ""}
                                        << QByteArray("      J\xe4ger\x80                                         ");
}

void TestHtmlPage::rowLine()
{
    QFETCH(QStringList, cells);
    QFETCH(QByteArray, line);
    ProtocolTable table;
    WriteHeaderRow(table);
    table.SetRowTexts(1, cells);
    // Only the header line and the one set row may stand between the PRE tags; the blank row of
    // `pageAfterReset` is gone because row 1 now has text.
    QCOMPARE(TableLines(Written(table)), HeaderLine + line + "\r\n");
}

// A loaded file may bring more than five columns: they are written like the last.
void TestHtmlPage::extraColumnsAreWritten()
{
    ProtocolTable table;
    table.SetColCount(6);
    table.SetRowTexts(0, ProtocolTable::RaceHeaderRow() + QStringList{"Verein"});
    table.SetRowTexts(1, {"1.", "", "", "", "", "LG"});
    QCOMPARE(TableLines(Written(table)),
             HeaderLine.chopped(2) + "      Verein \r\n" + "1." + QByteArray(50, ' ') + "           LG \r\n");
}

// The old file is far longer than the page, so a page that ends in its closing tags shows that no
// old bytes remain after it.
void TestHtmlPage::replacesExistingFile()
{
    const QString path = dir_->filePath("seite.html");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(20000, 'x'));
    old.close();
    ProtocolTable table;
    WriteHeaderRow(table);
    QVERIFY(WriteHtml(table, path));
    const QByteArray page = ReadFile(path);
    QVERIFY(page.startsWith("<HTML>\r\n"));
    QVERIFY(page.endsWith("</body></html>\r\n"));
}

void TestHtmlPage::failure_data()
{
    QTest::addColumn<QString>("path");
    // Three ways to fail: a parent folder that does not exist, a path that names the temporary
    // folder itself, and a device that refuses every write.
    QTest::newRow("missing folder") << "no/such/folder/seite.html";
    QTest::newRow("name of a folder") << ".";
    QTest::newRow("full device") << "/dev/full";
}

void TestHtmlPage::failure()
{
    QFETCH(QString, path);
    const QString fileName = QDir(dir_->path()).absoluteFilePath(path);
    ProtocolTable table;
    QString error;
    QVERIFY(!WriteHtml(table, fileName, &error));
    // The message names the full path passed in, so the caller can show it unchanged.
    QCOMPARE(error, "Der Schreibfehler der Datei: " + fileName);
    // A failed write leaves no file in the folder, neither the page nor anything else.
    QVERIFY(QDir(dir_->path()).entryList(QDir::Files).isEmpty());
}

void TestHtmlPage::writeFaultKeepsOldFile_data()
{
    AddWriteFaultRows();
}

// A disk that fills up while the page is written: the old page stays whole, and the error is reported.
void TestHtmlPage::writeFaultKeepsOldFile()
{
    QFETCH(int, kind);
    QFETCH(int, bytes);
    WriteFaultFolder folder{WriteFaultFolder::Kind(kind)};
    // The test depends on a small file system it can fill; where none can be mounted it is
    // skipped, not failed.
    if (!folder.IsReady())
        QSKIP("no small file system can be mounted here");
    const QString path = folder.FilePath("seite.html");
    const QByteArray old(600, 'o');
    QVERIFY(PutFile(path, old));
    ProtocolTable table;
    WriteHeaderRow(table);
    // `bytes` from the data rows sets how much the page has to hold, so the fault can strike at
    // different points of the write.
    FillRaceRows(table, bytes);

    // The fault is active only between these two calls, so the file put in place before and the
    // reading afterwards work normally.
    folder.Arm();
    QString error;
    const bool written = WriteHtml(table, path, &error);
    folder.Disarm();
    QVERIFY(!written);
    QCOMPARE(error, "Der Schreibfehler der Datei: " + path);
    // The old 600 bytes must be unchanged, and the folder must hold only that one file, with
    // nothing left over from the failed write.
    QCOMPARE(ReadFile(path), old);
    QCOMPARE(folder.Files(), QStringList{"seite.html"});
}

void TestHtmlPage::pageFileName_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("no extension") << "/usr/bin/taktora-marathon"
                                  << "taktora-marathon.html";
    QTest::newRow("extension replaced") << "/opt/taktora/Taktora.exe"
                                        << "Taktora.html";
    // Only the part after the last dot is replaced; a name without an extension simply gets
    // ".html" appended.
    QTest::newRow("only the last extension") << "/opt/zeit.v2.bin"
                                             << "zeit.v2.html";
}

void TestHtmlPage::pageFileName()
{
    QFETCH(QString, executable);
    QFETCH(QString, fileName);
    QCOMPARE(HtmlPageFileName(executable), fileName);
}

QTEST_GUILESS_MAIN(TestHtmlPage)
#include "tst_HtmlPage.moc"
