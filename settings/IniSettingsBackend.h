#pragma once

#include "settings/SettingsBackend.h"

#include <QSettings>

// The settings as an INI file; by default in the user's configuration folder, named after the executable so that
// a renamed copy of the program keeps settings of its own.
class IniSettingsBackend : public SettingsBackend
{
public:
    explicit IniSettingsBackend(const QString& filePath = DefaultPath());

    std::optional<QString> Value(const QString& name) const override;
    // The file is written by Flush, once for all values: each write is synced
    // to the disk, which a write per value made cost a second at every exit.
    bool SetValue(const QString& name, const QString& text) override;
    bool Flush() override;

    // The file for the executable at `executablePath`: its name without the last extension, ".ini", in the user's
    // configuration folder.
    static QString PathFor(const QString& executablePath);
    static QString DefaultPath();

private:
    QSettings settings_;
};
