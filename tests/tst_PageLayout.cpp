/*
 * Checks PageLayout::Compute, which turns a grid of column widths, row heights and cell texts into
 * pages. Columns are grouped into bands that fit the page width and rows into pages that fit its
 * height, each page carrying the title at the top and a "Seite" label near the bottom right.
 * Positions are in printer pixels, the screen sizes times an integer factor taken from the printer
 * resolution. The helpers build the grid, the print options and the device, measure text at six
 * pixels per character, and flatten a page into its rows, its columns or a line per drawn item so
 * whole layouts can be compared.
 */
#include "protocol/PageLayout.h"

#include <QtTest>

namespace {

// The widths plus 1 each sum to 399, so all five columns fit a page 400 wide.
const QList<int> FittedWidths = {52, 52, 92, 92, 106};
// Twenty-seven characters, so HeadWidth gives 162 pixels and half of it is 81.
const QString Title = QStringLiteral("Lauf       2024-05-01-10-00");

// A grid of `dataRows` rows of 20 pixels below the header row; a cell's text
// names its column and row.
PageLayout::Grid MakeGrid(int dataRows, const QList<int>& widths = FittedWidths)
{
    PageLayout::Grid grid;
    grid.ColWidths = widths;
    // One height more than data rows: index 0 is the header row.
    grid.RowHeights = QList<int>(dataRows + 1, 20);
    // Cell (2,1) reads "2,1", so a cell's text shows where it came from.
    grid.CellText = [](int col, int row) { return QStringLiteral("%1,%2").arg(col).arg(row); };
    return grid;
}

PrintOptions AllRows(int dataRows)
{
    PrintOptions options;
    options.PageTitle = Title;
    options.FromRow = 1;
    // FromRow 1 to dataRows prints every data row; with dataRows 0 ToRow is 0 and lies below
    // FromRow.
    options.ToRow = quint32(dataRows);
    return options;
}

// Screen resolution on both sides: printer pixels are screen pixels.
PageLayout::Device Device(int width, int height, int dpiX = 96, int dpiY = 96)
{
    PageLayout::Device device;
    device.PageWidth = width;
    device.PageHeight = height;
    device.PrinterDpiX = dpiX;
    device.PrinterDpiY = dpiY;
    return device;
}

// Six screen pixels per character.
int HeadWidth(const QString& text)
{
    // "Seite 1" has 7 characters and so measures 42 pixels.
    return int(text.size()) * 6;
}

QList<PageLayout::Page> Compute(const PageLayout::Grid& grid, const PageLayout::Device& device,
                                const PrintOptions& options)
{
    // HeadWidth is handed in as the function that measures title and label text.
    return PageLayout::Compute(grid, device, options, HeadWidth);
}

// The table rows of a page in order, the header row included.
QList<int> RowsOf(const PageLayout::Page& page)
{
    QList<int> rows;
    for (const PageLayout::Cell& cell : page.Cells) {
        // Cells of a row follow each other, so only a change of row adds an entry.
        if (rows.isEmpty() || rows.last() != cell.Row)
            rows.append(cell.Row);
    }
    return rows;
}

QList<int> ColumnsOfRow(const PageLayout::Page& page, int row)
{
    QList<int> cols;
    for (const PageLayout::Cell& cell : page.Cells) {
        if (cell.Row == row)
            cols.append(cell.Col);
    }
    return cols;
}

// Everything that is drawn on a page, one line per item.
QStringList Describe(const PageLayout::Page& page)
{
    const auto text = [](const PageLayout::Text& t) {
        return QStringLiteral("%1 at %2,%3").arg(t.String).arg(t.Pos.x()).arg(t.Pos.y());
    };
    // Title and label come first, then each cell with its rectangle and text, so equal lists mean
    // equal pages.
    QStringList lines = {text(page.Title), text(page.Label)};
    for (const PageLayout::Cell& cell : page.Cells) {
        const QRect r = cell.Rect;
        lines << QStringLiteral("[%1 %2 %3x%4] ").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()) +
                     text(cell.Content);
    }
    return lines;
}

} // namespace

class TestPageLayout : public QObject
{
    Q_OBJECT

private slots:
    void scaleFactor_data();
    void scaleFactor();
    void onePage_data();
    void onePage();
    void pages_data();
    void pages();
    void bands_data();
    void bands();
    void bandsFollowAllPagesOfTheBandBefore();
    void headerRowAlone();
    void printerBelowScreenResolution();
    void rowTallerThanThePage();
};

void TestPageLayout::scaleFactor_data()
{
    QTest::addColumn<int>("printerDpi");
    QTest::addColumn<int>("screenDpi");
    QTest::addColumn<int>("factor");

    // The factor is the integer quotient: 600 / 96 is 6.25, giving 6, and 600 / 120 gives 5.
    QTest::newRow("600 on 96 truncated") << 600 << 96 << 6;
    QTest::newRow("300 on 96") << 300 << 96 << 3;
    QTest::newRow("1200 on 96") << 1200 << 96 << 12;
    QTest::newRow("equal") << 96 << 96 << 1;
    QTest::newRow("600 on 120") << 600 << 120 << 5;
    // A quotient of 0, from 72 / 96 or a printer resolution of 0, is raised to 1.
    QTest::newRow("below screen") << 72 << 96 << 1;
    QTest::newRow("no resolution") << 0 << 96 << 1;
}

void TestPageLayout::scaleFactor()
{
    QFETCH(int, printerDpi);
    QFETCH(int, screenDpi);
    QFETCH(int, factor);
    QCOMPARE(PageLayout::ScaleFactor(printerDpi, screenDpi), factor);
}

void TestPageLayout::onePage_data()
{
    QTest::addColumn<int>("dpiX");
    QTest::addColumn<int>("dpiY");
    QTest::addColumn<QPoint>("titlePos");
    QTest::addColumn<QPoint>("labelPos");
    // Cell (2,1): the third column of the first data row.
    QTest::addColumn<QRect>("cellRect");
    QTest::addColumn<QPoint>("cellTextPos");

    // Page 2400 x 3300. Title 27 characters: 162 px, half 81. Label "Seite 1": 42 px.
    QTest::newRow("300 dpi") << 300 << 300 << QPoint(1200 - 243, 3) << QPoint(2400 - 156, 3300 - 57)
                             << QRect(318, 120, 279, 63) << QPoint(327, 120);
    QTest::newRow("600 dpi") << 600 << 600 << QPoint(1200 - 486, 6) << QPoint(2400 - 312, 3300 - 114)
                             << QRect(636, 240, 558, 126) << QPoint(654, 240);
    // The factors differ per axis: 6 for every x, 3 for every y.
    QTest::newRow("600 x 300 dpi") << 600 << 300 << QPoint(1200 - 486, 3) << QPoint(2400 - 312, 3300 - 57)
                                   << QRect(636, 120, 558, 63) << QPoint(654, 120);
}

void TestPageLayout::onePage()
{
    QFETCH(int, dpiX);
    QFETCH(int, dpiY);
    QFETCH(QPoint, titlePos);
    QFETCH(QPoint, labelPos);
    QFETCH(QRect, cellRect);
    QFETCH(QPoint, cellTextPos);

    const QList<PageLayout::Page> pages = Compute(MakeGrid(3), Device(2400, 3300, dpiX, dpiY), AllRows(3));

    QCOMPARE(pages.size(), 1);
    const PageLayout::Page& page = pages.first();
    QCOMPARE(page.Band, 1);
    QCOMPARE(page.Number, 1);
    QCOMPARE(page.Title.String, Title);
    QCOMPARE(page.Title.Pos, titlePos);
    QCOMPARE(page.Label.String, QStringLiteral("Seite 1"));
    QCOMPARE(page.Label.Pos, labelPos);
    QCOMPARE(RowsOf(page), QList<int>({0, 1, 2, 3}));
    QCOMPARE(ColumnsOfRow(page, 0), QList<int>({0, 1, 2, 3, 4}));

    // The header row takes indices 0 to 4, so index 7 is the third cell of row 1.
    const PageLayout::Cell& cell = page.Cells.at(7);
    QCOMPARE(cell.Col, 2);
    QCOMPARE(cell.Row, 1);
    QCOMPARE(cell.Rect, cellRect);
    QCOMPARE(cell.Content.Pos, cellTextPos);
    QCOMPARE(cell.Content.String, QStringLiteral("2,1"));

    // Each column starts where the one before ends, rows one row height apart,
    // the header row 20 below the top.
    const int fx = dpiX / 96;
    const int fy = dpiY / 96;
    for (qsizetype i = 0; i < page.Cells.size(); ++i) {
        const PageLayout::Cell& c = page.Cells.at(i);
        QCOMPARE(c.Rect.top(), fy * 20 * (c.Row + 1));
        if (c.Col > 0)
            QCOMPARE(c.Rect.left(), page.Cells.at(i - 1).Rect.left() + fx * (FittedWidths.at(c.Col - 1) + 1));
    }
}

void TestPageLayout::pages_data()
{
    QTest::addColumn<int>("dataRows");
    QTest::addColumn<int>("fromRow");
    QTest::addColumn<int>("toRow");
    QTest::addColumn<int>("pageHeight");
    QTest::addColumn<QList<QList<int>>>("dataRowsPerPage");

    // At screen resolution the k-th data row of a page has its top at 20 + 20k and
    // stays on the page while that is at most the height minus 20: 5 rows in 140.
    QTest::newRow("last row exactly at the limit") << 5 << 1 << 5 << 140 << QList<QList<int>>{{1, 2, 3, 4, 5}};
    QTest::newRow("one row beyond") << 6 << 1 << 6 << 140 << QList<QList<int>>{{1, 2, 3, 4, 5}, {6}};
    QTest::newRow("two full pages") << 10 << 1 << 10 << 140 << QList<QList<int>>{{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
    QTest::newRow("three pages") << 11 << 1 << 11 << 140 << QList<QList<int>>{{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11}};
    // At 139 the limit is 119, and the fifth row's top of 120 no longer fits.
    QTest::newRow("a pixel short") << 5 << 1 << 5 << 139 << QList<QList<int>>{{1, 2, 3, 4}, {5}};
    QTest::newRow("from and to row") << 12 << 3 << 9 << 140 << QList<QList<int>>{{3, 4, 5, 6, 7}, {8, 9}};
    // ToRow beyond the last data row stops at the last one.
    QTest::newRow("to row beyond the table") << 2 << 1 << 7 << 140 << QList<QList<int>>{{1, 2}};
}

void TestPageLayout::pages()
{
    QFETCH(int, dataRows);
    QFETCH(int, fromRow);
    QFETCH(int, toRow);
    QFETCH(int, pageHeight);
    QFETCH(QList<QList<int>>, dataRowsPerPage);

    PrintOptions options = AllRows(dataRows);
    options.FromRow = quint32(fromRow);
    options.ToRow = quint32(toRow);
    const QList<PageLayout::Page> pages = Compute(MakeGrid(dataRows), Device(1000, pageHeight), options);

    QCOMPARE(pages.size(), dataRowsPerPage.size());
    for (int i = 0; i < pages.size(); ++i) {
        const PageLayout::Page& page = pages.at(i);
        QCOMPARE(page.Number, i + 1);
        QCOMPARE(page.Label.String, QStringLiteral("Seite %1").arg(i + 1));
        QCOMPARE(page.Title.String, Title);
        QCOMPARE(RowsOf(page), QList<int>{0} + dataRowsPerPage.at(i));
        // Every page starts again below its header row.
        QCOMPARE(page.Cells.first().Rect.top(), 20);
        // Index 5 is the first data-row cell after the five header cells, one row height lower.
        QCOMPARE(page.Cells.at(5).Rect.top(), 40);
    }
}

void TestPageLayout::bands_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<QList<QList<int>>>("bands");

    // A column takes its width plus 1; a band takes columns while their sum stays
    // within the page width, and at least one.
    QTest::newRow("all fit") << FittedWidths << 400 << QList<QList<int>>{{0, 1, 2, 3, 4}};
    // The three columns take 50 + 50 + 100 pixels, exactly the 200 of the page.
    QTest::newRow("sum exactly the page") << QList<int>{49, 49, 99} << 200 << QList<QList<int>>{{0, 1, 2}};
    QTest::newRow("one pixel too narrow") << QList<int>{49, 49, 99} << 199 << QList<QList<int>>{{0, 1}, {2}};
    // The first four take 53 + 53 + 93 + 93 = 292 of 300, and the fifth, at 481, starts a band
    // alone.
    QTest::newRow("wide last column") << QList<int>{52, 52, 92, 92, 480} << 300 << QList<QList<int>>{{0, 1, 2, 3}, {4}};
    QTest::newRow("middle column wider than the page")
        << QList<int>{52, 400, 52} << 300 << QList<QList<int>>{{0}, {1}, {2}};
    // A band holds at least one column, even one too wide; the rest start a new band of their own.
    QTest::newRow("first column wider than the page")
        << QList<int>{400, 52, 52} << 300 << QList<QList<int>>{{0}, {1, 2}};
}

void TestPageLayout::bands()
{
    QFETCH(QList<int>, widths);
    QFETCH(int, pageWidth);
    QFETCH(QList<QList<int>>, bands);

    const QList<PageLayout::Page> pages = Compute(MakeGrid(2, widths), Device(pageWidth, 1000), AllRows(2));

    QCOMPARE(pages.size(), bands.size());
    for (int i = 0; i < pages.size(); ++i) {
        const PageLayout::Page& page = pages.at(i);
        QCOMPARE(page.Band, i + 1);
        // With one band the label names only the page; otherwise it is page, then band, as in
        // "Seite 1-2".
        const QString label = bands.size() == 1 ? QStringLiteral("Seite 1") : QStringLiteral("Seite 1-%1").arg(i + 1);
        QCOMPARE(page.Label.String, label);
        // The label ends 10 pixels short of the right edge: for "Seite 1-2" at 300 wide, 300 - (54
        // + 10) = 236.
        QCOMPARE(page.Label.Pos.x(), pageWidth - (HeadWidth(label) + 10));
        for (int row = 0; row <= 2; ++row)
            QCOMPARE(ColumnsOfRow(page, row), bands.at(i));
        // A band starts at the left edge; a column wider than the page keeps its
        // width and is cut off by the paper.
        const PageLayout::Cell& first = page.Cells.first();
        QCOMPARE(first.Rect.left(), 0);
        QCOMPARE(first.Rect.width(), widths.at(first.Col) + 1);
        QCOMPARE(first.Content.String, QStringLiteral("%1,0").arg(first.Col));
    }
}

void TestPageLayout::bandsFollowAllPagesOfTheBandBefore()
{
    // Width 300 splits the columns into {0..3} and {4}; height 140 holds five data rows, so rows 1
    // to 5 and row 6 make two pages per band.
    const QList<PageLayout::Page> pages = Compute(MakeGrid(6, {52, 52, 92, 92, 480}), Device(300, 140), AllRows(6));

    QStringList labels;
    for (const PageLayout::Page& page : pages)
        labels << page.Label.String;
    // All pages of band 1 come before any page of band 2, and each label reads page-band.
    QCOMPARE(labels, QStringList({"Seite 1-1", "Seite 2-1", "Seite 1-2", "Seite 2-2"}));
    QCOMPARE(RowsOf(pages.at(1)), QList<int>({0, 6}));
    QCOMPARE(RowsOf(pages.at(2)), QList<int>({0, 1, 2, 3, 4, 5}));
    QCOMPARE(ColumnsOfRow(pages.at(3), 0), QList<int>{4});
    QCOMPARE(ColumnsOfRow(pages.at(3), 6), QList<int>{4});
}

void TestPageLayout::headerRowAlone()
{
    // A table of its header row alone: ToRow 0 lies below FromRow 1.
    PageLayout::Grid grid = MakeGrid(0, {52, 52, 92, 92, 480});
    const QList<PageLayout::Page> oneBand = Compute(grid, Device(1000, 1000), AllRows(0));
    QCOMPARE(oneBand.size(), 1);
    QCOMPARE(RowsOf(oneBand.first()), QList<int>{0});
    QCOMPARE(oneBand.first().Label.String, QStringLiteral("Seite 1"));

    // Width 300 splits off the 480 column, so each band prints one page holding only the header
    // row.
    const QList<PageLayout::Page> twoBands = Compute(grid, Device(300, 1000), AllRows(0));
    QCOMPARE(twoBands.size(), 2);
    QCOMPARE(RowsOf(twoBands.at(0)), QList<int>{0});
    QCOMPARE(RowsOf(twoBands.at(1)), QList<int>{0});
    QCOMPARE(twoBands.at(1).Label.String, QStringLiteral("Seite 1-2"));
}

void TestPageLayout::printerBelowScreenResolution()
{
    const PageLayout::Grid grid = MakeGrid(8);
    const QList<PageLayout::Page> atScreen = Compute(grid, Device(500, 140, 96, 96), AllRows(8));
    // Both resolutions lie below the screen's, so the factor is 1 and the pages must match those
    // at 96 dpi exactly.
    const QList<PageLayout::Page> below = Compute(grid, Device(500, 140, 72, 60), AllRows(8));

    // Eight rows at five per page make two pages.
    QCOMPARE(below.size(), 2);
    QCOMPARE(below.size(), atScreen.size());
    for (int i = 0; i < below.size(); ++i)
        QCOMPARE(Describe(below.at(i)), Describe(atScreen.at(i)));
}

void TestPageLayout::rowTallerThanThePage()
{
    // No data row fits below the header: each goes on a page of its own, clipped
    // by the paper, and the pages come to an end.
    const QList<PageLayout::Page> pages = Compute(MakeGrid(3), Device(500, 50), AllRows(3));

    QCOMPARE(pages.size(), 3);
    for (int i = 0; i < pages.size(); ++i) {
        QCOMPARE(RowsOf(pages.at(i)), QList<int>({0, i + 1}));
        QCOMPARE(pages.at(i).Label.String, QStringLiteral("Seite %1").arg(i + 1));
    }
}

QTEST_GUILESS_MAIN(TestPageLayout)
#include "tst_PageLayout.moc"
