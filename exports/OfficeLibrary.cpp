#include "exports/OfficeLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QMutex>

const OfficeFunctions* OfficeLibrary(QString* errorText)
{
    static QMutex mutex;
    static const OfficeFunctions* functions = nullptr;
    const QMutexLocker lock(&mutex);
    if (functions)
        return functions;
    // The module lies in the program's own library folder, found from the
    // program's folder the same way in the build tree and once installed.
    QLibrary module(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                    QStringLiteral("/" TAKTORA_MODULE_FROM_BIN "/libtaktora-office.so")));
    if (const auto entry = reinterpret_cast<OfficeEntry>(module.resolve(TAKTORA_OFFICE_ENTRY)))
        functions = entry();
    if (!functions && errorText)
        *errorText = QStringLiteral("Der Word- und Excel-Export ist nicht verfügbar, seine Bibliothek fehlt oder ist "
                                    "beschädigt:\r") +
                     module.errorString();
    return functions;
}
