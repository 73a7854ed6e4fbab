#pragma once

#include <QPoint>
#include <QTableView>

#include <functional>

class ProtocolTable;

// The header text as drawn in a column of the given width: a text wider than the
// width minus 1 gets ".." for its last two characters, then loses the character
// before the dots one at a time until it fits or is three characters long.
QString ShortenHeaderText(const QString& text, int columnWidth, const std::function<int(const QString&)>& textWidth);

// The protocol grid "SortGrid1": shows a ProtocolTable and applies the table's
// rules that need a widget (selection, scrolling, column widths).
//
// Cells are addressed as in the table: x is the column, y the table row, where
// row 0 is the header row while the table has one.
class ProtocolView : public QTableView
{
    Q_OBJECT

public:
    explicit ProtocolView(ProtocolTable* table, QWidget* parent = nullptr);

    ProtocolTable* Table() const { return table_; }

    // Anchor (left, top), current cell (right, bottom), the rectangle highlighted;
    // the row-selection rule is not consulted and the view does not scroll.
    void SelectRange(int left, int top, int right, int bottom);
    QPoint CurrentCell() const;
    QPoint AnchorCell() const { return anchor_; }

    void SetTopRow(int row);
    int TopRow() const;
    // Data rows shown completely from the top row on; at least 1.
    int VisibleRowCount() const;

    void FitColumns();
    void AutoFitColumns();
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);

    void ClearTable();

    // One row drawn marked, with an arrow in its empty number cell: the finish
    // that takes the next start number. 0: none.
    void SetMarkedRow(int row);
    int MarkedRow() const { return markedRow_; }

    // Raised before the current cell moves by mouse or keyboard: only start-number
    // cells become current one by one, any other target highlights its whole row.
    void SortGrid1SelectCell(int col, int row, bool& canSelect);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void MoveCurrentTo(const QModelIndex& target);
    void KeepCurrentInArea(int oldColCount, int oldRowCount);
    void RestoreAfterReset();
    void ShowRowsizeTooSmall();
    QModelIndex CellIndex(int col, int row) const;

    ProtocolTable* table_;
    QPoint anchor_;
    // Current and anchor cell across a model reset, which forgets both.
    QPoint savedCurrent_;
    QPoint savedAnchor_;
    int markedRow_ = 0;
};
