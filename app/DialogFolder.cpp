/*
 * Picks the first folder for file dialogs: the executable's folder if `writable` accepts it, else
 * an existing documents folder, else home.
 */
#include "app/DialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

bool IsWritableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

QString DialogFolder(const QString& executableFolder, const std::function<bool(const QString&)>& writable)
{
    if (writable(executableFolder))
        return executableFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}
