/*
 * Checks the bytes that SaveCsvFile writes for a ProtocolTable whose header row comes from
 * WriteHeaderRow. Each case fills a table, saves it into a fresh temporary folder and compares the
 * file byte for byte. The cases cover quoting, apostrophes before formula-like text, Windows-1252
 * encoding, the limits of the table area and replacing an old file. They also check that a failed
 * save reports the path and leaves no file behind, and that a write fault leaves the old file
 * whole. init gives each test function its own empty QTemporaryDir, so files from one test never
 * reach another.
 */
#include "exports/CsvFile.h"

#include "protocol/ProtocolTable.h"
#include "kit/ProtocolFixtures.h"
#include "kit/WriteFaultFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The header every saved file must start with: five semicolon-separated columns ending in CR LF.
const QByteArray HeaderLine = "Platz;Nr.;Zeit;Split;Km/h\r\n";

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so the byte comparison fails instead of this
    // helper.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCsvFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void rowLine_data();
    void rowLine();
    void onlyTheTableAreaIsWritten();
    void replacesExistingFile();
    void failure_data();
    void failure();
    void writeFaultKeepsOldFile_data();
    void writeFaultKeepsOldFile();

private:
    // Saves to one fixed name in the current folder; qFatal stops the run on a failed save, since
    // the bytes read back would mean nothing.
    QByteArray Saved(const ProtocolTable& table);

    // Held by pointer so init can replace it; the old QTemporaryDir deletes its folder when
    // destroyed.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestCsvFile::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

QByteArray TestCsvFile::Saved(const ProtocolTable& table)
{
    const QString path = dir_->filePath("protokoll.csv");
    if (!SaveCsvFile(table, path))
        qFatal("CSV save failed");
    return ReadFile(path);
}

void TestCsvFile::rowLine_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QByteArray>("line");

    // An empty row is still padded to the header's five fields, which takes four semicolons.
    QTest::newRow("empty row") << QStringList() << QByteArray(";;;;\r\n");
    QTest::newRow("finish row") << QStringList{"1.", "17", "2:10.05", "0,00", "19,4"}
                                << QByteArray("1.;17;2:10.05;0,00;19,4\r\n");
    // With the semicolon as separator, commas and inner quotes need no quoting; only a leading
    // quote does.
    QTest::newRow("blank, comma and quote unchanged")
        << QStringList{"a", "", "b c", "x,y", "say \"hi\""} << QByteArray("a;;b c;x,y;say \"hi\"\r\n");
    // A spreadsheet would split these cells or strip their quotes.
    QTest::newRow("semicolon quoted") << QStringList{"1.", "12;3"} << QByteArray("1.;\"12;3\";;;\r\n");
    // The cell starts with a quote, so it is wrapped in quotes and each inner quote doubled: "hi"
    // du becomes """hi"" du".
    QTest::newRow("leading quote quoted") << QStringList{"\"hi\" du"} << QByteArray("\"\"\"hi\"\" du\";;;;\r\n");
    // A spreadsheet would run these as formulas; numbers, times and a lone "-" stay as they are.
    QTest::newRow("formula typed as a number") << QStringList{"1.", "=1+1", "2:10.05", "-", "19,4"}
                                               << QByteArray("1.;'=1+1;2:10.05;-;19,4\r\n");
    // "+5" reads as a number and "-1:02.03,4" as a time, so both stay bare; the text cells get an
    // apostrophe.
    QTest::newRow("@, + and - before text, not before numbers")
        << QStringList{"@A1", "+1 Runde", "-x", "+5", "-1:02.03,4"} << QByteArray("'@A1;'+1 Runde;'-x;+5;-1:02.03,4\r\n");
    // "\r=2" gets the apostrophe and is then quoted for its carriage return, so the apostrophe
    // sits inside the quotes.
    QTest::newRow("tab and carriage return first") << QStringList{"\t=1", "\r=2"}
                                                   << QByteArray("'\t=1;\"'\r=2\";;;\r\n");
    // ä is byte E4 and € byte 80 in Windows-1252; the CJK character and the emoji have no byte
    // there and each becomes a single '?'.
    QTest::newRow("Windows-1252 bytes") << QStringList{"Jäger", "5 €", "中", "\U0001F600"}
                                        << QByteArray("J\xe4ger;5 \x80;?;?;\r\n");
}

void TestCsvFile::rowLine()
{
    QFETCH(QStringList, cells);
    QFETCH(QByteArray, line);
    ProtocolTable table;
    WriteHeaderRow(table);
    table.SetRowTexts(1, cells);
    QCOMPARE(Saved(table), HeaderLine + line);
}

void TestCsvFile::onlyTheTableAreaIsWritten()
{
    ProtocolTable table;
    WriteHeaderRow(table);
    // Rows hold only the place, so the last of the ten lines must read "10.;;;;".
    AddFinishRows(table, 10, [](int row) { return QStringList{QString::number(row) + ".", "", "", "", ""}; });
    // Column 5 lies past the five header columns and row 11 past the ten rows; neither cell may
    // reach the file.
    table.SetCell(5, 3, "beyond the columns");
    table.SetCell(0, 11, "beyond the rows");
    const QByteArray csv = Saved(table);
    // Eleven line ends: the header plus the ten rows.
    QCOMPARE(csv.count("\r\n"), 11);
    QVERIFY(csv.startsWith(HeaderLine));
    QVERIFY(csv.endsWith("\r\n10.;;;;\r\n"));
    QVERIFY(!csv.contains("beyond"));
}

void TestCsvFile::replacesExistingFile()
{
    const QString path = dir_->filePath("protokoll.csv");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // An old file far longer than the new one shows that the file is truncated, not overwritten
    // with an old tail left over.
    old.write(QByteArray(5000, 'x'));
    old.close();
    ProtocolTable table;
    WriteHeaderRow(table);
    QVERIFY(SaveCsvFile(table, path));
    QCOMPARE(ReadFile(path), HeaderLine + ";;;;\r\n");
}

void TestCsvFile::failure_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing folder") << "no/such/folder/p.csv";
    // "." resolves to the temporary folder itself, which cannot be opened as a file.
    QTest::newRow("name of a folder") << ".";
    // On Linux /dev/full opens but fails every write with "no space".
    QTest::newRow("full device") << "/dev/full";
}

void TestCsvFile::failure()
{
    QFETCH(QString, path);
    const QString fileName = QDir(dir_->path()).absoluteFilePath(path);
    ProtocolTable table;
    WriteHeaderRow(table);
    QString error;
    QVERIFY(!SaveCsvFile(table, fileName, &error));
    // The message is the text, a carriage return, then the absolute path.
    QCOMPARE(error, "Can't write to file:\r" + fileName);
    // Even the failed cases must leave no file, partial or temporary, in the folder.
    QVERIFY(QDir(dir_->path()).entryList(QDir::Files).isEmpty());
}

void TestCsvFile::writeFaultKeepsOldFile_data()
{
    // Each row gives the fault kind and a byte count.
    AddWriteFaultRows();
}

// A disk that fills up while the file is written: the old file stays whole, and the error is reported.
void TestCsvFile::writeFaultKeepsOldFile()
{
    QFETCH(int, kind);
    QFETCH(int, bytes);
    WriteFaultFolder folder{WriteFaultFolder::Kind(kind)};
    if (!folder.IsReady())
        QSKIP("no small file system can be mounted here");
    const QString path = folder.FilePath("old.csv");
    const QByteArray old(600, 'o');
    QVERIFY(PutFile(path, old));
    ProtocolTable table;
    WriteHeaderRow(table);
    FillRaceRows(table, bytes);

    // The fault is armed only around the save, so writing the old file and reading it back are not
    // disturbed.
    folder.Arm();
    QString error;
    const bool saved = SaveCsvFile(table, path, &error);
    folder.Disarm();
    QVERIFY(!saved);
    QCOMPARE(error, "Can't write to file:\r" + path);
    QCOMPARE(ReadFile(path), old);
    // No temporary or partial file may be left beside the old one.
    QCOMPARE(folder.Files(), QStringList{"old.csv"});
}

QTEST_GUILESS_MAIN(TestCsvFile)
#include "tst_CsvFile.moc"
