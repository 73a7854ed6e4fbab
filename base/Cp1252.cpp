#include "base/Cp1252.h"

#include "base/SafeFile.h"

#include <array>

namespace {

// Bytes 0x80 to 0x9F; the others are the Latin-1 characters of the same value.
constexpr std::array<char16_t, 32> HighBytes = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char EncodeChar(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (size_t i = 0; i < HighBytes.size(); ++i) {
        if (HighBytes[i] == c)
            return char(0x80 + i);
    }
    return '?';
}

} // namespace

QByteArray EncodeCp1252(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    bytes.truncate(EncodeCp1252(text, bytes.data()) - bytes.constData());
    return bytes;
}

char* EncodeCp1252(QStringView text, char* out)
{
    const char16_t* in = text.utf16();
    const qsizetype size = text.size();
    // Plain ASCII, by far the most common text, is copied in a loop the compiler
    // can vectorise.
    char16_t any = 0;
    for (qsizetype i = 0; i < size; ++i)
        any |= in[i];
    if (any < 0x80) {
        for (qsizetype i = 0; i < size; ++i)
            out[i] = char(in[i]);
        return out + size;
    }
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = in[i];
        // A character beyond the basic plane is one character, so one "?".
        if (c.isHighSurrogate() && i + 1 < size && QChar(in[i + 1]).isLowSurrogate())
            ++i;
        *out++ = EncodeChar(c.unicode());
    }
    return out;
}

QString DecodeCp1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char b : bytes) {
        const auto byte = static_cast<unsigned char>(b);
        *out++ = (byte >= 0x80 && byte < 0xA0) ? QChar(HighBytes[byte - 0x80]) : QChar(byte);
    }
    return text;
}

bool SaveCp1252File(const QString& fileName, QStringView text)
{
    return SaveFileBytes(fileName, EncodeCp1252(text));
}
