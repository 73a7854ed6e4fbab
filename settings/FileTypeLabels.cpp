#include "settings/FileTypeLabels.h"

#include "settings/SaveFilter.h"

#include <QMimeDatabase>

QStringList FileTypeLabels(const std::function<QString(const QString& mimeType)>& describe)
{
    // The Word export writes Office Open XML, so its label is that type's.
    static const QStringList mimeTypes{
        QStringLiteral("text/csv"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
        QStringLiteral("text/html"),
        QStringLiteral("text/plain"),
    };
    QStringList labels = SaveFilter::DefaultLabels();
    for (int i = 0; i < mimeTypes.size() && i < labels.size(); ++i) {
        const QString description = describe(mimeTypes.at(i));
        if (!description.isEmpty())
            labels[i] = description;
    }
    return labels;
}

QStringList ReadFileTypeLabels()
{
    const QMimeDatabase database;
    return FileTypeLabels([&database](const QString& name) {
        const QMimeType type = database.mimeTypeForName(name);
        // Without a description the database answers with the type's name, which is no label.
        return type.isValid() && type.comment() != name ? type.comment() : QString();
    });
}
