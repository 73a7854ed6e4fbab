#include "exports/XlsxWriter.h"

#include "protocol/FileStamp.h"
#include "exports/OfficeLibrary.h"
#include "protocol/ProtocolTable.h"
#include "exports/SheetRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Names tried before giving up on a folder that somehow holds them all.
constexpr int MaxNameSuffix = 1000;

bool Fail(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

bool WriteXlsx(const QList<QStringList>& rows, const QString& fileName, QString* errorText)
{
    QString loadError;
    const OfficeFunctions* office = OfficeLibrary(&loadError);
    if (!office)
        return Fail(errorText, loadError);
    if (!office->WriteXlsx(rows, fileName))
        return Fail(errorText, QStringLiteral("Can't write to file:\r") + fileName);
    return true;
}

bool ExportExcel(const ProtocolTable& table, QString* writtenPath, QString* errorText, const QString& folder,
                 const QDateTime& now)
{
    const QDir dir(folder.isEmpty() ? QDir::currentPath() : folder);
    const QString stamp = FileStamp(now);
    const QString firstName = dir.absoluteFilePath(stamp + QLatin1String(".xlsx"));
    QString loadError;
    if (!OfficeLibrary(&loadError))
        return Fail(errorText, loadError);

    // The workbook library writes only to a path; the bytes then go into a name
    // that is created new, so no existing file is touched.
    QTemporaryDir temporary;
    const QString temporaryFile = temporary.filePath(QStringLiteral("export.xlsx"));
    if (!temporary.isValid() || !WriteXlsx(SheetRows::Rows(table), temporaryFile, nullptr))
        return Fail(errorText, QStringLiteral("Can't write to file:\r") + firstName);
    QFile source(temporaryFile);
    if (!source.open(QIODevice::ReadOnly))
        return Fail(errorText, QStringLiteral("Can't write to file:\r") + firstName);
    const QByteArray bytes = source.readAll();

    for (int n = 1; n <= MaxNameSuffix; ++n) {
        const QString name =
            n == 1 ? firstName : dir.absoluteFilePath(stamp + u'_' + QString::number(n) + QLatin1String(".xlsx"));
        QFile target(name);
        // Unbuffered: after a failed write no buffered rest is left, whose failing flush would keep the file from
        // being removed.
        if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            if (QFileInfo::exists(name))
                continue;
            return Fail(errorText, QStringLiteral("Can't write to file:\r") + name);
        }
        if (target.write(bytes) != bytes.size()) {
            target.remove();
            return Fail(errorText, QStringLiteral("Can't write to file:\r") + name);
        }
        target.close();
        if (target.error() != QFileDevice::NoError) {
            target.remove();
            return Fail(errorText, QStringLiteral("Can't write to file:\r") + name);
        }
        if (writtenPath)
            *writtenPath = name;
        return true;
    }
    return Fail(errorText, QStringLiteral("Can't write to file:\r") + firstName);
}
