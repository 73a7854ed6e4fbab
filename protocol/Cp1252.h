#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Texts as Windows-1252 bytes, the single-byte form of every file the protocol
// writes, so that files move unchanged between this program and its Windows
// counterpart. A character outside the code page is written as "?". The five
// bytes the code page leaves undefined read as the control characters of the
// same value and are written back as those bytes, so no byte of a file is lost
// by loading and saving it.
QByteArray EncodeCp1252(QStringView text);
// Writes the bytes at `out`, which has room for one byte a character; returns
// the end of what was written.
char* EncodeCp1252(QStringView text, char* out);
QString DecodeCp1252(QByteArrayView bytes);

// Writes `text` as Windows-1252 bytes into `fileName`, creating or replacing it.
// The bytes go to a temporary file that takes the old file's place only when
// complete, so a failed write leaves the old file whole. Only a regular file is
// replaced: a device or a pipe of that name is an error.
bool SaveCp1252File(const QString& fileName, QStringView text);
// The same for bytes already encoded.
bool SaveFileBytes(const QString& fileName, QByteArrayView bytes);
// Whether a file of that name may be replaced: it does not exist, or it is a
// regular file (not a device or a pipe).
bool IsReplaceableFile(const QString& fileName);
