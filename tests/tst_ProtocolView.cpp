/*
 * Qt Test cases that drive ProtocolView over a ProtocolTable with real mouse and key events and
 * check the resulting current cell, anchor, selection, column widths, scrolling and modified flag.
 * The Grid fixture writes a header row and finish rows, shows the view and highlights the first
 * data row. Its helpers convert between table rows, which count the fixed header row, and the
 * model rows the view uses. Each test with a _data companion reads the companion's columns through
 * QFETCH in the order they were added. Header shortening is checked apart from the widget with a
 * fixed 10 px-per-character measure.
 */
#include "protocol/gui/ProtocolView.h"

#include "protocol/ProtocolTable.h"
#include "kit/ProtocolFixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// A shown grid over a protocol of `dataRows` rows, highlighted as at start-up.
struct Grid
{
    // The steps run in order: header, then finish rows, then the modified flag is cleared, so
    // building the fixture never counts as a user edit. The wait for exposure gives visualRect
    // real geometry for later clicks. SelectRange(0, 1, 4, 1) puts the anchor at column 0 and the
    // current cell at column 4 of row 1.
    explicit Grid(int dataRows = 1)
    {
        WriteHeaderRow(table);
        AddFinishRows(table, dataRows);
        table.SetModified(false);
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.SelectRange(0, 1, 4, 1);
    }

    // Columns and rows are in table numbering. With one fixed row, table row 3 is model row 2.
    QRect CellRect(int col, int row) const { return view.visualRect(table.index(row - table.FixedRows(), col)); }

    void Click(int col, int row, Qt::KeyboardModifiers modifiers = {})
    {
        // Clicks go to the viewport, because the view's mouse handling reads events there.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, CellRect(col, row).center());
    }

    QList<QPoint> Selected() const
    {
        // Selected indexes are mapped back to table rows by adding FixedRows and sorted row by
        // row, so the list can be compared with Cells() whatever order the selection model
        // reports.
        QList<QPoint> cells;
        for (const QModelIndex& index : view.selectionModel()->selectedIndexes())
            cells.append(QPoint(index.column(), index.row() + table.FixedRows()));
        std::sort(cells.begin(), cells.end(),
                  [](QPoint a, QPoint b) { return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x(); });
        return cells;
    }

    // Resizes the view so that its viewport has the given size.
    void SetViewportSize(int width, int height)
    {
        // Adds the gap between the wanted and the current viewport size to the widget size. For
        // example, a 400x200 view with a 398x170 viewport, asked for 400x100, is resized to
        // 402x130. The QCOMPARE catches cases where a scroll bar appearing or vanishing changes
        // the viewport again.
        view.resize(view.width() + width - view.viewport()->width(),
                    view.height() + height - view.viewport()->height());
        QCOMPARE(view.viewport()->size(), QSize(width, height));
    }

    // The table is declared before the view, so it is built first and outlives the view, which
    // holds its address.
    ProtocolTable table;
    ProtocolView view{&table};
};

// Bounds are inclusive and cells are listed row-major, the same order Selected() sorts into.
QList<QPoint> Cells(int left, int top, int right, int bottom)
{
    QList<QPoint> cells;
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col)
            cells.append(QPoint(col, row));
    return cells;
}

// Answers every "Rowsize too small" box while alive and remembers what it saw.
struct MessageBoxCloser
{
    MessageBoxCloser()
    {
        // A modal box runs its own event loop, so this 10 ms timer still fires while the box is
        // open. It records title and text, narrows onlyOk and noIcon, then clicks Ok to end the
        // box. If no box appears, seen stays empty and both flags stay true.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen.append(box->windowTitle() + "|" + box->text());
            // Equality with Ok alone means Ok is the only standard button on the box.
            onlyOk = onlyOk && box->standardButtons() == QMessageBox::Ok;
            noIcon = noIcon && box->icon() == QMessageBox::NoIcon;
            box->button(QMessageBox::Ok)->click();
        });
        timer.start(10);
    }

    QTimer timer;
    QStringList seen;
    bool onlyOk = true;
    bool noIcon = true;
};

} // namespace

// QtTest runs each private slot as a test, calling a slot's _data function first to fill its rows.
class TestProtocolView : public QObject
{
    Q_OBJECT

private slots:
    void newTableState();
    void mouseClickSelection_data();
    void mouseClickSelection();
    void noBlockSelection();
    void arrowKeys_data();
    void arrowKeys();
    void onlyKeyboardMovesScroll();
    void editInPlace_data();
    void editInPlace();
    void doubleClickEditsOnlyStartNumbers();
    void fitColumns();
    void colWidths();
    void topRowAndVisibleRows_data();
    void topRowAndVisibleRows();
    void finishesStayInView_data();
    void finishesStayInView();
    void clearTable_data();
    void clearTable();
    void shrinkKeepsCurrentInArea();
    void rowsizeTooSmall();
    void headerShortening_data();
    void headerShortening();
};

void TestProtocolView::newTableState()
{
    Grid grid;
    QCOMPARE(grid.view.objectName(), QString("SortGrid1"));
    QCOMPARE(grid.view.CurrentCell(), QPoint(4, 1));
    QCOMPARE(grid.view.AnchorCell(), QPoint(0, 1));
    QCOMPARE(grid.Selected(), Cells(0, 1, 4, 1));
    for (int col = 0; col < 5; ++col)
        QCOMPARE(grid.view.ColWidths(col), 52);
    // The cell rectangle leaves out the grid line, so a 19 px rectangle plus 1 gives the 20 px row
    // pitch.
    QCOMPARE(grid.CellRect(0, 1).height() + 1, 20); // row height including the grid line
    QVERIFY(grid.view.horizontalHeader()->isVisible());
    QVERIFY(!grid.table.Modified());
    // Paint once with a column too narrow for its header.
    grid.view.SetColWidths(4, 20);
    // The grab forces a paint with column 4 narrower than its header text, and it must return a
    // pixmap.
    QVERIFY(!grid.view.grab().isNull());
}

void TestProtocolView::mouseClickSelection_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPoint>("current");
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QList<QPoint>>("selected");

    // Default-constructed modifiers mean no key is held.
    const Qt::KeyboardModifiers none;
    // A click on the start number column selects only that cell, even with Shift. A click on any
    // other column selects the whole row, anchored at column 0 with the current cell at column 4,
    // even with Control.
    QTest::newRow("start number") << 1 << none << QPoint(1, 3) << QPoint(1, 3) << Cells(1, 3, 1, 3);
    QTest::newRow("place") << 0 << none << QPoint(4, 3) << QPoint(0, 3) << Cells(0, 3, 4, 3);
    QTest::newRow("time") << 2 << none << QPoint(4, 3) << QPoint(0, 3) << Cells(0, 3, 4, 3);
    QTest::newRow("speed") << 4 << none << QPoint(4, 3) << QPoint(0, 3) << Cells(0, 3, 4, 3);
    QTest::newRow("start number with shift")
        << 1 << Qt::KeyboardModifiers(Qt::ShiftModifier) << QPoint(1, 3) << QPoint(1, 3) << Cells(1, 3, 1, 3);
    QTest::newRow("split with control") << 3 << Qt::KeyboardModifiers(Qt::ControlModifier) << QPoint(4, 3)
                                        << QPoint(0, 3) << Cells(0, 3, 4, 3);
}

void TestProtocolView::mouseClickSelection()
{
    QFETCH(int, col);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPoint, current);
    QFETCH(QPoint, anchor);
    QFETCH(QList<QPoint>, selected);

    Grid grid(5);
    grid.Click(col, 3, modifiers);
    QCOMPARE(grid.view.CurrentCell(), current);
    QCOMPARE(grid.view.AnchorCell(), anchor);
    QCOMPARE(grid.Selected(), selected);
    QVERIFY(!grid.table.Modified());
}

void TestProtocolView::noBlockSelection()
{
    Grid grid(5);
    // Dragging from a start number across other cells highlights the row under the mouse.
    QTest::mousePress(grid.view.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 2).center());
    // The move event is built by hand so that it carries the held left button. The release over
    // (3, 4) leaves only row 4 highlighted, not a block from row 2 to row 4.
    QMouseEvent move(QEvent::MouseMove, grid.CellRect(3, 4).center(), grid.view.viewport()->mapToGlobal(QPoint()),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid.view.viewport(), &move);
    QTest::mouseRelease(grid.view.viewport(), Qt::LeftButton, {}, grid.CellRect(3, 4).center());
    QCOMPARE(grid.view.CurrentCell(), QPoint(4, 4));
    QCOMPARE(grid.Selected(), Cells(0, 4, 4, 4));

    // The header takes no part: clicking it, with any button, changes nothing.
    const QHeaderView* header = grid.view.horizontalHeader();
    // Clicks 10 px into header section 1, vertically centred.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    QCOMPARE(grid.Selected(), Cells(0, 4, 4, 4));

    // Only the left button moves the current cell.
    QTest::mouseClick(grid.view.viewport(), Qt::RightButton, {}, grid.CellRect(1, 2).center());
    QCOMPARE(grid.view.CurrentCell(), QPoint(4, 4));
}

void TestProtocolView::arrowKeys_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPoint>("current");
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<int>("selectedCount");

    const Qt::KeyboardModifiers none;
    const QPoint number(1, 3);
    const QPoint row(4, 3);
    // With 5 data rows, rows 1 to 5 exist. From a start number, Up and Down keep a single cell,
    // while Left and Right switch to the whole row of 5 cells. From a row, Up and Down move the
    // row and Left stays put.
    QTest::newRow("up from start number") << number << int(Qt::Key_Up) << none << QPoint(1, 2) << QPoint(1, 2) << 1;
    QTest::newRow("down from start number") << number << int(Qt::Key_Down) << none << QPoint(1, 4) << QPoint(1, 4) << 1;
    QTest::newRow("left from start number") << number << int(Qt::Key_Left) << none << QPoint(4, 3) << QPoint(0, 3) << 5;
    QTest::newRow("right from start number")
        << number << int(Qt::Key_Right) << none << QPoint(4, 3) << QPoint(0, 3) << 5;
    QTest::newRow("shift down from start number")
        << number << int(Qt::Key_Down) << Qt::KeyboardModifiers(Qt::ShiftModifier) << QPoint(1, 4) << QPoint(1, 4) << 1;
    QTest::newRow("up from a row") << row << int(Qt::Key_Up) << none << QPoint(4, 2) << QPoint(0, 2) << 5;
    QTest::newRow("down from a row") << row << int(Qt::Key_Down) << none << QPoint(4, 4) << QPoint(0, 4) << 5;
    QTest::newRow("left within a row") << row << int(Qt::Key_Left) << none << QPoint(4, 3) << QPoint(0, 3) << 5;
    QTest::newRow("up stops below the header")
        << QPoint(1, 1) << int(Qt::Key_Up) << none << QPoint(1, 1) << QPoint(1, 1) << 1;
    QTest::newRow("down stops at the last row")
        << QPoint(1, 5) << int(Qt::Key_Down) << none << QPoint(1, 5) << QPoint(1, 5) << 1;
}

void TestProtocolView::arrowKeys()
{
    QFETCH(QPoint, start);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPoint, current);
    QFETCH(QPoint, anchor);
    QFETCH(int, selectedCount);

    Grid grid(5);
    // Column 1 means a start number, so only that cell is selected. Any other start highlights the
    // whole row.
    if (start.x() == 1)
        grid.view.SelectRange(1, start.y(), 1, start.y());
    else
        grid.view.SelectRange(0, start.y(), 4, start.y());
    grid.view.setFocus();
    QTest::keyClick(&grid.view, Qt::Key(key), modifiers);
    QCOMPARE(grid.view.CurrentCell(), current);
    QCOMPARE(grid.view.AnchorCell(), anchor);
    QCOMPARE(grid.Selected().size(), selectedCount);
}

void TestProtocolView::onlyKeyboardMovesScroll()
{
    Grid grid(100);
    // A 100 px viewport shows 5 rows of 20 px. Selecting row 80 from code leaves the top row at 1,
    // while the Down key scrolls until row 81 is shown.
    grid.SetViewportSize(400, 100);
    grid.view.SetTopRow(1);
    grid.view.SelectRange(0, 80, 4, 80);
    QCOMPARE(grid.view.TopRow(), 1);
    QCOMPARE(grid.view.CurrentCell(), QPoint(4, 80));

    grid.view.SetTopRow(50);
    grid.view.setFocus();
    QTest::keyClick(&grid.view, Qt::Key_Down);
    QCOMPARE(grid.view.CurrentCell(), QPoint(4, 81));
    // Row 81 must lie in the half-open range [TopRow, TopRow + VisibleRowCount).
    QVERIFY(grid.view.TopRow() <= 81);
    QVERIFY(81 < grid.view.TopRow() + grid.view.VisibleRowCount());
}

void TestProtocolView::editInPlace_data()
{
    QTest::addColumn<bool>("retype");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("expectedModified");

    // The table is marked modified only when the committed text differs from the old one, so
    // retyping "17" leaves it unmodified.
    QTest::newRow("changed") << true << "42" << true;
    QTest::newRow("retyped the same") << true << "17" << false;
    QTest::newRow("left unchanged") << false << "" << false;
}

void TestProtocolView::editInPlace()
{
    QFETCH(bool, retype);
    QFETCH(QString, typed);
    QFETCH(bool, expectedModified);

    Grid grid(3);
    // SetCell and GetCell take the column first, so this is the start number of row 2.
    grid.table.SetCell(1, 2, "17");
    grid.Click(1, 2);
    grid.view.setFocus();
    // F2 opens the in-place editor, which takes focus and is found as the focus widget.
    QTest::keyClick(&grid.view, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString("17"));
    if (retype) {
        // The existing text is selected first so the typed keys replace it instead of appending.
        editor->selectAll();
        QTest::keyClicks(editor, typed);
    }
    // The delegate commits on the next turn of the event loop.
    QSignalSpy closed(grid.view.itemDelegate(), &QAbstractItemDelegate::closeEditor);
    QTest::keyClick(editor, Qt::Key_Return);
    // QTRY_COMPARE keeps running the event loop until the count reaches 1 or its timeout ends.
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(grid.table.GetCell(1, 2), retype ? typed : QString("17"));
    QCOMPARE(grid.table.Modified(), expectedModified);
}

void TestProtocolView::doubleClickEditsOnlyStartNumbers()
{
    Grid grid(3);
    grid.view.setFocus();
    grid.Click(2, 2);
    // A double click on the time column opens no editor and the whole row stays highlighted.
    QTest::mouseDClick(grid.view.viewport(), Qt::LeftButton, {}, grid.CellRect(2, 2).center());
    QVERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    QCOMPARE(grid.view.CurrentCell(), QPoint(4, 2));

    grid.Click(1, 2);
    QTest::mouseDClick(grid.view.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 2).center());
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    // The editor shows the fixture's start number for row 2.
    QCOMPARE(editor->text(), QString("102"));
}

void TestProtocolView::fitColumns()
{
    Grid grid;
    grid.SetViewportSize(400, 100);
    // Column 2 is widened to 150 before fitting. The expected widths add up to 394 px, inside the
    // 400 px viewport.
    grid.view.SetColWidths(2, 150); // as if dragged
    grid.view.FitColumns();
    const QList<int> expected = {52, 52, 92, 92, 106};
    for (int col = 0; col < 5; ++col)
        QCOMPARE(grid.view.ColWidths(col), expected.at(col));

    // A loaded protocol with fewer columns: the existing ones are fitted.
    grid.table.SetColCount(3);
    // After the column count drops to 3, fitting still gives columns 0 and 2 the same widths as
    // before.
    grid.view.FitColumns();
    QCOMPARE(grid.view.ColWidths(0), 52);
    QCOMPARE(grid.view.ColWidths(2), 92);
}

void TestProtocolView::colWidths()
{
    Grid grid;
    // Reading a width out of range returns 52 without error, while setting one throws
    // std::out_of_range.
    QCOMPARE(grid.view.ColWidths(5), 52);
    QCOMPARE(grid.view.ColWidths(-1), 52);
    grid.view.SetColWidths(0, 70);
    QCOMPARE(grid.view.ColWidths(0), 70);
    // QFAIL is reached only if SetColWidths returns without throwing.
    for (const int col : {5, -1}) {
        try {
            grid.view.SetColWidths(col, 10);
            QFAIL("no error for a missing column");
        } catch (const std::out_of_range& error) {
            QCOMPARE(QString(error.what()), QString("Grid index out of range"));
        }
    }
}

void TestProtocolView::topRowAndVisibleRows_data()
{
    QTest::addColumn<int>("dataRows");
    QTest::addColumn<int>("viewportHeight");
    QTest::addColumn<int>("topRow");
    QTest::addColumn<int>("expectedTop");
    QTest::addColumn<int>("expectedVisible");

    // Rows are 20 px including the grid line. 100 px and 119 px both give 5 whole rows, since a
    // partly shown row is not counted. With 30 rows and 5 visible, a top row of 29 is clamped to
    // 30 - 5 + 1 = 26. A 10 px viewport still counts 1 row.
    QTest::newRow("all rows fit") << 2 << 100 << 1 << 1 << 2;
    QTest::newRow("scrolled") << 30 << 100 << 10 << 10 << 5;
    QTest::newRow("partly shown row not counted") << 30 << 119 << 10 << 10 << 5;
    QTest::newRow("near the end the last rows fill the view") << 30 << 100 << 29 << 26 << 5;
    QTest::newRow("at the end with part of a row to spare") << 30 << 110 << 29 << 26 << 5;
    QTest::newRow("smaller than a row") << 30 << 10 << 7 << 7 << 1;
}

void TestProtocolView::topRowAndVisibleRows()
{
    QFETCH(int, dataRows);
    QFETCH(int, viewportHeight);
    QFETCH(int, topRow);
    QFETCH(int, expectedTop);
    QFETCH(int, expectedVisible);

    Grid grid(dataRows);
    grid.SetViewportSize(400, viewportHeight);
    grid.view.SetTopRow(topRow);
    QCOMPARE(grid.view.TopRow(), expectedTop);
    QCOMPARE(grid.view.VisibleRowCount(), expectedVisible);
}

void TestProtocolView::finishesStayInView_data()
{
    QTest::addColumn<int>("viewportHeight");
    QTest::newRow("whole rows") << 100;
    QTest::newRow("part of a row") << 110;
}

void TestProtocolView::finishesStayInView()
{
    QFETCH(int, viewportHeight);

    // The race's steps per finish, with no event processing in between.
    Grid grid;
    grid.SetViewportSize(400, viewportHeight);
    for (int finish = 1; finish <= 40; ++finish) {
        // RowCount includes the header row, so row `finish` exists only once RowCount is at least
        // finish + 1.
        if (grid.table.RowCount() <= finish)
            grid.table.SetRowCount(finish + 1);
        grid.table.SetRowTexts(finish, {QString::number(finish) + ".", "", "1.00", "0,00", "1,0"});
        grid.view.SelectRange(0, finish, 4, finish);
        const int visible = grid.view.VisibleRowCount();
        if (visible < finish)
            grid.view.SetTopRow(finish - visible + 1);
        QCOMPARE(grid.view.CurrentCell(), QPoint(4, finish));
        QCOMPARE(grid.view.TopRow(), std::max(1, finish - 4));
    }
}

void TestProtocolView::clearTable_data()
{
    QTest::addColumn<int>("startCol");
    QTest::addColumn<QPoint>("current");
    QTest::addColumn<QList<QPoint>>("selected");

    QTest::newRow("from a start number") << 1 << QPoint(1, 1) << Cells(1, 1, 1, 1);
    QTest::newRow("from a highlighted row") << 4 << QPoint(4, 1) << Cells(0, 1, 4, 1);
}

void TestProtocolView::clearTable()
{
    QFETCH(int, startCol);
    QFETCH(QPoint, current);
    QFETCH(QList<QPoint>, selected);

    Grid grid(10);
    // Column 2 gets an empty header, so after ClearTable its width is that of "xx". Headed columns
    // get their header text plus one "X".
    grid.table.SetCell(2, 0, ""); // a column without a header text
    grid.table.SetModified(true);
    // For a start number the range is the single cell (1, 8). Otherwise it is the whole of row 8.
    grid.view.SelectRange(startCol == 1 ? 1 : 0, 8, startCol, 8);
    // ClearTable leaves the header and one data row, clears the modified flag, and keeps the kind
    // of selection on row 1.
    grid.view.ClearTable();

    QCOMPARE(grid.table.RowCount(), 2);
    QVERIFY(!grid.table.Modified());
    QCOMPARE(grid.view.CurrentCell(), current);
    QCOMPARE(grid.Selected(), selected);
    const QFontMetrics metrics(grid.view.font());
    QCOMPARE(grid.view.ColWidths(0), metrics.horizontalAdvance("Platz") + metrics.horizontalAdvance("X"));
    QCOMPARE(grid.view.ColWidths(4), metrics.horizontalAdvance("Km/h") + metrics.horizontalAdvance("X"));
    QCOMPARE(grid.view.ColWidths(2), metrics.horizontalAdvance("xx"));
}

void TestProtocolView::shrinkKeepsCurrentInArea()
{
    Grid grid(9);
    grid.view.SelectRange(0, 8, 4, 8);
    // Shrinking to 5 rows moves the current cell to the last row, 4, and collapses anchor and
    // selection to that single cell. Dropping to 3 columns then moves it to column 2.
    grid.table.SetRowCount(5);
    QCOMPARE(grid.view.CurrentCell(), QPoint(4, 4));
    QCOMPARE(grid.view.AnchorCell(), QPoint(4, 4));
    QCOMPARE(grid.Selected(), Cells(4, 4, 4, 4));

    grid.table.SetColCount(3);
    QCOMPARE(grid.view.CurrentCell(), QPoint(2, 4));
    QCOMPARE(grid.Selected(), Cells(2, 4, 2, 4));

    // Growing leaves the selection alone.
    grid.view.SelectRange(0, 2, 2, 2);
    grid.table.SetRowCount(8);
    grid.table.SetColCount(5);
    QCOMPARE(grid.view.AnchorCell(), QPoint(0, 2));
    QCOMPARE(grid.Selected(), Cells(0, 2, 2, 2));
}

void TestProtocolView::rowsizeTooSmall()
{
    Grid grid(3);
    // SetRowCount(1) leaves only the header row and shows the "Rowsize too small" box during the
    // call. The closer answers it and checks it has Ok only and no icon.
    grid.view.SelectRange(1, 2, 1, 2);
    {
        MessageBoxCloser closer;
        grid.table.SetRowCount(1);
        QCOMPARE(closer.seen, QStringList{"Taktora-Marathon|Rowsize too small"});
        QVERIFY(closer.onlyOk);
        QVERIFY(closer.noIcon);
    }
    // The header row became an ordinary row and the only one left.
    QVERIFY(grid.view.horizontalHeader()->isHidden());
    // With the header hidden, row 0 is an ordinary row, so the current cell in column 1 holds the
    // header text "Nr.".
    QCOMPARE(grid.view.CurrentCell(), QPoint(1, 0));
    QCOMPARE(grid.table.data(grid.view.currentIndex()).toString(), QString("Nr."));

    // A fresh closer shows that ClearTable raises no box while restoring the race header row.
    MessageBoxCloser closer;
    grid.view.ClearTable();
    QVERIFY(closer.seen.isEmpty());
    QVERIFY(grid.view.horizontalHeader()->isVisible());
    QCOMPARE(grid.view.CurrentCell(), QPoint(1, 1));
    QCOMPARE(grid.table.RowTexts(0), ProtocolTable::RaceHeaderRow());
}

void TestProtocolView::headerShortening_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columnWidth");
    QTest::addColumn<QString>("expected");

    // Every character is 10 px wide.
    QTest::newRow("fits") << "Platz" << 52 << "Platz";
    // Text fits only when its width is below the column width: "Platz" is 50 px, which fits in 51
    // but not in 50. In 50 it becomes "Pl.." (40 px), because "Pla.." would be 50. "Protokoll" in
    // 80 becomes "Proto.." (70 px).
    QTest::newRow("fits width minus one") << "Platz" << 51 << "Platz";
    QTest::newRow("one pixel too wide") << "Platz" << 50 << "Pl..";
    QTest::newRow("removes characters until it fits") << "Protokoll" << 80 << "Proto..";
    // Shortening stops at one character plus "..", and text of two characters becomes just "..".
    // Empty text stays empty.
    QTest::newRow("never below three characters") << "Platz" << 20 << "P..";
    QTest::newRow("zero width") << "Km/h" << 0 << "K..";
    QTest::newRow("two characters") << "ab" << 10 << "..";
    QTest::newRow("empty") << "" << 52 << "";
}

void TestProtocolView::headerShortening()
{
    QFETCH(QString, text);
    QFETCH(int, columnWidth);
    QFETCH(QString, expected);

    // The measure charges 10 px per character, so every expected width can be counted by hand.
    QCOMPARE(ShortenHeaderText(text, columnWidth, [](const QString& s) { return int(s.size()) * 10; }), expected);
}

// QTEST_MAIN builds a QApplication, which the shown widgets and modal boxes need.
QTEST_MAIN(TestProtocolView)
#include "tst_ProtocolView.moc"
