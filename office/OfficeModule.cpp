// The office module: zip archives through libzip, workbooks through libxlsxwriter.
#include "office/OfficeFunctions.h"

#include <QFile>
#include <QHash>

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <charconv>

namespace {

// An entry beyond this size is refused rather than read into memory.
constexpr zip_uint64_t MaxEntrySize = 256 * 1024 * 1024;
// Beyond 15 digits a double no longer holds every digit of the text.
constexpr int MaxNumberDigits = 15;

// A zip archive held in memory, so that the finished document can go to disk
// in one write through a temporary file.
class MemoryZip
{
public:
    // Opens the archive in `bytes`, which must outlive this object; a new, empty
    // archive when `bytes` is empty.
    explicit MemoryZip(const QByteArray& bytes)
    {
        zip_error_t error;
        zip_error_init(&error);
        source_ = zip_source_buffer_create(bytes.isEmpty() ? nullptr : bytes.constData(), bytes.size(), 0, &error);
        if (source_) {
            zip_source_keep(source_); // the archive takes one reference; the result is read through ours
            archive_ = zip_open_from_source(source_, bytes.isEmpty() ? ZIP_CREATE | ZIP_TRUNCATE : 0, &error);
            if (!archive_)
                zip_source_free(source_); // the reference the archive did not take
        }
        zip_error_fini(&error);
    }
    ~MemoryZip()
    {
        if (archive_)
            zip_discard(archive_);
        if (source_)
            zip_source_free(source_);
    }
    MemoryZip(const MemoryZip&) = delete;
    MemoryZip& operator=(const MemoryZip&) = delete;

    bool IsOpen() const { return archive_ != nullptr; }

    bool Read(const char* name, QByteArray* data)
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(archive_, name, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || stat.size > MaxEntrySize)
            return false;
        zip_file_t* file = zip_fopen(archive_, name, 0);
        if (!file)
            return false;
        data->resize(qsizetype(stat.size));
        const zip_int64_t read = zip_fread(file, data->data(), stat.size);
        zip_fclose(file);
        return read == zip_int64_t(stat.size);
    }

    // Adds or replaces the entry `name`; `data` must outlive Finish.
    bool Put(const char* name, const QByteArray& data)
    {
        zip_source_t* source = zip_source_buffer(archive_, data.constData(), data.size(), 0);
        if (!source)
            return false;
        const zip_int64_t index = zip_file_add(archive_, name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        // The fastest deflate level: a long protocol is written in a fraction of the time at nearly the same size.
        return zip_set_file_compression(archive_, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) == 0;
    }

    // Closes the archive and hands back its bytes.
    bool Finish(QByteArray* archive)
    {
        if (zip_close(archive_) != 0)
            return false;
        archive_ = nullptr;
        if (zip_source_open(source_) != 0)
            return false;
        bool ok = zip_source_seek(source_, 0, SEEK_END) == 0;
        const zip_int64_t size = ok ? zip_source_tell(source_) : -1;
        ok = size >= 0 && zip_source_seek(source_, 0, SEEK_SET) == 0;
        if (ok) {
            archive->resize(qsizetype(size));
            ok = zip_source_read(source_, archive->data(), zip_uint64_t(size)) == size;
        }
        zip_source_close(source_);
        return ok;
    }

private:
    zip_source_t* source_ = nullptr;
    zip_t* archive_ = nullptr;
};

bool ReadZipEntry(const QByteArray& archive, const char* name, QByteArray* data)
{
    MemoryZip zip(archive);
    return zip.IsOpen() && zip.Read(name, data);
}

bool WriteZip(const QByteArray& base, const QList<std::pair<QByteArray, QByteArray>>& entries, QByteArray* archive)
{
    MemoryZip zip(base);
    if (!zip.IsOpen())
        return false;
    for (const auto& [name, data] : entries) {
        if (!zip.Put(name.constData(), data))
            return false;
    }
    return zip.Finish(archive);
}

// The number of decimals when `item` is a plain decimal number (an optional
// minus, digits without a leading zero, an optional full stop and digits, at
// most 15 digits), otherwise -1.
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

bool WriteXlsx(const QList<QStringList>& rows, const QString& fileName)
{
    // Rows go to the file as they are written, with their strings inline: a
    // large protocol needs neither a string table nor all rows in memory.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(QFile::encodeName(fileName).constData(), &options);
    if (!workbook)
        return false;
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
    return false;
}

// The characters a number takes as a spreadsheet shows it by default. Counted
// without a string: a list of a large race has half a million numbers.
qsizetype NumberWidth(double value)
{
    char digits[32];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    return written.ec == std::errc() ? written.ptr - digits : 1;
}

bool WriteXlsxSheets(const QList<OfficeSheet>& sheets, const QString& fileName)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(QFile::encodeName(fileName).constData(), &options);
    if (!workbook)
        return false;
    // The cells' formats, made once for the workbook: bold (the first row),
    // a duration's digits (-1: none), wrapped, at the top of a tall row.
    QHash<int, lxw_format*> formats;
    const auto format = [&](bool bold, int decimals, bool wrap, bool top) -> lxw_format* {
        if (!bold && decimals < 0 && !wrap && !top)
            return nullptr;
        // A number for the four, not a string: it is looked up for every duration of a large list.
        lxw_format*& made = formats[int(bold) | int(wrap) << 1 | int(top) << 2 | (decimals + 1) << 3];
        if (!made) {
            made = workbook_add_format(workbook);
            if (bold)
                format_set_bold(made);
            if (decimals >= 0) {
                const QByteArray pattern =
                    "[h]:mm:ss" + (decimals > 0 ? "." + QByteArray(decimals, '0') : QByteArray());
                format_set_num_format(made, pattern.constData());
            }
            if (wrap)
                format_set_text_wrap(made);
            if (top)
                format_set_align(made, LXW_ALIGN_VERTICAL_TOP);
        }
        return made;
    };
    bool ok = true;
    for (const OfficeSheet& data : sheets) {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, data.Name.toUtf8().constData());
        ok = sheet != nullptr;
        if (ok) {
            // Printed: as wide as the page, the first row above each page's rows.
            worksheet_fit_to_pages(sheet, 1, 0);
            ok = worksheet_repeat_rows(sheet, 0, 0) == LXW_NO_ERROR;
        }
        QList<qsizetype> widths;
        for (qsizetype row = 0; ok && row < data.Rows.size(); ++row) {
            const QList<OfficeCell>& cells = data.Rows.at(row);
            // A row with wrapped cells as high as the most lines among them: not
            // every spreadsheet program makes it so when it opens the file.
            qsizetype lines = 0;
            for (const OfficeCell& cell : cells) {
                if (cell.Type != OfficeCell::Text || !cell.Wrap)
                    continue;
                qsizetype cellLines = 0;
                for (const QString& line : cell.Content.split(u'\n'))
                    cellLines +=
                        std::max<qsizetype>(1, (line.size() + OfficeCell::WrapWidth - 1) / OfficeCell::WrapWidth);
                lines = std::max(lines, cellLines);
            }
            const bool top = lines > 0;
            if (lines > 1)
                ok = worksheet_set_row(sheet, lxw_row_t(row), double(lines) * LXW_DEF_ROW_HEIGHT, nullptr) ==
                     LXW_NO_ERROR;
            for (qsizetype col = 0; ok && col < cells.size(); ++col) {
                const OfficeCell& cell = cells.at(col);
                const auto r = lxw_row_t(row);
                const auto c = lxw_col_t(col);
                qsizetype width = 0;
                lxw_error error = LXW_NO_ERROR;
                switch (cell.Type) {
                case OfficeCell::Text:
                    if (cell.Content.isEmpty())
                        continue;
                    error = worksheet_write_string(sheet, r, c, cell.Content.toUtf8().constData(),
                                                   format(row == 0, -1, cell.Wrap, top));
                    if (cell.Wrap) {
                        for (const QString& line : cell.Content.split(u'\n'))
                            width = std::max<qsizetype>(width, std::min<qsizetype>(line.size(), OfficeCell::WrapWidth));
                    } else {
                        width = cell.Content.size();
                    }
                    break;
                case OfficeCell::Number:
                    error = worksheet_write_number(sheet, r, c, cell.Value, format(false, -1, false, top));
                    width = NumberWidth(cell.Value);
                    break;
                case OfficeCell::Duration:
                    // A spreadsheet's time is a fraction of a day.
                    error = worksheet_write_number(sheet, r, c, cell.Value / 86400.0,
                                                   format(false, cell.Decimals, false, top));
                    width = 8 + cell.Decimals;
                    break;
                }
                ok = error == LXW_NO_ERROR;
                if (widths.size() <= col)
                    widths.resize(col + 1);
                widths[col] = std::max(widths.at(col), width);
            }
        }
        for (qsizetype col = 0; ok && col < widths.size(); ++col) {
            if (widths.at(col) > 0)
                ok = worksheet_set_column(sheet, lxw_col_t(col), lxw_col_t(col), double(widths.at(col)) * 1.1 + 1.0,
                                          nullptr) == LXW_NO_ERROR;
        }
        if (!ok)
            break;
    }
    const bool closed = workbook_close(workbook) == LXW_NO_ERROR;
    if (ok && closed)
        return true;
    QFile::remove(fileName);
    return false;
}

constexpr OfficeFunctions Functions{ReadZipEntry, WriteZip, WriteXlsx, WriteXlsxSheets};

} // namespace

extern "C" __attribute__((visibility("default"))) const OfficeFunctions* TaktoraOfficeFunctions()
{
    return &Functions;
}
