/*
 * Tests the comma-separated line format. Write quotes the items that need it, Read splits a line
 * back into items, and WriteCp1252 and ReadCp1252 do the same on code-page bytes. Each text case
 * also checks that the byte writer yields exactly EncodeCp1252 of the text writer's line. A random
 * round trip checks that reading undoes writing.
 */
#include "protocol/CommaText.h"
#include "base/Cp1252.h"

#include <QRandomGenerator>
#include <QtTest>

#include <vector>

namespace {

// The byte form of a line, written into a buffer of exactly the promised size
// so that the sanitizer sees any write beyond it.
QByteArray WriteBytes(const QStringList& items)
{
    const std::vector<QStringView> views(items.begin(), items.end());
    std::vector<char> buffer(size_t(CommaText::MaxCp1252Size(views)));
    // WriteCp1252 returns a pointer past its last byte; only the bytes up to it are the line.
    const char* end = CommaText::WriteCp1252(buffer.data(), views);
    return QByteArray(buffer.data(), end - buffer.data());
}

} // namespace

class TestCommaText : public QObject
{
    Q_OBJECT

private slots:
    void write_data();
    void write();
    void read_data();
    void read();
    void randomListsSurviveWriteAndReadAndMatchTheByteForm();
};

void TestCommaText::write_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("line");

    QTest::newRow("empty list") << QStringList() << "";
    // A lone empty item is written as two quotes, so its line differs from the empty list's empty
    // line; two empty items need only the comma between them.
    QTest::newRow("one empty item") << QStringList{""} << "\"\"";
    QTest::newRow("two empty items") << QStringList{"", ""} << ",";
    QTest::newRow("five empty cells") << QStringList{"", "", "", "", ""} << ",,,,";
    QTest::newRow("plain items") << QStringList{"Platz", "Nr.", "Zeit", "Split", "Km/h"} << "Platz,Nr.,Zeit,Split,Km/h";
    QTest::newRow("example row") << QStringList{"a", "", "b c", "x,y", "say \"hi\""}
                                 << "a,,\"b c\",\"x,y\",\"say \"\"hi\"\"\"";
    QTest::newRow("decimal comma") << QStringList{"1.", "7", "14,2"} << "1.,7,\"14,2\"";
    // Tabs and other control characters force quotes; the next rows show that a semicolon, DEL and
    // non-ASCII letters do not.
    QTest::newRow("tab and control character") << QStringList{"a\tb", "\x01"} << "\"a\tb\",\"\x01\"";
    QTest::newRow("semicolon and DEL unquoted") << QStringList{"a;b", "x\x7fy"} << "a;b,x\x7fy";
    QTest::newRow("non-ASCII unquoted") << QStringList{"Bär", "\u00a0"} << "Bär,\u00a0";
    QTest::newRow("format text nested") << QStringList{"FontColSettings", "clBlack,0,0,0,clBlack"}
                                        << "FontColSettings,\"clBlack,0,0,0,clBlack\"";
}

void TestCommaText::write()
{
    QFETCH(QStringList, items);
    QFETCH(QString, line);
    QCOMPARE(CommaText::Write(items), line);
    QCOMPARE(WriteBytes(items), EncodeCp1252(line));
}

void TestCommaText::read_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("empty line") << "" << QStringList();
    QTest::newRow("blanks only") << "  \t " << QStringList();
    QTest::newRow("two quotes") << "\"\"" << QStringList{""};
    QTest::newRow("adjacent commas") << ",," << QStringList{"", "", ""};
    // A trailing comma adds an empty item, but with a blank after it the rows expect none.
    QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
    QTest::newRow("trailing comma and blank") << "a, " << QStringList{"a"};
    QTest::newRow("blanks around items") << "  a ,\t b  " << QStringList{"a", "b"};
    // Outside quotes a blank ends an item, so b c reads as two items.
    QTest::newRow("unquoted blank splits") << "b c" << QStringList{"b", "c"};
    QTest::newRow("example row") << "a,,\"b c\",\"x,y\",\"say \"\"hi\"\"\""
                                 << QStringList{"a", "", "b c", "x,y", "say \"hi\""};
    // Text after a closing quote starts an item of its own.
    QTest::newRow("text after closing quote") << "\"a\"b,c" << QStringList{"a", "b", "c"};
    QTest::newRow("quote inside unquoted text") << "a\"b" << QStringList{"a\"b"};
    // Without a closing quote the rest of the line is the item, and doubled quotes in it still
    // read as one.
    QTest::newRow("missing closing quote") << "x,\"a,b \"\"c" << QStringList{"x", "a,b \"c"};
    QTest::newRow("lone quote") << "\"" << QStringList{""};
    // A character 0 ends the line, so the items after it are dropped.
    QTest::newRow("byte 0 ends the text") << QString::fromUtf16(u"a,b\0,c", 6) << QStringList{"a", "b"};
    QTest::newRow("byte 0 at the start") << QString::fromUtf16(u"\0a", 2) << QStringList();
    QTest::newRow("semicolon is no separator") << "a;b" << QStringList{"a;b"};
    QTest::newRow("code page characters") << "ä,\"€ x\"" << QStringList{"ä", "€ x"};
}

void TestCommaText::read()
{
    QFETCH(QString, line);
    QFETCH(QStringList, items);
    QCOMPARE(CommaText::Read(line), items);
    // The file's bytes read the same as the decoded text.
    QCOMPARE(CommaText::ReadCp1252(EncodeCp1252(line)), items);
}

// Every list without a byte 0 reads back as written: quoting, doubled quotes and
// empty items at either end included.
void TestCommaText::randomListsSurviveWriteAndReadAndMatchTheByteForm()
{
    // The alphabet holds every character class the writer treats specially, but no character 0,
    // which would end the line on reading.
    const QString alphabet = QStringLiteral("ab ,\"\t\r\n;\x01\x7fä€");
    // A fixed seed makes each failing line reproducible.
    QRandomGenerator random(4711);
    for (int round = 0; round < 5000; ++round) {
        QStringList items;
        // Up to five items of up to four characters each, so empty lists and empty items come up
        // often.
        const int count = random.bounded(6);
        for (int i = 0; i < count; ++i) {
            QString item;
            const int length = random.bounded(5);
            for (int c = 0; c < length; ++c)
                item += alphabet.at(random.bounded(alphabet.size()));
            // Now and then the same text again, as the format lists have it.
            items.append(i > 0 && random.bounded(3) == 0 ? items.constLast() : item);
        }
        const QString line = CommaText::Write(items);
        QVERIFY2(CommaText::Read(line) == items, qPrintable(line));
        QVERIFY2(CommaText::ReadCp1252(EncodeCp1252(line)) == items, qPrintable(line));
        QCOMPARE(WriteBytes(items), EncodeCp1252(line));
    }
}

QTEST_GUILESS_MAIN(TestCommaText)
#include "tst_CommaText.moc"
