#include "base/SafeFile.h"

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
    // Unbuffered, so that a full disk shows in the write itself: commit() puts the temporary file in place even
    // when flushing a buffered rest into it failed.
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
           file.write(bytes.data(), bytes.size()) == bytes.size() && file.commit();
}
