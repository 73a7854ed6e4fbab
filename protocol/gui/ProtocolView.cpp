/*
 * Shows a ProtocolTable in a QTableView whose cells are addressed in table rows, counting the
 * fixed header rows, while the model counts data rows only: CellIndex and CurrentCell convert
 * between the two by FixedRows. A delegate and a header subclass draw every text right-aligned and
 * clipped to its cell. Mouse and keyboard moves all pass through MoveCurrentTo, which asks
 * SortGrid1SelectCell first, so only column 1 gets a single current cell and any other target
 * highlights its whole row. SelectRange clamps to the table. Size changes and model resets re-run
 * it so that current cell and anchor stay inside the table.
 */
#include "protocol/gui/ProtocolView.h"

#include "protocol/ProtocolTable.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <stdexcept>

namespace {

// Also what ColWidths reports for a column outside the table.
constexpr int DefaultColWidth = 52;
// Used for both the header height and every row's height; VisibleRowCount divides the viewport
// height by it.
constexpr int RowHeight = 20;
// Texts sit 2 px left of a cell's right edge and 2 px below its top.
constexpr int TextMargin = 2;

// The clip keeps a text wider than its cell from painting over the neighbouring cells.
void DrawCellText(QPainter* painter, const QRect& cell, const QString& text)
{
    painter->setClipRect(cell);
    painter->drawText(cell.adjusted(0, TextMargin, -TextMargin, 0), Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine,
                      text);
}

// The row that takes the next start number.
const QColor MarkedRowColour(150, 200, 255);
// Column 1 holds the start numbers; SortGrid1SelectCell and mouseDoubleClickEvent test the same
// column.
constexpr int NumberCol = 1;

// Draws a cell without a focus frame, so that the current cell looks like the
// rest of the selection.
class CellDelegate : public QStyledItemDelegate
{
public:
    // Keeps the view so that the marked row and the fixed-row count are read at paint time, not
    // copied.
    CellDelegate(ProtocolView* view) : QStyledItemDelegate(view), view_(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The text is taken out of the option so the style paints only background and selection,
        // and the text is drawn separately by DrawCellText.
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        QString text = item.text;
        item.text.clear();
        // index.row() is a model row; adding FixedRows gives the table row MarkedRow uses.
        // Example: with one fixed row, model row 4 is table row 5.
        if (index.row() + view_->Table()->FixedRows() == view_->MarkedRow()) {
            item.backgroundBrush = MarkedRowColour;
            if (index.column() == NumberCol && text.isEmpty())
                text = QStringLiteral("→");
        }
        item.state &= ~QStyle::State_HasFocus;
        const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

        // Disabled when the widget is disabled, Inactive when its window is not active, otherwise
        // Normal; selected cells take HighlightedText so text stays readable on the highlight.
        QPalette::ColorGroup group = QPalette::Disabled;
        if (item.state & QStyle::State_Enabled)
            group = (item.state & QStyle::State_Active) ? QPalette::Normal : QPalette::Inactive;
        const QPalette::ColorRole role =
            (item.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
        // save/restore undo the clip DrawCellText sets, which would otherwise cut later painting.
        painter->save();
        painter->setFont(item.font);
        painter->setPen(item.palette.color(group, role));
        DrawCellText(painter, item.rect, text);
        painter->restore();
    }

private:
    const ProtocolView* view_;
};

// The header row: texts placed like the cells' and shortened to their column.
class HeaderRow : public QHeaderView
{
public:
    explicit HeaderRow(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        // Qt may ask for sections outside the viewport; nothing is drawn for them.
        if (!rect.isValid())
            return;
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        // Draws the section frame without its label; the label follows through ShortenHeaderText.
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);

        const QFontMetrics metrics(font());
        // Measured with the same font it is drawn with, so the shortened text fits what is
        // painted.
        const QString text =
            ShortenHeaderText(model()->headerData(logicalIndex, orientation()).toString(), sectionSize(logicalIndex),
                              [&metrics](const QString& s) { return metrics.horizontalAdvance(s); });
        painter->save();
        painter->setFont(font());
        painter->setPen(palette().color(QPalette::ButtonText));
        DrawCellText(painter, rect, text);
        painter->restore();
    }
};

} // namespace

// Example, 6 px per character, width 30 (fits up to 29 px, so 4 characters): "Zeitnahme" becomes
// "Zeitnah..", then "Zeitna..", "Zeitn..", "Zeit..", "Zei..", "Ze.." at 24 px. The loop stops at
// three characters even when they still do not fit.
QString ShortenHeaderText(const QString& text, int columnWidth, const std::function<int(const QString&)>& textWidth)
{
    const auto fits = [&](const QString& s) { return textWidth(s) <= columnWidth - 1; };
    if (fits(text))
        return text;
    QString shortened = text.left(text.size() - 2) + QStringLiteral("..");
    while (!fits(shortened) && shortened.size() > 3)
        shortened.remove(shortened.size() - 3, 1);
    return shortened;
}

ProtocolView::ProtocolView(ProtocolTable* table, QWidget* parent) : QTableView(parent), table_(table)
{
    setObjectName(QStringLiteral("SortGrid1"));
    QFont cellFont(QStringLiteral("Liberation Mono"));
    cellFont.setPixelSize(15);
    setFont(cellFont);
    setItemDelegate(new CellDelegate(this));

    // Installed before configuring, so horizontalHeader() below returns this HeaderRow.
    setHorizontalHeader(new HeaderRow(this));
    QHeaderView* header = horizontalHeader();
    // Minimum 0 so SetColWidths can narrow a column to nothing.
    header->setMinimumSectionSize(0);
    header->setDefaultSectionSize(DefaultColWidth);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setFixedHeight(RowHeight);

    // Uniform fixed rows keep a protocol of many thousand rows cheap to show.
    QHeaderView* rows = verticalHeader();
    rows->setMinimumSectionSize(0);
    rows->setDefaultSectionSize(RowHeight);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->hide();

    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);
    // No horizontal scrolling: FitColumns gives column 4 the rest of the viewport instead.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Per item, the vertical scroll value counts model rows, which SetTopRow and TopRow rely on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Any key other than the navigation keys handled in keyPressEvent reaches QTableView and may
    // open an editor.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(false);
    // A selection made by the program must not scroll; keyboard moves scroll
    // explicitly in keyPressEvent.
    setAutoScroll(false);

    // The selection model exists only after setModel, so SelectRange below needs this first.
    setModel(table);
    connect(table, &ProtocolTable::SizeChanged, this, &ProtocolView::KeepCurrentInArea);
    connect(table, &ProtocolTable::RowsizeTooSmall, this, &ProtocolView::ShowRowsizeTooSmall);
    // The current index is gone after the reset, so it is read here while it still exists.
    connect(table, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        savedCurrent_ = CurrentCell();
        savedAnchor_ = anchor_;
    });
    connect(table, &QAbstractItemModel::modelReset, this, &ProtocolView::RestoreAfterReset);

    // The fixed row is shown as the header; without one the header is hidden.
    header->setVisible(table->FixedRows() > 0);
    // Clamped to the first data row and column 0.
    SelectRange(0, table->FixedRows(), 0, table->FixedRows());
}

// 0 means no row; repaints only when the value changes.
void ProtocolView::SetMarkedRow(int row)
{
    if (row == markedRow_)
        return;
    markedRow_ = row;
    viewport()->update();
}

// Converts a table row to a model row; rows of the header give a negative model row.
QModelIndex ProtocolView::CellIndex(int col, int row) const
{
    return table_->index(row - table_->FixedRows(), col);
}

// Example, 5 columns, 1 fixed row, 10 rows: SelectRange(-3, 0, 9, 20) selects columns 0 to 4, rows
// 1 to 9, with current cell (4, 9).
void ProtocolView::SelectRange(int left, int top, int right, int bottom)
{
    const int lastCol = table_->ColCount() - 1;
    const int firstRow = table_->FixedRows();
    const int lastRow = table_->RowCount() - 1;
    left = std::clamp(left, 0, lastCol);
    right = std::clamp(right, 0, lastCol);
    top = std::clamp(top, firstRow, lastRow);
    bottom = std::clamp(bottom, firstRow, lastRow);

    anchor_ = QPoint(left, top);
    // NoUpdate moves the current cell without touching the selection; the next call then replaces
    // the whole selection. Anchor and current may be any corners; min and max order them.
    selectionModel()->setCurrentIndex(CellIndex(right, bottom), QItemSelectionModel::NoUpdate);
    const QItemSelection range(CellIndex(std::min(left, right), std::min(top, bottom)),
                               CellIndex(std::max(left, right), std::max(top, bottom)));
    selectionModel()->select(range, QItemSelectionModel::ClearAndSelect);
}

// (-1, -1) when there is no current cell.
QPoint ProtocolView::CurrentCell() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return QPoint(-1, -1);
    return QPoint(current.column(), current.row() + table_->FixedRows());
}

void ProtocolView::SetTopRow(int row)
{
    // A row just appended is not yet in the scroll range until the delayed layout ran.
    executeDelayedItemsLayout();
    // Scroll values are model rows, hence the FixedRows offset.
    verticalScrollBar()->setValue(row - table_->FixedRows());
}

int ProtocolView::TopRow() const
{
    // Scrolled to the end, Qt aligns the last row with the bottom and may show a
    // sliver of the row above at the top; the scroll value is the first row shown
    // completely.
    return std::clamp(verticalScrollBar()->value() + table_->FixedRows(), table_->FixedRows(),
                      table_->RowCount() - 1);
}

// Example: a 205 px viewport fits 10 rows of 20 px; with TopRow 95 of 100 rows, only 5 remain, so
// 5.
int ProtocolView::VisibleRowCount() const
{
    const int fitting = viewport()->height() / verticalHeader()->defaultSectionSize();
    const int remaining = table_->RowCount() - TopRow();
    return std::max(1, std::min(fitting, remaining));
}

// Example: a 400 px viewport gives column 4 400 − 52 − 52 − 92 − 92 − 6 = 106 px; a negative rest
// becomes 0 in SetColWidths. Columns after 4 keep their widths.
void ProtocolView::FitColumns()
{
    // A loaded protocol may have fewer than five columns: only those are set.
    const int widths[] = {52, 52, 92, 92};
    const int count = table_->ColCount();
    for (int col = 0; col < 4 && col < count; ++col)
        SetColWidths(col, widths[col]);
    if (count > 4)
        SetColWidths(4, viewport()->width() - ColWidths(0) - ColWidths(1) - ColWidths(2) - ColWidths(3) - 6);
}

void ProtocolView::AutoFitColumns()
{
    const QFontMetrics metrics(font());
    // Runs over all rows including the header row, so header texts also widen their column; cost
    // grows with the number of cells.
    for (int col = 0; col < table_->ColCount(); ++col) {
        int widest = 0;
        for (int row = 0; row < table_->RowCount(); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(table_->GetCell(col, row)));
        // The widest text plus one "X" of padding; an empty column gets the width of "xx".
        SetColWidths(col, widest > 0 ? widest + metrics.horizontalAdvance(QStringLiteral("X"))
                                     : metrics.horizontalAdvance(QStringLiteral("xx")));
    }
}

int ProtocolView::ColWidths(int col) const
{
    // Out-of-range columns are answered with the default width, where SetColWidths throws.
    if (col < 0 || col >= table_->ColCount())
        return DefaultColWidth;
    return columnWidth(col);
}

void ProtocolView::SetColWidths(int col, int width)
{
    if (col < 0 || col >= table_->ColCount())
        throw std::out_of_range("Grid index out of range");
    // Negative widths become 0.
    setColumnWidth(col, std::max(width, 0));
}

void ProtocolView::ClearTable()
{
    // The current column is kept; with no current cell, column 0.
    const int col = std::max(CurrentCell().x(), 0);
    // Row 1 exists unless a load left a single row; then it is made current once
    // the model has its two rows again.
    const bool rowOneExisted = table_->RowCount() > 1;
    // Moving through MoveCurrentTo applies the row rule, so outside column 1 the whole of row 1
    // gets selected.
    if (rowOneExisted && CurrentCell().y() != 1)
        MoveCurrentTo(CellIndex(col, 1));
    table_->ClearTable();
    if (!rowOneExisted)
        MoveCurrentTo(CellIndex(col, 1));
    // Column widths are recomputed for the cleared contents; the header viewport is repainted
    // separately because it has its own.
    AutoFitColumns();
    viewport()->update();
    horizontalHeader()->viewport()->update();
}

// Example: a target in column 3, row 7 of a 5-column table gives SelectRange(0, 7, 4, 7), current
// cell (4, 7), and canSelect false; column 1 leaves canSelect true.
void ProtocolView::SortGrid1SelectCell(int col, int row, bool& canSelect)
{
    if (col == 1)
        return;
    SelectRange(0, row, table_->ColCount() - 1, row);
    canSelect = false;
}

void ProtocolView::MoveCurrentTo(const QModelIndex& target)
{
    // An invalid target, such as a click below the last row, changes nothing.
    if (!target.isValid())
        return;
    const int col = target.column();
    const int row = target.row() + table_->FixedRows();
    bool canSelect = true;
    SortGrid1SelectCell(col, row, canSelect);
    if (canSelect)
        SelectRange(col, row, col, row);
}

void ProtocolView::mousePressEvent(QMouseEvent* event)
{
    // The base class is not called, so a press neither starts a block selection nor opens an
    // editor; other buttons are swallowed.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    MoveCurrentTo(indexAt(event->position().toPoint()));
}

void ProtocolView::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging moves the current cell, under the same rule; it never selects a block.
    if (!(event->buttons() & Qt::LeftButton)) {
        QTableView::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const QModelIndex target = indexAt(event->position().toPoint());
    if (target.isValid() && target != currentIndex())
        MoveCurrentTo(target);
}

void ProtocolView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex target = indexAt(event->position().toPoint());
    // Editing opens only on a number cell that is already current, as the first click of the
    // double click makes it; anything else counts as a press.
    if (event->button() == Qt::LeftButton && target.isValid() && target.column() == 1 && target == currentIndex()) {
        event->accept();
        edit(target, QAbstractItemView::DoubleClicked, event);
        return;
    }
    mousePressEvent(event);
}

void ProtocolView::keyPressEvent(QKeyEvent* event)
{
    CursorAction action;
    switch (event->key()) {
    case Qt::Key_Up:
        action = MoveUp;
        break;
    case Qt::Key_Down:
        action = MoveDown;
        break;
    case Qt::Key_Left:
        action = MoveLeft;
        break;
    case Qt::Key_Right:
        action = MoveRight;
        break;
    case Qt::Key_Home:
        action = MoveHome;
        break;
    case Qt::Key_End:
        action = MoveEnd;
        break;
    case Qt::Key_PageUp:
        action = MovePageUp;
        break;
    case Qt::Key_PageDown:
        action = MovePageDown;
        break;
    default:
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
    // Shift does not extend the selection: there is no block selection by keyboard.
    const QModelIndex target = moveCursor(action, event->modifiers() & Qt::ControlModifier);
    if (target.isValid() && target != currentIndex())
        MoveCurrentTo(target);
    // Needed because autoScroll is off; it also runs when the key did not move the cell.
    scrollTo(currentIndex());
}

void ProtocolView::KeepCurrentInArea(int oldColCount, int oldRowCount)
{
    // Growing keeps every cell in place; only shrinking needs a check.
    if (table_->ColCount() >= oldColCount && table_->RowCount() >= oldRowCount)
        return;
    // The selection model already moved a removed current cell to a neighbour;
    // SelectRange clamps whatever is left.
    const QPoint current = CurrentCell();
    // The anchor collapses onto the current cell.
    SelectRange(current.x(), current.y(), current.x(), current.y());
}

void ProtocolView::RestoreAfterReset()
{
    horizontalHeader()->setVisible(table_->FixedRows() > 0);
    // SelectRange clamps the saved cells to the new size; a saved (-1, -1) becomes the first data
    // cell.
    SelectRange(savedAnchor_.x(), savedAnchor_.y(), savedCurrent_.x(), savedCurrent_.y());
}

void ProtocolView::ShowRowsizeTooSmall()
{
    // Modal: exec blocks until the user confirms.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Taktora-Marathon"), QStringLiteral("Rowsize too small"),
                    QMessageBox::Ok, this);
    box.exec();
}
