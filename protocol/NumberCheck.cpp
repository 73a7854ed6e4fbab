#include "protocol/NumberCheck.h"

#include "protocol/ProtocolTable.h"

#include <QMap>

namespace {
constexpr int NumberCol = 1;
}

void NumberCheck::SetKnownNumbers(const QStringList& numbers)
{
    known_ = QSet<QString>(numbers.cbegin(), numbers.cend());
    known_.remove(QString());
}

void NumberCheck::Rebuild(const ProtocolTable& table)
{
    counts_.clear();
    for (int row = table.FixedRows(); row < table.RowCount(); ++row)
        Add(table.GetCell(NumberCol, row));
}

void NumberCheck::Add(const QString& number)
{
    if (!number.isEmpty())
        ++counts_[number];
}

void NumberCheck::Remove(const QString& number)
{
    const auto found = counts_.find(number);
    if (found != counts_.end() && --found.value() <= 0)
        counts_.erase(found);
}

QString NumberCheck::Remark(const QString& number) const
{
    if (number.isEmpty())
        return QString();
    QStringList remarks;
    if (counts_.value(number) > 1)
        remarks << QStringLiteral("Nr. %1 steht mehrfach im Protokoll").arg(number);
    if (!known_.isEmpty() && !known_.contains(number))
        remarks << QStringLiteral("Nr. %1 steht nicht in der Startnummernliste").arg(number);
    return remarks.join(QStringLiteral("; "));
}

QStringList NumberCheck::Problems(const ProtocolTable& table) const
{
    // By number, each with the places where it stands.
    QMap<QString, QStringList> places;
    for (int row = table.FixedRows(); row < table.RowCount(); ++row) {
        const QString number = table.GetCell(NumberCol, row);
        if (!Remark(number).isEmpty())
            places[number] << table.GetCell(0, row);
    }
    QStringList problems;
    for (auto it = places.cbegin(); it != places.cend(); ++it)
        problems << Remark(it.key()) + QStringLiteral(" (Platz ") + it.value().join(QStringLiteral(", ")) +
                        QLatin1Char(')');
    return problems;
}
