#include "results/PdfResults.h"

#include "base/SafeFile.h"
#include "results/ListContent.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QSaveFile>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// The PDF: a header block and the column titles on every page, a section per page run.
QFont BodyFont(bool bold)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(8.5);
    font.setBold(bold);
    return font;
}

// The body font's glyphs by character. A row's cells become one glyph run
// placed from these advances: a text layout for each of the half a million
// cells of a large race costs more than writing the PDF itself.
class GlyphTable
{
public:
    explicit GlyphTable(const QRawFont& font) : font_(font) {}

    // The text's width, or nothing when a character needs more than a plain
    // glyph of this font: a fallback font, a combining mark, a script written
    // right to left or shaped (Hebrew, Arabic, ...), a surrogate pair. Such a
    // text goes through Qt's text layout.
    std::optional<double> Width(QStringView text)
    {
        double width = 0;
        for (const QChar c : text) {
            const Glyph& glyph = Find(c);
            if (glyph.Index == 0)
                return std::nullopt;
            width += glyph.Advance;
        }
        return width;
    }

    // Appends the text's glyphs with their baseline positions from `x`,
    // rounded to whole device dots: shorter numbers in the page's content.
    void Append(QStringView text, double x, double baseline, QList<quint32>& indexes, QList<QPointF>& positions)
    {
        for (const QChar c : text) {
            const Glyph& glyph = Find(c);
            indexes.append(glyph.Index);
            positions.append(QPointF(qRound(x), qRound(baseline)));
            x += glyph.Advance;
        }
    }

private:
    struct Glyph
    {
        bool Known = false;
        quint32 Index = 0; // 0: no plain glyph of this font
        double Advance = 0;
    };

    const Glyph& Find(QChar c)
    {
        Glyph& glyph = glyphs_[c.unicode()];
        if (glyph.Known)
            return glyph;
        glyph.Known = true;
        const QChar::Script script = c.script();
        const bool plain = script == QChar::Script_Common || script == QChar::Script_Latin ||
                           script == QChar::Script_Greek || script == QChar::Script_Cyrillic;
        if (plain && !c.isSurrogate() && c.direction() != QChar::DirR && font_.supportsCharacter(c)) {
            const QList<quint32> indexes = font_.glyphIndexesForString(QString(c));
            if (indexes.size() == 1 && indexes.constFirst() != 0) {
                glyph.Index = indexes.constFirst();
                glyph.Advance = font_.advancesForGlyphIndexes(indexes).constFirst().x();
            }
        }
        return glyph;
    }

    QRawFont font_;
    std::vector<Glyph> glyphs_ = std::vector<Glyph>(0x10000); // by UTF-16 code unit
};

class PdfLayout
{
public:
    PdfLayout(QPainter& painter, const QRectF& page)
        : painter_(painter), page_(page), body_(BodyFont(false), painter.device()),
          bold_(BodyFont(true), painter.device()), bodyMetrics_(body_), boldMetrics_(bold_),
          bodyFont_(QRawFont::fromFont(body_)), glyphs_(bodyFont_)
    {
        title_ = bold_;
        title_.setPointSizeF(14);
        painter_.setFont(body_);
        const QFontMetricsF& metrics = bodyMetrics_;
        rowHeight_ = metrics.height() * 1.45;
        rule_ = QPen(QColor(150, 150, 150));
        rule_.setWidthF(painter.device()->logicalDpiX() / 300.0); // a three-hundredth of an inch
        painter_.setPen(Qt::black);
        pad_ = metrics.averageCharWidth() * 0.6;
    }

    double RowHeight() const { return rowHeight_; }
    // Height of the page head (title and head lines) and of the foot.
    double HeadHeight(int headLines) const { return rowHeight_ * (2.2 + headLines) + rowHeight_ * 0.5; }
    double FootHeight() const { return rowHeight_ * 1.5; }

    void DrawHead(const QString& title, const QStringList& lines, const QString& section)
    {
        painter_.setFont(title_);
        painter_.drawText(QRectF(page_.left(), page_.top(), page_.width(), rowHeight_ * 1.6),
                          Qt::AlignLeft | Qt::AlignVCenter, title);
        painter_.setFont(body_);
        double y = page_.top() + rowHeight_ * 1.6;
        for (const QString& line : lines) {
            painter_.drawText(QRectF(page_.left(), y, page_.width(), rowHeight_), Qt::AlignLeft | Qt::AlignVCenter,
                              line);
            y += rowHeight_;
        }
        painter_.setFont(bold_);
        painter_.drawText(QRectF(page_.left(), y, page_.width(), rowHeight_ * 1.1), Qt::AlignLeft | Qt::AlignVCenter,
                          section);
        painter_.setFont(body_);
    }

    void DrawFoot(int page, int pages)
    {
        painter_.drawText(QRectF(page_.left(), page_.bottom() - rowHeight_, page_.width(), rowHeight_),
                          Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Seite %1 von %2").arg(page).arg(pages));
    }

    // The column titles on a grey band.
    void DrawHeader(double y, const QStringList& header, const QList<double>& shares)
    {
        painter_.fillRect(QRectF(page_.left(), y, page_.width(), rowHeight_), QColor(230, 230, 230));
        painter_.setFont(bold_);
        const double baseline = Baseline(y, boldMetrics_);
        double x = page_.left();
        for (qsizetype col = 0; col < header.size(); ++col) {
            const double width = page_.width() * shares.at(col);
            const double advance = boldMetrics_.horizontalAdvance(header.at(col));
            painter_.drawText(QPointF(RightAligned(header.at(col)) ? x + width - pad_ - advance : x + pad_, baseline),
                              header.at(col));
            x += width;
        }
        painter_.setFont(body_);
        rules_.append(y + rowHeight_);
    }

    // One row of cells in columns of the given shares of the width, right
    // aligned where `right` says so; its ruled line is drawn with the page's.
    void DrawRow(double y, const QStringList& cells, const QList<bool>& right, const QList<double>& shares)
    {
        const double baseline = Baseline(y, bodyMetrics_);
        indexes_.clear();
        positions_.clear();
        double x = page_.left();
        for (qsizetype col = 0; col < cells.size(); ++col) {
            const double width = page_.width() * shares.at(col);
            const QString& text = cells.at(col);
            const double room = width - 2 * pad_;
            const std::optional<double> advance = glyphs_.Width(text);
            if (advance && *advance <= room) {
                glyphs_.Append(text, right.at(col) ? x + width - pad_ - *advance : x + pad_, baseline, indexes_,
                               positions_);
            } else {
                // Too wide, or beyond the plain glyphs: Qt lays it out, with fallback fonts.
                const double laidOut = bodyMetrics_.horizontalAdvance(text);
                if (laidOut > room)
                    painter_.drawText(QPointF(x + pad_, baseline), bodyMetrics_.elidedText(text, Qt::ElideRight, room));
                else
                    painter_.drawText(QPointF(right.at(col) ? x + width - pad_ - laidOut : x + pad_, baseline), text);
            }
            x += width;
        }
        if (!indexes_.isEmpty()) {
            QGlyphRun run;
            run.setRawFont(bodyFont_);
            run.setGlyphIndexes(indexes_);
            run.setPositions(positions_);
            painter_.drawGlyphRun(QPointF(0, 0), run);
        }
        rules_.append(y + rowHeight_);
    }

    // The page's ruled lines, in one go: one change of pen per page, not two per row.
    void DrawRules()
    {
        QList<QLineF> lines;
        lines.reserve(rules_.size());
        for (const double y : std::as_const(rules_))
            lines.append(QLineF(page_.left(), y, page_.right(), y));
        painter_.setPen(rule_);
        painter_.drawLines(lines);
        painter_.setPen(Qt::black);
        rules_.clear();
    }

private:
    double Baseline(double y, const QFontMetricsF& metrics) const
    {
        return y + (rowHeight_ - metrics.height()) / 2 + metrics.ascent();
    }

    QPainter& painter_;
    QRectF page_;
    QFont body_;
    QFont bold_;
    QFont title_;
    QPen rule_;
    QFontMetricsF bodyMetrics_;
    QFontMetricsF boldMetrics_;
    QRawFont bodyFont_;
    GlyphTable glyphs_;
    QList<quint32> indexes_;
    QList<QPointF> positions_;
    QList<double> rules_;
    double rowHeight_ = 0;
    double pad_ = 0;
};

QList<double> ColumnShares(const QStringList& header)
{
    if (header.constFirst() == u"Platz")
        return {0.07, 0.07, 0.15, 0.12, 0.18, 0.06, 0.07, 0.09, 0.19};
    return {0.07, 0.07, 0.16, 0.13, 0.21, 0.07, 0.10, 0.19};
}

} // namespace

bool WriteResultPdf(const ResultList& list, const QString& fileName, QString* error)
{
    // Into a temporary file first: an old list of that name stays whole until the new one is.
    QSaveFile file(fileName);
    if (!IsReplaceableFile(fileName) || !file.open(QIODevice::WriteOnly)) {
        *error =
            QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    {
        QPdfWriter writer(&file);
        // Fine enough that whole dots place every glyph as exactly as the eye can tell.
        writer.setResolution(1200);
        writer.setTitle(ResultTitle(list));
        writer.setCreator(QStringLiteral("Taktora-Marathon"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 15, 12),
                                         QPageLayout::Millimeter));
        QPainter painter(&writer);
        const QRectF page(QPointF(0, 0), QSizeF(writer.width(), writer.height()));
        PdfLayout layout(painter, page);

        const QString title = ResultTitle(list);
        const QStringList head = ResultHeadLines(list);
        const QList<ResultSection> sections = ResultSections(list);
        const double top = layout.HeadHeight(int(head.size()));
        const int rowsPerPage = std::max(1, int((page.height() - top - layout.FootHeight()) / layout.RowHeight()) - 1);
        int pages = 0;
        for (const ResultSection& section : sections)
            pages += std::max(1, int((section.Entries.size() + rowsPerPage - 1) / rowsPerPage));

        int pageNumber = 0;
        for (const ResultSection& section : sections) {
            const QList<double> shares = ColumnShares(section.Header);
            QList<bool> right;
            for (const QString& column : section.Header)
                right << RightAligned(column);
            qsizetype row = 0;
            do {
                if (pageNumber > 0)
                    writer.newPage();
                ++pageNumber;
                layout.DrawHead(title, head, section.Title);
                layout.DrawFoot(pageNumber, pages);
                double y = top;
                layout.DrawHeader(y, section.Header, shares);
                y += layout.RowHeight();
                for (int n = 0; n < rowsPerPage && row < section.Entries.size(); ++n, ++row) {
                    layout.DrawRow(y, ResultRow(list, section, section.Entries.at(row)), right, shares);
                    y += layout.RowHeight();
                }
                layout.DrawRules();
            } while (row < section.Entries.size());
        }
        if (!painter.end()) {
            *error = QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.")
                         .arg(QDir::toNativeSeparators(fileName));
            return false;
        }
    }
    if (!file.commit()) {
        *error =
            QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    return true;
}
