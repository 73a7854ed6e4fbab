#include "protocol/ProtocolTable.h"

#include <algorithm>

ProtocolTable::ProtocolTable(QObject* parent)
    : QAbstractTableModel(parent), m_fontColSettings(m_colCount), m_fontRowSettings(m_rowCount)
{
}

void ProtocolTable::SetRowCount(int n)
{
    n = std::max(n, 1);
    if (n == m_rowCount)
        return;
    const int oldRowCount = m_rowCount;
    if (n <= m_fixedRows) {
        // The header row turns into an ordinary row: every Qt row index shifts.
        beginResetModel();
        m_fixedRows = n - 1;
        m_rowCount = n;
        endResetModel();
    } else if (n > m_rowCount) {
        beginInsertRows(QModelIndex(), m_rowCount - m_fixedRows, n - 1 - m_fixedRows);
        m_rowCount = n;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), n - m_fixedRows, m_rowCount - 1 - m_fixedRows);
        m_rowCount = n;
        endRemoveRows();
    }
    ApplyCountChange(m_fontRowSettings, n - oldRowCount, m_colCount, oldRowCount);
}

void ProtocolTable::SetColCount(int n)
{
    n = std::max(n, 1);
    if (n == m_colCount)
        return;
    const int oldColCount = m_colCount;
    if (n > m_colCount) {
        beginInsertColumns(QModelIndex(), m_colCount, n - 1);
        m_colCount = n;
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), n, m_colCount - 1);
        m_colCount = n;
        endRemoveColumns();
    }
    ApplyCountChange(m_fontColSettings, n - oldColCount, oldColCount, m_rowCount);
}

void ProtocolTable::ApplyCountChange(QList<FontSetting>& formats, int difference, int oldColCount, int oldRowCount)
{
    m_modified = true;
    if (difference > 0)
        formats.resize(formats.size() + difference);
    else
        formats.resize(std::max<qsizetype>(formats.size() + difference, 0));
    emit SizeChanged(oldColCount, oldRowCount);
    if (m_rowCount < 2)
        emit RowsizeTooSmall();
}

QString ProtocolTable::GetCell(int col, int row) const
{
    if (col < 0 || row < 0 || row >= m_rows.size())
        return QString();
    return m_rows.at(row).value(col);
}

void ProtocolTable::SetCell(int col, int row, const QString& text)
{
    if (col < 0 || row < 0)
        return;
    while (m_rows.size() <= row)
        m_rows.append(QStringList());
    QStringList& cells = m_rows[row];
    while (cells.size() <= col)
        cells.append(QString());
    cells[col] = text;
    NotifyCellsChanged(col, col, row);
}

void ProtocolTable::SetRowTexts(int row, const QStringList& texts)
{
    if (row < 0)
        return;
    const int count = std::min<int>(texts.size(), m_colCount);
    if (count == 0)
        return;
    while (m_rows.size() <= row)
        m_rows.append(QStringList());
    QStringList& cells = m_rows[row];
    while (cells.size() < count)
        cells.append(QString());
    std::copy(texts.cbegin(), texts.cbegin() + count, cells.begin());
    NotifyCellsChanged(0, count - 1, row);
}

QStringList ProtocolTable::RowTexts(int row) const
{
    QStringList texts;
    texts.reserve(m_colCount);
    for (int col = 0; col < m_colCount; ++col)
        texts.append(GetCell(col, row));
    return texts;
}

void ProtocolTable::StoreLoadedRows(QList<QStringList> rows, int rowCount, int colCount)
{
    rowCount = std::max(rowCount, 1);
    colCount = std::max(colCount, 1);
    const int oldRowCount = m_rowCount;
    const int oldColCount = m_colCount;
    beginResetModel();
    for (qsizetype row = 0; row < rows.size() && row < m_rows.size(); ++row) {
        const QStringList& kept = m_rows.at(row);
        if (kept.size() > rows.at(row).size())
            rows[row] += kept.mid(rows.at(row).size());
    }
    if (m_rows.size() > rows.size())
        rows += m_rows.mid(rows.size());
    m_rows = std::move(rows);
    // As SetRowCount: a count down to the fixed rows turns the header row into an ordinary one.
    if (rowCount != m_rowCount && rowCount <= m_fixedRows)
        m_fixedRows = rowCount - 1;
    m_rowCount = rowCount;
    m_colCount = colCount;
    endResetModel();
    if (rowCount != oldRowCount)
        ApplyCountChange(m_fontRowSettings, rowCount - oldRowCount, oldColCount, oldRowCount);
    if (colCount != oldColCount)
        ApplyCountChange(m_fontColSettings, colCount - oldColCount, oldColCount, rowCount);
}

void ProtocolTable::ClearTable()
{
    m_fontColSettings.clear();
    m_fontRowSettings.clear();
    const int storedRows = std::min<int>(m_rowCount, m_rows.size());
    for (int row = 1; row < storedRows; ++row)
        m_rows[row].clear();
    while (m_rows.size() > 1 && m_rows.constLast().isEmpty())
        m_rows.removeLast();
    m_modified = false;

    if (m_fixedRows == 0) {
        // A table that lost its header row gets it back: clearing leaves the header
        // and one empty data row, as on a new table.
        beginResetModel();
        m_fixedRows = 1;
        m_rowCount = 2;
        endResetModel();
        return;
    }
    if (m_rowCount > 2) {
        beginRemoveRows(QModelIndex(), 2 - m_fixedRows, m_rowCount - 1 - m_fixedRows);
        m_rowCount = 2;
        endRemoveRows();
    }
    emit dataChanged(index(0, 0), index(0, m_colCount - 1));
}

void ProtocolTable::NotifyCellsChanged(int firstCol, int lastCol, int row)
{
    if (row >= m_rowCount || firstCol >= m_colCount)
        return;
    lastCol = std::min(lastCol, m_colCount - 1);
    if (row < m_fixedRows)
        emit headerDataChanged(Qt::Horizontal, firstCol, lastCol);
    else
        emit dataChanged(index(row - m_fixedRows, firstCol), index(row - m_fixedRows, lastCol));
}

int ProtocolTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowCount - m_fixedRows;
}

int ProtocolTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_colCount;
}

QVariant ProtocolTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return GetCell(index.column(), index.row() + m_fixedRows);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignTop);
    default:
        return QVariant();
    }
}

QVariant ProtocolTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= m_colCount || m_fixedRows == 0)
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

bool ProtocolTable::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const int row = index.row() + m_fixedRows;
    const QString text = value.toString();
    if (text == GetCell(index.column(), row))
        return true;
    SetCell(index.column(), row, text);
    m_modified = true;
    emit CellEdited(index.column(), row, text);
    return true;
}
