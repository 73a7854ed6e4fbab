#pragma once

#include "protocol/FontSetting.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class LoadProgress;
class ProtocolTable;

// The protocol file: the table's settings lines, a window line and one comma-text
// line per table row, header row first; Windows-1252 bytes, every line ended by
// CR LF.

// Writes the table into `fileName`, creating or replacing it. The file is written
// to a temporary file that replaces the old one only when complete, so a failed
// save leaves the old file whole. On failure returns false and sets `errorText`
// to the text of the error box. The table is not changed.
bool SaveProtocolFile(const ProtocolTable& table, const QString& fileName, QString* errorText = nullptr);

// Replaces the table's contents with the file's and returns true, or returns
// false, with the table untouched, when the file cannot be read or is not a
// protocol file. It never shows a message. `clearTable` clears the table before
// it is filled (a view's ClearTable where one shows the table); without it the
// model clears itself.
bool LoadProtocolFile(ProtocolTable& table, const QString& fileName, const std::function<void()>& clearTable = {});

// Twenty times the field of the largest marathons: a file of more rows is no
// race's protocol, and its table would take many times the file's size.
constexpr qsizetype MaxProtocolRows = 1000000;

// The two halves of LoadProtocolFile, so that the reading, the bulk of the work,
// can run on another thread while the window's thread goes on.
struct ProtocolFileContent
{
    std::optional<bool> columnFontsFirst;
    QList<FontSetting> colFormats;
    QList<FontSetting> rowFormats;
    QStringList userSettings;
    // The items of each line after the window line; the first is the header row.
    QList<QStringList> rows;
};
// Reads and checks the file without touching any table: nothing when the file
// cannot be read, is no protocol file, or `progress` was cancelled; nothing
// either, with `tooLarge` set, when it has more than MaxProtocolRows row lines.
std::optional<ProtocolFileContent> ReadProtocolFile(const QString& fileName, LoadProgress* progress = nullptr,
                                                    bool* tooLarge = nullptr);
// Puts what was read into the table in one step (its views see one reset),
// after `clearTable` cleared it (or the model itself, without one).
void ApplyProtocolFile(ProtocolTable& table, ProtocolFileContent content, const std::function<void()>& clearTable = {});

// The file of the exit save: the executable's file name, without its folder,
// with its extension replaced by ".txt", so it lands in the current folder.
QString ExitProtocolFileName(const QString& executablePath = QCoreApplication::applicationFilePath());
