/*
 * Loads start numbers from a file: Load refuses anything but a readable regular file of at most
 * MaxEntries lines, then Parse decodes the bytes, makes one entry per line and Sort orders them.
 * Every refusal returns before entries_ is touched and writes a German message through error,
 * which must therefore point to a string. LineCount and Parse split lines by the same rule, and CR
 * and LF keep their values in either decoding, so the number checked is the number of entries
 * made.
 */
#include "timing/StartNumberList.h"

#include "base/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>

namespace {
QString Decode(QByteArrayView bytes)
{
    // Any invalid sequence anywhere sends the whole file to Windows-1252, so one file is never
    // read in two encodings; for example a lone byte 0xE9 followed by ASCII fails as UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeCp1252(bytes);
}

// CR LF, LF or CR ends a line; the end of the last line needs none.
qsizetype LineCount(QByteArrayView bytes)
{
    // Example "a\r\nb\rc": the LF at index 2 counts, the CR at index 1 does not since LF follows,
    // the CR at index 4 counts, and the final 'c' adds one, giving 3; empty input gives 0.
    qsizetype lines = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')))
            ++lines;
    }
    return lines + (!bytes.isEmpty() && bytes.back() != '\n' && bytes.back() != '\r' ? 1 : 0);
}
} // namespace

bool StartNumberList::Load(const QString& fileName, QString* error)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    const QFileInfo info(fileName);
    // Only a regular file: reading a device or a pipe may never end.
    if (!info.exists()) {
        *error = QStringLiteral("Die Datei \"%1\" wurde nicht gefunden.").arg(shown);
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("\"%1\" ist keine Datei.").arg(shown);
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden.").arg(shown);
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(shown);
        return false;
    }
    if (LineCount(bytes) > MaxEntries) {
        *error = QStringLiteral("Die Datei \"%1\" hat mehr als %2 Zeilen; so viele Startnummern kann die Liste "
                                "nicht anbieten.")
                     .arg(shown, QLocale(QLocale::German).toString(MaxEntries));
        return false;
    }
    entries_ = Parse(bytes);
    return true;
}

QStringList StartNumberList::Parse(QByteArrayView bytes)
{
    const QString text = Decode(bytes);
    QStringList entries;
    // CR LF, LF or CR ends a line; the end of the last line needs none.
    qsizetype begin = 0;
    // Empty lines become empty entries, but a terminator at the very end adds none: "a\n\nb\n"
    // gives "a", "", "b".
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n'))
            continue;
        entries << text.mid(begin, i - begin);
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        begin = i + 1;
    }
    if (begin < text.size())
        entries << text.mid(begin);
    Sort(entries);
    return entries;
}

void StartNumberList::Sort(QStringList& entries)
{
    std::sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        // Ties in the case-blind order fall back to the case-sensitive comparison, so "AB" always
        // sorts before "ab" and the order is total.
        return order != 0 ? order < 0 : a < b;
    });
}
