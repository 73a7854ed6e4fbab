#pragma once

#include "settings/SettingsBackend.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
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

    // A decoder's entry written without quotes ("Decoder1=192.168.0.10:3601,Ziel", as QSettings reads it: a list)
    // reads as the one text it was meant to be.
    std::optional<QString> Value(const QString& name) const override;
    bool Has(const QString& name) const override { return present_.contains(name); }
    // Keeps the value for Flush. Only what this program could have written is kept: a name that is a word and a
    // whole number.
    bool SetValue(const QString& name, const QString& text) override;
    // Writes the file once for all values (each write is synced to the disk, which a write per value made cost a
    // second at every exit). The file holds the values set and those read that pass SetValue's test, first in its
    // "[General]" section; every other line of the file read (other entries and groups, written by someone else)
    // follows as it was. It replaces the old file only when complete, and in a folder the user may not write into it
    // is written in place.
    bool Flush() override;
    void Remove(const QString& name) override;

    // The file for the executable at `executablePath`: its name without the last extension, ".ini", in the user's
    // configuration folder.
    static QString PathFor(const QString& executablePath);
    static QString DefaultPath();

private:
    QString filePath_;
    QMap<QString, QString> values_;
    // Every entry of the general section read, whatever its value.
    QSet<QString> present_;
    // Entries this program removed (a decoder fewer): not kept from the file read.
    QSet<QByteArray> removed_;
    // The file as it was read; empty when it was not.
    QByteArray read_;
};
