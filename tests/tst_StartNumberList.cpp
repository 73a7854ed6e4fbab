/*
 * Checks how the start-number file is read. StartNumberList::Parse turns raw bytes into sorted
 * entries, and Load reads a file into the list. A failed Load returns false and sets the error
 * text, while the previous entries stay. WriteFile puts each file into a temporary folder. The
 * rows cover line ends, empty lines, blanks, duplicates, text order with case only breaking ties,
 * Windows-1252, UTF-8 with and without a byte-order mark, files that are not regular files, and
 * the MaxEntries cap.
 */
#include "timing/StartNumberList.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Reading the start-number file: lines, encodings, order, and files that cannot be read.
class TestStartNumberList : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void loadReplacesList();
    void unreadableKeepsList_data();
    void unreadableKeepsList();
    void largeList();
    void entryLimit_data();
    void entryLimit();

private:
    QString WriteFile(const QString& name, const QByteArray& bytes);
    QTemporaryDir dir_;
};

QString TestStartNumberList::WriteFile(const QString& name, const QByteArray& bytes)
{
    QFile file(dir_.filePath(name));
    // A test file that cannot be written would make every later check meaningless, so the whole
    // run stops.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test file");
    return file.fileName();
}

void TestStartNumberList::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    // Comparing as text, '1' sorts before '7', and "100" before "12" because '0' comes before '2'.
    QTest::newRow("sorted as text") << QByteArray("12\r\n7\r\n100\r\n") << QStringList{"100", "12", "7"};
    QTest::newRow("no line end after the last line") << QByteArray("12\r\n7") << QStringList{"12", "7"};
    // An empty line counts as an entry and sorts before everything else.
    QTest::newRow("empty lines are entries") << QByteArray("12\r\n\r\n7\r\n") << QStringList{"", "12", "7"};
    QTest::newRow("a single empty line") << QByteArray("\r\n") << QStringList{""};
    QTest::newRow("empty file") << QByteArray() << QStringList();
    // LF, a lone CR and CRLF each end a line.
    QTest::newRow("LF and CR line ends") << QByteArray("3\n2\r1\n") << QStringList{"1", "2", "3"};
    QTest::newRow("blanks kept") << QByteArray(" 5\r\n5 \r\n") << QStringList{" 5", "5 "};
    QTest::newRow("duplicates kept") << QByteArray("5\r\n5\r\n") << QStringList{"5", "5"};
    // Case is ignored when ordering, so b1 comes before B2 because 1 comes before 2. Only equal
    // text such as A1 and a1 is ordered by case, upper first.
    QTest::newRow("case does not order, only ties")
        << QByteArray("b1\r\nA1\r\na1\r\nB2\r\n") << QStringList{"A1", "a1", "b1", "B2"};
    // Here the text comes as Windows-1252 bytes, and in the next row as UTF-8. Both must give the
    // same entries.
    QTest::newRow("Windows-1252") << QByteArray("M\xfcller\r\n\x80 9\r\n")
                                  << QStringList{QString::fromUtf8("M\u00fcller"), QString::fromUtf8("\u20ac 9")};
    QTest::newRow("UTF-8") << QByteArray("M\xc3\xbcller\r\n") << QStringList{QString::fromUtf8("M\u00fcller")};
    // The byte-order mark is dropped and does not become part of the first entry.
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                              "12\r\n7\r\n")
                                                << QStringList{"12", "7"};
}

void TestStartNumberList::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QCOMPARE(StartNumberList::Parse(bytes), expected);
}

void TestStartNumberList::loadReplacesList()
{
    StartNumberList list;
    QString error;
    QVERIFY(list.Load(WriteFile("first.txt", "12\r\n7\r\n100\r\n"), &error));
    QCOMPARE(list.Entries(), (QStringList{"100", "12", "7"}));
    // An empty file loads without error and empties the list.
    QVERIFY(list.Load(WriteFile("empty.txt", ""), &error));
    QCOMPARE(list.Entries(), QStringList());
}

void TestStartNumberList::unreadableKeepsList_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expectedError");

    const QString missing = dir_.filePath("missing.txt");
    // The messages are compared word for word, path included.
    QTest::newRow("missing") << missing << QStringLiteral("Die Datei \"%1\" wurde nicht gefunden.").arg(missing);
    QTest::newRow("folder") << dir_.path() << QStringLiteral("\"%1\" ist keine Datei.").arg(dir_.path());
    // A device would be read for ever (think of /dev/zero).
    QTest::newRow("device") << "/dev/null" << QStringLiteral("\"/dev/null\" ist keine Datei.");
}

void TestStartNumberList::unreadableKeepsList()
{
    QFETCH(QString, fileName);
    QFETCH(QString, expectedError);
    StartNumberList list;
    QString error;
    // A good list is loaded first, so the test can show that a failed Load leaves it unchanged.
    QVERIFY(list.Load(WriteFile("list.txt", "12\r\n7\r\n"), &error));
    QVERIFY(!list.Load(fileName, &error));
    QCOMPARE(error, expectedError);
    QCOMPARE(list.Entries(), (QStringList{"12", "7"}));
}

void TestStartNumberList::largeList()
{
    QByteArray bytes;
    // The file is written from 10000 down to 1. Sorted as text, it starts 1, 10, 100 and ends with
    // 9999, after 999.
    for (int number = 10000; number > 0; --number)
        bytes += QByteArray::number(number) + "\r\n";
    StartNumberList list;
    QString error;
    QVERIFY(list.Load(WriteFile("large.txt", bytes), &error));
    QCOMPARE(list.Entries().size(), 10000);
    QCOMPARE(list.Entries().constFirst(), QStringLiteral("1"));
    QCOMPARE(list.Entries().at(1), QStringLiteral("10"));
    QCOMPARE(list.Entries().constLast(), QStringLiteral("9999"));
}

void TestStartNumberList::entryLimit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loaded");
    const qsizetype limit = StartNumberList::MaxEntries;
    // limit lines load. limit - 1 ended lines plus an unended "2" also make exactly limit entries.
    QTest::newRow("at the limit") << QByteArray("1\r\n").repeated(limit) << true;
    QTest::newRow("at the limit, last line unended") << QByteArray("1\n").repeated(limit - 1) + "2" << true;
    QTest::newRow("one line more") << QByteArray("1\r\n").repeated(limit + 1) << false;
    // limit lines ended by a lone CR plus an unended "2" make limit + 1 lines, and limit + 1
    // newlines make limit + 1 empty entries. Both are refused.
    QTest::newRow("one more, lone CRs") << QByteArray("1\r").repeated(limit) + "2" << false;
    QTest::newRow("one more, empty lines") << QByteArray("\n").repeated(limit + 1) << false;
}

// A list far beyond any race's field is refused with a message, the old list kept.
void TestStartNumberList::entryLimit()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loaded);
    StartNumberList list;
    QString error;
    QVERIFY(list.Load(WriteFile("old.txt", "12\r\n7\r\n"), &error));
    const QString fileName = WriteFile("many.txt", bytes);
    QCOMPARE(list.Load(fileName, &error), loaded);
    if (loaded) {
        // A file at the limit is taken whole, with no entry dropped.
        QCOMPARE(list.Entries().size(), StartNumberList::MaxEntries);
        return;
    }
    QCOMPARE(error, QStringLiteral("Die Datei \"%1\" hat mehr als 100.000 Zeilen; so viele Startnummern kann die "
                                   "Liste nicht anbieten.")
                        .arg(fileName));
    QCOMPARE(list.Entries(), (QStringList{"12", "7"}));
}

QTEST_GUILESS_MAIN(TestStartNumberList)
#include "tst_StartNumberList.moc"
