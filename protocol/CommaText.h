#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

// Comma text: a list of texts as one line. Items are joined by commas; an item
// that holds a comma, a double quote, a blank or a control character is enclosed
// in double quotes with its quotes doubled. The protocol file's lines and the
// format texts nested inside them are comma texts.
namespace CommaText {

QString Write(const QStringList& items);
// Appends the line for `items` to `line`, for writers that build a whole file.
void Append(QString& line, const QStringList& items);

// The same line as Windows-1252 bytes, for writers of whole files: WriteCp1252
// writes it at `out`, which has room for MaxCp1252Size(items) bytes, and returns
// the end of what it wrote.
qsizetype MaxCp1252Size(std::span<const QStringView> items);
char* WriteCp1252(char* out, std::span<const QStringView> items);

// Reads a line back into its items. A byte 0 ends the text; a quoted item
// without its closing quote runs to the end of the line.
QStringList Read(QStringView line);
// The same for a line of Windows-1252 bytes, decoded item by item; room for
// `expectedItems` items is made ahead.
QStringList ReadCp1252(QByteArrayView line, qsizetype expectedItems = 0);

} // namespace CommaText
