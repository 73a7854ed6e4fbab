#pragma once

#include <QString>

#include <optional>

// Where the settings are kept between runs: named values, each stored as text.
class SettingsBackend
{
public:
    virtual ~SettingsBackend() = default;

    // The stored text of `name`; nothing when there is no such value or it is not a single text.
    virtual std::optional<QString> Value(const QString& name) const = 0;
    // Stores `text` under `name` so that it outlives the program; false when it could not be stored.
    virtual bool SetValue(const QString& name, const QString& text) = 0;
};
