#include "protocol/CommaText.h"

#include "base/Cp1252.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// Codes 0 to 32 are control characters and the blank.
bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 32;
}

bool NeedsQuotes(QStringView item)
{
    // No early exit: items are short, and the plain loop vectorises.
    bool needs = false;
    const char16_t* in = item.utf16();
    for (qsizetype i = 0; i < item.size(); ++i)
        needs |= IsBlankOrControl(QChar(in[i])) || in[i] == u'"' || in[i] == u',';
    return needs;
}

// Hands the pieces of one item to `put`, so that the text and the byte form
// follow one rule.
template <typename Put>
void WriteItem(QStringView item, Put&& put)
{
    if (!NeedsQuotes(item)) {
        put(item);
        return;
    }
    put(u"\"");
    for (qsizetype start = 0;;) {
        const qsizetype quote = item.indexOf(u'"', start);
        if (quote < 0) {
            put(item.mid(start));
            break;
        }
        put(item.mid(start, quote + 1 - start));
        put(u"\"");
        start = quote + 1;
    }
    put(u"\"");
}

// A single empty item would otherwise vanish into an empty line, which reads
// back as no item at all.
template <typename Item>
bool IsSingleEmptyItem(std::span<const Item> items)
{
    return items.size() == 1 && items.front().isEmpty();
}

template <typename Item, typename Put>
void WriteLine(std::span<const Item> items, Put&& put)
{
    if (IsSingleEmptyItem(items)) {
        put(u"\"\"");
        return;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            put(u",");
        WriteItem(items[i], put);
    }
}

// The common items are ASCII without a double quote: their bytes are their
// characters, enclosed in quotes when the item needs them. One pass copies and
// classifies such an item; for any other item returns false and leaves `out`
// where it was (the bytes copied there are written over).
bool CopyAsciiItem(QStringView item, char*& out)
{
    const char16_t* in = item.utf16();
    const qsizetype size = item.size();
    char16_t high = 0;
    bool quote = false;
    bool needsQuotes = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = in[i];
        high |= c;
        quote |= c == u'"';
        needsQuotes |= IsBlankOrControl(QChar(c)) || c == u',';
        out[i] = char(c);
    }
    if (high >= 0x80 || quote)
        return false;
    if (needsQuotes) {
        std::memmove(out + 1, out, size_t(size));
        out[0] = '"';
        out[size + 1] = '"';
        out += 2;
    }
    out += size;
    return true;
}

// The reading rule over UTF-16 text or Windows-1252 bytes: the characters that
// matter (codes 0 to 32, the double quote, the comma) are the same in both, so
// a line of bytes is read without decoding it first; `decode` makes the text
// of each piece.
template <typename Char, typename Decode>
QStringList ReadItems(const Char* line, qsizetype size, Decode&& decode, qsizetype expectedItems = 0)
{
    const auto code = [](Char c) { return std::make_unsigned_t<Char>(c); };
    const qsizetype end = std::find(line, line + size, Char(0)) - line;
    size = end;
    qsizetype pos = 0;
    const auto skipBlanks = [&] {
        while (pos < size && code(line[pos]) <= 32)
            ++pos;
    };

    QStringList items;
    items.reserve(expectedItems);
    skipBlanks();
    while (pos < size) {
        if (line[pos] == Char('"')) {
            QString item;
            ++pos;
            for (;;) {
                const qsizetype quote = std::find(line + pos, line + size, Char('"')) - line;
                item += decode(line + pos, quote - pos);
                pos = quote + 1;
                if (quote == size) {
                    pos = size;
                    break;
                }
                if (pos < size && line[pos] == Char('"')) {
                    item += u'"';
                    ++pos;
                    continue;
                }
                break;
            }
            items.append(item);
        } else {
            const qsizetype start = pos;
            while (pos < size && code(line[pos]) > 32 && line[pos] != Char(','))
                ++pos;
            items.append(decode(line + start, pos - start));
        }
        skipBlanks();
        if (pos < size && line[pos] == Char(',')) {
            if (pos == size - 1)
                items.append(QString());
            ++pos;
            skipBlanks();
        }
    }
    return items;
}

std::span<const QString> Span(const QStringList& items)
{
    return {items.constData(), size_t(items.size())};
}

} // namespace

QString CommaText::Write(const QStringList& items)
{
    QString line;
    Append(line, items);
    return line;
}

void CommaText::Append(QString& line, const QStringList& items)
{
    WriteLine(Span(items), [&line](QStringView piece) { line += piece; });
}

qsizetype CommaText::MaxCp1252Size(std::span<const QStringView> items)
{
    // Every character a doubled quote, the enclosing quotes and a comma.
    qsizetype size = 2;
    for (const QStringView item : items)
        size += 2 * item.size() + 3;
    return size;
}

char* CommaText::WriteCp1252(char* out, std::span<const QStringView> items)
{
    const auto put = [&out](QStringView piece) { out = EncodeCp1252(piece, out); };
    if (IsSingleEmptyItem(items)) {
        WriteLine(items, put);
        return out;
    }
    const char* previous = out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            *out++ = ',';
        const char* start = out;
        // A list of many alike items (the format lists) shows one text: its
        // bytes are those of the item before.
        if (i > 0 && items[i].data() == items[i - 1].data() && items[i].size() == items[i - 1].size()) {
            const qsizetype size = start - 1 - previous;
            std::memcpy(out, previous, size);
            out += size;
        } else if (!CopyAsciiItem(items[i], out)) {
            WriteItem(items[i], put);
        }
        previous = start;
    }
    return out;
}

QStringList CommaText::Read(QStringView line)
{
    return ReadItems(line.utf16(), line.size(), [](const char16_t* piece, qsizetype size) {
        return QString(reinterpret_cast<const QChar*>(piece), size);
    });
}

QStringList CommaText::ReadCp1252(QByteArrayView line, qsizetype expectedItems)
{
    return ReadItems(
        line.data(), line.size(),
        [](const char* piece, qsizetype size) { return DecodeCp1252(QByteArrayView(piece, size)); },
        expectedItems);
}
