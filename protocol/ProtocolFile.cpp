#include "protocol/ProtocolFile.h"

#include "base/LoadProgress.h"
#include "protocol/CommaText.h"
#include "base/Cp1252.h"
#include "protocol/FontSetting.h"
#include "protocol/ProtocolTable.h"
#include "base/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace {

// Spelt so on purpose: every protocol file written so far starts with it.
const QString GenerelSettingsKey = QStringLiteral("GenerelSettings");
const QString FontColSettingsKey = QStringLiteral("FontColSettings");
const QString FontRowSettingsKey = QStringLiteral("FontRowSettings");
const QString UserSettingsKey = QStringLiteral("UserSettings");

struct NamedColour
{
    uint32_t value;
    const char* name;
    // Names an older Windows counterpart may not know are read but not written.
    bool written;
};

constexpr uint32_t SystemColour(uint32_t index)
{
    return 0xFF000000u | index;
}

// The Windows program's colour names: the standard colours and the system colours.
constexpr NamedColour NamedColours[] = {
    {0x000000, "clBlack", true},
    {0x000080, "clMaroon", true},
    {0x008000, "clGreen", true},
    {0x008080, "clOlive", true},
    {0x800000, "clNavy", true},
    {0x800080, "clPurple", true},
    {0x808000, "clTeal", true},
    {0x808080, "clGray", true},
    {0xC0C0C0, "clSilver", true},
    {0x0000FF, "clRed", true},
    {0x00FF00, "clLime", true},
    {0x00FFFF, "clYellow", true},
    {0xFF0000, "clBlue", true},
    {0xFF00FF, "clFuchsia", true},
    {0xFFFF00, "clAqua", true},
    {0xFFFFFF, "clWhite", true},
    {SystemColour(0), "clScrollBar", true},
    {SystemColour(1), "clBackground", true},
    {SystemColour(2), "clActiveCaption", true},
    {SystemColour(3), "clInactiveCaption", true},
    {SystemColour(4), "clMenu", true},
    {SystemColour(5), "clWindow", true},
    {SystemColour(6), "clWindowFrame", true},
    {SystemColour(7), "clMenuText", true},
    {SystemColour(8), "clWindowText", true},
    {SystemColour(9), "clCaptionText", true},
    {SystemColour(10), "clActiveBorder", true},
    {SystemColour(11), "clInactiveBorder", true},
    {SystemColour(12), "clAppWorkSpace", true},
    {SystemColour(13), "clHighlight", true},
    {SystemColour(14), "clHighlightText", true},
    {SystemColour(15), "clBtnFace", true},
    {SystemColour(16), "clBtnShadow", true},
    {SystemColour(17), "clGrayText", true},
    {SystemColour(18), "clBtnText", true},
    {SystemColour(19), "clInactiveCaptionText", true},
    {SystemColour(20), "clBtnHighlight", true},
    {SystemColour(21), "cl3DDkShadow", true},
    {SystemColour(22), "cl3DLight", true},
    {SystemColour(23), "clInfoText", true},
    {SystemColour(24), "clInfoBk", true},
    {SystemColour(26), "clHotLight", false},
    {SystemColour(27), "clGradientActiveCaption", false},
    {SystemColour(28), "clGradientInactiveCaption", false},
    {SystemColour(29), "clMenuHighlight", false},
    {SystemColour(30), "clMenuBar", false},
    {0xC0DCC0, "clMoneyGreen", false},
    {0xF0CAA6, "clSkyBlue", false},
    {0xF0FBFF, "clCream", false},
    {0xA4A0A0, "clMedGray", false},
    {0x1FFFFFFF, "clNone", false},
    {0x20000000, "clDefault", false},
};

QString ColourText(uint32_t value)
{
    for (const NamedColour& colour : NamedColours) {
        if (colour.written && colour.value == value)
            return QLatin1String(colour.name);
    }
    return QStringLiteral("$%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

int DigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// A colour name (in any letter case), or a 32-bit integer: decimal, or
// hexadecimal after "$", with an optional sign.
std::optional<uint32_t> ParseColourText(const QString& text)
{
    for (const NamedColour& colour : NamedColours) {
        if (text.compare(QLatin1String(colour.name), Qt::CaseInsensitive) == 0)
            return colour.value;
    }
    QStringView digits = text;
    const bool negative = digits.startsWith(u'-');
    if (negative || digits.startsWith(u'+'))
        digits = digits.mid(1);
    int base = 10;
    if (digits.startsWith(u'$')) {
        base = 16;
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : digits) {
        const int digit = DigitValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    if (base == 10 && value > (negative ? 0x80000000u : 0x7FFFFFFFu))
        return std::nullopt;
    return negative ? 0u - uint32_t(value) : uint32_t(value);
}

QString BoolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString FormatText(const FontSetting& format)
{
    return CommaText::Write({ColourText(format.FontColor), BoolText(format.Bold), BoolText(format.Italic),
                             BoolText(format.Underline), ColourText(format.BrushColor)});
}

std::optional<FontSetting> ParseFormatText(const QString& text)
{
    const QStringList items = CommaText::Read(text);
    if (items.size() < 5)
        return std::nullopt;
    const std::optional<uint32_t> fontColor = ParseColourText(items.at(0));
    const std::optional<uint32_t> brushColor = ParseColourText(items.at(4));
    if (!fontColor || !brushColor)
        return std::nullopt;
    FontSetting format;
    format.FontColor = *fontColor;
    format.Bold = items.at(1) == QLatin1String("1");
    format.Italic = items.at(2) == QLatin1String("1");
    format.Underline = items.at(3) == QLatin1String("1");
    format.BrushColor = *brushColor;
    return format;
}

std::optional<QList<FontSetting>> ParseFormatList(const QStringList& formatTexts)
{
    QList<FontSetting> formats;
    formats.reserve(formatTexts.size());
    for (const QString& text : formatTexts) {
        const std::optional<FontSetting> format = ParseFormatText(text);
        if (!format)
            return std::nullopt;
        formats.append(*format);
    }
    return formats;
}

// Lines end at CR LF, a lone CR or a lone LF; a line end after the last line
// adds no empty line.
class LineReader
{
public:
    explicit LineReader(QByteArrayView text) : text_(text) {}

    bool Next(QByteArrayView& line)
    {
        const qsizetype size = text_.size();
        if (pos_ >= size)
            return false;
        const char* data = text_.data();
        const qsizetype start = pos_;
        while (pos_ < size && data[pos_] != '\r' && data[pos_] != '\n')
            ++pos_;
        line = text_.sliced(start, pos_ - start);
        if (pos_ + 1 < size && data[pos_] == '\r' && data[pos_ + 1] == '\n')
            ++pos_;
        ++pos_;
        return true;
    }

    qsizetype Pos() const { return pos_; }
    QByteArrayView Rest() const { return text_.sliced(std::min(pos_, text_.size())); }

private:
    QByteArrayView text_;
    qsizetype pos_ = 0;
};

// Everything that can make a load fail lies before the row lines: it is checked
// before the table is touched, so a file that turns out not to be a protocol file
// leaves the current protocol as it was. The bytes are read as they are: each
// cell is decoded once, straight into the text the table keeps.
std::optional<ProtocolFileContent> ParseProtocolFile(QByteArrayView text, LoadProgress* progress, bool* tooLarge)
{
    ProtocolFileContent content;
    LineReader lines(text);
    QByteArrayView line;
    QStringList items;
    bool haveLine = false;
    const auto takeLine = [&] {
        haveLine = lines.Next(line);
        items = haveLine ? CommaText::ReadCp1252(line) : QStringList();
    };
    takeLine();

    // The settings lines are recognised only in this order, each at most once.
    if (!items.isEmpty() && items.first() == GenerelSettingsKey) {
        if (items.size() < 2)
            return std::nullopt;
        content.columnFontsFirst = items.at(1) == QLatin1String("1");
        takeLine();
    }
    for (const auto& [key, formats] :
         {std::pair{FontColSettingsKey, &content.colFormats}, std::pair{FontRowSettingsKey, &content.rowFormats}}) {
        if (items.isEmpty() || items.first() != key)
            continue;
        std::optional<QList<FontSetting>> parsed = ParseFormatList(items.mid(1));
        if (!parsed)
            return std::nullopt;
        *formats = std::move(*parsed);
        takeLine();
    }
    if (!items.isEmpty() && items.first() == UserSettingsKey) {
        content.userSettings = items.mid(1);
        takeLine();
    }

    // The window line; its values are not used.
    if (!haveLine)
        return std::nullopt;

    qsizetype rowLines = 0;
    for (LineReader counter(lines.Rest()); counter.Next(line);)
        ++rowLines;
    if (rowLines > MaxProtocolRows) {
        if (tooLarge)
            *tooLarge = true;
        return std::nullopt;
    }
    content.rows.reserve(rowLines);
    // One row a line; a line holds as many items as the one before, as a rule.
    qsizetype expectedItems = 0;
    while (lines.Next(line)) {
        QStringList row = CommaText::ReadCp1252(line, expectedItems);
        expectedItems = row.size();
        content.rows.append(std::move(row));
        if (progress && content.rows.size() % 4096 == 0) {
            progress->SetDone(lines.Pos());
            if (progress->Cancelled())
                return std::nullopt;
        }
    }
    return content;
}

// Writes comma-text lines as Windows-1252 bytes with CR LF into a file that
// replaces the old one only when complete, through one buffer of its own: each
// line is encoded straight from views of its items, where the texts are stored.
class LineFile
{
public:
    explicit LineFile(const QString& fileName)
        : file_(fileName),
          ok_(IsReplaceableFile(fileName) && file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    {
    }

    void Write(std::span<const QStringView> items)
    {
        const qsizetype needed = CommaText::MaxCp1252Size(items) + 2;
        if (used_ + needed > buffer_.size()) {
            Flush();
            if (needed > buffer_.size())
                buffer_.resize(needed);
        }
        char* out = CommaText::WriteCp1252(buffer_.data() + used_, items);
        *out++ = '\r';
        *out++ = '\n';
        used_ = out - buffer_.constData();
    }

    bool Commit()
    {
        Flush();
        return ok_ && file_.commit();
    }

private:
    void Flush()
    {
        ok_ = ok_ && file_.write(buffer_.constData(), used_) == used_;
        used_ = 0;
    }

    QSaveFile file_;
    bool ok_;
    QByteArray buffer_ = QByteArray(1 << 16, Qt::Uninitialized);
    qsizetype used_ = 0;
};

} // namespace

bool SaveProtocolFile(const ProtocolTable& table, const QString& fileName, QString* errorText)
{
    LineFile file(fileName);
    std::vector<QStringView> items;

    const QString columnFontsFirst = BoolText(table.ColumnFontsFirst());
    items = {GenerelSettingsKey, columnFontsFirst};
    file.Write(items);
    // One entry a row, nearly all alike: a run of equal entries shows one text.
    QStringList formatTexts;
    for (const auto& [key, formats] : {std::pair{FontColSettingsKey, &table.FontColSettings()},
                                       std::pair{FontRowSettingsKey, &table.FontRowSettings()}}) {
        items = {key};
        const FontSetting* previous = nullptr;
        for (const FontSetting& format : *formats) {
            if (!previous || !(*previous == format))
                formatTexts.append(FormatText(format));
            items.push_back(formatTexts.constLast());
            previous = &format;
        }
        file.Write(items);
    }
    const QStringList userSettings = table.UserSettings();
    items = {UserSettingsKey};
    items.insert(items.end(), userSettings.begin(), userSettings.end());
    file.Write(items);
    const auto cols = size_t(table.ColCount());
    items.assign(cols + 4, u"-1");
    file.Write(items);

    // A row holding fewer cells than the columns is filled up with empty ones.
    const QList<QStringList>& stored = table.StoredCells();
    for (int row = 0; row < table.RowCount(); ++row) {
        items.assign(cols, QStringView());
        if (row < stored.size()) {
            const QStringList& cells = stored.at(row);
            std::copy_n(cells.begin(), std::min(cols, size_t(cells.size())), items.begin());
        }
        file.Write(items);
    }
    if (file.Commit())
        return true;
    if (errorText)
        *errorText = QStringLiteral("Can't write to file:\r") + fileName;
    return false;
}

std::optional<ProtocolFileContent> ReadProtocolFile(const QString& fileName, LoadProgress* progress, bool* tooLarge)
{
    // Only regular files: a device or a pipe could block or never end.
    if (!QFileInfo(fileName).isFile())
        return std::nullopt;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // A byte 0 ends the text.
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    if (progress)
        progress->SetTotal(bytes.size());
    return ParseProtocolFile(bytes, progress, tooLarge);
}

void ApplyProtocolFile(ProtocolTable& table, ProtocolFileContent content, const std::function<void()>& clearTable)
{
    if (clearTable)
        clearTable();
    else
        table.ClearTable();
    if (content.columnFontsFirst)
        table.SetColumnFontsFirst(*content.columnFontsFirst);
    table.FontColSettings() = std::move(content.colFormats);
    table.FontRowSettings() = std::move(content.rowFormats);
    table.SetUserSettings(content.userSettings);
    const auto rowCount = int(content.rows.size());
    // Without a row line the column count stays as it was.
    const int colCount = content.rows.isEmpty() ? table.ColCount() : int(content.rows.constLast().size());
    table.StoreLoadedRows(std::move(content.rows), rowCount, colCount);
    table.SetModified(false);
}

bool LoadProtocolFile(ProtocolTable& table, const QString& fileName, const std::function<void()>& clearTable)
{
    std::optional<ProtocolFileContent> content = ReadProtocolFile(fileName);
    if (!content)
        return false;
    ApplyProtocolFile(table, std::move(*content), clearTable);
    return true;
}

QString ExitProtocolFileName(const QString& executablePath)
{
    return QFileInfo(executablePath).completeBaseName() + QStringLiteral(".txt");
}
