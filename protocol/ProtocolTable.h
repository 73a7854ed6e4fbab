#pragma once

#include "protocol/FontSetting.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <functional>

// The protocol's cells and every rule of the table that needs no widget.
//
// Table rows and columns are zero-based; row 0 is the header row while
// FixedRows() is 1. Cells may hold texts outside the RowCount x ColCount area (a
// loader stores a file's rows before it sets the counts); they are kept and show
// again when the area grows. The Qt model exposes only the non-fixed rows:
// Qt row r is table row r + FixedRows(), and the header row is the horizontal
// header data.
class ProtocolTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ProtocolTable(QObject* parent = nullptr);

    // The header row a race's table starts with: place, start number, time, gap, speed.
    static QStringList RaceHeaderRow();

    int RowCount() const { return rowCount_; }
    void SetRowCount(int n);
    int ColCount() const { return colCount_; }
    void SetColCount(int n);
    int FixedRows() const { return fixedRows_; }

    QString GetCell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);
    void SetRowTexts(int row, const QStringList& texts);
    QStringList RowTexts(int row) const;

    bool Modified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }

    QList<FontSetting>& FontColSettings() { return fontColSettings_; }
    const QList<FontSetting>& FontColSettings() const { return fontColSettings_; }
    QList<FontSetting>& FontRowSettings() { return fontRowSettings_; }
    const QList<FontSetting>& FontRowSettings() const { return fontRowSettings_; }

    bool ColumnFontsFirst() const { return columnFontsFirst_; }
    void SetColumnFontsFirst(bool columnFontsFirst) { columnFontsFirst_ = columnFontsFirst; }
    QStringList UserSettings() const { return userSettings_; }
    void SetUserSettings(const QStringList& userSettings) { userSettings_ = userSettings; }

    // The model's part of clearing: no format entries, header row kept, one empty
    // data row, not modified; none of the count-change effects.
    void ClearTable();

    // A loaded file's rows in one step: item i of rows[r] goes into cell (i, r),
    // cells beyond a row's items keep their texts; then the counts take the given
    // values with the count-change effects. Views see a single model reset.
    void StoreLoadedRows(QList<QStringList> rows, int rowCount, int colCount);

    // Corrections: a data row taken out (the rows below move up; the last data
    // row stays, emptied) or put in at `row` with `texts` (the rows below move
    // down). Views see the rows removed or inserted, not a reset.
    void RemoveDataRow(int row);
    void InsertDataRow(int row, const QStringList& texts);
    // The rows from `row` on as a correction left them, in one step: the
    // stored rows from `row` on become `rows`, then the row count takes
    // `rowCount` with the count-change effects (the race journal's replay).
    void ReplaceRowsFrom(int row, const QList<QStringList>& rows, int rowCount);
    // Writes `texts` into column `col` from `fromRow` down, in one step.
    void SetColumnTexts(int col, int fromRow, const QStringList& texts);
    // Writes the places "1.", "2.", ... into column 0 from `fromRow` on, in one step.
    void RenumberPlaces(int fromRow);
    // Views show a data row whose remark is not empty marked, with the remark
    // as its tool tip. Shown only: no file holds remarks.
    void SetRemarks(std::function<QString(int row)> remarks) { remarks_ = std::move(remarks); }
    // The remarks changed: views repaint them.
    void RemarksChanged();

    // Every stored cell, row by row, also those outside the area (a loaded file's).
    const QList<QStringList>& StoredCells() const { return rows_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // A count change (outside ClearTable) took place; emitted after the model's
    // own effects, so that a view can bring its current cell into the new area.
    void SizeChanged(int oldColCount, int oldRowCount);
    // A count change left fewer than two rows.
    void RowsizeTooSmall();
    // The operator changed a cell's text in place.
    void CellEdited(int col, int row, const QString& text, const QString& before);

private:
    void ApplyCountChange(QList<FontSetting>& formats, int difference, int oldColCount, int oldRowCount);
    void NotifyCellsChanged(int firstCol, int lastCol, int row);

    // One list per stored row; a list may be shorter or longer than ColCount.
    QList<QStringList> rows_;
    int rowCount_ = 2;
    int colCount_ = 5;
    int fixedRows_ = 1;
    bool modified_ = false;
    QList<FontSetting> fontColSettings_;
    QList<FontSetting> fontRowSettings_;
    bool columnFontsFirst_ = false;
    QStringList userSettings_;
    std::function<QString(int row)> remarks_;
};
