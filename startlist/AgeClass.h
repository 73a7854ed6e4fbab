#pragma once

#include "startlist/Participant.h"

#include <QString>

// The age classes of German athletics as road races use them, men and women
// apart; the age is the race's year minus the year of birth:
//   under 20: the youth classes by "U" age, two years each (U8 ... U20),
//             children under 6 with the U8;
//   20 to 29: the main class ("MHK", "WHK");
//   30 on:    five-year master classes (M30, M35, ..., W80, ...).
// Empty when the sex is neither male nor female, or the year is unknown or
// not before the race's year.
QString AgeClass(Gender sex, int birthYear, int raceYear);

// The rule set's name as the result list shows it.
QString AgeClassRuleName();

// Orders category names: women before men before others, then youth from the
// youngest, the main class, the masters by age; names of other forms after
// those, as text.
bool CategoryLess(const QString& a, const QString& b);
