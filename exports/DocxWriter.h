#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

class ProtocolTable;

// The Word template: the executable's path with its extension replaced by ".docx".
QString WordTemplatePath(const QString& executablePath = QCoreApplication::applicationFilePath());

// The name the Word button writes: FileStamp + ".docx", without a folder, so
// that it lands in the current folder.
QString WordFileName(const QDateTime& now = QDateTime::currentDateTime());

// Writes the protocol as a Word document (.docx): the table text of WordTable as
// a five-column table with borders, header row first. When `templatePath` names
// an existing file, that document is the frame: the table goes at the start of
// its body and everything else in it stays; otherwise the table stands alone on
// A4 pages. The file replaces an existing one only when complete.
//
// On failure returns false and sets `errorText`: "Can't write to file:" with the
// file name when writing fails, a German text with the template's path when the
// template cannot be read or is no Word document.
bool ExportWord(const ProtocolTable& table, const QString& fileName, QString* errorText = nullptr,
                const QString& templatePath = WordTemplatePath());
