#include "settings/IniSettingsBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

IniSettingsBackend::IniSettingsBackend(const QString& filePath) : settings_(filePath, QSettings::IniFormat) {}

std::optional<QString> IniSettingsBackend::Value(const QString& name) const
{
    const QVariant value = settings_.value(name);
    // An INI line with commas reads as a list: that is no number either.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

bool IniSettingsBackend::SetValue(const QString& name, const QString& text)
{
    // The status keeps only the first error: after a hand-edited file that could not be parsed (which is still
    // rewritten) a later write error would not show there, hence the writability test first.
    if (!settings_.isWritable())
        return false;
    settings_.setValue(name, text);
    return true;
}

bool IniSettingsBackend::Flush()
{
    settings_.sync();
    return settings_.status() != QSettings::AccessError;
}

QString IniSettingsBackend::PathFor(const QString& executablePath)
{
    const QString name = QFileInfo(executablePath).completeBaseName();
    // QSettings' own user-scope INI location (~/.config/<name>.ini).
    return QSettings(QSettings::IniFormat, QSettings::UserScope, name).fileName();
}

QString IniSettingsBackend::DefaultPath()
{
    return PathFor(QCoreApplication::applicationFilePath());
}
