#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// How a finish counts in the results.
enum class FinishStanding
{
    Ranked,        // a place overall and in its category
    WithoutNumber, // nobody known crossed the line: no place
    Repeated,      // the number already finished in an earlier row: no second place
    Marked,        // the runner is marked "n. a.", "aufg." or "disq.": no place
    BeforeGun,     // in the finish before the gun of the runner's wave: no place until that gun is corrected
};

// The short German word for a finish without a place that has no mark of its
// own ("ohne Nr.", "Nr. doppelt"); empty for the others.
QString StandingLabel(FinishStanding standing);

struct RankedFinish
{
    FinishStanding Standing = FinishStanding::Ranked;
    int Place = 0;         // among the ranked finishes; 0 for the others
    int CategoryPlace = 0; // among the ranked finishes of the category; 0 without one
};

// Places the finishes, fed in the order of their times (the protocol's rows).
// Every output of the results (the result lists, the live pages, the
// announcer) places through this, so that they never differ.
class FinishRanking
{
public:
    // The next finish: its start number (blanks around it do not count),
    // whether the runner is marked, and the category (empty: none).
    RankedFinish Add(const QString& number, bool marked, const QString& category);

private:
    int places_ = 0;
    QSet<QString> finished_;
    QHash<QString, int> categoryPlaces_;
};
