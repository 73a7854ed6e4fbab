#pragma once

#include "settings/SettingsBackend.h"

#include <QMap>
#include <QString>

// The settings as an INI file, in the form QSettings writes it; by default in the user's configuration folder, named
// after the executable so that a renamed copy of the program keeps settings of its own.
class IniSettingsBackend : public SettingsBackend
{
public:
    // Only a regular file up to this size is read: this program's file holds about 200 bytes, and a hand-edited one
    // stays far below the limit. Anything else counts as unreadable: a pipe would block the start for good and a
    // file of millions of lines would cost seconds at start and exit.
    static constexpr qint64 MaxFileSize = 64 * 1024;

    explicit IniSettingsBackend(const QString& filePath = DefaultPath());

    std::optional<QString> Value(const QString& name) const override;
    // Writes the file at once, so that a failure is known at the value that caused it. The file holds the values set
    // and those read that this program could have written: a name that is a word and a whole number. It replaces
    // the old file only when complete; in a folder the user may not write into, it is written in place.
    bool SetValue(const QString& name, const QString& text) override;

    // The file for the executable at `executablePath`: its name without the last extension, ".ini", in the user's
    // configuration folder.
    static QString PathFor(const QString& executablePath);
    static QString DefaultPath();

private:
    QString filePath_;
    QMap<QString, QString> values_;
};
