/*
 * Tests the protocol text file: how ReadProtocolFile, LoadProtocolFile and SaveProtocolFile turn a
 * ProtocolTable into Windows-1252 lines ended by CR LF and back, and what they do with odd line
 * ends, colour texts, refused or unreadable files, row limits, cancelling and failed writes. A
 * saved file is a settings block (GenerelSettings, FontColSettings, FontRowSettings, UserSettings,
 * then a window line) followed by one comma-text line per table row. Each test gets a fresh
 * temporary folder from init, and the helpers WriteFile, ReadFile and Saved move bytes between
 * that folder and the code under test. Further tests cover the exit file name, file stamps and the
 * save dialog's filter list.
 */
#include "protocol/ProtocolFile.h"

#include "base/SafeFile.h"

#include "base/LoadProgress.h"
#include "protocol/CommaText.h"
#include "base/Cp1252.h"
#include "protocol/FileStamp.h"
#include "protocol/ProtocolTable.h"
#include "settings/SaveFilter.h"
#include "kit/ProtocolFixtures.h"
#include "kit/WriteFaultFolder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A table after `finishes` finishes of a race.
void AddFinishes(ProtocolTable& table, int finishes)
{
    // Row n gets place "n.", start number 100+n, a fixed time, a split of "0,00" only for the
    // first finish and "0.12" otherwise, and a speed with a decimal comma; row 2 is 2., 102,
    // 2:10.05, 0.12, 14,2. The commas force quoting in the saved line, as exampleFile expects.
    AddFinishRows(table, finishes, [](int row) {
        return QStringList{QString::number(row) + ".", QString::number(100 + row), "2:10.05",
                           row == 1 ? "0,00" : "0.12", "14,2"};
    });
}

// Builds the exact bytes a saved file must hold: every line encoded as Windows-1252 and ended by
// CR LF, the last line included.
QByteArray Crlf(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += EncodeCp1252(line) + "\r\n";
    return bytes;
}

// The quoted text of a default format: a first colour, three 0/1 flags and a second colour, five
// items in all.
const QString NewFormat = QStringLiteral("\"clBlack,0,0,0,clBlack\"");

// One settings line: the key followed by `entries` default formats, so
// FormatLine("FontRowSettings", 2) is the key and two copies of NewFormat, all joined by commas.
QString FormatLine(const QString& key, int entries)
{
    QStringList items{key};
    for (int i = 0; i < entries; ++i)
        items.append(NewFormat);
    return items.join(u',');
}

} // namespace

// Each slot is one QtTest case; slots ending in _data supply the rows for the slot of the same
// name.
class TestProtocolFile : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before every test function, and before each data row of a data-driven one,
    // so every case starts with an empty folder.
    void init();

    void newTableFile();
    void exampleFile();
    void roundTripKeepsTable();
    void largeTableSavedByteForByte();
    void windowsFileLoadsAndSavesBackUnchanged();
    void lineEnds_data();
    void lineEnds();
    void colourTextRead_data();
    void colourTextRead();
    void colourTextWritten_data();
    void colourTextWritten();
    void settingsLinesOnlyInOrder();
    void fileWithoutSettingsLines();
    void onlyHeaderLine();
    void noRowLine();
    void cellsBeyondLine();
    void loadFailureLeavesTableUntouched_data();
    void loadFailureLeavesTableUntouched();
    void unreadableFiles_data();
    void unreadableFiles();
    void clearCallback();
    void loadIsOneModelReset();
    void rowLimit_data();
    void rowLimit();
    void cancelledReadGivesNothing();
    void saveReplacesExistingFile();
    void saveFailure_data();
    void saveFailure();
    void writeErrorKeepsOldFile_data();
    void writeErrorKeepsOldFile();
    void replacedOnlyWithKeptCopy_data();
    void replacedOnlyWithKeptCopy();
    void randomAndMutatedFilesNeverCrash();

    void exitFileName_data();
    void exitFileName();
    void fileStamp_data();
    void fileStamp();
    void saveFilter();
    void saveFilterLabels();
    void saveFilterType_data();
    void saveFilterType();

private:
    // Helpers that work inside dir_; WriteFile and Saved stop the whole run on failure so that no
    // test goes on with a missing or short file.
    QString WriteFile(const QString& name, const QByteArray& bytes);
    QByteArray ReadFile(const QString& path);
    QByteArray Saved(const ProtocolTable& table);

    // Replaced in init; resetting the pointer destroys the previous QTemporaryDir, which removes
    // its folder and files.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestProtocolFile::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

QString TestProtocolFile::WriteFile(const QString& name, const QByteArray& bytes)
{
    const QString path = dir_->filePath(name);
    QFile file(path);
    // A short write counts as failure too, since a truncated fixture would make later comparisons
    // meaningless.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray TestProtocolFile::ReadFile(const QString& path)
{
    QFile file(path);
    // An unopenable file gives an empty array, which differs from any non-empty expected content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray TestProtocolFile::Saved(const ProtocolTable& table)
{
    // Every call writes over the same saved.txt, so the returned bytes belong to the latest table
    // only.
    const QString path = dir_->filePath("saved.txt");
    QString error;
    if (!SaveProtocolFile(table, path, &error))
        qFatal("save failed: %s", qPrintable(error));
    return ReadFile(path);
}

void TestProtocolFile::newTableFile()
{
    ProtocolTable table;
    WriteHeaderRow(table);
    // The header-row table has two rows, the header and one empty row written as ",,,,", and one
    // default format per column (5) and per row (2); "GenerelSettings,0" means column fonts do not
    // come first and the window line holds nine -1 values.
    QCOMPARE(Saved(table),
             Crlf({"GenerelSettings,0", FormatLine("FontColSettings", 5), FormatLine("FontRowSettings", 2),
                   "UserSettings", "-1,-1,-1,-1,-1,-1,-1,-1,-1", "Platz,Nr.,Zeit,Split,Km/h", ",,,,"}));
}

void TestProtocolFile::exampleFile()
{
    ProtocolTable table;
    WriteHeaderRow(table);
    AddFinishes(table, 2);
    // Adding rows marks the table modified; the save below must not clear that mark.
    QVERIFY(table.Modified());
    const QByteArray twoFinishes =
        Crlf({"GenerelSettings,0", FormatLine("FontColSettings", 5), FormatLine("FontRowSettings", 3), "UserSettings",
              "-1,-1,-1,-1,-1,-1,-1,-1,-1", "Platz,Nr.,Zeit,Split,Km/h", "1.,101,2:10.05,\"0,00\",\"14,2\"",
              "2.,102,2:10.05,0.12,\"14,2\""});
    QCOMPARE(Saved(table), twoFinishes);
    // Saving changes nothing in the table.
    QVERIFY(table.Modified());
    QCOMPARE(table.RowCount(), 3);

    // Growing to five rows gives row 3 the texts below and leaves row 4 empty, so the file ends
    // with ",,,,".
    table.SetRowCount(5);
    table.SetRowTexts(3, {"a", "", "b c", "x,y", "say \"hi\""});
    const QByteArray saved = Saved(table);
    // Worked line: "a" stays bare, the empty cell writes nothing, the space and the comma force
    // quotes, and each quote inside a cell is doubled inside quotes.
    QVERIFY(saved.endsWith("\r\na,,\"b c\",\"x,y\",\"say \"\"hi\"\"\"\r\n,,,,\r\n"));
}

void TestProtocolFile::roundTripKeepsTable()
{
    ProtocolTable table;
    WriteHeaderRow(table);
    AddFinishes(table, 3);
    // A sixth column whose cells in the other rows stay empty.
    table.SetColCount(6);
    // Cells with commas, a leading space, a tab, quotes, a semicolon and non-ASCII text, all of
    // which must come back unchanged.
    table.SetRowTexts(2, {"a,b", " lead", "tab\there", "\"quoted\"", "semi;colon", "Bär €"});
    table.SetRowTexts(3, {"", "", "", "", "", ""});
    table.SetColumnFontsFirst(true);
    table.SetUserSettings({"one", "", "two words"});
    // Named and system colours and set flags, so the format texts are not all defaults.
    table.FontColSettings()[1] = FontSetting{0x0000FF, 0xFF00000F, true, false, true};
    table.FontColSettings()[2] = FontSetting{0x123456, 0xC0DCC0, false, true, false};
    // Shortens the row list so it no longer matches the row count, checking that the file keeps
    // the list as it is.
    table.FontRowSettings().removeLast();
    const QList<FontSetting> colFormats = table.FontColSettings();
    const QList<FontSetting> rowFormats = table.FontRowSettings();
    const QString path = dir_->filePath("round.txt");
    QVERIFY(SaveProtocolFile(table, path));

    ProtocolTable loaded;
    // The target starts with a stale cell and the opposite column-font choice, so the assertions
    // show the load replaced both.
    loaded.SetCell(0, 0, "old header");
    loaded.SetColumnFontsFirst(false);
    QVERIFY(LoadProtocolFile(loaded, path));
    QCOMPARE(loaded.RowCount(), 4);
    QCOMPARE(loaded.ColCount(), 6);
    QCOMPARE(loaded.FixedRows(), 1);
    for (int row = 0; row < 4; ++row)
        QCOMPARE(loaded.RowTexts(row), table.RowTexts(row));
    QVERIFY(loaded.ColumnFontsFirst());
    QCOMPARE(loaded.UserSettings(), table.UserSettings());
    // The load's count changes from the cleared table's five columns and two rows
    // add new entries to the lists read from the file.
    QCOMPARE(loaded.FontColSettings(), colFormats + QList<FontSetting>(6 - 5));
    QCOMPARE(loaded.FontRowSettings(), rowFormats + QList<FontSetting>(4 - 2));
    // A fresh load is not a user change, so the table is not marked modified.
    QVERIFY(!loaded.Modified());
}

void TestProtocolFile::windowsFileLoadsAndSavesBackUnchanged()
{
    // As the Windows program writes it: CR LF, single bytes, "ä" as 0xE4, "€" as
    // 0x80, and one of the bytes Windows-1252 leaves undefined.
    const QByteArray bytes = "GenerelSettings,0\r\n"
                             "FontColSettings,\"clBlack,0,0,0,clBlack\",\"clRed,1,0,0,$00ABCDEF\"\r\n"
                             "FontRowSettings\r\n"
                             "UserSettings\r\n"
                             "-1,-1,-1,-1,-1,-1,-1,-1,-1\r\n"
                             "Platz,Nr.,Zeit,Split,Km/h\r\n"
                             "1.,J\xe4ger,2:10.05,\"0,00\",\"19,4\"\r\n"
                             "2.,\"5 \x80\",,,\r\n"
                             "3.,x\x81y,,,\r\n";
    const QString path = WriteFile("windows.txt", bytes);
    ProtocolTable table;
    // The undefined byte must decode to one character that later encodes back to the same byte.
    QVERIFY(LoadProtocolFile(table, path));
    QCOMPARE(table.ColCount(), 5);
    QCOMPARE(table.RowCount(), 4);
    QCOMPARE(table.GetCell(1, 1), QString("Jäger"));
    QCOMPARE(table.GetCell(1, 2), QString("5 €"));
    // "x", the undefined byte and "y" give three characters.
    QCOMPARE(table.GetCell(1, 3).size(), 3);
    // "clRed" reads as 0x0000FF and "$00ABCDEF" as 0xABCDEF; the flags 1,0,0 become true, false,
    // false.
    QCOMPARE(table.FontColSettings().at(1), (FontSetting{0x0000FF, 0xABCDEF, true, false, false}));

    // The row list grew by two on loading; written back it has those two entries.
    QByteArray expected = bytes;
    // Apart from that grown FontRowSettings line, every byte, including 0xE4, 0x80, 0x81 and the
    // quoted cells, must be written back identically.
    expected.replace("FontRowSettings\r\n", (FormatLine("FontRowSettings", 2) + "\r\n").toLatin1());
    QCOMPARE(Saved(table), expected);
}

void TestProtocolFile::lineEnds_data()
{
    // Each row holds the same four lines with a different line ending; lineEnds expects the same
    // table from all of them.
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("CR LF") << QByteArray("UserSettings,u\r\nw\r\nh1,h2\r\na,b\r\n");
    QTest::newRow("LF only") << QByteArray("UserSettings,u\nw\nh1,h2\na,b\n");
    QTest::newRow("CR only") << QByteArray("UserSettings,u\rw\rh1,h2\ra,b\r");
    QTest::newRow("mixed") << QByteArray("UserSettings,u\r\nw\rh1,h2\na,b\r\n");
    QTest::newRow("no end after last line") << QByteArray("UserSettings,u\r\nw\r\nh1,h2\r\na,b");
    // The length 34 ends the array right after the CR LF that follows the zero byte; a plain char*
    // constructor would stop at the zero. Nothing after the zero byte may become a row.
    QTest::newRow("text ends at byte 0") << QByteArray("UserSettings,u\r\nw\r\nh1,h2\r\na,b\r\n\0\r\nc,d,e", 34);
}

void TestProtocolFile::lineEnds()
{
    QFETCH(QByteArray, bytes);
    ProtocolTable table;
    // "UserSettings,u" is the user settings line, "w" the window line, and the remaining two lines
    // become the header row and one data row.
    QVERIFY(LoadProtocolFile(table, WriteFile("ends.txt", bytes)));
    QCOMPARE(table.UserSettings(), QStringList{"u"});
    QCOMPARE(table.RowCount(), 2);
    QCOMPARE(table.ColCount(), 2);
    QCOMPARE(table.RowTexts(0), (QStringList{"h1", "h2"}));
    QCOMPARE(table.RowTexts(1), (QStringList{"a", "b"}));
}

void TestProtocolFile::colourTextRead_data()
{
    // Decimal texts are read as signed 32-bit values and hex texts as unsigned 32-bit ones: -1
    // wraps to 0xFFFFFFFF and $FFFFFFFF is accepted, while 2147483648 is rejected. Names match
    // regardless of case.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("value");

    QTest::newRow("clBlack") << "clBlack" << true << 0u;
    QTest::newRow("name in other case") << "CLLIME" << true << 0x00FF00u;
    QTest::newRow("system colour") << "clBtnFace" << true << 0xFF00000Fu;
    QTest::newRow("newer name") << "clMoneyGreen" << true << 0xC0DCC0u;
    QTest::newRow("hex") << "$00FF8000" << true << 0xFF8000u;
    QTest::newRow("short lower-case hex") << "$ff" << true << 255u;
    QTest::newRow("largest hex") << "$FFFFFFFF" << true << 0xFFFFFFFFu;
    QTest::newRow("decimal") << "65535" << true << 65535u;
    QTest::newRow("negative decimal") << "-1" << true << 0xFFFFFFFFu;
    QTest::newRow("smallest decimal") << "-2147483648" << true << 0x80000000u;
    QTest::newRow("plus sign") << "+16" << true << 16u;
    QTest::newRow("unknown name") << "clPink" << false << 0u;
    QTest::newRow("empty") << "" << false << 0u;
    QTest::newRow("dollar alone") << "$" << false << 0u;
    QTest::newRow("bad hex digit") << "$12G" << false << 0u;
    QTest::newRow("hex beyond 32 bits") << "$100000000" << false << 0u;
    QTest::newRow("decimal beyond 32 bits") << "2147483648" << false << 0u;
    QTest::newRow("very long number") << "99999999999999999999999" << false << 0u;
    QTest::newRow("sign alone") << "-" << false << 0u;
    QTest::newRow("decimal point") << "1.5" << false << 0u;
}

void TestProtocolFile::colourTextRead()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(uint, value);
    // The text under test is the fifth item of the format, the second colour.
    const QString format = CommaText::Write({"clWhite", "0", "1", "0", text});
    // Five columns and two rows, so that no count change touches the format lists.
    const QByteArray bytes = Crlf({CommaText::Write({"FontColSettings", format}), "w", "a,b,c,d,e", "1,2,3,4,5"});
    ProtocolTable table;
    // One unreadable colour makes the whole load fail, so the result must equal the row's
    // validity.
    QCOMPARE(LoadProtocolFile(table, WriteFile("colour.txt", bytes)), valid);
    if (valid) {
        // "clWhite" reads as 0xFFFFFF and the flags 0,1,0 as false, true, false.
        QCOMPARE(table.FontColSettings(), (QList<FontSetting>{FontSetting{0xFFFFFF, value, false, true, false}}));
    }
}

void TestProtocolFile::colourTextWritten_data()
{
    // A colour is written as a name only for the names listed here; clMoneyGreen is readable but
    // written as hex, and hex is always "$" with eight upper-case digits.
    QTest::addColumn<uint>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("black") << 0u << "clBlack";
    QTest::newRow("red") << 255u << "clRed";
    QTest::newRow("silver") << 0xC0C0C0u << "clSilver";
    QTest::newRow("system colour") << 0xFF00000Fu << "clBtnFace";
    QTest::newRow("unnamed") << 0x123456u << "$00123456";
    QTest::newRow("newer name written as hex") << 0xC0DCC0u << "$00C0DCC0";
    QTest::newRow("high byte set") << 0xABCDEF01u << "$ABCDEF01";
}

void TestProtocolFile::colourTextWritten()
{
    QFETCH(uint, value);
    QFETCH(QString, text);
    ProtocolTable table;
    // A single format whose third flag is set, so its text is the colour under test, then 0,0,1,
    // then clBlack for the second colour 0.
    table.FontColSettings() = {FontSetting{value, 0, false, false, true}};
    const QByteArray expected = "FontColSettings,\"" + text.toLatin1() + ",0,0,1,clBlack\"\r\n";
    QVERIFY2(Saved(table).contains(expected), expected.constData());
}

// A settings line out of its order is taken for the window line or a row.
void TestProtocolFile::settingsLinesOnlyInOrder()
{
    // Once "UserSettings,u" has been read, "GenerelSettings,1" is no longer a settings line and
    // becomes the window line; "-1,-1,-1" becomes the header row and "h1,h2" row 1.
    const QByteArray bytes = Crlf({"UserSettings,u", "GenerelSettings,1", "-1,-1,-1", "h1,h2"});
    ProtocolTable table;
    QVERIFY(LoadProtocolFile(table, WriteFile("order.txt", bytes)));
    QCOMPARE(table.UserSettings(), QStringList{"u"});
    // The GenerelSettings value was never read as a setting, so column fonts stay off.
    QVERIFY(!table.ColumnFontsFirst());
    // The column count comes from the last line, two columns; the header's third "-1" is still
    // stored beyond them.
    QCOMPARE(table.RowTexts(0), (QStringList{"-1", "-1"}));
    QCOMPARE(table.GetCell(2, 0), QString("-1"));
    QCOMPARE(table.RowTexts(1), (QStringList{"h1", "h2"}));
}

void TestProtocolFile::fileWithoutSettingsLines()
{
    ProtocolTable table;
    table.SetUserSettings({"old"});
    // The first line is the window line, so the race header text is not a row; the three lines
    // after it make three rows.
    const QByteArray bytes = Crlf({"Platz,Nr.,Zeit,Split,Km/h", "A,B,C", "1,2,3", "4,5,6"});
    QVERIFY(LoadProtocolFile(table, WriteFile("plain.txt", bytes)));
    QCOMPARE(table.RowCount(), 3);
    QCOMPARE(table.ColCount(), 3);
    QCOMPARE(table.RowTexts(0), (QStringList{"A", "B", "C"}));
    // The previous user settings are dropped even though the file has none.
    QVERIFY(table.UserSettings().isEmpty());
    QVERIFY(table.FontColSettings().isEmpty());
    // Only the row count change from the cleared table's two rows to three adds an entry; the
    // column list stays empty.
    QCOMPARE(table.FontRowSettings().size(), 1);
    QVERIFY(!table.Modified());
}

void TestProtocolFile::onlyHeaderLine()
{
    ProtocolTable table;
    QSignalSpy tooSmall(&table, &ProtocolTable::RowsizeTooSmall);
    // "w" is the window line and the five-item header is the only row.
    QVERIFY(LoadProtocolFile(table, WriteFile("header.txt", Crlf({"GenerelSettings,0", "w", "H1,H2,H3,H4,H5"}))));
    QCOMPARE(table.RowCount(), 1);
    // A single row cannot carry a fixed header above data, so no row is fixed, and the table emits
    // RowsizeTooSmall once.
    QCOMPARE(table.FixedRows(), 0);
    QCOMPARE(table.RowTexts(0), (QStringList{"H1", "H2", "H3", "H4", "H5"}));
    QCOMPARE(tooSmall.size(), 1);
    QVERIFY(!table.Modified());
}

// Without a row line the column count stays; the table keeps one row.
void TestProtocolFile::noRowLine()
{
    ProtocolTable table;
    WriteHeaderRow(table);
    // "-1,-1" is the window line, so no row line follows.
    QVERIFY(LoadProtocolFile(table, WriteFile("window.txt", Crlf({"UserSettings", "-1,-1"}))));
    QCOMPARE(table.RowCount(), 1);
    QCOMPARE(table.ColCount(), 5);
    // The header row is kept as it was before the load.
    QCOMPARE(table.RowTexts(0), ProtocolTable::RaceHeaderRow());
}

void TestProtocolFile::cellsBeyondLine()
{
    ProtocolTable table;
    WriteHeaderRow(table);
    AddFinishes(table, 3);
    // "w" is the window line; the header "A,B", a seven-cell row and a three-cell last line, which
    // sets the column count to 3.
    const QByteArray bytes = Crlf({"w", "A,B", "1,2,3,4,5,6,7", "x,y,z"});
    QVERIFY(LoadProtocolFile(table, WriteFile("beyond.txt", bytes)));
    QCOMPARE(table.ColCount(), 3);
    QCOMPARE(table.RowCount(), 3);
    // The header row keeps its texts beyond the line; data rows were cleared.
    QCOMPARE(table.RowTexts(0), (QStringList{"A", "B", "Zeit"}));
    QCOMPARE(table.RowTexts(2), (QStringList{"x", "y", "z"}));
    // Row 2's old split, column 3, is gone.
    QCOMPARE(table.GetCell(3, 2), QString());
    // The fourth to seventh cells of row 1 are stored even though only three columns are shown.
    QCOMPARE(table.GetCell(6, 1), QString("7"));
    table.SetColCount(7);
    QCOMPARE(table.RowTexts(1), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
    // After widening, the old header text in column 4 appears again, as the header row was not
    // cleared.
    QCOMPARE(table.GetCell(4, 0), QString("Km/h"));
}

void TestProtocolFile::loadFailureLeavesTableUntouched_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray rest = Crlf({"w", "h"});
    QTest::newRow("empty file") << QByteArray();
    // The explicit length keeps the bytes after the leading zero byte, which would otherwise cut
    // the literal to nothing.
    QTest::newRow("byte 0 first") << QByteArray("\0GenerelSettings,0\r\nw\r\nh\r\n", 24);
    // A GenerelSettings line needs its value.
    QTest::newRow("GenerelSettings without value") << Crlf({"GenerelSettings"}) + rest;
    // A format text needs all five items.
    QTest::newRow("format text with four items") << Crlf({"FontColSettings,\"clBlack,0,0,0\""}) + rest;
    // The first format is valid; a bad colour in any later entry still fails the load.
    QTest::newRow("bad colour in second format")
        << Crlf({"GenerelSettings,1", "FontColSettings," + NewFormat + ",\"clBlack,0,0,0,clPink\""}) + rest;
    // A colour name that is not known, here in the first colour of a row format.
    QTest::newRow("bad colour in row format") << Crlf({"FontRowSettings,\"x,0,0,0,clBlack\""}) + rest;
    // Settings lines alone are not a protocol file: the window line is required.
    QTest::newRow("settings lines but no window line") << Crlf({"GenerelSettings,1", "UserSettings,a"});
}

// A file that turns out not to be a protocol file must not cost the protocol on
// screen: the table stays exactly as it was.
void TestProtocolFile::loadFailureLeavesTableUntouched()
{
    QFETCH(QByteArray, bytes);
    ProtocolTable table;
    WriteHeaderRow(table);
    AddFinishes(table, 3);
    table.SetUserSettings({"keep"});
    const QList<FontSetting> rowFormats = table.FontRowSettings();
    bool cleared = false;
    // The clearing callback must not run at all when the file is refused.
    QVERIFY(!LoadProtocolFile(table, WriteFile("bad.txt", bytes), [&cleared] { cleared = true; }));
    QVERIFY(!cleared);
    QCOMPARE(table.RowCount(), 4);
    QCOMPARE(table.RowTexts(0), ProtocolTable::RaceHeaderRow());
    QCOMPARE(table.GetCell(1, 3), QString("103"));
    // The earlier edits still count as unsaved, so the modified mark stays.
    QVERIFY(table.Modified());
    QCOMPARE(table.UserSettings(), QStringList{"keep"});
    QCOMPARE(table.FontRowSettings(), rowFormats);
    QVERIFY(!table.ColumnFontsFirst());
}

void TestProtocolFile::unreadableFiles_data()
{
    QTest::addColumn<QString>("path");
    // Each row is a path no load may accept: a missing file, a folder, an endless device and a
    // pipe whose read-side open would wait for a writer.
    QTest::newRow("missing file") << "missing.txt";
    QTest::newRow("folder") << ".";
    QTest::newRow("device") << "/dev/zero";
    QTest::newRow("pipe without writer") << "fifo";
}

// None of these may block or read without end.
void TestProtocolFile::unreadableFiles()
{
    QFETCH(QString, path);
    // The pipe is created for every row, though only the pipe row reads it; mkfifo is POSIX, so
    // this test builds only there.
    QVERIFY(mkfifo(QFile::encodeName(dir_->filePath("fifo")).constData(), 0600) == 0);
    ProtocolTable table;
    WriteHeaderRow(table);
    // absoluteFilePath keeps "/dev/zero" as it is and resolves the other names inside the
    // temporary folder.
    QVERIFY(!LoadProtocolFile(table, QDir(dir_->path()).absoluteFilePath(path)));
    QCOMPARE(table.RowTexts(0), ProtocolTable::RaceHeaderRow());
}

// The loader clears through the given step (the view's clearing), once.
void TestProtocolFile::clearCallback()
{
    ProtocolTable table;
    WriteHeaderRow(table);
    AddFinishes(table, 3);
    int clears = 0;
    // The callback does the clearing itself, so the table only ends up cleared if the loader calls
    // it.
    const auto clear = [&] {
        ++clears;
        table.ClearTable();
    };
    // The window line, header "A" and two one-cell rows.
    QVERIFY(LoadProtocolFile(table, WriteFile("ok.txt", Crlf({"w", "A", "b", "c"})), clear));
    QCOMPARE(clears, 1);
    QCOMPARE(table.RowTexts(0), (QStringList{"A"}));
    // Row 2's old start number in column 1 is gone because the callback cleared it and the new
    // rows have one column.
    QCOMPARE(table.GetCell(1, 2), QString());
}

// Views see the load as one reset, not as one insertion per row, so that a long
// protocol costs the window's thread one step.
void TestProtocolFile::loadIsOneModelReset()
{
    ProtocolTable table;
    WriteHeaderRow(table);
    AddFinishes(table, 3);
    // A valid header line and 100 data rows of four cells each.
    QStringList lines{"w", ProtocolTable::RaceHeaderRow().join(u',')};
    for (int row = 1; row <= 100; ++row)
        lines.append(QStringLiteral("%1.,%2,2:10.05,0.12").arg(row).arg(200 + row));
    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    QSignalSpy sizeChanged(&table, &ProtocolTable::SizeChanged);
    QVERIFY(LoadProtocolFile(table, WriteFile("long.txt", Crlf(lines))));
    QCOMPARE(resets.size(), 1);
    QCOMPARE(inserted.size(), 0);
    // The model reports 100 rows while the table holds 101, header included.
    QCOMPARE(table.rowCount(), 100);
    QCOMPARE(table.ColCount(), 4);
    QCOMPARE(table.RowTexts(100), (QStringList{"100.", "300", "2:10.05", "0.12"}));
    // The count changes as SetRowCount and SetColCount make them, rows first.
    QCOMPARE(sizeChanged.size(), 2);
    QCOMPARE(sizeChanged.at(0), (QVariantList{5, 2}));
    QCOMPARE(sizeChanged.at(1), (QVariantList{5, 101}));
    // Growing from the cleared table's two rows to 101 appends 99 row formats.
    QCOMPARE(table.FontRowSettings().size(), 99);
    QVERIFY(!table.Modified());
}

void TestProtocolFile::rowLimit_data()
{
    QTest::addColumn<qsizetype>("rows");
    QTest::addColumn<bool>("read");
    // Exactly the limit is read; one row more is refused.
    QTest::newRow("at the limit") << MaxProtocolRows << true;
    QTest::newRow("one row more") << MaxProtocolRows + 1 << false;
}

// A file far beyond any race is refused before its rows are read, and says so.
void TestProtocolFile::rowLimit()
{
    QFETCH(qsizetype, rows);
    QFETCH(bool, read);
    // The window line, then `rows` bare newlines, each an empty row.
    QByteArray bytes = "w\n";
    bytes += QByteArray(rows, '\n');
    bool tooLarge = false;
    const std::optional<ProtocolFileContent> content =
        ReadProtocolFile(WriteFile("many.txt", bytes), nullptr, &tooLarge);
    QCOMPARE(content.has_value(), read);
    QCOMPARE(tooLarge, !read);
    if (content)
        QCOMPARE(content->rows.size(), rows);
}

void TestProtocolFile::cancelledReadGivesNothing()
{
    QStringList lines{"w"};
    for (int row = 0; row < 10000; ++row)
        lines.append(QStringLiteral("%1.,%2").arg(row).arg(row));
    const QString path = WriteFile("long.txt", Crlf(lines));
    LoadProgress progress;
    // A full read with progress succeeds.
    QVERIFY(ReadProtocolFile(path, &progress));
    // The share read so far is told as the rows go by.
    QVERIFY(progress.Permille() > 0 && progress.Permille() <= 1000);
    // The cancel request stays on the progress object, so the next read that uses it gives no
    // content.
    progress.Cancel();
    QVERIFY(!ReadProtocolFile(path, &progress));
}

void TestProtocolFile::saveReplacesExistingFile()
{
    // The old file is far longer than the new content, so any leftover tail would show at the end.
    const QString path = WriteFile("old.txt", QByteArray(10000, 'x'));
    ProtocolTable table;
    WriteHeaderRow(table);
    QVERIFY(SaveProtocolFile(table, path));
    QVERIFY(ReadFile(path).startsWith("GenerelSettings,0\r\n"));
    QVERIFY(ReadFile(path).endsWith("\r\n,,,,\r\n"));
    // Only the target file remains: no temporary or backup file is left in the folder.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{"old.txt"});
}

void TestProtocolFile::saveFailure_data()
{
    QTest::addColumn<QString>("path");
    // A path under folders that do not exist, a folder's name, and a device on which every write
    // fails for lack of space.
    QTest::newRow("missing folder") << "no/such/folder/p.txt";
    QTest::newRow("name of a folder") << ".";
    QTest::newRow("full device") << "/dev/full";
}

void TestProtocolFile::saveFailure()
{
    QFETCH(QString, path);
    const QString fileName = QDir(dir_->path()).absoluteFilePath(path);
    ProtocolTable table;
    WriteHeaderRow(table);
    QString error;
    QVERIFY(!SaveProtocolFile(table, fileName, &error));
    // The error is "Can't write to file:", a CR and the full path.
    QCOMPARE(error, "Can't write to file:\r" + fileName);
}

// Many rows, formats that change now and then, and a line longer than any
// buffer: the file holds exactly the lines of the rows.
void TestProtocolFile::largeTableSavedByteForByte()
{
    ProtocolTable table;
    WriteHeaderRow(table);
    AddFinishes(table, 5000);
    // A cell of 100000 quote marks, written doubled inside quotes as one line of over 200000
    // bytes.
    table.SetCell(2, 17, QString(100000, u'"'));
    // Needs quoting for the comma and one Windows-1252 byte for "€".
    table.SetCell(0, 4000, "Zieleinlauf, 3 €");
    // One hundred bold rows, so the row format list is not uniform.
    for (int row = 100; row < 200; ++row)
        table.FontRowSettings()[row].Bold = true;
    const QString path = dir_->filePath("large.txt");
    QVERIFY(SaveProtocolFile(table, path));

    QStringList formats;
    for (const FontSetting& format : table.FontRowSettings())
        formats.append(format.Bold ? "\"clBlack,1,0,0,clBlack\"" : NewFormat);
    QStringList lines{"GenerelSettings,0", FormatLine("FontColSettings", 5),
                      "FontRowSettings," + formats.join(u','), "UserSettings", "-1,-1,-1,-1,-1,-1,-1,-1,-1"};
    for (int row = 0; row < table.RowCount(); ++row)
        lines.append(CommaText::Write(table.RowTexts(row)));
    QCOMPARE(ReadFile(path), Crlf(lines));
}

void TestProtocolFile::writeErrorKeepsOldFile_data()
{
    // The shared write-fault rows, plus one that hits the file size limit.
    AddWriteFaultRows();
    QTest::newRow("size limit, 2000 finishes") << int(WriteFaultFolder::SizeLimit) << 60000;
}

// A write that fails midway (a full disk, or the file size limit as over a
// quota) leaves the old file whole and no temporary file behind.
void TestProtocolFile::writeErrorKeepsOldFile()
{
    QFETCH(int, kind);
    QFETCH(int, bytes);
    WriteFaultFolder folder{WriteFaultFolder::Kind(kind)};
    // Rows need a small mounted file system; without one the test is skipped, not failed.
    if (!folder.IsReady())
        QSKIP("no small file system can be mounted here");
    const QByteArray old = Crlf({"GenerelSettings,0", "w", "old"});
    const QString path = folder.FilePath("keep.txt");
    QVERIFY(PutFile(path, old));
    ProtocolTable table;
    WriteHeaderRow(table);
    FillRaceRows(table, bytes);

    // The fault is armed only around the save, so writing the old file and the setup are not
    // affected.
    folder.Arm();
    QString error;
    const bool saved = SaveProtocolFile(table, path, &error);
    folder.Disarm();

    QVERIFY(!saved);
    QCOMPARE(error, "Can't write to file:\r" + path);
    // The old file is still whole, byte for byte.
    QCOMPARE(ReadFile(path), old);
    // No temporary file is left beside it.
    QCOMPARE(folder.Files(), QStringList{"keep.txt"});
}

void TestProtocolFile::replacedOnlyWithKeptCopy_data()
{
    // inTheWay is "folder" or "link" followed by the name that thing takes, or empty; sizeLimit
    // arms the folder's limit; replaced is the expected result.
    QTest::addColumn<QString>("inTheWay");
    QTest::addColumn<bool>("sizeLimit");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("nothing in the way") << QString() << false << true;
    QTest::newRow("nothing in the way, disk nearly full") << QString() << true << true;
    QTest::newRow("folder where the held copy goes") << "folder race.txt.old" << false << false;
    QTest::newRow("folder named like the kept copy") << "folder race.1.txt" << false << false;
    QTest::newRow("dangling link where the held copy goes, disk nearly full")
        << "link race.txt.old" << true << false;
}

// The exit save over yesterday's race (150 rows) with an empty table: it
// replaces the file only when the old one is kept as "race.1.txt"; else the
// race stays where it was and the caller hears why.
void TestProtocolFile::replacedOnlyWithKeptCopy()
{
    QFETCH(QString, inTheWay);
    QFETCH(bool, sizeLimit);
    QFETCH(bool, replaced);
    // A size-limited folder given 4096; the test requires that folder to be available.
    WriteFaultFolder folder{WriteFaultFolder::SizeLimit, 4096};
    QVERIFY(folder.IsReady());
    const QString path = folder.FilePath("race.txt");
    ProtocolTable race;
    WriteHeaderRow(race);
    AddFinishes(race, 150);
    QVERIFY(SaveProtocolFile(race, path));
    const QByteArray old = ReadFile(path);
    // The old race must be larger than the 4096 given to the folder.
    QVERIFY(old.size() > 4096);
    // section(u' ', 1) takes the name after the first word, e.g. "race.txt.old"; with an empty
    // inTheWay nothing is created.
    const QString obstacle = folder.FilePath(inTheWay.section(u' ', 1));
    if (inTheWay.startsWith("folder"))
        QVERIFY(QDir().mkdir(obstacle));
    else if (inTheWay.startsWith("link"))
        QVERIFY(QFile::link(folder.FilePath("gone"), obstacle));
    ProtocolTable empty;
    WriteHeaderRow(empty);

    if (sizeLimit)
        folder.Arm();
    QString error;
    // Keeps up to 5 older versions; the lambda does the actual save and may fill the same error
    // text.
    const bool saved = SaveKeepingOlderVersions(
        path, 5, [&] { return SaveProtocolFile(empty, path, &error); }, &error);
    folder.Disarm();

    QCOMPARE(saved, replaced);
    if (replaced) {
        QCOMPARE(ReadFile(folder.FilePath("race.1.txt")), old);
        QVERIFY(ReadFile(path) != old);
    } else {
        QCOMPARE(ReadFile(path), old);
        // The refusal message contains "nicht ersetzt".
        QVERIFY2(error.contains("nicht ersetzt"), qPrintable(error));
        // No kept copy may appear as a regular file when the save was refused.
        QVERIFY(!QFileInfo(folder.FilePath("race.1.txt")).isFile());
    }
    // No regular file named like the held copy may remain; a folder or link placed there by the
    // row may.
    QVERIFY(!QFileInfo::exists(path + ".old") || !QFileInfo(path + ".old").isFile());
}

// Random bytes and damaged protocol files: every load ends, with true or false,
// and leaves a usable table. TAKTORA_FUZZ_ROUNDS sets a longer run.
void TestProtocolFile::randomAndMutatedFilesNeverCrash()
{
    ProtocolTable source;
    WriteHeaderRow(source);
    AddFinishes(source, 4);
    source.SetRowTexts(2, {"a", "", "b c", "x,y", "say \"hi\""});
    source.SetUserSettings({"u", ""});
    const QByteArray valid = Saved(source);
    // Fragments that matter to the parser: separators, quotes, line ends, a zero byte, a setting
    // key, a format text and high bytes.
    const QByteArray pieces[] = {",",
                                 "\"",
                                 "\"\"",
                                 "\r",
                                 "\n",
                                 "\r\n",
                                 QByteArray(1, '\0'),
                                 " ",
                                 "$",
                                 "GenerelSettings",
                                 "FontColSettings",
                                 "\"clBlack,0,0,0,clBlack\"",
                                 "\xff",
                                 "\x81"};

    // A fixed seed makes each failure repeatable.
    QRandomGenerator random(20240305);
    const QString path = dir_->filePath("fuzz.txt");
    ProtocolTable table;
    // A positive value of the environment variable replaces the 4000 default rounds.
    const int rounds = qEnvironmentVariableIntValue("TAKTORA_FUZZ_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("TAKTORA_FUZZ_ROUNDS")
                           : 4000;
    for (int round = 0; round < rounds; ++round) {
        QByteArray bytes;
        // Every fourth round is up to 299 random bytes; the others apply one to eight edits to the
        // valid file.
        if (round % 4 == 0) {
            bytes.resize(random.bounded(300));
            for (char& byte : bytes)
                byte = char(random.bounded(256));
        } else {
            bytes = valid;
            const int edits = 1 + random.bounded(8);
            // Editing stops once a truncation has emptied the array, since no position can be
            // drawn from it.
            for (int edit = 0; edit < edits && !bytes.isEmpty(); ++edit) {
                const int pos = random.bounded(int(bytes.size()));
                switch (random.bounded(4)) {
                case 0:
                    bytes.truncate(pos);
                    break;
                case 1:
                    bytes[pos] = char(random.bounded(256));
                    break;
                case 2:
                    bytes.insert(pos, pieces[random.bounded(int(std::size(pieces)))]);
                    break;
                default:
                    // Removes up to 19 bytes from the drawn position.
                    bytes.remove(pos, random.bounded(20));
                }
            }
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        // Success or failure does not matter here; only the table's state after the load is
        // checked.
        LoadProtocolFile(table, path);
        QVERIFY(table.RowCount() >= 1);
        QVERIFY(table.ColCount() >= 1);
        // Neither a successful nor a refused load marks the reused table modified.
        QVERIFY(!table.Modified());
        // Every fiftieth round also loads into a never-used table, which starts from a different
        // state than the reused one.
        if (round % 50 == 0) {
            ProtocolTable fresh;
            LoadProtocolFile(fresh, path);
        }
    }
}

void TestProtocolFile::exitFileName_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("fileName");
    // The result is the executable's base name with its last extension, if any, replaced by
    // ".txt", and no folder.
    QTest::newRow("no extension") << "/usr/bin/taktora-marathon"
                                  << "taktora-marathon.txt";
    QTest::newRow("extension replaced") << "/opt/taktora/Taktora.exe"
                                        << "Taktora.txt";
    QTest::newRow("only the last extension") << "/opt/zeit.v2.bin"
                                             << "zeit.v2.txt";
}

void TestProtocolFile::exitFileName()
{
    QFETCH(QString, executable);
    QFETCH(QString, fileName);
    QCOMPARE(ExitProtocolFileName(executable), fileName);
}

void TestProtocolFile::fileStamp_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("stamp");
    // Year, month, day, hour and minute with zero padding, seconds dropped: 14:07:59 gives 14-07.
    QTest::newRow("afternoon") << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 59)) << "2024-03-05-14-07";
    QTest::newRow("midnight") << QDateTime(QDate(2025, 12, 31), QTime(0, 0)) << "2025-12-31-00-00";
    QTest::newRow("last minute of the day") << QDateTime(QDate(2024, 1, 9), QTime(23, 59)) << "2024-01-09-23-59";
}

void TestProtocolFile::fileStamp()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, stamp);
    QCOMPARE(FileStamp(now), stamp);
}

void TestProtocolFile::saveFilter()
{
    const SaveFilter filter;
    // Four filters in a fixed order, joined by ";;".
    QCOMPARE(filter.FilterString(), "MS Excel (*.csv);;MS Word (*.docx);;Webseite (*.html);;Textdatei (*.txt)");
    for (int index = 1; index <= SaveFilter::Count; ++index)
        QCOMPARE(filter.IndexOf(filter.NameFilter(index)), index);
    // A filter not in the list maps to index 0.
    QCOMPARE(filter.IndexOf("Alle Dateien (*)"), 0);
}

// Labels from the desktop's file-type descriptions replace the defaults; an
// empty one stays empty, missing ones keep their defaults.
void TestProtocolFile::saveFilterLabels()
{
    // The second label is empty and the fourth missing, so the second shows as " (*.docx)" and the
    // fourth keeps "Textdatei".
    const SaveFilter filter({"CSV-Dokument", "", "HTML-Dokument"});
    QCOMPARE(filter.NameFilters(),
             (QStringList{"CSV-Dokument (*.csv)", " (*.docx)", "HTML-Dokument (*.html)", "Textdatei (*.txt)"}));
}

void TestProtocolFile::saveFilterType_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<SaveFileType>("type");
    QTest::newRow("1 CSV") << 1 << SaveFileType::Csv;
    QTest::newRow("2 Word") << 2 << SaveFileType::Word;
    QTest::newRow("3 HTML") << 3 << SaveFileType::Html;
    QTest::newRow("4 protocol") << 4 << SaveFileType::Protocol;
    // Index 4 and any index outside 1 to Count map to the protocol type.
    QTest::newRow("0 protocol") << 0 << SaveFileType::Protocol;
    QTest::newRow("5 protocol") << 5 << SaveFileType::Protocol;
}

void TestProtocolFile::saveFilterType()
{
    QFETCH(int, index);
    QFETCH(SaveFileType, type);
    QCOMPARE(SaveFilter::TypeOf(index), type);
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestProtocolFile)
#include "tst_ProtocolFile.moc"
