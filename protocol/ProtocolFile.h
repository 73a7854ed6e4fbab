#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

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

// The file of the exit save: the executable's file name, without its folder,
// with its extension replaced by ".txt", so it lands in the current folder.
QString ExitProtocolFileName(const QString& executablePath = QCoreApplication::applicationFilePath());
