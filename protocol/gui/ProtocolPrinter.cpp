#include "protocol/gui/ProtocolPrinter.h"

#include "protocol/FileStamp.h"
#include "protocol/ProtocolTable.h"
#include "protocol/gui/ProtocolView.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

constexpr int HeadPointSize = 10;

// The grid's font in whole points, as the table's font size is known: a pixel
// size means screen pixels, which a printer would read as its own far smaller
// dots. Whole points (15 px make 11 pt) also keep a ten-character time within
// its column, which the truncated scale factor makes narrower than on screen.
QFont PrintFont(const ProtocolView& grid)
{
    QFont font = grid.font();
    if (font.pointSizeF() <= 0)
        font.setPointSize(qRound(font.pixelSize() * 72.0 / grid.logicalDpiY()));
    return font;
}

// Texts are placed by the top of their line, as the layout gives them.
void DrawText(QPainter& painter, const PageLayout::Text& text)
{
    painter.drawText(text.Pos + QPoint(0, painter.fontMetrics().ascent()), text.String);
}

void DrawPage(QPainter& painter, const PageLayout::Page& page, const QFont& headFont, const QFont& tableFont)
{
    painter.setPen(Qt::black);
    painter.setFont(headFont);
    DrawText(painter, page.Title);
    DrawText(painter, page.Label);

    painter.setFont(tableFont);
    painter.setBrush(Qt::NoBrush);
    for (const PageLayout::Cell& cell : page.Cells) {
        painter.setClipRect(cell.Rect);
        DrawText(painter, cell.Content);
        painter.setClipping(false);
        // The rectangle's right and bottom edges are outside it, as the layout's
        // neighbouring cells start there.
        painter.drawRect(cell.Rect.adjusted(0, 0, -1, -1));
    }
}

// The print button prints every data row; the copy count stays as configured.
PrintOptions PrintButtonOptions(int rowCount, quint32 copies, const QDateTime& now, const QString& executablePath)
{
    PrintOptions options;
    options.JobTitle = QFileInfo(executablePath).completeBaseName();
    options.PageTitle = options.JobTitle + QStringLiteral("       ") + FileStamp(now);
    options.Copies = copies;
    options.FromRow = 1;
    options.ToRow = quint32(std::max(rowCount - 1, 0));
    return options;
}

} // namespace

ProtocolPrinter::ProtocolPrinter()
    : printer_(QPrinter::HighResolution),
      printersInstalled_([] { return !QPrinterInfo::availablePrinters().isEmpty(); })
{
}

bool ProtocolPrinter::PrinterSetup(QWidget* parent)
{
    QPrintDialog dialog(&printer_, parent);
    dialog.setWindowTitle(QStringLiteral("Drucker einrichten"));
    // Page ranges and the current selection mean nothing here: the protocol always
    // prints whole.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    // The dialog only sets the printer up; it does not print.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
            ok->setText(QStringLiteral("OK"));
    }
    return dialog.exec() == QDialog::Accepted;
}

bool ProtocolPrinter::PrintProtocol(const ProtocolView& grid, QString& error, const QDateTime& now,
                                    const QString& executablePath)
{
    options_ = PrintButtonOptions(grid.Table()->RowCount(), options_.Copies, now, executablePath);
    return PrintGrid(grid, error);
}

void ProtocolPrinter::SetPrintersInstalled(std::function<bool()> printersInstalled)
{
    printersInstalled_ = std::move(printersInstalled);
}

PageLayout::Grid ProtocolPrinter::LayoutGrid(const ProtocolView& grid)
{
    const ProtocolTable* table = grid.Table();
    PageLayout::Grid layout;
    for (int col = 0; col < table->ColCount(); ++col)
        layout.ColWidths.append(grid.ColWidths(col));
    for (int row = 0; row < table->RowCount(); ++row) {
        const bool fixed = row < table->FixedRows();
        layout.RowHeights.append(fixed ? grid.horizontalHeader()->height() : grid.rowHeight(row - table->FixedRows()));
    }
    layout.CellText = [table](int col, int row) { return table->GetCell(col, row); };
    return layout;
}

bool ProtocolPrinter::PrintGrid(const ProtocolView& grid, QString& error)
{
    if (!printersInstalled_() && printer_.outputFileName().isEmpty()) {
        error = QStringLiteral("No Printer is installed");
        return false;
    }
    printer_.setDocName(options_.JobTitle);
    // The printing system knows no copy count of 0: it means one copy.
    printer_.setCopyCount(int(std::clamp<quint32>(options_.Copies, 1, INT_MAX)));

    const QFont tableFont = PrintFont(grid);
    QFont headFont = tableFont;
    headFont.setPointSize(HeadPointSize);
    const QFontMetrics headMetrics(headFont, &grid);

    QPainter painter;
    if (!painter.begin(&printer_))
        throw std::runtime_error("Der Druck konnte nicht begonnen werden");
    PageLayout::Device device;
    device.PageWidth = printer_.width();
    device.PageHeight = printer_.height();
    device.PrinterDpiX = printer_.logicalDpiX();
    device.PrinterDpiY = printer_.logicalDpiY();
    device.ScreenDpiX = grid.logicalDpiX();
    device.ScreenDpiY = grid.logicalDpiY();
    const QList<PageLayout::Page> pages =
        PageLayout::Compute(LayoutGrid(grid), device, options_,
                            [&headMetrics](const QString& text) { return headMetrics.horizontalAdvance(text); });

    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0 && !printer_.newPage())
            throw std::runtime_error("Der Drucker konnte keine neue Seite beginnen");
        DrawPage(painter, pages.at(i), headFont, tableFont);
    }
    if (!painter.end())
        throw std::runtime_error("Der Druck konnte nicht abgeschlossen werden");
    return true;
}
