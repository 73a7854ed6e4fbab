#pragma once

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <optional>

class SettingsBackend;
struct Settings;

// Timing decoders kept in the settings, and the longest minimum finish time.
constexpr int MaxDecoders = 8;
constexpr uint32_t MaxMinFinishSeconds = 86400;
// The range of the decoders' alarm time.
constexpr uint32_t MinDecoderAlarmSeconds = 5;
constexpr uint32_t MaxDecoderAlarmSeconds = 3600;

// Reads the stored settings into `settings`, in the fixed order "Port", "Alg", "Left", "Top", "Width", "Height",
// "Sound", "C1", "C2", "C3", "Acc", "Dist", "C4", "FilterInd". A value counts when its text is an integer that fits
// in 32 bits; the first one missing or not such a number ends the reading silently, so it and all after it keep
// what `settings` held. Values are kept as read, without range checks: "Port" keeps its low 8 bits, "Sound" is true
// for any non-zero number. The chip timing's values are read whatever else the file holds: "MinFinishSeconds",
// "Decoder1" to "Decoder8" (each that reads as an address, also unquoted; one that does not is kept in
// `UnreadDecoders`), "DecoderAlarmSeconds" (kept within its range), "BibCodedTransponders" and "DecoderEventId".
// Returns the main window's stored position when both "Left" and "Top" were read.
std::optional<QPoint> LoadSettings(const SettingsBackend& backend, Settings& settings);

// Writes all fourteen values, in the order "Left", "Top", "Width", "Height", "Sound", "Port", "Alg", "C1", "C2",
// "C3", "Acc", "Dist", "C4", "FilterInd"; `bounds` are the main window's position and size now. Throws
// std::runtime_error "Failed to set data for '<name>'" at the first value that cannot be written; the values after
// it are not written. After them "MinFinishSeconds" and the decoders in the numbers from "Decoder1" on that no
// unread entry holds (those are left as they stand); stored decoders beyond today's count are forgotten; then
// "DecoderAlarmSeconds", "BibCodedTransponders" and "DecoderEventId".
void SaveSettings(SettingsBackend& backend, const Settings& settings, const QRect& bounds);
