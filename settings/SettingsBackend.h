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
    // Whether `name` is stored at all, also where its value is not a single text.
    virtual bool Has(const QString& name) const { return Value(name).has_value(); }
    // Stores `text` under `name` so that it outlives the program; false when it could not be stored.
    virtual bool SetValue(const QString& name, const QString& text) = 0;
    // Writes what SetValue kept back, for a backend that stores all values at
    // once; false when that failed.
    virtual bool Flush() { return true; }
    // Forgets `name`, so that it is not stored again.
    virtual void Remove(const QString& name) { Q_UNUSED(name); }
};
