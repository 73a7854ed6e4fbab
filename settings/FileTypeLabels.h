#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The labels of the save dialog's four file types (CSV, Word document, HTML page, protocol text file, in the
// dialog's order): the shared MIME database's description of each type in the user's language, or the program's
// own label ("MS Excel", "MS Word", "Webseite", "Textdatei") where the database has none. Give them to SaveFilter.
QStringList ReadFileTypeLabels();

// The same from `describe`, which gives a MIME type's description or an empty text.
QStringList FileTypeLabels(const std::function<QString(const QString& mimeType)>& describe);
