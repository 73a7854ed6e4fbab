/*
 * Writes bytes through QSaveFile, which commits a temporary file over the name, but refuses a name
 * that exists as anything other than a plain file.
 */
#include "protocol/SafeFile.h"

#include <QFileInfo>
#include <QSaveFile>

bool IsReplaceableFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    return !info.exists() || info.isFile();
}

bool SaveFileBytes(const QString& fileName, QByteArrayView bytes)
{
    if (!IsReplaceableFile(fileName))
        return false;
    QSaveFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), bytes.size()) == bytes.size() && file.commit();
}
