#pragma once

#include <QCoreApplication>
#include <QString>

#include <array>

class ProtocolTable;

// The character width of each protocol column on the web page.
inline constexpr std::array<int, 5> HtmlColumnWidths = {5, 7, 12, 12, 12};

// Brings a cell text to `width` characters, blanks appended (left-aligned) or
// prepended, a longer text cut, and appends the separating blank. Empty for a
// width of 0 or less.
QString PadCell(const QString& text, int width, bool leftAlign);

// Writes the protocol as a web page: a fixed page frame and the table as
// preformatted text in fixed-width columns; Windows-1252 bytes, CR LF line ends.
// "&", "<" and ">" in cell texts are written as entities, so a cell cannot add
// markup to the page. The file replaces an existing one only when complete. On
// failure returns false and sets `errorText` to the text of the error box.
bool WriteHtml(const ProtocolTable& table, const QString& fileName, QString* errorText = nullptr);

// The page that the web-page button writes and opens: the executable's file
// name, without its folder, with its extension replaced by ".html", so it lands
// in the current folder.
QString HtmlPageFileName(const QString& executablePath = QCoreApplication::applicationFilePath());
