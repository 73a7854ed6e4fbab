#pragma once

#include <QPoint>
#include <QRect>

#include <optional>

class SettingsBackend;
struct Settings;

// Reads the stored settings into `settings`, in the fixed order "Port", "Alg", "Left", "Top", "Width", "Height",
// "Sound", "C1", "C2", "C3", "Acc", "Dist", "C4", "FilterInd". A value counts when its text is an integer that fits
// in 32 bits; the first one missing or not such a number ends the reading silently, so it and all after it keep
// what `settings` held. Values are kept as read, without range checks: "Port" keeps its low 8 bits, "Sound" is true
// for any non-zero number. Returns the main window's stored position when both "Left" and "Top" were read.
std::optional<QPoint> LoadSettings(const SettingsBackend& backend, Settings& settings);

// Writes all fourteen values, in the order "Left", "Top", "Width", "Height", "Sound", "Port", "Alg", "C1", "C2",
// "C3", "Acc", "Dist", "C4", "FilterInd"; `bounds` are the main window's position and size now. Throws
// std::runtime_error "Failed to set data for '<name>'" at the first value that cannot be written; the values after
// it are not written.
void SaveSettings(SettingsBackend& backend, const Settings& settings, const QRect& bounds);
