#pragma once

#include <optional>

#include <QString>

#include <cstdint>

// Text form of a duration for the protocol: "H:MM.SS,hh" with fixed separators
// and leading zeros dropped. `acc` is the time format: 0 whole seconds,
// 1 tenths, 2 (or more) hundredths.
QString DurationText(int32_t ms, int acc);

// The protocol's place column: "1.", "2.", ...
QString PlaceText(int place);

// Drops the leading zeros and separators of an untrimmed duration text, but
// never more than seven characters, so the units of the seconds always stay.
QString TrimLeadingZeros(const QString& text);

// A time as result lists and spreadsheets show it: "h:mm:ss" with `decimals`
// digits of the fraction after a comma ("1:45:03,6"), the fraction truncated.
QString ClockText(qint64 ms, int decimals);

// A time rounded up to the next whole second as road races publish it: any
// fraction makes the next second ("0:44:30" for 44:29,01).
qint64 UpToWholeSeconds(qint64 ms);

// Reads a duration as DurationText writes it ("2:09.44,3", "9.44", "44,30")
// or typed with colons ("2:09:44,3"): hours, minutes and seconds from the
// right, a fraction after the comma. Nothing when it is no duration.
std::optional<int32_t> ParseDuration(const QString& text);
