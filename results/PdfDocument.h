#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QLineF>
#include <QMarginsF>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

class QGlyphRun;
class QIODevice;
class QPaintDevice;

// A PDF of text, filled boxes and ruled lines, written straight from glyphs.
//
// The result lists of a large race are a hundred thousand table rows. QPdfWriter
// writes every glyph as a text operation of its own (some twenty bytes each,
// two hundred megabytes of page content before compression); here a run of
// glyphs that stand at their natural distances is one string. Fonts are
// embedded as TrueType subsets of the glyphs used, with the characters they
// show, so readers search and copy the text; glyphs of a font without TrueType
// outlines are drawn as their outlines.
//
// Drawing is in dots of `Resolution` per inch from the top left corner of the
// printable area, y downwards, as a painter on a QPdfWriter of that resolution.
class PdfDocument
{
public:
    static constexpr int Resolution = 1200;

    PdfDocument(const QSizeF& pageMillimetres, const QMarginsF& marginsMillimetres);

    // The printable area in dots: the page less its margins.
    QRectF Printable() const;
    // A device of this resolution to size fonts and text layouts for the pages.
    static const QPaintDevice* MetricsDevice();

    void SetTitle(const QString& title) { title_ = title; }
    void SetCreator(const QString& creator) { creator_ = creator; }

    void NewPage();
    void FillRect(const QRectF& rect, const QColor& color);
    void DrawLines(const QList<QLineF>& lines, const QColor& color, double width);

    // Glyphs of one font, each at its position on the baseline.
    void DrawGlyphs(const QRawFont& font, const QList<quint32>& indexes, const QList<QPointF>& positions);
    void DrawGlyphRun(const QPointF& origin, const QGlyphRun& run);
    // The characters a glyph shows, for readers that search or copy.
    void MapGlyph(const QRawFont& font, quint32 index, const QString& text);

    // The whole document; false when the device takes less than all of it.
    bool Write(QIODevice& device);

private:
    struct Font
    {
        QRawFont Raw;
        int Number = 0;                // its name on the pages: /F<Number>
        bool Outlines = true;          // TrueType outlines to embed; else drawn as paths
        std::vector<double> Widths;    // per thousand of the font's size, by glyph; below 0: not drawn
        QHash<quint32, QString> Texts; // what a glyph shows
    };

    Font& FontOf(const QRawFont& raw);
    double Width(Font& font, quint32 index);
    void DrawOutlines(const QRawFont& raw, const QList<quint32>& indexes, const QList<QPointF>& positions);
    void EndTextObject();
    void FinishPage();

    QSizeF pagePoints_;
    QPointF origin_;   // the printable area's top left in points
    QRectF printable_; // in dots
    QString title_;
    QString creator_;
    QList<Font> fonts_;
    QList<QByteArray> pages_; // compressed content of each finished page
    QByteArray page_;         // the page being drawn

    // The text state within the page's text object.
    bool inText_ = false;
    int textFont_ = -1;
    double textSize_ = 0;
    QPointF lineStart_;
};
