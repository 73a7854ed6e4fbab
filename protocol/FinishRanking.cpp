/*
 * Labels the unplaced standings and places finishes one at a time: a number's first finish without
 * a mark takes the next overall place and, with a category, the next place in that category. A
 * blank number, a repeated number or a marked runner gets no place.
 */
#include "protocol/FinishRanking.h"

QString StandingLabel(FinishStanding standing)
{
    switch (standing) {
    case FinishStanding::WithoutNumber:
        return QStringLiteral("ohne Nr.");
    case FinishStanding::Repeated:
        return QStringLiteral("Nr. doppelt");
    case FinishStanding::BeforeGun:
        return QStringLiteral("vor Start");
    case FinishStanding::Ranked:
    case FinishStanding::Marked:
        break;
    }
    return QString();
}

RankedFinish FinishRanking::Add(const QString& number, bool marked, const QString& category)
{
    const QString key = number.trimmed();
    RankedFinish finish;
    if (key.isEmpty()) {
        finish.Standing = FinishStanding::WithoutNumber;
        return finish;
    }
    // The first finish of a number counts; a later one is a mistyped or doubled entry.
    const qsizetype before = finished_.size();
    // Inserting a number already in the set leaves its size unchanged, which shows a repeat
    // without a second lookup.
    finished_.insert(key);
    if (finished_.size() == before) {
        finish.Standing = FinishStanding::Repeated;
        return finish;
    }
    // A marked runner's number is already recorded as finished here, so a later row with it reads
    // as Repeated.
    if (marked) {
        finish.Standing = FinishStanding::Marked;
        return finish;
    }
    finish.Place = ++places_;
    if (!category.isEmpty())
        finish.CategoryPlace = ++categoryPlaces_[category];
    return finish;
}
