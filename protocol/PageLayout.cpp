/*
 * Lays out a table for printing. Columns are cut into bands that fit the page width, and each
 * band's rows from FromRow to ToRow fill pages that stop at the foot room. Screen sizes are
 * multiplied by a whole printer-to-screen factor on each axis. Every page repeats row 0 as its
 * header and carries the centred title and a "Seite" label.
 */
#include "protocol/PageLayout.h"

#include <algorithm>

namespace {

// Head and foot room in screen pixels: the title sits 1 below the top, the
// header row 20 below it, the label 19 above the bottom, and no row starts
// within 20 of the bottom.
constexpr int TitleTop = 1;
constexpr int HeaderTop = 20;
constexpr int LabelRise = 19;
constexpr int FootRoom = 20;
constexpr int LabelGap = 10;
constexpr int TextIndent = 3;

} // namespace

int PageLayout::ScaleFactor(int printerDpi, int screenDpi)
{
    // A screen resolution of zero or less gives factor 1. The division is whole: 600 over 96 gives
    // 6, and 72 over 96 is raised to 1.
    if (screenDpi <= 0)
        return 1;
    return std::max(1, printerDpi / screenDpi);
}

QList<PageLayout::Page> PageLayout::Compute(const Grid& grid, const Device& device, const PrintOptions& options,
                                            const TextWidth& headTextWidth)
{
    QList<Page> pages;
    const int colCount = int(grid.ColWidths.size());
    if (colCount == 0 || grid.RowHeights.isEmpty())
        return pages;

    const int fx = ScaleFactor(device.PrinterDpiX, device.ScreenDpiX);
    const int fy = ScaleFactor(device.PrinterDpiY, device.ScreenDpiY);
    const auto sx = [fx](int v) { return v * fx; };
    const auto sy = [fy](int v) { return v * fy; };
    const int W = device.PageWidth;
    const int H = device.PageHeight;
    const qint64 fromRow = options.FromRow;
    // ToRow is clipped to the last row; FromRow is taken as given.
    const qint64 toRow = std::min<qint64>(options.ToRow, grid.RowHeights.size() - 1);
    const QPoint titlePos(W / 2 - sx(headTextWidth(options.PageTitle) / 2), sy(TitleTop));

    int first = 0;
    int last = -1;
    int band = 0;
    int y = 0;

    const auto addRow = [&](Page& page, int row) {
        const int height = grid.RowHeights[row];
        int x = 0;
        for (int col = first; col <= last; ++col) {
            const int width = grid.ColWidths[col];
            Cell cell;
            cell.Col = col;
            cell.Row = row;
            // Each rectangle is one scaled pixel wider and taller than its cell, and x advances by
            // width plus one, so neighbouring cells share their edge line.
            cell.Rect = QRect(x, y, sx(width) + sx(1), sy(height) + sy(1));
            cell.Content = {QPoint(x + sx(TextIndent), y), grid.CellText(col, row)};
            page.Cells.append(cell);
            x += sx(width + 1);
        }
    };

    const auto startPage = [&](int number) {
        Page page;
        page.Band = band;
        page.Number = number;
        page.Title = {titlePos, options.PageTitle};
        QString label = QStringLiteral("Seite ") + QString::number(number);
        // Once columns are split, the band is added, as in "Seite 2-1"; a table that fits one band
        // shows just "Seite 2".
        if (last < colCount - 1 || band > 1)
            label += QLatin1Char('-') + QString::number(band);
        page.Label = {QPoint(W - sx(headTextWidth(label) + LabelGap), H - sy(LabelRise)), label};
        y = sy(HeaderTop);
        addRow(page, 0);
        return page;
    };

    do {
        first = last + 1;
        // A band always keeps its first column, even one wider than the page, so every pass moves
        // on by at least one column.
        last = first;
        int sum = 0;
        for (int col = first; col < colCount; ++col) {
            sum += sx(grid.ColWidths[col] + 1);
            if (sum > W)
                break;
            last = col;
        }
        ++band;

        int number = 1;
        Page page = startPage(number);
        bool pageHasRows = false;
        for (qint64 row = fromRow; row <= toRow;) {
            y += sy(grid.RowHeights[row]);
            // A row that runs past the foot room starts a new page and is tried again there,
            // unless the page has no rows yet: then even an overlong row is placed, so the loop
            // never stalls.
            if (y <= H - sy(FootRoom) || !pageHasRows) {
                addRow(page, int(row));
                pageHasRows = true;
                ++row;
            } else {
                pages.append(page);
                page = startPage(++number);
                pageHasRows = false;
            }
        }
        // The band's last page is kept even when the row range is empty, so each band yields at
        // least one page.
        pages.append(page);
    } while (last < colCount - 1);

    return pages;
}
