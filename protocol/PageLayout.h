#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <functional>

// What a print of the protocol asks for; set anew for every print.
struct PrintOptions
{
    QString JobTitle;  // document name in the printer queue
    QString PageTitle; // centred title line of every page
    quint32 Copies = 0;
    quint32 FromRow = 1;
    quint32 ToRow = 0;
};

// Where the protocol goes on the printed pages, computed without a printer:
// the screen measures of the grid scaled by whole factors to printer pixels,
// data rows continued on further pages and columns that do not fit across the
// page printed in further bands after all pages of the band before.
//
// Decisions of our own:
// - A table of its header row alone (ToRow below FromRow) prints one page per
//   band holding the title, the label and the header row.
// - A printer whose resolution is below the screen's scales by 1, not by 0, so
//   the table prints at its screen size instead of collapsing into one point.
// - A row that does not fit even on a page that holds no data row yet is
//   printed there anyway, clipped by the paper, instead of opening new pages
//   without end.
class PageLayout
{
public:
    // The grid in screen pixels; RowHeights and CellText cover every table row,
    // row 0 being the header row.
    struct Grid
    {
        QList<int> ColWidths;
        QList<int> RowHeights;
        std::function<QString(int col, int row)> CellText;
    };

    // The printable area in printer pixels and both resolutions in dots per inch.
    struct Device
    {
        int PageWidth = 0;
        int PageHeight = 0;
        int PrinterDpiX = 0;
        int PrinterDpiY = 0;
        int ScreenDpiX = 96;
        int ScreenDpiY = 96;
    };

    // A text placed by the top left corner of its line.
    struct Text
    {
        QPoint Pos;
        QString String;
    };

    struct Cell
    {
        int Col = 0;
        int Row = 0;
        QRect Rect; // outline and clip rectangle
        Text Content;
    };

    struct Page
    {
        int Band = 1;
        int Number = 1; // page number within the band
        Text Title;
        Text Label;
        QList<Cell> Cells; // the header row first, then the data rows in order
    };

    // Width of a text at screen resolution in the font of the title and label.
    using TextWidth = std::function<int(const QString&)>;

    static QList<Page> Compute(const Grid& grid, const Device& device, const PrintOptions& options,
                               const TextWidth& headTextWidth);

    // Printer pixels per screen pixel: the whole part of the ratio, at least 1.
    static int ScaleFactor(int printerDpi, int screenDpi);
};
