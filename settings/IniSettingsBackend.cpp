#include "settings/IniSettingsBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

namespace {
// What this program stores: a name that is a word and a whole number, both of which QSettings writes as they stand.
bool IsPlainEntry(const QString& name, const QString& text)
{
    static const QRegularExpression word(QStringLiteral("^[A-Za-z][A-Za-z0-9]*$"));
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    return word.match(name).hasMatch() && number.match(text).hasMatch();
}

// A timing decoder's address and point ("192.168.0.10:3601,Ziel"): written in quotes, so that QSettings reads the
// comma as part of one text. Nothing that could end the quotes or the line gets in.
bool IsAddressEntry(const QString& name, const QString& text)
{
    static const QRegularExpression word(QStringLiteral("^Decoder[0-9]+$"));
    static const QRegularExpression address(QStringLiteral("^[A-Za-z0-9.:\\[\\]_-]+,[A-Za-z0-9]+$"));
    return word.match(name).hasMatch() && text.size() <= 300 && address.match(text).hasMatch();
}

// Writes `bytes` into `path` so that a failure is reported: unbuffered, because QSaveFile::commit() renames the
// temporary file into place even when flushing its buffer failed. Only a regular file is replaced, not a pipe or a
// device of that name.
bool WriteSettingsFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    if ((info.exists() && !info.isFile()) || !QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile file(path);
    // In a folder the user may not write into, the temporary file cannot be made there; the file itself is written.
    file.setDirectWriteFallback(true);
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() &&
           file.commit();
}
// Whether an INI line opens the "[General]" section, which holds the entries outside any group (as do the lines
// before the first section). QSettings takes its name in any case.
bool IsGeneralSection(QByteArrayView section)
{
    return section.compare("[general]", Qt::CaseInsensitive) == 0;
}

// The name of an INI line's entry, "" for a line that is no entry.
QByteArrayView EntryName(QByteArrayView line)
{
    const qsizetype equals = line.indexOf('=');
    return equals < 0 ? QByteArrayView() : line.first(equals).trimmed();
}
} // namespace

IniSettingsBackend::IniSettingsBackend(const QString& filePath) : filePath_(filePath)
{
    const QFileInfo info(filePath);
    if (!info.isFile() || info.size() > MaxFileSize)
        return;
    QFile raw(filePath);
    if (raw.open(QIODevice::ReadOnly))
        read_ = raw.read(MaxFileSize);
    const QSettings file(filePath, QSettings::IniFormat);
    static const QRegularExpression decoder(QStringLiteral("^Decoder[0-9]+$"));
    for (const QString& name : file.childKeys()) {
        present_.insert(name);
        const QVariant value = file.value(name);
        // An INI line with commas reads as a list: that is no number either, but a decoder's address and point.
        if (value.typeId() == QMetaType::QString)
            values_.insert(name, value.toString());
        else if (value.typeId() == QMetaType::QStringList && decoder.match(name).hasMatch())
            values_.insert(name, value.toStringList().join(u','));
    }
}

std::optional<QString> IniSettingsBackend::Value(const QString& name) const
{
    if (!values_.contains(name))
        return std::nullopt;
    return values_.value(name);
}

bool IniSettingsBackend::SetValue(const QString& name, const QString& text)
{
    if (!IsPlainEntry(name, text) && !IsAddressEntry(name, text))
        return false;
    values_.insert(name, text);
    return true;
}

bool IniSettingsBackend::Flush()
{
    // In the order of QSettings' map, as it writes them.
    QByteArray bytes = "[General]\n";
    QSet<QByteArray> written;
    for (auto it = values_.cbegin(); it != values_.cend(); ++it) {
        if (IsPlainEntry(it.key(), it.value())) {
            written.insert(it.key().toLatin1());
            bytes += it.key().toLatin1() + '=' + it.value().toLatin1() + '\n';
        } else if (IsAddressEntry(it.key(), it.value())) {
            written.insert(it.key().toLatin1());
            bytes += it.key().toLatin1() + "=\"" + it.value().toLatin1() + "\"\n";
        }
    }
    // The file's other lines as they were: the rest of its general section, then its groups.
    QByteArray general;
    QByteArray groups;
    bool inGeneral = true;
    for (qsizetype from = 0; from < read_.size();) {
        qsizetype end = read_.indexOf('\n', from);
        if (end < 0)
            end = read_.size();
        const QByteArrayView line = QByteArrayView(read_).sliced(from, end - from);
        from = end + 1;
        const QByteArrayView trimmed = line.trimmed();
        if (trimmed.startsWith('['))
            inGeneral = IsGeneralSection(trimmed);
        // This program's entries and the general section's head are written above.
        const QByteArray name = EntryName(line).toByteArray();
        if (inGeneral && (trimmed.startsWith('[') || written.contains(name) || removed_.contains(name)))
            continue;
        QByteArray& kept = inGeneral ? general : groups;
        kept += line;
        kept += '\n';
    }
    return WriteSettingsFile(filePath_, bytes + general + groups);
}

QString IniSettingsBackend::PathFor(const QString& executablePath)
{
    // QSettings' own user-scope INI location (~/.config/<name>.ini), named without a QSettings object, which would
    // read the file.
    const QString name = QFileInfo(executablePath).completeBaseName();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(name + QStringLiteral(".ini"));
}

QString IniSettingsBackend::DefaultPath()
{
    return PathFor(QCoreApplication::applicationFilePath());
}

void IniSettingsBackend::Remove(const QString& name)
{
    values_.remove(name);
    removed_.insert(name.toLatin1());
}
