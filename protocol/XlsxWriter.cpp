#include "protocol/XlsxWriter.h"

#include "protocol/FileStamp.h"
#include "protocol/ProtocolTable.h"
#include "protocol/SheetRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>

namespace {

// Beyond 15 digits a double no longer holds every digit of the text.
constexpr int MaxNumberDigits = 15;
// Names tried before giving up on a folder that somehow holds them all.
constexpr int MaxNameSuffix = 1000;

// The number of decimals when `item` is a plain decimal number, otherwise -1.
int PlainNumberDecimals(QStringView item)
{
    if (item.startsWith(u'-'))
        item = item.sliced(1);
    const qsizetype point = item.indexOf(u'.');
    const QStringView whole = point < 0 ? item : item.first(point);
    const QStringView fraction = point < 0 ? QStringView() : item.sliced(point + 1);
    const auto allDigits = [](QStringView digits) {
        return !digits.isEmpty() &&
               std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
    };
    if (!allDigits(whole) || (whole.size() > 1 && whole.front() == u'0') || (point >= 0 && !allDigits(fraction)) ||
        whole.size() + fraction.size() > MaxNumberDigits)
        return -1;
    return int(fraction.size());
}

bool Fail(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

bool WriteXlsx(const QList<QStringList>& rows, const QString& fileName, QString* errorText)
{
    const QString writeError = QStringLiteral("Can't write to file:\r") + fileName;
    // Rows go to the file as they are written, with their strings inline: a
    // large protocol needs neither a string table nor all rows in memory.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(QFile::encodeName(fileName).constData(), &options);
    if (!workbook)
        return Fail(errorText, writeError);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Tabelle1");
    bool ok = sheet != nullptr;

    QHash<int, lxw_format*> numberFormats; // by decimals
    QList<qsizetype> widths;
    for (qsizetype row = 0; ok && row < rows.size(); ++row) {
        const QStringList& items = rows.at(row);
        for (qsizetype col = 0; ok && col < items.size(); ++col) {
            const QString& item = items.at(col);
            if (item.isEmpty())
                continue;
            const int decimals = PlainNumberDecimals(item);
            lxw_error error;
            if (decimals < 0) {
                error =
                    worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col), item.toUtf8().constData(), nullptr);
            } else {
                lxw_format*& format = numberFormats[decimals];
                if (!format) {
                    format = workbook_add_format(workbook);
                    const QByteArray pattern = decimals ? "0." + QByteArray(decimals, '0') : QByteArray("0");
                    format_set_num_format(format, pattern.constData());
                }
                error = worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(col), item.toDouble(), format);
            }
            ok = error == LXW_NO_ERROR;
            if (widths.size() <= col)
                widths.resize(col + 1);
            widths[col] = std::max(widths.at(col), item.size());
        }
    }
    // Column widths count characters of the default font's digits; the extra
    // keeps the widest text clear of the cell border.
    for (qsizetype col = 0; ok && col < widths.size(); ++col) {
        if (widths.at(col) > 0)
            ok = worksheet_set_column(sheet, lxw_col_t(col), lxw_col_t(col), double(widths.at(col)) * 1.1 + 1.0,
                                      nullptr) == LXW_NO_ERROR;
    }

    // Closing writes the file and frees the workbook, also after an error.
    const bool closed = workbook_close(workbook) == LXW_NO_ERROR;
    if (ok && closed)
        return true;
    QFile::remove(fileName);
    return Fail(errorText, writeError);
}

bool ExportExcel(const ProtocolTable& table, QString* writtenPath, QString* errorText, const QString& folder,
                 const QDateTime& now)
{
    const QDir dir(folder.isEmpty() ? QDir::currentPath() : folder);
    const QString stamp = FileStamp(now);
    const QString firstName = dir.absoluteFilePath(stamp + QLatin1String(".xlsx"));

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
        if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(name))
                continue;
            return Fail(errorText, QStringLiteral("Can't write to file:\r") + name);
        }
        if (target.write(bytes) != bytes.size() || !target.flush()) {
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
