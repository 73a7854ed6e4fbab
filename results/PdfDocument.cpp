/*
 * A small PDF writer. Callers draw in dots at Resolution per inch, measured from the printable
 * area's top left with y running downwards. Each call appends PDF operators to page_. FinishPage
 * wraps the page in a transform to points, deflates it and stores it in pages_, and NewPage and
 * Write both call it. Text is drawn as two-byte glyph indexes in fonts registered by FontOf. Width
 * caches each glyph's advance, and a cached width also marks that glyph as used. Write then emits
 * the objects, a TrueType subset of the used glyphs for each font, ToUnicode maps built from the
 * texts given to MapGlyph, and the cross-reference table. Fonts whose tables cannot be subset are
 * drawn as filled glyph outlines instead.
 */
#include "results/PdfDocument.h"

#include <QGlyphRun>
#include <QIODevice>
#include <QImage>
#include <QPainterPath>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace {

// 72 points per inch over 25.4 mm per inch gives about 2.835 points per millimetre, so 210 mm
// becomes 595.28 points.
constexpr double PointsPerMillimetre = 72.0 / 25.4;
constexpr double PointsPerDot = 72.0 / PdfDocument::Resolution;
// zlib level 1 is the fastest setting and compresses less than the higher levels.
constexpr int Compression = 1;

// A number as PDF writes it: whole, or with at most two decimals.
void AppendNumber(QByteArray& out, double value)
{
    // Rounds to hundredths first. Whole results are written as integers, and -0.004 becomes "0",
    // not "-0". Other values get two fixed decimals with trailing zeros removed, so 12.5 becomes
    // "12.50" and then "12.5".
    char buffer[32];
    const double rounded = std::round(value * 100) / 100;
    std::to_chars_result written{};
    if (rounded == std::trunc(rounded) && std::abs(rounded) < 1e15) {
        written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(rounded));
    } else {
        written = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 2);
        // In this branch the rounded value has a non-zero hundredths or tenths digit, so the
        // stripping stops before the decimal point.
        while (written.ptr[-1] == '0')
            --written.ptr;
    }
    out.append(buffer, written.ptr - buffer);
}

// These operators build PDF syntax by streaming, with std::to_chars, so the output does not depend
// on the locale.
QByteArray& operator<<(QByteArray& out, double value)
{
    AppendNumber(out, value);
    return out;
}

QByteArray& operator<<(QByteArray& out, int value)
{
    char buffer[16];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, written.ptr - buffer);
    return out;
}

QByteArray& operator<<(QByteArray& out, const char* text)
{
    return out.append(text);
}

QByteArray& operator<<(QByteArray& out, const QByteArray& bytes)
{
    return out.append(bytes);
}

// Four hex digits of a 16-bit code.
void AppendHex4(QByteArray& out, quint32 code)
{
    // Only the low 16 bits are written, as uppercase hex digits: 0xC4 becomes "00C4".
    static constexpr char Digits[] = "0123456789ABCDEF";
    const char hex[4] = {Digits[code >> 12 & 0xf], Digits[code >> 8 & 0xf], Digits[code >> 4 & 0xf],
                         Digits[code & 0xf]};
    out.append(hex, 4);
}

// A text in a PDF string of UTF-16 with its byte-order mark, as hex digits.
QByteArray Utf16Hex(const QString& text)
{
    // Each UTF-16 code unit becomes four hex digits, so "Ä" gives "<FEFF00C4>". A character
    // outside the BMP stays as its two surrogate units.
    QByteArray out("<FEFF");
    out.reserve(6 + 4 * text.size());
    for (const QChar c : text)
        AppendHex4(out, c.unicode());
    return out + '>';
}

QByteArray Deflate(const QByteArray& data)
{
    // qCompress puts the length in front of zlib's stream; PDF wants the stream alone.
    return qCompress(data, Compression).mid(4);
}

quint32 ReadU16(const QByteArray& bytes, qsizetype at)
{
    // Reads big-endian, as TrueType tables are stored. Reading past the end gives 0, so a missing
    // table reads as zeros and fails the checks in TrueTypeSubset, not the reads themselves.
    if (at < 0 || at + 2 > bytes.size())
        return 0;
    return quint32(uchar(bytes.at(at))) << 8 | uchar(bytes.at(at + 1));
}

quint32 ReadU32(const QByteArray& bytes, qsizetype at)
{
    return ReadU16(bytes, at) << 16 | ReadU16(bytes, at + 2);
}

void PutU16(QByteArray& bytes, quint32 value)
{
    // Writes big-endian, the byte order TrueType expects.
    bytes.append(char(value >> 8 & 0xff)).append(char(value & 0xff));
}

void PutU32(QByteArray& bytes, quint32 value)
{
    PutU16(bytes, value >> 16);
    PutU16(bytes, value & 0xffff);
}

// The glyphs a composite glyph is built of.
QList<quint32> Components(const QByteArray& glyph)
{
    QList<quint32> parts;
    // A glyph is composite when its signed contour count at offset 0 is negative. Its component
    // records start after the 10-byte glyph header.
    if (glyph.size() < 10 || qint16(ReadU16(glyph, 0)) >= 0)
        return parts;
    constexpr quint32 ArgsAreWords = 0x1, Scale = 0x8, MoreComponents = 0x20, XYScale = 0x40, TwoByTwo = 0x80;
    qsizetype at = 10;
    // Starting with MoreComponents set lets the loop read the first record.
    quint32 flags = MoreComponents;
    while ((flags & MoreComponents) && at + 4 <= glyph.size()) {
        flags = ReadU16(glyph, at);
        parts << ReadU16(glyph, at + 2);
        // Each record has flags, a glyph index, two arguments of one or two bytes each, and an
        // optional transform of 2, 4 or 8 bytes. With flags 0x21 the step is 4+4 = 8 bytes.
        at += 4 + ((flags & ArgsAreWords) ? 4 : 2);
        at += (flags & Scale) ? 2 : (flags & XYScale) ? 4 : (flags & TwoByTwo) ? 8 : 0;
    }
    return parts;
}

// A TrueType font of the tables a PDF reader draws with, holding only the
// outlines of the glyphs used (and the glyphs they are built of); the glyphs
// keep their numbers. Empty when the font's tables are not as expected.
QByteArray TrueTypeSubset(const QRawFont& font, const QList<quint32>& used)
{
    // A copy, because the loca format and checksum bytes are changed below.
    QByteArray head = font.fontTable("head");
    const QByteArray maxp = font.fontTable("maxp");
    const QByteArray loca = font.fontTable("loca");
    const QByteArray glyf = font.fontTable("glyf");
    const QByteArray hhea = font.fontTable("hhea");
    const QByteArray hmtx = font.fontTable("hmtx");
    // numGlyphs is at offset 4 of maxp, and indexToLocFormat at offset 50 of head. Since loca
    // holds numGlyphs+1 offsets, 100 glyphs in short format need at least 202 bytes.
    const quint32 glyphs = ReadU16(maxp, 4);
    const bool longOffsets = ReadU16(head, 50) == 1;
    if (head.size() < 54 || glyphs == 0 || hhea.isEmpty() || hmtx.isEmpty() ||
        loca.size() < qsizetype(glyphs + 1) * (longOffsets ? 4 : 2))
        return {};
    const auto glyph = [&](quint32 index) {
        // Short loca entries store half the byte offset, so an entry of 0x0010 means byte 32 of
        // glyf.
        const qsizetype start = longOffsets ? ReadU32(loca, index * 4) : qsizetype(ReadU16(loca, index * 2)) * 2;
        const qsizetype end =
            longOffsets ? ReadU32(loca, (index + 1) * 4) : qsizetype(ReadU16(loca, (index + 1) * 2)) * 2;
        // An empty glyph, where start equals end, or one pointing outside glyf yields no bytes.
        return start < end && end <= glyf.size() ? glyf.mid(start, end - start) : QByteArray();
    };

    // A worklist. `keep` stops a glyph that is reached more than once, or a component loop, from
    // being visited again. Components of kept composite glyphs are added so that they can be
    // drawn.
    std::vector<bool> keep(glyphs, false);
    QList<quint32> pending = used;
    pending << 0; // the glyph drawn for what a font lacks
    while (!pending.isEmpty()) {
        const quint32 index = pending.takeLast();
        if (index >= glyphs || keep[index])
            continue;
        keep[index] = true;
        pending << Components(glyph(index));
    }
    QByteArray outlines;
    QByteArray offsets;
    // Every glyph keeps its index. A dropped glyph gets the same offset as the next one, and so
    // has zero length. Each kept glyph is padded to four bytes.
    for (quint32 index = 0; index < glyphs; ++index) {
        PutU32(offsets, quint32(outlines.size()));
        if (keep[index]) {
            outlines += glyph(index);
            outlines.append((4 - outlines.size() % 4) % 4, '\0');
        }
    }
    PutU32(offsets, quint32(outlines.size()));
    // indexToLocFormat is set to 1 because PutU32 wrote every offset in the long format.
    head[50] = 0; // the offsets are written long
    head[51] = 1;
    for (int n = 8; n < 12; ++n)
        head[n] = 0; // the whole font's checksum: readers of an embedded font do not ask for it

    // The tags are in ascending byte order, as a TrueType table directory must be sorted. Tables
    // the font lacks are removed just below.
    QList<std::pair<const char*, QByteArray>> tables{{"cvt ", font.fontTable("cvt ")},
                                                     {"fpgm", font.fontTable("fpgm")},
                                                     {"glyf", outlines},
                                                     {"head", head},
                                                     {"hhea", hhea},
                                                     {"hmtx", hmtx},
                                                     {"loca", offsets},
                                                     {"maxp", maxp},
                                                     {"prep", font.fontTable("prep")}};
    tables.removeIf([](const auto& table) { return table.second.isEmpty(); });
    const quint32 count = quint32(tables.size());
    // These are the directory's searchRange, entrySelector and rangeShift. For 9 tables: power 8,
    // log 3, searchRange 128, rangeShift 144-128 = 16.
    quint32 power = 1;
    int log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    QByteArray file;
    PutU32(file, 0x00010000);
    PutU16(file, count);
    PutU16(file, power * 16);
    PutU16(file, quint32(log));
    PutU16(file, count * 16 - power * 16);
    // Data starts after the 12-byte header and 16 bytes per directory entry. Each table's checksum
    // is taken over its padded data, its recorded length is the unpadded size, and the offset
    // advances by the padded size.
    quint32 offset = 12 + 16 * count;
    for (const auto& [tag, data] : std::as_const(tables)) {
        QByteArray padded = data;
        padded.append((4 - padded.size() % 4) % 4, '\0');
        quint32 sum = 0;
        for (qsizetype at = 0; at < padded.size(); at += 4)
            sum += ReadU32(padded, at);
        file.append(tag, 4);
        PutU32(file, sum);
        PutU32(file, offset);
        PutU32(file, quint32(data.size()));
        offset += quint32(padded.size());
    }
    // Writes the data in the same order as the directory, padding each table to four bytes so the
    // offsets computed above hold.
    for (const auto& table : std::as_const(tables)) {
        file += table.second;
        file.append((4 - file.size() % 4) % 4, '\0');
    }
    return file;
}

// A font's name as PDF names allow it: letters, digits and hyphens.
QByteArray PdfName(const QRawFont& font)
{
    QByteArray name;
    // Keeps only ASCII letters, digits and hyphens, so family "My Font" and style "Bold" give
    // "MyFont-Bold".
    for (const QChar c : font.familyName() + u'-' + font.styleName()) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')
            name += char(c.unicode());
    }
    return name.isEmpty() ? QByteArray("Font") : name;
}

} // namespace

// origin_ is the top-left margin corner in points, measured from the page's top. printable_ is the
// area inside the margins in dots, starting at (0,0).
PdfDocument::PdfDocument(const QSizeF& pageMillimetres, const QMarginsF& marginsMillimetres)
    : pagePoints_(pageMillimetres * PointsPerMillimetre),
      origin_(marginsMillimetres.left() * PointsPerMillimetre, marginsMillimetres.top() * PointsPerMillimetre)
{
    const QSizeF printable(pageMillimetres.width() - marginsMillimetres.left() - marginsMillimetres.right(),
                           pageMillimetres.height() - marginsMillimetres.top() - marginsMillimetres.bottom());
    printable_ = QRectF(QPointF(0, 0), printable * PointsPerMillimetre / PointsPerDot);
}

QRectF PdfDocument::Printable() const
{
    return printable_;
}

const QPaintDevice* PdfDocument::MetricsDevice()
{
    // Built once: a 1x1 image whose dots per metre match Resolution, so fonts and layouts measured
    // against it use the same dots this document draws in.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        const int dotsPerMetre = qRound(Resolution / 0.0254);
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        return image;
    }();
    return &device;
}

PdfDocument::Font& PdfDocument::FontOf(const QRawFont& raw)
{
    // Faces are matched by family, style name, weight and style, not by pixel size. All sizes of
    // one face therefore share one /F resource and one embedded subset.
    for (Font& font : fonts_) {
        if (font.Raw.familyName() == raw.familyName() && font.Raw.styleName() == raw.styleName() &&
            font.Raw.weight() == raw.weight() && font.Raw.style() == raw.style())
            return font;
    }
    Font font;
    font.Raw = raw;
    // The index in fonts_ gives the resource name "/F<Number>" used both in Tf and in the page
    // resources.
    font.Number = int(fonts_.size());
    // A font whose tables do not make a subset (no TrueType outlines, or not
    // as expected) has its glyphs drawn as outlines instead.
    font.Outlines = !TrueTypeSubset(raw, {}).isEmpty();
    fonts_.append(font);
    return fonts_.last();
}

double PdfDocument::Width(Font& font, quint32 index)
{
    // -1 in Widths means not measured yet. Widths are in thousandths of the em: an advance of 6 px
    // at pixel size 12 gives 500. Write takes each measured glyph as a glyph to embed.
    if (index < font.Widths.size() && font.Widths[index] >= 0)
        return font.Widths[index];
    const QList<QPointF> advances = font.Raw.advancesForGlyphIndexes({index}, QRawFont::UseDesignMetrics);
    const double width = advances.isEmpty() || font.Raw.pixelSize() <= 0
                             ? 0
                             : std::max(0.0, advances.constFirst().x() / font.Raw.pixelSize() * 1000);
    if (index >= font.Widths.size())
        font.Widths.resize(index + 1, -1);
    font.Widths[index] = width;
    return width;
}

void PdfDocument::MapGlyph(const QRawFont& raw, quint32 index, const QString& text)
{
    // The text is what the ToUnicode map gives for this glyph. A later call for the same glyph
    // replaces the earlier text.
    FontOf(raw).Texts.insert(index, text);
}

void PdfDocument::EndTextObject()
{
    // Graphics operators are not allowed inside a BT/ET text object, so every non-text drawing
    // call ends the object first.
    if (inText_)
        page_ += "ET\n";
    inText_ = false;
}

void PdfDocument::DrawGlyphs(const QRawFont& raw, const QList<quint32>& indexes, const QList<QPointF>& positions)
{
    // Runs with no glyphs or with mismatched lists are ignored.
    if (indexes.isEmpty() || indexes.size() != positions.size())
        return;
    Font& font = FontOf(raw);
    if (!font.Outlines) {
        DrawOutlines(raw, indexes, positions);
        return;
    }
    if (!inText_) {
        // Text space upright on the page, whose dots run downwards.
        page_ += "BT\n1 0 0 -1 0 0 Tm\n";
        inText_ = true;
        textFont_ = -1;
        lineStart_ = QPointF(0, 0);
    }
    const double size = raw.pixelSize();
    // Tf is written only when the face or size changes within the text object.
    if (textFont_ != font.Number || textSize_ != size) {
        page_ << "/F" << font.Number << " " << size << " Tf\n";
        textFont_ = font.Number;
        textSize_ = size;
    }
    // Glyphs standing where the one before leaves the pen go into one string
    // of two bytes a glyph.
    std::string glyphs;
    QPointF pen;
    const auto close = [&] {
        page_.append(glyphs.data(), qsizetype(glyphs.size()));
        page_ += ")Tj\n";
        glyphs.clear();
    };
    for (qsizetype n = 0; n < indexes.size(); ++n) {
        const QPointF at = positions.at(n);
        const quint32 index = indexes.at(n);
        // A new Td starts when the glyph is off the pen's line by more than 0.01 dot, or off its
        // expected x by more than 1.01 dots. Otherwise the glyph joins the current string and
        // relies on its width to advance. At size 12 with width 500, glyphs at x 100 and 106 share
        // one string.
        if (n == 0 || std::abs(at.y() - pen.y()) > 0.01 || std::abs(at.x() - pen.x()) > 1.01) {
            if (n > 0)
                close();
            // The move as written (to a hundredth of a dot), so that moves do not add up errors.
            const QPointF move(std::round((at.x() - lineStart_.x()) * 100) / 100,
                               std::round((at.y() - lineStart_.y()) * 100) / 100);
            // The y move is negated because the text matrix flips y.
            page_ << move.x() << " " << -move.y() << " Td(";
            lineStart_ += move;
            pen = at;
        }
        // The glyph index becomes two big-endian bytes, as Identity-H expects. Parentheses and
        // backslash are escaped, and a raw CR would be read as a line end inside a literal string,
        // so it is written as "\r".
        for (const char byte : {char(index >> 8 & 0xff), char(index & 0xff)}) {
            if (byte == '(' || byte == ')' || byte == '\\')
                glyphs += '\\';
            if (byte == '\r')
                glyphs += "\\r";
            else
                glyphs += byte;
        }
        // Calling Width here both advances the pen and marks the glyph for embedding.
        pen.rx() += Width(font, index) * size / 1000;
    }
    close();
}

void PdfDocument::DrawGlyphRun(const QPointF& origin, const QGlyphRun& run)
{
    // Run positions are relative to the run, so they are moved to the drawing origin.
    QList<QPointF> positions = run.positions();
    for (QPointF& position : positions)
        position += origin;
    DrawGlyphs(run.rawFont(), run.glyphIndexes(), positions);
}

void PdfDocument::DrawOutlines(const QRawFont& raw, const QList<quint32>& indexes, const QList<QPointF>& positions)
{
    // Each glyph becomes a path in dots, filled with the non-zero rule. Because the page transform
    // already runs y downwards, the path's coordinates are used as they are.
    EndTextObject();
    for (qsizetype n = 0; n < indexes.size(); ++n) {
        const QPainterPath path = raw.pathForGlyph(indexes.at(n)).translated(positions.at(n));
        for (int e = 0; e < path.elementCount(); ++e) {
            const QPainterPath::Element element = path.elementAt(e);
            if (element.isMoveTo()) {
                page_ << element.x << " " << element.y << " m\n";
            } else if (element.isLineTo()) {
                page_ << element.x << " " << element.y << " l\n";
            } else if (element.isCurveTo() && e + 2 < path.elementCount()) {
                const QPainterPath::Element c1 = path.elementAt(e + 1);
                const QPainterPath::Element c2 = path.elementAt(e + 2);
                page_ << element.x << " " << element.y << " " << c1.x << " " << c1.y << " " << c2.x << " " << c2.y
                      << " c\n";
                e += 2;
            }
        }
        if (path.elementCount() > 0)
            page_ += "f\n";
    }
}

void PdfDocument::FillRect(const QRectF& rect, const QColor& color)
{
    EndTextObject();
    // q and Q keep the fill colour from applying to later drawing. The rectangle is in dots and is
    // mapped by the page transform.
    page_ << "q " << color.redF() << " " << color.greenF() << " " << color.blueF() << " rg " << rect.x() << " "
          << rect.y() << " " << rect.width() << " " << rect.height() << " re f Q\n";
}

void PdfDocument::DrawLines(const QList<QLineF>& lines, const QColor& color, double width)
{
    if (lines.isEmpty())
        return;
    EndTextObject();
    // The line width is in dots too, so it scales with the page transform.
    page_ << "q " << width << " w " << color.redF() << " " << color.greenF() << " " << color.blueF() << " RG\n";
    for (const QLineF& line : lines)
        page_ << line.x1() << " " << line.y1() << " m " << line.x2() << " " << line.y2() << " l\n";
    page_ += "S Q\n";
}

void PdfDocument::FinishPage()
{
    EndTextObject();
    // From dots below the printable area's top left corner to points above the page's bottom left one.
    QByteArray content;
    content.reserve(page_.size() + 64);
    // Scales dots to points, flips y and moves (0,0) to the printable top left. For a page 841.89
    // pt high with a 20 mm (56.69 pt) top margin, dot y 0 lands at 785.2 pt.
    content << "q " << PointsPerDot << " 0 0 " << -PointsPerDot << " " << origin_.x() << " "
            << pagePoints_.height() - origin_.y() << " cm\n"
            << page_ << "Q\n";
    // Each page is stored already deflated, and page_ starts empty for the next one.
    pages_.append(Deflate(content));
    page_.clear();
}

void PdfDocument::NewPage()
{
    // The next drawing goes to a fresh page. A page is stored even when nothing was drawn on it.
    FinishPage();
}

bool PdfDocument::Write(QIODevice& device)
{
    // The page drawn last is stored here, so callers do not end it themselves.
    FinishPage();

    // Objects: 1 catalog, 2 page tree, 3 information, 4 resources, then two for each page
    // (the page, its content), then five for each embedded font.
    QList<qint64> offsets{0};
    qint64 written = 0;
    bool complete = true;
    // `written` counts bytes even when a write falls short, so offsets stay consistent. `complete`
    // records any short write.
    const auto put = [&](const QByteArray& bytes) {
        complete = complete && device.write(bytes) == bytes.size();
        written += bytes.size();
    };
    // Object numbers follow the order of the calls, so the calls below must follow the numbering
    // described above.
    const auto object = [&](const QByteArray& body) {
        offsets.append(written);
        QByteArray out;
        out << int(offsets.size() - 1) << " 0 obj\n" << body << "\nendobj\n";
        put(out);
    };
    // Every stream is declared FlateDecode, so callers pass data that is already deflated. /Length
    // is the compressed size.
    const auto stream = [&](const QByteArray& dictionary, const QByteArray& data) {
        QByteArray body;
        body << "<<" << dictionary << " /Length " << int(data.size()) << " /Filter /FlateDecode>>\nstream\n"
             << data << "\nendstream";
        object(body);
    };
    const auto reference = [](int number) {
        QByteArray out;
        out << number << " 0 R";
        return out;
    };

    // The comment line with bytes above 127 marks the file as binary.
    put("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
    const int firstPage = 5;
    const int firstFont = firstPage + 2 * int(pages_.size());
    QList<Font*> embedded;
    for (Font& font : fonts_) {
        // Only fonts drawn as text with at least one measured glyph are embedded. Their objects
        // follow the page objects, five per font.
        if (font.Outlines && !font.Widths.empty())
            embedded << &font;
    }

    object("<</Type /Catalog /Pages 2 0 R>>");
    QByteArray kids;
    for (qsizetype n = 0; n < pages_.size(); ++n)
        kids << reference(firstPage + 2 * int(n)) << " ";
    QByteArray tree;
    tree << "<</Type /Pages /Count " << int(pages_.size()) << " /Kids [" << kids << "]>>";
    object(tree);
    QByteArray info;
    info << "<</Title " << Utf16Hex(title_) << " /Creator " << Utf16Hex(creator_) << ">>";
    object(info);
    // A single resource dictionary serves every page. Each /F name uses the font's Number,
    // matching the Tf operators in the content.
    QByteArray resources("<</ProcSet [/PDF /Text] /Font <<");
    for (qsizetype n = 0; n < embedded.size(); ++n)
        resources << "/F" << embedded.at(n)->Number << " " << reference(firstFont + 5 * int(n)) << " ";
    object(resources + ">>>>");

    for (qsizetype n = 0; n < pages_.size(); ++n) {
        QByteArray page;
        page << "<</Type /Page /Parent 2 0 R /Resources 4 0 R /MediaBox [0 0 " << pagePoints_.width() << " "
             << pagePoints_.height() << "] /Contents " << reference(firstPage + 2 * int(n) + 1) << ">>";
        object(page);
        stream({}, pages_.at(n));
    }

    for (qsizetype n = 0; n < embedded.size(); ++n) {
        const Font& font = *embedded.at(n);
        const int number = firstFont + 5 * int(n);
        QList<quint32> used;
        for (quint32 index = 0; index < font.Widths.size(); ++index) {
            if (font.Widths[index] >= 0)
                used << index;
        }
        // Six capitals and a plus sign mark a subset's name.
        QByteArray name(6, 'A');
        // The font's position in base 26 fills the tag from the right: n=0 gives "AAAAAA" and n=27
        // gives "AAAABB".
        for (int digit = 5, rest = int(n); digit >= 0 && rest > 0; --digit, rest /= 26)
            name[digit] = char('A' + rest % 26);
        name << "+" << PdfName(font.Raw);

        QByteArray type0;
        type0 << "<</Type /Font /Subtype /Type0 /BaseFont /" << name << " /Encoding /Identity-H /DescendantFonts ["
              << reference(number + 1) << "] /ToUnicode " << reference(number + 4) << ">>";
        object(type0);

        QByteArray widths;
        // Runs of consecutive glyph indexes share one width array, so used glyphs 3, 4, 5 and 9
        // give "3 [w3 w4 w5 ] 9 [w9 ]".
        for (qsizetype at = 0; at < used.size();) {
            widths << int(used.at(at)) << " [";
            qsizetype next = at;
            do {
                widths << font.Widths[used.at(next)] << " ";
                ++next;
            } while (next < used.size() && used.at(next) == used.at(next - 1) + 1);
            widths << "] ";
            at = next;
        }
        QByteArray cid;
        cid << "<</Type /Font /Subtype /CIDFontType2 /BaseFont /" << name
            << " /CIDSystemInfo <</Registry (Adobe) /Ordering (Identity) /Supplement 0>> /FontDescriptor "
            << reference(number + 2) << " /CIDToGIDMap /Identity /W [" << widths << "]>>";
        object(cid);

        const QByteArray head = font.Raw.fontTable("head");
        // unitsPerEm is at offset 18 of head and is at least 1. The signed bounding box xMin,
        // yMin, xMax and yMax at offsets 36 to 42 is scaled to 1000 units, so 2048 at 2048 units
        // per em gives 1000.
        const double unitsPerEm = std::max<quint32>(1, ReadU16(head, 18));
        const auto design = [&](qsizetype at) { return double(qint16(ReadU16(head, at))) * 1000 / unitsPerEm; };
        // Ascent, descent and cap height are pixel metrics divided by the pixel size, in 1000
        // units. Flag 32 marks a non-symbolic font, and a style other than normal gets an italic
        // angle of -12.
        const double pixels = std::max(1.0, font.Raw.pixelSize());
        QByteArray descriptor;
        descriptor << "<</Type /FontDescriptor /FontName /" << name << " /Flags 32 /FontBBox [" << design(36) << " "
                   << design(38) << " " << design(40) << " " << design(42) << "] /ItalicAngle "
                   << (font.Raw.style() == QFont::StyleNormal ? 0 : -12) << " /Ascent "
                   << font.Raw.ascent() / pixels * 1000 << " /Descent " << -font.Raw.descent() / pixels * 1000
                   << " /CapHeight " << font.Raw.capHeight() / pixels * 1000 << " /StemV 80 /FontFile2 "
                   << reference(number + 3) << ">>";
        object(descriptor);

        // /Length1 is the subset's size before deflating, as FontFile2 requires.
        const QByteArray subset = TrueTypeSubset(font.Raw, used);
        QByteArray length;
        length << " /Length1 " << int(subset.size());
        stream(length, Deflate(subset));

        QByteArray cmap("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                        "/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def\n"
                        "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
                        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n");
        QList<quint32> mapped;
        for (const quint32 index : std::as_const(used)) {
            if (font.Texts.contains(index))
                mapped << index;
        }
        // Only glyphs that have a text get an entry, and they are written in groups of at most
        // 100, the limit for one beginbfchar block. The text is written without its byte-order
        // mark.
        for (qsizetype at = 0; at < mapped.size(); at += 100) {
            const qsizetype block = std::min<qsizetype>(100, mapped.size() - at);
            cmap << int(block) << " beginbfchar\n";
            for (qsizetype k = at; k < at + block; ++k) {
                cmap += '<';
                AppendHex4(cmap, mapped.at(k));
                cmap << "> " << Utf16Hex(font.Texts.value(mapped.at(k))).replace("<FEFF", "<") << "\n";
            }
            cmap += "endbfchar\n";
        }
        cmap += "endcmap CMapName currentdict /CMap defineresource pop end end\n";
        stream({}, Deflate(cmap));
    }

    // Each entry is 20 bytes: a 10-digit offset, a 5-digit generation, a type, and a space with a
    // line feed.
    const qint64 table = written;
    QByteArray xref;
    xref << "xref\n0 " << int(offsets.size()) << "\n0000000000 65535 f \n";
    for (qsizetype n = 1; n < offsets.size(); ++n)
        xref += QByteArray::number(offsets.at(n)).rightJustified(10, '0') + " 00000 n \n";
    xref << "trailer\n<</Size " << int(offsets.size()) << " /Root 1 0 R /Info 3 0 R>>\nstartxref\n"
         << QByteArray::number(table) << "\n%%EOF\n";
    put(xref);
    // False when any write wrote fewer bytes than given. The file is written in full either way.
    return complete;
}
