/*
 * Checks how protocol table rows become quoted comma-separated text and how such text is split
 * back into items. LineText quotes every cell and doubles the quotes inside it. It turns the first
 * comma of a short cell into a full stop and, outside the header, appends a bracket to the first
 * cell. SplitLine reads such lines, keeping blanks and commas inside quotes and treating them as
 * separators outside quotes. Rows runs a whole table through both and must return each cell in its
 * own column.
 */
#include "exports/SheetRows.h"

#include "protocol/ProtocolTable.h"
#include "kit/ProtocolFixtures.h"

#include <QtTest>

class TestSheetRows : public QObject
{
    Q_OBJECT

private slots:
    void lineText_data();
    void lineText();
    void splitLine_data();
    void splitLine();
    void rows_data();
    void rows();
};

void TestSheetRows::lineText_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<bool>("headerRow");
    QTest::addColumn<QString>("line");

    QTest::newRow("header unchanged") << QStringList{"Platz", "Nr.", "Zeit", "Split", "Km/h"} << true
                                      << R"~("Platz","Nr.","Zeit","Split","Km/h")~";
    // Non-header rows get ")" after the first cell, so "3." becomes "3.)".
    QTest::newRow("place gets bracket") << QStringList{"3.", "17"} << false << R"~("3.)","17")~";
    // "0,00" and "12,3" have four characters, so their comma becomes a stop; empty cells stay as a
    // pair of quotes.
    QTest::newRow("short speed comma to stop")
        << QStringList{"1.", "", "", "0,00", "12,3"} << false << R"~("1.)","","","0.00","12.3")~";
    // "123,4" has five characters and keeps its comma, as does the longer time.
    QTest::newRow("five characters keep comma")
        << QStringList{"1.", "123,4", "2:10.05,23"} << false << R"~("1.)","123,4","2:10.05,23")~";
    QTest::newRow("only the first comma") << QStringList{"x", "1,,2"} << false << R"~("x)","1.,2")~";
    // "1,5" becomes "1.5" before the bracket makes it "1.5)".
    QTest::newRow("comma rule before bracket") << QStringList{"1,5"} << false << R"~("1.5)")~";
    QTest::newRow("header place no bracket") << QStringList{"1,5"} << true << R"~("1.5")~";
    QTest::newRow("quote doubled") << QStringList{"1.", "say \"hi\"", "x"} << false << R"~("1.)","say ""hi""","x")~";
    // No cells yield an empty line, not an empty pair of quotes.
    QTest::newRow("no cells") << QStringList() << false << "";
}

void TestSheetRows::lineText()
{
    QFETCH(QStringList, cells);
    QFETCH(bool, headerRow);
    QFETCH(QString, line);
    QCOMPARE(SheetRows::LineText(cells, headerRow), line);
}

void TestSheetRows::splitLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("empty line") << "" << QStringList();
    QTest::newRow("quoted items") << R"~("1.)","17","","12.3")~" << QStringList{"1.)", "17", "", "12.3"};
    QTest::newRow("doubled quote") << R"~("say ""hi""",x)~" << QStringList{"say \"hi\"", "x"};
    QTest::newRow("blanks kept inside quotes") << R"~(" a ","b")~" << QStringList{" a ", "b"};
    // Unquoted blanks and tabs around items are dropped rather than kept in them.
    QTest::newRow("blanks between items skipped") << "  a , b\t" << QStringList{"a", "b"};
    QTest::newRow("unquoted blank splits") << "a b" << QStringList{"a", "b"};
    QTest::newRow("adjacent commas") << "a,,b" << QStringList{"a", "", "b"};
    QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
    // A trailing comma adds an empty item, but a blank after it ends the line with no empty item.
    QTest::newRow("trailing comma and blank") << "a, " << QStringList{"a"};
    QTest::newRow("text after closing quote") << R"~("a"b)~" << QStringList{"a", "b"};
    // An undoubled quote inside a quoted item ends it early: the rest becomes
    // items of their own.
    QTest::newRow("undoubled quote splits") << R"~("say "hi"","x")~" << QStringList{"say ", "hi\"\"", "x"};
    QTest::newRow("missing closing quote") << R"~("abc)~" << QStringList{"abc"};
    // Character 0 outside quotes ends the line at once, so not even the empty item after the comma
    // is produced.
    QTest::newRow("character 0 ends the line") << QString("a,") + QChar(0) + "b" << QStringList{"a"};
    QTest::newRow("character 0 inside quotes kept")
        << QString("\"x") + QChar(0) + "y\"" << QStringList{QString("x") + QChar(0) + "y"};
}

void TestSheetRows::splitLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, items);
    QCOMPARE(SheetRows::SplitLine(line), items);
}

void TestSheetRows::rows_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("finish row") << QStringList{"3.", "17", "2:10.05", "0,12", "12,3"}
                                << QStringList{"3.)", "17", "2:10.05", "0.12", "12.3"};
    QTest::newRow("long speed keeps comma")
        << QStringList{"1.", "5", "59.59,99", "0,00", "123,4"} << QStringList{"1.)", "5", "59.59,99", "0.00", "123,4"};
    QTest::newRow("empty cells stay in their columns")
        << QStringList{"2.", "", "", "0.55", ""} << QStringList{"2.)", "", "", "0.55", ""};
    // Cells that the splitting would otherwise cut apart and shift.
    QTest::newRow("quote in cell") << QStringList{"4.", "say \"hi\"", "\"", "x", "y"}
                                   << QStringList{"4.)", "say \"hi\"", "\"", "x", "y"};
    QTest::newRow("blanks and commas in cell")
        << QStringList{"5.", " 12 A ", "a,b,c", "\t", "y"} << QStringList{"5.)", " 12 A ", "a,b,c", "\t", "y"};
}

void TestSheetRows::rows()
{
    QFETCH(QStringList, cells);
    QFETCH(QStringList, items);

    ProtocolTable table;
    WriteHeaderRow(table);
    // Row 1 is left empty between the header and the filled row 2.
    table.SetRowCount(3);
    table.SetRowTexts(2, cells);

    const QList<QStringList> rows = SheetRows::Rows(table);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0), QStringList({"Platz", "Nr.", "Zeit", "Split", "Km/h"}));
    // An empty row still yields five items, the first carrying only the bracket.
    QCOMPARE(rows.at(1), QStringList({")", "", "", "", ""}));
    QCOMPARE(rows.at(2), items);
}

QTEST_GUILESS_MAIN(TestSheetRows)
#include "tst_SheetRows.moc"
