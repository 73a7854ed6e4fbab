#pragma once

#include <QByteArrayView>
#include <QString>

// How every file this program writes replaces an old one: the bytes go to a
// temporary file that takes the old file's place only when complete, so a
// failed write leaves the old file whole; and only a regular file is replaced,
// a device or a pipe of that name is an error.

// Whether a file of that name may be replaced: it does not exist, or it is a
// regular file.
bool IsReplaceableFile(const QString& fileName);

// Writes `bytes` into `fileName`, creating or replacing it as said above.
bool SaveFileBytes(const QString& fileName, QByteArrayView bytes);
