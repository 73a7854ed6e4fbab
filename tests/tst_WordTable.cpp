/*
 * Checks WordTable's tab-separated text. RowText joins cells with tabs and quotes a cell holding a
 * quote, blank, tab or control character. Text writes the header row and then every table row,
 * each ended by CR LF, and Rows splits such text back into rows of a fixed number of cells. The
 * last case passes Text's output to Rows to show that each cell's piece lands in its own place.
 */
#include "exports/WordTable.h"

#include "protocol/ProtocolTable.h"
#include "kit/ProtocolFixtures.h"

#include <QtTest>

class TestWordTable : public QObject
{
    Q_OBJECT

private slots:
    void rowText_data();
    void rowText();
    void textHoldsEveryRowHeaderFirst();
    void rows_data();
    void rows();
    void rowsGiveBackEachFieldOfTheText();
};

void TestWordTable::rowText_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("text");

    QTest::newRow("finish row") << QStringList{"1.", "17", "2:10.05", "0,00", "19,4"} << "1.\t17\t2:10.05\t0,00\t19,4";
    // A plain blank forces quotes; the no-break space below does not.
    QTest::newRow("blank quoted") << QStringList{"2.", "12 A"} << "2.\t\"12 A\"";
    // Inner quotes are doubled inside the surrounding quotes.
    QTest::newRow("quote doubled") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
    QTest::newRow("lone quote") << QStringList{"\""} << "\"\"\"\"";
    QTest::newRow("tab quoted") << QStringList{"a\tb", "c"} << "\"a\tb\"\tc";
    QTest::newRow("control character quoted") << QStringList{QString(QChar(1))} << QString("\"\x01\"");
    QTest::newRow("comma, semicolon, umlaut unquoted") << QStringList{"x,y", "a;b", "Jäger"} << "x,y\ta;b\tJäger";
    QTest::newRow("no-break space unquoted") << QStringList{"12\u00a0A"} << "12\u00a0A";
    // Empty cells write nothing between the tabs, but a row of one empty cell writes "" so the row
    // is not blank.
    QTest::newRow("empty cells give nothing") << QStringList{"", "", ""} << "\t\t";
    QTest::newRow("one empty cell") << QStringList{""} << "\"\"";
    QTest::newRow("one cell") << QStringList{"x"} << "x";
    QTest::newRow("no cells") << QStringList() << "";
}

void TestWordTable::rowText()
{
    QFETCH(QStringList, cells);
    QFETCH(QString, text);
    QCOMPARE(WordTable::RowText(cells), text);
}

void TestWordTable::textHoldsEveryRowHeaderFirst()
{
    ProtocolTable table;
    // Row 0 holds the header, so the two result rows go to rows 1 and 2.
    WriteHeaderRow(table);
    table.SetRowCount(3);
    table.SetRowTexts(1, {"1.", "12 A", "2:10.05", "0,00", "19,4"});
    table.SetRowTexts(2, {"2.", "", "2:11.00", "0.55", ""});

    QCOMPARE(WordTable::Text(table), "Platz\tNr.\tZeit\tSplit\tKm/h\r\n"
                                     "1.\t\"12 A\"\t2:10.05\t0,00\t19,4\r\n"
                                     "2.\t\t2:11.00\t0.55\t\r\n");

    // A table of one column with an empty cell still has a line per row.
    table.SetColCount(1);
    // Empties row 2's single remaining cell, which then writes "" instead of a blank line.
    table.SetCell(0, 2, QString());
    QCOMPARE(WordTable::Text(table), "Platz\r\n1.\r\n\"\"\r\n");
}

void TestWordTable::rows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QStringList>>("rows");

    QTest::newRow("no text") << "" << QList<QStringList>();
    QTest::newRow("header and finish") << "Platz\tNr.\tZeit\tSplit\tKm/h\r\n1.\t17\t2:10.05\t0,00\t19,4\r\n"
                                       << QList<QStringList>{{"Platz", "Nr.", "Zeit", "Split", "Km/h"},
                                                             {"1.", "17", "2:10.05", "0,00", "19,4"}};
    // Rows does not unquote: quotes and doubled quotes stay part of the cell text.
    QTest::newRow("quotes stay in the cell") << "1.\t\"12 A\"\t\"say \"\"hi\"\"\"\r\n"
                                             << QList<QStringList>{{"1.", "\"12 A\"", "\"say \"\"hi\"\"\"", "", ""}};
    // A tab inside quotes does not split the field.
    QTest::newRow("tab in quoted field") << "\"a\tb\"\tc\r\n" << QList<QStringList>{{"\"a\tb\"", "c", "", "", ""}};
    // A doubled quote does not close the field, so the tab after it still belongs to that field.
    QTest::newRow("tab after doubled quote") << "\"x\"\"\ty\"\tz\r\n"
                                             << QList<QStringList>{{"\"x\"\"\ty\"", "z", "", "", ""}};
    // Every row is padded to five cells.
    QTest::newRow("short line padded") << "a\r\n" << QList<QStringList>{{"a", "", "", "", ""}};
    QTest::newRow("empty line") << "\r\n" << QList<QStringList>{{"", "", "", "", ""}};
    QTest::newRow("one empty cell") << "\"\"\r\n" << QList<QStringList>{{"\"\"", "", "", "", ""}};
    // Fields past the fifth stay in the last cell together with their tabs.
    QTest::newRow("long line kept in last cell") << "1\t2\t3\t4\t5\t6\t\"7 8\"\r\n"
                                                 << QList<QStringList>{{"1", "2", "3", "4", "5\t6\t\"7 8\""}};
}

void TestWordTable::rows()
{
    QFETCH(QString, text);
    QFETCH(QList<QStringList>, rows);
    QCOMPARE(WordTable::Rows(text), rows);
}

void TestWordTable::rowsGiveBackEachFieldOfTheText()
{
    // Whatever the cells hold, each cell's piece of the text lands in its own
    // column of its own row.
    const QList<QStringList> cells = {{"Platz", "Nr.", "Zeit", "Split", "Km/h"},
                                      {"1.", "a\tb", "\"", "", " x "},
                                      {"", "", "", "", ""},
                                      {"3.", "\"\t\"", "\t", "\"\"", "q\"\t"}};
    ProtocolTable table;
    table.SetRowCount(cells.size());
    for (int row = 0; row < cells.size(); ++row)
        table.SetRowTexts(row, cells.at(row));

    // Writing and then reading must give back one row per table row.
    const QList<QStringList> rows = WordTable::Rows(WordTable::Text(table));
    QCOMPARE(rows.size(), cells.size());
    for (int row = 0; row < cells.size(); ++row) {
        for (int col = 0; col < WordTable::Columns; ++col) {
            const QString& cell = cells.at(row).at(col);
            // Each read-back cell equals what RowText writes for that cell alone, quotes included,
            // and empty cells read back as empty.
            QCOMPARE(rows.at(row).at(col), cell.isEmpty() ? QString() : WordTable::RowText({cell}));
        }
    }
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestWordTable)
#include "tst_WordTable.moc"
