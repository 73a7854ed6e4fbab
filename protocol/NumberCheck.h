#pragma once

#include "startlist/Participant.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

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

    // What is wrong with a finish of `number` at `finishMs` (from the first
    // gun) for a runner of `contest` whose wave's gun is `gunMs`: a finish
    // before that gun, or of a wave not yet started, is most likely a number
    // typed wrong. Empty when nothing is.
    static QString WaveRemark(const QString& number, const QString& contest, std::optional<qint64> gunMs,
                              qint64 finishMs);

private:
    QSet<QString> known_;
    QHash<QString, int> counts_;
};

// What the finishes hold that a result list would carry without a word: the
// organiser sees it before the lists are written.
struct FinishFindings
{
    int WithoutNumber = 0;  // finishes without a start number
    QStringList Repeated;   // numbers with more than one finish, each once
    QStringList NotOnList;  // numbers missing from the start list (only with a list)
    QStringList Marked;     // "12 (disq.)": runners marked n. a., aufg. or disq. who have a finish
    QStringList BeforeGun;  // "12 (10 km)": finishes before the gun of the runner's wave

    bool IsEmpty() const;
    // A German line for each kind found, with its count, the first numbers
    // and what the result list does with them.
    QStringList Lines() const;
};

// Checks the start numbers of the finishes (one per finish, in the order of
// their times) against the start list (`known`; empty: no list) and the marks.
FinishFindings CheckFinishes(const QStringList& numbers, const QStringList& known,
                             const QMap<QString, ParticipantStatus>& statuses);

// The places of the finishes that have no start number yet (rows with a place
// and an empty number), in table order.
QStringList PlacesWithoutNumber(const ProtocolTable& table);
