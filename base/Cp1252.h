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

// Writes `text` as Windows-1252 bytes into `fileName`, creating or replacing it
// through SaveFileBytes: a failed write leaves the old file whole, and only a
// regular file is replaced.
bool SaveCp1252File(const QString& fileName, QStringView text);
