/*
 * Checks ProtocolTable both as the protocol's own grid and as the Qt item model it presents. The
 * grid has RowCount, ColCount, FixedRows and cells addressed column first through GetCell and
 * SetCell. The model leaves the fixed header row out of rowCount and gives it as horizontal header
 * data instead. The tests follow the counts and the row and column font lists through SetRowCount
 * and SetColCount, the modified flag through edits and plain writes, the signals each change
 * emits, and ClearTable's return to a header row and one empty row. FillRows gives a table as a
 * finished race leaves it, and modelTester lets Qt's model tester watch a run of these operations.
 */
#include "protocol/ProtocolTable.h"

#include "kit/ProtocolFixtures.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A table as a race of `finishes` finishes leaves it, not yet marked modified.
void FillRows(ProtocolTable& table, int finishes)
{
    WriteHeaderRow(table);
    AddFinishRows(table, finishes);
    // Writing rows grows the row count, which marks the table modified; clearing the flag gives
    // each test an unmodified start.
    table.SetModified(false);
}

} // namespace

class TestProtocolTable : public QObject
{
    Q_OBJECT

private slots:
    void newTable();
    void countChange_data();
    void countChange();
    void formatListsNeverShrinkBelowEmpty();
    void singleRowLosesHeaderRow();
    void cellsOutsideAreaAreKept();
    void setRowTexts_data();
    void setRowTexts();
    void editingSetsModifiedOnlyOnChange_data();
    void editingSetsModifiedOnlyOnChange();
    void cellWritesLeaveModified();
    void clearTable();
    void clearTableRestoresHeaderRow();
    void appendingRowInsertsOnlyThatRow();
    void headerData();
    void modelTester();
};

void TestProtocolTable::newTable()
{
    ProtocolTable table;
    // A new table has the header row and one empty row, so the model shows one row.
    QCOMPARE(table.RowCount(), 2);
    QCOMPARE(table.ColCount(), 5);
    QCOMPARE(table.FixedRows(), 1);
    QVERIFY(!table.Modified());
    QCOMPARE(table.FontColSettings().size(), 5);
    QCOMPARE(table.FontRowSettings().size(), 2);
    QCOMPARE(table.FontColSettings().first(), FontSetting());
    QVERIFY(!table.ColumnFontsFirst());
    QVERIFY(table.UserSettings().isEmpty());
    QCOMPARE(table.rowCount(), 1);
    QCOMPARE(table.columnCount(), 5);
    QCOMPARE(table.RowTexts(1), QStringList(5, QString()));
}

void TestProtocolTable::countChange_data()
{
    QTest::addColumn<bool>("rows");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<int>("expectedFixedRows");
    QTest::addColumn<bool>("expectedModified");
    QTest::addColumn<int>("expectedFormats");
    QTest::addColumn<int>("expectedWarnings");

    // Starting from 2 rows and 5 columns: a row count below 2 leaves no room for the header row,
    // so FixedRows drops to 0 with one RowsizeTooSmall; 0 and -7 count as 1. Columns clamp to 1
    // with no warning and keep the header row. An unchanged count leaves the table unmodified.
    QTest::newRow("rows unchanged") << true << 2 << 2 << 1 << false << 2 << 0;
    QTest::newRow("rows grow") << true << 6 << 6 << 1 << true << 6 << 0;
    QTest::newRow("rows shrink to one") << true << 1 << 1 << 0 << true << 1 << 1;
    QTest::newRow("rows zero counts as one") << true << 0 << 1 << 0 << true << 1 << 1;
    QTest::newRow("rows negative counts as one") << true << -7 << 1 << 0 << true << 1 << 1;
    QTest::newRow("columns unchanged") << false << 5 << 5 << 1 << false << 5 << 0;
    QTest::newRow("columns grow") << false << 8 << 8 << 1 << true << 8 << 0;
    QTest::newRow("columns shrink") << false << 3 << 3 << 1 << true << 3 << 0;
    QTest::newRow("columns zero counts as one") << false << 0 << 1 << 1 << true << 1 << 0;
}

void TestProtocolTable::countChange()
{
    QFETCH(bool, rows);
    QFETCH(int, n);
    QFETCH(int, expectedCount);
    QFETCH(int, expectedFixedRows);
    QFETCH(bool, expectedModified);
    QFETCH(int, expectedFormats);
    QFETCH(int, expectedWarnings);

    ProtocolTable table;
    QSignalSpy warnings(&table, &ProtocolTable::RowsizeTooSmall);
    if (rows)
        table.SetRowCount(n);
    else
        table.SetColCount(n);

    QCOMPARE(rows ? table.RowCount() : table.ColCount(), expectedCount);
    QCOMPARE(table.FixedRows(), expectedFixedRows);
    QCOMPARE(table.Modified(), expectedModified);
    QCOMPARE(rows ? table.FontRowSettings().size() : table.FontColSettings().size(), expectedFormats);
    // The other list never follows.
    QCOMPARE(rows ? table.FontColSettings().size() : table.FontRowSettings().size(), rows ? 5 : 2);
    QCOMPARE(warnings.count(), expectedWarnings);
    // This invariant holds in every case: the model's rows are the grid's rows less the fixed
    // header row.
    QCOMPARE(table.rowCount(), table.RowCount() - table.FixedRows());
    QCOMPARE(table.columnCount(), table.ColCount());
}

void TestProtocolTable::formatListsNeverShrinkBelowEmpty()
{
    ProtocolTable table;
    table.FontColSettings() = {FontSetting{255, 0, true, false, false}};
    // Shrinking from 5 to 2 columns would remove three entries, but the list holds one; it ends
    // empty, not negative.
    table.SetColCount(2); // -3, but only one entry to remove
    QVERIFY(table.FontColSettings().isEmpty());
    table.SetColCount(4);
    // The list grows by the difference, not to the count: 2 to 4 columns adds 2 default entries to
    // the empty list.
    QCOMPARE(table.FontColSettings(), QList<FontSetting>(2));
}

void TestProtocolTable::singleRowLosesHeaderRow()
{
    // The sequence of a load whose file holds only a header line of three items.
    ProtocolTable table;
    WriteHeaderRow(table);
    QSignalSpy warnings(&table, &ProtocolTable::RowsizeTooSmall);
    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    table.SetRowCount(1);
    table.SetColCount(3);
    table.SetModified(false);

    // SetColCount warns too, because the table still has only one row.
    QCOMPARE(warnings.count(), 2); // each count change below two rows warns
    QCOMPARE(resets.count(), 1);
    QCOMPARE(table.FixedRows(), 0);
    QCOMPARE(table.rowCount(), 1);
    // The former header row is now model row 0, so its texts are ordinary data.
    QCOMPARE(table.data(table.index(0, 2)).toString(), QString("Zeit"));
    // No fixed row is left, so no header data is given.
    QVERIFY(!table.headerData(0, Qt::Horizontal).isValid());
    QVERIFY(!table.Modified());

    // Growing again keeps the former header row an ordinary row.
    table.SetRowCount(3);
    // Growing does not bring the header row back, and no further warning comes.
    QCOMPARE(table.FixedRows(), 0);
    QCOMPARE(table.rowCount(), 3);
    QCOMPARE(warnings.count(), 2);
}

void TestProtocolTable::cellsOutsideAreaAreKept()
{
    ProtocolTable table;
    // Column 6 of row 3 lies outside the 5 by 2 area but is stored; GetCell returns it, and an
    // address with no stored cell or a negative one gives an empty string.
    table.SetCell(6, 3, "hidden");
    table.SetCell(0, 0, "Platz");
    QCOMPARE(table.GetCell(6, 3), QString("hidden"));
    QCOMPARE(table.GetCell(6, 30), QString());
    QCOMPARE(table.GetCell(-1, 0), QString());
    // RowTexts gives ColCount items only, so the stored cell in column 6 stays out.
    QCOMPARE(table.RowTexts(3).size(), 5);
    QVERIFY(!table.RowTexts(3).contains("hidden"));
    QCOMPARE(table.rowCount(), 1);
    // Neither write sets the modified flag or changes the model's row count.
    QVERIFY(!table.Modified());

    table.SetRowCount(4);
    table.SetColCount(7);
    // Model row 2 is table row 3, since the fixed header row is not counted.
    QCOMPARE(table.data(table.index(2, 6)).toString(), QString("hidden"));
    QCOMPARE(table.RowTexts(3).last(), QString("hidden"));

    // Shrinking hides the cell, growing shows it again.
    table.SetColCount(5);
    table.SetRowCount(2);
    table.SetRowCount(4);
    table.SetColCount(7);
    QCOMPARE(table.data(table.index(2, 6)).toString(), QString("hidden"));
    QCOMPARE(table.headerData(0, Qt::Horizontal).toString(), QString("Platz"));
}

void TestProtocolTable::setRowTexts_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("expected");

    const QStringList before = {"a", "b", "c", "d", "e"};
    QTest::newRow("five items") << QStringList{"1.", "7", "1.00", "0,00", "12,5"}
                                << QStringList{"1.", "7", "1.00", "0,00", "12,5"};
    QTest::newRow("short list keeps the rest") << QStringList{"x", "y"} << QStringList{"x", "y", "c", "d", "e"};
    QTest::newRow("empty list") << QStringList{} << before;
    QTest::newRow("items beyond the columns ignored")
        << QStringList{"1", "2", "3", "4", "5", "6", "7"} << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("empty texts overwrite") << QStringList{"", ""} << QStringList{"", "", "c", "d", "e"};
}

void TestProtocolTable::setRowTexts()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, expected);

    ProtocolTable table;
    table.SetRowCount(3);
    table.SetModified(false);
    // Row 2 is first filled with a to e, then overwritten: a short list keeps the tail, items past
    // ColCount are dropped, and empty strings still overwrite.
    table.SetRowTexts(2, {"a", "b", "c", "d", "e"});
    table.SetRowTexts(2, texts);
    QCOMPARE(table.RowTexts(2), expected);
    // Even with seven items given, no cell is written past column 4.
    QCOMPARE(table.GetCell(5, 2), QString());
    QCOMPARE(table.RowTexts(1), QStringList(5, QString()));
    // SetRowTexts leaves the flag alone.
    QVERIFY(!table.Modified());
}

void TestProtocolTable::editingSetsModifiedOnlyOnChange_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<bool>("expectedModified");

    QTest::newRow("changed") << "17"
                             << "71" << true;
    QTest::newRow("unchanged") << "17"
                               << "17" << false;
    QTest::newRow("empty stays empty") << ""
                                       << "" << false;
    QTest::newRow("emptied") << "17"
                             << "" << true;
    QTest::newRow("case differs") << "a"
                                  << "A" << true;
}

void TestProtocolTable::editingSetsModifiedOnlyOnChange()
{
    QFETCH(QString, before);
    QFETCH(QString, edited);
    QFETCH(bool, expectedModified);

    ProtocolTable table;
    // Table cell (1, 1) is model index (0, 1).
    table.SetCell(1, 1, before);
    QSignalSpy changes(&table, &QAbstractItemModel::dataChanged);
    // An edit is accepted even when the text stays the same; only a real change, compared
    // case-sensitively, marks the table modified and emits dataChanged.
    QVERIFY(table.setData(table.index(0, 1), edited));
    QCOMPARE(table.GetCell(1, 1), edited);
    QCOMPARE(table.Modified(), expectedModified);
    QCOMPARE(changes.count(), expectedModified ? 1 : 0);
    // Only the edit role is written; DisplayRole is refused and the cell is kept.
    QVERIFY(!table.setData(table.index(0, 1), "x", Qt::DisplayRole));
    QCOMPARE(table.GetCell(1, 1), edited);
}

void TestProtocolTable::cellWritesLeaveModified()
{
    // Run with both starting values: none of these writes, not even the cell outside the area or
    // the settings, touches the flag.
    for (const bool modified : {false, true}) {
        ProtocolTable table;
        table.SetModified(modified);
        table.SetCell(0, 0, "Platz");
        table.SetCell(2, 1, "1.00");
        table.SetCell(9, 9, "outside");
        table.SetRowTexts(1, {"1.", "5"});
        table.SetColumnFontsFirst(true);
        table.SetUserSettings({"a"});
        QCOMPARE(table.Modified(), modified);
    }
}

void TestProtocolTable::clearTable()
{
    ProtocolTable table;
    FillRows(table, 10);
    table.SetCell(7, 4, "hidden column");
    table.SetCell(2, 20, "beyond the rows");
    table.SetModified(true);
    QSignalSpy warnings(&table, &ProtocolTable::RowsizeTooSmall);
    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    QSignalSpy sizes(&table, &ProtocolTable::SizeChanged);

    // Back to 2 rows by 5 columns with the race header row, unmodified and with empty font lists,
    // without a warning, a model reset or SizeChanged.
    table.ClearTable();

    QCOMPARE(table.RowCount(), 2);
    QCOMPARE(table.ColCount(), 5);
    QCOMPARE(table.FixedRows(), 1);
    QCOMPARE(table.RowTexts(0), ProtocolTable::RaceHeaderRow());
    QCOMPARE(table.RowTexts(1), QStringList(5, QString()));
    QVERIFY(!table.Modified());
    QVERIFY(table.FontColSettings().isEmpty());
    QVERIFY(table.FontRowSettings().isEmpty());
    QCOMPARE(warnings.count(), 0);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(sizes.count(), 0);
    QCOMPARE(table.rowCount(), 1);

    // Emptied rows stay empty when they come back.
    table.SetRowCount(5);
    QCOMPARE(table.RowTexts(4), QStringList(5, QString()));
    table.SetColCount(8);
    // The cell in a column beyond the count is cleared too, since its row was within the row
    // count.
    QCOMPARE(table.GetCell(7, 4), QString());
    // A row beyond the cleared rows is left alone.
    QCOMPARE(table.GetCell(2, 20), QString("beyond the rows"));

    table.ClearTable();
    table.SetRowCount(3);
    // The emptied row list grows by the difference only: 2 to 3 rows adds one entry, and growing
    // marks the table modified.
    QCOMPARE(table.FontRowSettings().size(), 1);
    QVERIFY(table.FontColSettings().isEmpty());
    QVERIFY(table.Modified());
}

void TestProtocolTable::clearTableRestoresHeaderRow()
{
    ProtocolTable table;
    WriteHeaderRow(table);
    // One row leaves no room for the header row, so FixedRows is 0.
    table.SetRowCount(1);
    QCOMPARE(table.FixedRows(), 0);

    QSignalSpy warnings(&table, &ProtocolTable::RowsizeTooSmall);
    table.ClearTable();
    // ClearTable restores the fixed header row without warning.
    QCOMPARE(table.FixedRows(), 1);
    QCOMPARE(table.RowCount(), 2);
    QCOMPARE(table.rowCount(), 1);
    QCOMPARE(table.headerData(4, Qt::Horizontal).toString(), QString("Km/h"));
    QVERIFY(!table.Modified());
    QCOMPARE(warnings.count(), 0);
}

void TestProtocolTable::appendingRowInsertsOnlyThatRow()
{
    ProtocolTable table;
    FillRows(table, 3);
    QSignalSpy inserts(&table, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&table, &QAbstractItemModel::layoutChanged);
    QSignalSpy changes(&table, &QAbstractItemModel::dataChanged);

    // Table row 4 is model row 3, so one rowsInserted for 3 to 3, with no reset or layout change.
    table.SetRowCount(5);
    table.SetRowTexts(4, {"4.", "9", "2.00", "1,00", "10,0"});

    QCOMPARE(inserts.count(), 1);
    QCOMPARE(inserts.first().at(1).toInt(), 3); // Qt row of table row 4
    QCOMPARE(inserts.first().at(2).toInt(), 3);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(layouts.count(), 0);
    // SetRowTexts emits a single dataChanged spanning columns 0 to 4 of that row.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().at(0).toModelIndex(), table.index(3, 0));
    QCOMPARE(changes.first().at(1).toModelIndex(), table.index(3, 4));
    QCOMPARE(table.data(table.index(3, 1)).toString(), QString("9"));
    QCOMPARE(table.data(table.index(3, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignTop));
}

void TestProtocolTable::headerData()
{
    ProtocolTable table;
    QSignalSpy headerChanges(&table, &QAbstractItemModel::headerDataChanged);
    QSignalSpy dataChanges(&table, &QAbstractItemModel::dataChanged);
    WriteHeaderRow(table);
    // Writing the header row gives one headerDataChanged per column and no dataChanged.
    QCOMPARE(headerChanges.count(), 5);
    QCOMPARE(dataChanges.count(), 0);
    const QStringList headers = ProtocolTable::RaceHeaderRow();
    for (int col = 0; col < headers.size(); ++col)
        QCOMPARE(table.headerData(col, Qt::Horizontal).toString(), headers.at(col));
    // Column 5 is past the 5 columns and has no header.
    QVERIFY(!table.headerData(5, Qt::Horizontal).isValid());
    QVERIFY(table.flags(table.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

void TestProtocolTable::modelTester()
{
    ProtocolTable table;
    // The tester checks the model's consistency after each signal, through shrinking past a stored
    // cell, losing and regaining rows, clears and large growth, and reports failures through Qt
    // Test.
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
    FillRows(table, 4);
    table.SetColCount(7);
    table.SetCell(6, 2, "x");
    table.SetColCount(3);
    table.SetRowCount(3);
    table.setData(table.index(1, 1), "42");
    table.ClearTable();
    table.SetRowCount(1);
    table.SetRowCount(4);
    table.ClearTable();
    table.SetRowCount(50);
}

QTEST_GUILESS_MAIN(TestProtocolTable)
#include "tst_ProtocolTable.moc"
