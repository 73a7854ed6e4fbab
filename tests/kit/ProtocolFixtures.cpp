/*
 * Fills a ProtocolTable the way the program does, for tests: the header row cell by cell through
 * SetCell, finish rows through SetRowCount and SetRowTexts. Row 0 holds the headers, so the finish
 * rows start at row 1.
 */
#include "kit/ProtocolFixtures.h"

#include "protocol/ProtocolTable.h"

#include <QRandomGenerator>

void WriteHeaderRow(ProtocolTable& table)
{
    const QStringList headers = ProtocolTable::RaceHeaderRow();
    for (int col = 0; col < headers.size(); ++col)
        table.SetCell(col, 0, headers.at(col));
}

QStringList FinishRowTexts(int row)
{
    // Row 3, for example, gives "3.", "103", "1.00", "0,00" and "12,5".
    return {QString::number(row) + u'.', QString::number(100 + row), QStringLiteral("1.00"), QStringLiteral("0,00"),
            QStringLiteral("12,5")};
}

void AddFinishRows(ProtocolTable& table, int finishes, const std::function<QStringList(int row)>& rowTexts)
{
    // One row more than `finishes` because row 0 is the header row; with `finishes` 0 only the
    // header row remains.
    table.SetRowCount(finishes + 1);
    for (int row = 1; row <= finishes; ++row)
        table.SetRowTexts(row, rowTexts(row));
}

void FillRaceRows(ProtocolTable& table, int bytes)
{
    // The fixed seed gives the same table on every run.
    QRandomGenerator random(42);
    const auto number = [&random](int below) { return QString::number(random.bounded(below)); };
    int size = 0;
    // Stops only after the row that brings the count to `bytes` or past it, so the text slightly
    // exceeds `bytes`; with `bytes` 0 or less no row is written.
    for (int row = 1; size < bytes; ++row) {
        const QStringList cells{QString::number(row) + u'.', number(100000),
                                number(3) + u':' + number(60) + u'.' + number(60) + u',' + number(100),
                                number(60) + u'.' + number(60), number(30) + u',' + number(10)};
        table.SetRowCount(row + 1);
        table.SetRowTexts(row, cells);
        // The cells joined with ';', plus two characters per row.
        size += int(cells.join(u';').size()) + 2;
    }
}
