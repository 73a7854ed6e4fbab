#include "base/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

#include <unistd.h>

namespace {
bool SameBytes(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 Chunk = 1 << 20;
    while (!first.atEnd()) {
        const QByteArray bytes = first.read(Chunk);
        if (bytes.isEmpty() || bytes != second.read(Chunk))
            return false;
    }
    return second.atEnd();
}

bool Rename(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
} // namespace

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

QString OlderVersionName(const QString& fileName, int n)
{
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return fileName + u'.' + QString::number(n);
    return fileName.chopped(suffix.size()) + QString::number(n) + u'.' + suffix;
}

namespace {
// `held` becomes version 1 of `fileName`, the versions before it move up by one.
void NumberAsNewestVersion(const QString& held, const QString& fileName, int versions)
{
    QFile::remove(OlderVersionName(fileName, versions));
    for (int n = versions - 1; n >= 1; --n) {
        if (QFileInfo::exists(OlderVersionName(fileName, n)))
            Rename(OlderVersionName(fileName, n), OlderVersionName(fileName, n + 1));
    }
    Rename(held, OlderVersionName(fileName, 1));
}

// Whether something other than a regular file, a dangling link among them, takes up that name.
bool IsTakenByOther(const QString& name)
{
    const QFileInfo info(name);
    return info.isSymLink() ? !info.isFile() : info.exists() && !info.isFile();
}

// A second name for the bytes of `fileName`: a hard link, or where the file system refuses those, a copy.
// Whatever has that name already stays untouched.
bool Hold(const QString& fileName, const QString& held)
{
    const QFileInfo info(held);
    if (info.exists() || info.isSymLink())
        return false;
    if (::link(QFile::encodeName(fileName).constData(), QFile::encodeName(held).constData()) == 0)
        return true;
    if (QFile::copy(fileName, held) && SameBytes(fileName, held))
        return true;
    // A copy cut off by a full disk is no kept copy.
    QFile::remove(held);
    return false;
}
} // namespace

bool SaveKeepingOlderVersions(const QString& fileName, int versions, const std::function<bool()>& save,
                              QString* error)
{
    const QString held = fileName + QStringLiteral(".old");
    bool holding = false;
    if (versions > 0 && QFileInfo(fileName).isFile()) {
        // Left by a save that was cut off before it numbered the file it held.
        if (QFileInfo(held).isFile() && !QFileInfo(held).isSymLink())
            NumberAsNewestVersion(held, fileName, versions);
        // The file replaced may hold the only copy of a race: without a kept copy it stays as it is.
        holding = !IsTakenByOther(OlderVersionName(fileName, 1)) && Hold(fileName, held);
        if (!holding) {
            if (error)
                *error = QStringLiteral("Von der vorhandenen Datei kann keine Sicherungskopie angelegt werden "
                                        "(Datenträger voll, oder \u201E%1\u201C bzw. \u201E%2\u201C ist belegt). "
                                        "Die Datei wurde nicht ersetzt:\r%3")
                             .arg(QFileInfo(held).fileName(), QFileInfo(OlderVersionName(fileName, 1)).fileName(),
                                  fileName);
            return false;
        }
    }
    if (!save()) {
        if (holding)
            QFile::remove(held);
        return false;
    }
    if (holding && SameBytes(held, fileName))
        QFile::remove(held);
    else if (holding)
        NumberAsNewestVersion(held, fileName, versions);
    return true;
}
