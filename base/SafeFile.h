#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

// How every file this program writes replaces an old one: the bytes go to a
// temporary file that takes the old file's place only when complete, so a
// failed write leaves the old file whole; and only a regular file is replaced,
// a device or a pipe of that name is an error.

// Whether a file of that name may be replaced: it does not exist, or it is a
// regular file.
bool IsReplaceableFile(const QString& fileName);

// Writes `bytes` into `fileName`, creating or replacing it as said above.
bool SaveFileBytes(const QString& fileName, QByteArrayView bytes);

// The name the n-th older version of `fileName` is kept under: the number
// before the extension, "race.txt" -> "race.1.txt", so that it opens as a file
// of the same type.
QString OlderVersionName(const QString& fileName, int n);

// Replaces `fileName` by `save` (which writes it whole, as SaveFileBytes does)
// and keeps the file it replaces as version 1 beside it; version 1 becomes 2,
// and so on up to `versions`, the oldest going. A new file with the old one's
// bytes keeps nothing, so repeated saves of the same content pile up no copies.
// The old file is held under a second name (a hard link, or a copy) from before
// the save until it is numbered, so no moment has its bytes only in memory.
// When no such copy can be made (a full disk, hard links refused, a folder or
// a dangling link in the way of a name it needs), the file is not replaced:
// false, with `error` saying why, and `save` is not called.
// Returns what `save` returned; a failed save leaves every file as it was.
bool SaveKeepingOlderVersions(const QString& fileName, int versions, const std::function<bool()>& save,
                              QString* error = nullptr);
