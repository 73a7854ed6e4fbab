/*
 * Holds the protocol as a Qt table model whose internal row index counts the fixed rows at the
 * top. Internal row r is Qt row r - fixedRows_, and while a fixed row exists, the cells of row 0
 * are shown as the horizontal header. Cell texts live in rows_, which may hold fewer rows or
 * shorter rows than the counts; a missing cell reads as an empty string. Each change of a count is
 * wrapped in begin/end model notifications and then passed to ApplyCountChange, which resizes the
 * matching font settings list, marks the table modified and emits SizeChanged.
 */
#include "protocol/ProtocolTable.h"

#include "timing/DurationText.h"

#include <QColor>

#include <algorithm>

ProtocolTable::ProtocolTable(QObject* parent)
    : QAbstractTableModel(parent), fontColSettings_(colCount_), fontRowSettings_(rowCount_)
{
}

QStringList ProtocolTable::RaceHeaderRow()
{
    return {QStringLiteral("Platz"), QStringLiteral("Nr."), QStringLiteral("Zeit"), QStringLiteral("Split"),
            QStringLiteral("Km/h")};
}

// Counts below 1 become 1. Qt rows are internal rows minus fixedRows_: with fixedRows_ 1 and
// rowCount_ 5, n = 8 inserts Qt rows 4..6, and n = 3 removes Qt rows 2..3.
void ProtocolTable::SetRowCount(int n)
{
    n = std::max(n, 1);
    if (n == rowCount_)
        return;
    const int oldRowCount = rowCount_;
    if (n <= fixedRows_) {
        // The header row turns into an ordinary row: every Qt row index shifts.
        beginResetModel();
        // With one fixed row, n = 1 leaves no fixed row and a single data row holding the former
        // header texts.
        fixedRows_ = n - 1;
        rowCount_ = n;
        endResetModel();
    } else if (n > rowCount_) {
        beginInsertRows(QModelIndex(), rowCount_ - fixedRows_, n - 1 - fixedRows_);
        rowCount_ = n;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), n - fixedRows_, rowCount_ - 1 - fixedRows_);
        rowCount_ = n;
        endRemoveRows();
    }
    ApplyCountChange(fontRowSettings_, n - oldRowCount, colCount_, oldRowCount);
}

void ProtocolTable::SetColCount(int n)
{
    n = std::max(n, 1);
    if (n == colCount_)
        return;
    const int oldColCount = colCount_;
    if (n > colCount_) {
        beginInsertColumns(QModelIndex(), colCount_, n - 1);
        colCount_ = n;
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), n, colCount_ - 1);
        colCount_ = n;
        endRemoveColumns();
    }
    ApplyCountChange(fontColSettings_, n - oldColCount, oldColCount, rowCount_);
}

// Adds default settings at the end, or drops entries from the end, by the signed difference, never
// below an empty list. It does not resize to a target count. RowsizeTooSmall fires whenever fewer
// than two rows remain.
void ProtocolTable::ApplyCountChange(QList<FontSetting>& formats, int difference, int oldColCount, int oldRowCount)
{
    modified_ = true;
    if (difference > 0)
        formats.resize(formats.size() + difference);
    else
        formats.resize(std::max<qsizetype>(formats.size() + difference, 0));
    emit SizeChanged(oldColCount, oldRowCount);
    if (rowCount_ < 2)
        emit RowsizeTooSmall();
}

// Takes an internal row, so the header is row 0. Negative or unstored positions, and columns past
// the stored cells, give an empty string.
QString ProtocolTable::GetCell(int col, int row) const
{
    if (col < 0 || row < 0 || row >= rows_.size())
        return QString();
    return rows_.at(row).value(col);
}

// Pads rows_ and the row with empty entries up to the cell, even beyond the counts.
// NotifyCellsChanged then reports the cell only if it lies within the counts.
void ProtocolTable::SetCell(int col, int row, const QString& text)
{
    if (col < 0 || row < 0)
        return;
    while (rows_.size() <= row)
        rows_.append(QStringList());
    QStringList& cells = rows_[row];
    while (cells.size() <= col)
        cells.append(QString());
    cells[col] = text;
    NotifyCellsChanged(col, col, row);
}

// Copies at most colCount_ texts into the first cells and leaves later stored cells as they are.
// For example, with 5 columns and 7 texts, only 5 are copied.
void ProtocolTable::SetRowTexts(int row, const QStringList& texts)
{
    if (row < 0)
        return;
    const int count = std::min<int>(texts.size(), colCount_);
    if (count == 0)
        return;
    while (rows_.size() <= row)
        rows_.append(QStringList());
    QStringList& cells = rows_[row];
    while (cells.size() < count)
        cells.append(QString());
    std::copy(texts.cbegin(), texts.cbegin() + count, cells.begin());
    NotifyCellsChanged(0, count - 1, row);
}

// Always returns exactly colCount_ texts, with an empty string for any cell that was not stored.
QStringList ProtocolTable::RowTexts(int row) const
{
    QStringList texts;
    texts.reserve(colCount_);
    for (int col = 0; col < colCount_; ++col)
        texts.append(GetCell(col, row));
    return texts;
}

// Merges the loaded rows over the stored ones. A stored row that is longer keeps its extra cells,
// and stored rows past the loaded ones are kept. For example, a stored row of 3 cells under a
// loaded row of 2 keeps its third cell. The counts change inside one reset, and the settings lists
// are adjusted by the difference afterwards.
void ProtocolTable::StoreLoadedRows(QList<QStringList> rows, int rowCount, int colCount)
{
    rowCount = std::max(rowCount, 1);
    colCount = std::max(colCount, 1);
    const int oldRowCount = rowCount_;
    const int oldColCount = colCount_;
    beginResetModel();
    for (qsizetype row = 0; row < rows.size() && row < rows_.size(); ++row) {
        const QStringList& kept = rows_.at(row);
        if (kept.size() > rows.at(row).size())
            rows[row] += kept.mid(rows.at(row).size());
    }
    if (rows_.size() > rows.size())
        rows += rows_.mid(rows.size());
    rows_ = std::move(rows);
    // As SetRowCount: a count down to the fixed rows turns the header row into an ordinary one.
    if (rowCount != rowCount_ && rowCount <= fixedRows_)
        fixedRows_ = rowCount - 1;
    rowCount_ = rowCount;
    colCount_ = colCount;
    endResetModel();
    if (rowCount != oldRowCount)
        ApplyCountChange(fontRowSettings_, rowCount - oldRowCount, oldColCount, oldRowCount);
    if (colCount != oldColCount)
        ApplyCountChange(fontColSettings_, colCount - oldColCount, oldColCount, rowCount);
}

// Empties every stored row below rowCount_ except row 0, so the header texts survive, then trims
// trailing empty rows. Both font settings lists are left empty and the table counts as unmodified.
void ProtocolTable::ClearTable()
{
    fontColSettings_.clear();
    fontRowSettings_.clear();
    const int storedRows = std::min<int>(rowCount_, rows_.size());
    for (int row = 1; row < storedRows; ++row)
        rows_[row].clear();
    while (rows_.size() > 1 && rows_.constLast().isEmpty())
        rows_.removeLast();
    modified_ = false;

    if (fixedRows_ == 0) {
        // A table that lost its header row gets it back: clearing leaves the header
        // and one empty data row, as on a new table.
        beginResetModel();
        fixedRows_ = 1;
        rowCount_ = 2;
        endResetModel();
        return;
    }
    if (rowCount_ > 2) {
        // With fixedRows_ 1 and rowCount_ 6, this removes Qt rows 1..4 and leaves one data row.
        beginRemoveRows(QModelIndex(), 2 - fixedRows_, rowCount_ - 1 - fixedRows_);
        rowCount_ = 2;
        endRemoveRows();
    }
    // Qt row 0 is the one data row left, and its cells were just emptied.
    emit dataChanged(index(0, 0), index(0, colCount_ - 1));
}

// Keeps rows_ before `row`, padding with empty rows if rows_ is shorter, and appends `rows`.
// SetRowCount then brings the counts and the row settings in line. For example, with row 3 and 10
// stored rows, rows 0..2 stay.
void ProtocolTable::ReplaceRowsFrom(int row, const QList<QStringList>& rows, int rowCount)
{
    row = std::max(row, 0);
    beginResetModel();
    rows_.resize(std::min<qsizetype>(rows_.size(), row));
    while (rows_.size() < row)
        rows_.append(QStringList());
    rows_ += rows;
    endResetModel();
    SetRowCount(rowCount);
}

// Fixed rows and rows past rowCount_ are ignored. The only data row is emptied rather than
// removed, so one data row always remains. The row's font setting is removed together with the
// row.
void ProtocolTable::RemoveDataRow(int row)
{
    if (row < fixedRows_ || row >= rowCount_)
        return;
    if (rowCount_ - fixedRows_ == 1) {
        if (row < rows_.size())
            rows_[row].clear();
        NotifyCellsChanged(0, colCount_ - 1, row);
    } else {
        beginRemoveRows(QModelIndex(), row - fixedRows_, row - fixedRows_);
        if (row < rows_.size())
            rows_.removeAt(row);
        if (row < fontRowSettings_.size())
            fontRowSettings_.removeAt(row);
        --rowCount_;
        endRemoveRows();
    }
    modified_ = true;
}

void ProtocolTable::InsertDataRow(int row, const QStringList& texts)
{
    // The row is clamped between the first data row and one past the last. The texts are cut to
    // colCount_, and a default font setting is inserted only where the list reaches that row.
    row = std::clamp(row, fixedRows_, rowCount_);
    beginInsertRows(QModelIndex(), row - fixedRows_, row - fixedRows_);
    while (rows_.size() < row)
        rows_.append(QStringList());
    rows_.insert(row, texts.mid(0, colCount_));
    if (row <= fontRowSettings_.size())
        fontRowSettings_.insert(row, FontSetting());
    ++rowCount_;
    endInsertRows();
    modified_ = true;
}

// Writes the texts down one column from fromRow, extending storage as needed. The notification is
// clipped to data rows within the counts: with fixedRows_ 1, fromRow 0, 3 texts and rowCount_ 10,
// it covers internal rows 1..2, which are Qt rows 0..1.
void ProtocolTable::SetColumnTexts(int col, int fromRow, const QStringList& texts)
{
    if (col < 0 || fromRow < 0 || texts.isEmpty())
        return;
    while (rows_.size() < fromRow + texts.size())
        rows_.append(QStringList());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QStringList& cells = rows_[fromRow + i];
        while (cells.size() <= col)
            cells.append(QString());
        cells[col] = texts[i];
    }
    modified_ = true;
    const int first = std::max(fromRow, fixedRows_);
    const int last = std::min<int>(fromRow + texts.size(), rowCount_) - 1;
    if (col < colCount_ && first <= last)
        emit dataChanged(index(first - fixedRows_, col), index(last - fixedRows_, col));
}

// Writes PlaceText(row) into column 0 of each stored data row from fromRow. Rows not yet in rows_
// are skipped.
void ProtocolTable::RenumberPlaces(int fromRow)
{
    fromRow = std::max(fromRow, fixedRows_);
    const int lastRow = std::min<int>(rowCount_, rows_.size()) - 1;
    for (int row = fromRow; row <= lastRow; ++row) {
        QStringList& cells = rows_[row];
        if (cells.isEmpty())
            cells.append(QString());
        cells[0] = PlaceText(row);
    }
    if (fromRow <= lastRow)
        emit dataChanged(index(fromRow - fixedRows_, 0), index(lastRow - fixedRows_, 0));
}

// Refreshes only the colour and the tooltip of every data cell, because both come from remarks_.
void ProtocolTable::RemarksChanged()
{
    if (rowCount_ > fixedRows_)
        emit dataChanged(index(0, 0), index(rowCount_ - fixedRows_ - 1, colCount_ - 1),
                         {Qt::BackgroundRole, Qt::ToolTipRole});
}

// Takes an internal row. A fixed row is reported as a header change, while a row at or past
// rowCount_, or a first column past the count, is not reported at all.
void ProtocolTable::NotifyCellsChanged(int firstCol, int lastCol, int row)
{
    if (row >= rowCount_ || firstCol >= colCount_)
        return;
    lastCol = std::min(lastCol, colCount_ - 1);
    if (row < fixedRows_)
        emit headerDataChanged(Qt::Horizontal, firstCol, lastCol);
    else
        emit dataChanged(index(row - fixedRows_, firstCol), index(row - fixedRows_, lastCol));
}

// Counts data rows only, since the fixed rows appear as the header.
int ProtocolTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rowCount_ - fixedRows_;
}

int ProtocolTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : colCount_;
}

QVariant ProtocolTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return GetCell(index.column(), index.row() + fixedRows_);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignTop);
    case Qt::BackgroundRole:
    case Qt::ToolTipRole: {
        // remarks_ takes the internal row. An empty remark, or no remarks_ at all, gives neither a
        // colour nor a tooltip.
        const QString remark = remarks_ ? remarks_(index.row() + fixedRows_) : QString();
        if (remark.isEmpty())
            return QVariant();
        return role == Qt::ToolTipRole ? QVariant(remark) : QVariant(QColor(255, 214, 153));
    }
    default:
        return QVariant();
    }
}

QVariant ProtocolTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Only a table with a fixed row has a horizontal header, and it shows the texts of row 0.
    if (section < 0 || section >= colCount_ || fixedRows_ == 0)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return GetCell(section, 0);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignTop);
    default:
        return QVariant();
    }
}

Qt::ItemFlags ProtocolTable::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

// Setting an unchanged text succeeds without any signal. Otherwise CellEdited reports the internal
// row together with the new and the old text.
bool ProtocolTable::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const int row = index.row() + fixedRows_;
    const QString text = value.toString();
    const QString before = GetCell(index.column(), row);
    if (text == before)
        return true;
    SetCell(index.column(), row, text);
    modified_ = true;
    emit CellEdited(index.column(), row, text, before);
    return true;
}
