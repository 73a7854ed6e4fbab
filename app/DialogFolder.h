#pragma once

#include <QString>

#include <functional>

// Whether the user may create files in the folder.
bool IsWritableFolder(const QString& folder);

// The folder the file dialogs open in first: the program's own folder where the
// user may write there (a copy unpacked into a folder of the user's); for an
// installed program (/usr/bin) the user's documents folder, or the home folder
// where there is none.
QString DialogFolder(const QString& executableFolder,
                     const std::function<bool(const QString&)>& writable = IsWritableFolder);
