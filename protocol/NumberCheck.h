#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class ProtocolTable;

// The checks of the start numbers in the protocol: a number that stands in
// more than one row, and, once a start-number list is known, a number that is
// not on it. Counts are kept per number, so a remark costs a lookup.
class NumberCheck
{
public:
    // The start-number list; empty: no list, every number is known.
    void SetKnownNumbers(const QStringList& numbers);
    // Counts the numbers of the table's data rows afresh.
    void Rebuild(const ProtocolTable& table);
    // A number came into a row, or went out of one.
    void Add(const QString& number);
    void Remove(const QString& number);

    // What is wrong with `number`; empty when nothing is (or it is empty).
    QString Remark(const QString& number) const;
    // Each number with a remark and its rows, for the operator's list.
    QStringList Problems(const ProtocolTable& table) const;

private:
    QSet<QString> known_;
    QHash<QString, int> counts_;
};
