#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// The usual race distances in metres, ascending, that the intermediate-distance
// box offers; entry i of the box always stems from step i.
inline constexpr std::array<int, 25> DistanceSteps{
    5000,  10000, 15000, 20000,  21097,  25000,  30000,  35000,  40000,  42195,  50000,  60000,  70000,
    80000, 84390, 90000, 100000, 150000, 200000, 250000, 300000, 350000, 400000, 421950, 450000,
};

// A distance in km as the box shows it: the shortest general form with up to
// 15 significant digits and the locale's decimal separator (21,097; 84,39; 5).
QString KmText(double km, const QLocale& locale = QLocale());

// The box's entries for a race over `dist` metres: every step shorter than the race.
QStringList DistanceList(int dist, const QLocale& locale = QLocale());

// What the box shows when no step is shorter than the race: half the race distance.
QString HalfDistanceText(int dist, const QLocale& locale = QLocale());

// A typed distance in km as whole metres, halves to the even metre. The text
// must be a plain decimal number; anything else throws std::runtime_error with
// the conversion error "'<text>' is not a valid floating point value".
double TypedDistanceMetres(const QString& text, const QLocale& locale = QLocale());

// Average speed in km/h over `metres` in `ms` milliseconds, one decimal, the
// locale's decimal separator. 0 ms has no speed: the text is empty, as in the
// protocol's speed cell.
QString IntermediateSpeedText(double metres, int32_t ms, const QLocale& locale = QLocale());

// The distance box takes only digits, the locale's decimal separator and
// backspace; every other character is dropped, typed or pasted.
bool DistanceCharAccepted(QChar c, const QLocale& locale = QLocale());
// `text` without the characters the distance box does not take.
QString FilterDistanceText(const QString& text, const QLocale& locale = QLocale());
