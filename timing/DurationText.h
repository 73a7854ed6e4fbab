#pragma once

#include <QString>

#include <cstdint>

// Text form of a duration for the protocol: "H:MM.SS,hh" with fixed separators
// and leading zeros dropped. `acc` is the time format: 0 whole seconds,
// 1 tenths, 2 (or more) hundredths.
QString DurationText(int32_t ms, int acc);

// Drops the leading zeros and separators of an untrimmed duration text, but
// never more than seven characters, so the units of the seconds always stay.
QString TrimLeadingZeros(const QString& text);
