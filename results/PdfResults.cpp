#include "results/PdfResults.h"

#include "base/SafeFile.h"
#include "results/ListContent.h"
#include "results/PdfDocument.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QSaveFile>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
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
    GlyphTable(const QRawFont& font, PdfDocument& document) : font_(font), document_(document) {}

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
                glyph.Advance = font_.advancesForGlyphIndexes(indexes, QRawFont::UseDesignMetrics).constFirst().x();
                document_.MapGlyph(font_, glyph.Index, QString(c));
            }
        }
        return glyph;
    }

    QRawFont font_;
    PdfDocument& document_;
    std::vector<Glyph> glyphs_ = std::vector<Glyph>(0x10000); // by UTF-16 code unit
};

class PdfLayout
{
public:
    PdfLayout(PdfDocument& document, const QRectF& page)
        : document_(document), page_(page), body_(BodyFont(false), PdfDocument::MetricsDevice()),
          bold_(BodyFont(true), PdfDocument::MetricsDevice()), bodyMetrics_(body_), boldMetrics_(bold_),
          bodyFont_(QRawFont::fromFont(body_)), glyphs_(bodyFont_, document), boldFont_(QRawFont::fromFont(bold_)),
          boldGlyphs_(boldFont_, document)
    {
        title_ = bold_;
        title_.setPointSizeF(14);
        const QFontMetricsF& metrics = bodyMetrics_;
        rowHeight_ = metrics.height() * 1.45;
        lineStep_ = metrics.lineSpacing();
        pad_ = metrics.averageCharWidth() * 0.6;
    }

    double RowHeight() const { return rowHeight_; }
    double Pad() const { return pad_; }
    double FootHeight() const { return rowHeight_ * 1.5; }
    double SectionTitleHeight() const { return rowHeight_ * 1.6; }
    const QRectF& Page() const { return page_; }

    // The height a text of the page's width takes, wrapped at its blanks.
    double WrappedHeight(const QString& text) const
    {
        return std::max(rowHeight_,
                        bodyMetrics_.boundingRect(QRectF(0, 0, page_.width(), 1e6), Qt::TextWordWrap, text).height() +
                            rowHeight_ - bodyMetrics_.height());
    }

    // Height of the page head: the title and the head lines, wrapped.
    double HeadHeight(const QStringList& lines) const
    {
        double height = rowHeight_ * 1.6;
        for (const QString& line : lines)
            height += WrappedHeight(line);
        return height + rowHeight_ * 0.4;
    }

    // Lays out the page head once: the title and the head lines, wrapped,
    // each centred in its band as a text in a rectangle is.
    void PrepareHead(const QString& title, const QStringList& lines)
    {
        head_ = LayOut(title, title_, QRectF(page_.left(), page_.top(), page_.width(), rowHeight_ * 1.6), false);
        double y = page_.top() + rowHeight_ * 1.6;
        for (const QString& line : lines) {
            const double height = WrappedHeight(line);
            head_ += LayOut(line, body_, QRectF(page_.left(), y, page_.width(), height), true);
            y += height;
        }
    }

    void DrawHead() { Draw(head_); }

    // A text over the page's width, wrapped; its height.
    double DrawWrapped(double y, const QString& text)
    {
        const double height = WrappedHeight(text);
        Draw(LayOut(text, body_, QRectF(page_.left(), y, page_.width(), height), true));
        return height;
    }

    void DrawSectionTitle(double y, const QString& text)
    {
        const double baseline = y + SectionTitleHeight() - boldMetrics_.descent();
        if (boldGlyphs_.Width(text))
            boldGlyphs_.Append(text, page_.left(), baseline, boldIndexes_, boldPositions_);
        else
            DrawLine(QPointF(page_.left(), baseline), text, bold_);
    }

    void DrawFoot(int page, int pages)
    {
        const QString text = QStringLiteral("Seite %1 von %2").arg(page).arg(pages);
        const double baseline = Baseline(page_.bottom() - rowHeight_, bodyMetrics_);
        if (const std::optional<double> advance = glyphs_.Width(text))
            glyphs_.Append(text, page_.right() - *advance, baseline, indexes_, positions_);
        else
            DrawLine(QPointF(page_.right() - bodyMetrics_.horizontalAdvance(text), baseline), text, body_);
    }

    // The widths of the columns: each as wide as its widest cell or title.
    // What the page cannot hold is taken from the widest text columns (names,
    // clubs, remarks) alike; room to spare goes to those columns.
    QList<double> ColumnWidths(const QStringList& header, const QList<bool>& flexible, const QList<QStringList>& rows)
    {
        QList<double> widths;
        for (const QString& title : header)
            widths << boldMetrics_.horizontalAdvance(title);
        for (const QStringList& cells : rows) {
            for (qsizetype col = 0; col < cells.size(); ++col) {
                const std::optional<double> advance = glyphs_.Width(cells.at(col));
                widths[col] =
                    std::max(widths.at(col), advance ? *advance : bodyMetrics_.horizontalAdvance(cells.at(col)));
            }
        }
        double fixed = 0;
        double flex = 0;
        for (qsizetype col = 0; col < widths.size(); ++col) {
            widths[col] += 2 * pad_;
            (flexible.at(col) ? flex : fixed) += widths.at(col);
        }
        const double room = page_.width() - fixed;
        if (flex > room && room > 0) {
            // The widest text columns give up room first, down to a common width.
            QList<double> texts;
            for (qsizetype col = 0; col < widths.size(); ++col) {
                if (flexible.at(col))
                    texts << widths.at(col);
            }
            std::sort(texts.begin(), texts.end());
            double cap = room / double(texts.size());
            double left = room;
            for (qsizetype n = 0; n < texts.size(); ++n) {
                const double share = left / double(texts.size() - n);
                if (texts.at(n) > share) {
                    cap = share;
                    break;
                }
                left -= texts.at(n);
                cap = texts.at(n);
            }
            for (qsizetype col = 0; col < widths.size(); ++col) {
                if (flexible.at(col))
                    widths[col] = std::min(widths.at(col), cap);
            }
        } else if (flex > 0 && flex < room) {
            for (qsizetype col = 0; col < widths.size(); ++col) {
                if (flexible.at(col))
                    widths[col] *= room / flex;
            }
        }
        return widths;
    }

    // The column titles on a grey band.
    void DrawHeader(double y, const QStringList& header, const QList<bool>& right, const QList<double>& widths)
    {
        document_.FillRect(QRectF(page_.left(), y, page_.width(), rowHeight_), QColor(230, 230, 230));
        const double baseline = Baseline(y, boldMetrics_);
        double x = page_.left();
        for (qsizetype col = 0; col < header.size(); ++col) {
            const double width = widths.at(col);
            const std::optional<double> plain = boldGlyphs_.Width(header.at(col));
            const double advance = plain ? *plain : boldMetrics_.horizontalAdvance(header.at(col));
            const QPointF at(right.at(col) ? x + width - pad_ - advance : x + pad_, baseline);
            if (plain)
                boldGlyphs_.Append(header.at(col), at.x(), at.y(), boldIndexes_, boldPositions_);
            else
                DrawLine(at, header.at(col), bold_);
            x += width;
        }
        rules_.append(y + rowHeight_);
    }

    // The height of a row whose cells take up to `lines` lines.
    double RowHeight(qsizetype lines) const
    {
        return rowHeight_ + double(std::max<qsizetype>(lines, 1) - 1) * lineStep_;
    }

    // A text broken into lines of at most `room` wide: between runners of a
    // team where it can, else at blanks. A word wider than the room keeps a
    // line of its own and is cut short when drawn.
    QStringList WrapLines(const QString& text, double room)
    {
        // Most cells fit: they are measured once.
        if (TextWidth(text) <= room)
            return {text};
        QStringList lines;
        QString line;
        const auto add = [&](const QString& piece, QStringView joint) {
            if (line.isEmpty()) {
                line = piece;
            } else if (TextWidth(line) + TextWidth(joint) + TextWidth(piece) <= room) {
                line += joint;
                line += piece;
            } else {
                lines << line;
                line = piece;
            }
        };
        for (const QString& piece : text.split(TeamMemberSeparator)) {
            if (TextWidth(piece) <= room) {
                add(piece, TeamMemberSeparator);
                continue;
            }
            QStringView joint = TeamMemberSeparator;
            for (const QString& word : piece.split(u' ', Qt::SkipEmptyParts)) {
                add(word, joint);
                joint = u" ";
            }
        }
        if (!line.isEmpty() || lines.isEmpty())
            lines << line;
        return lines;
    }

    // One row of cells in columns of the given widths, right aligned where
    // `right` says so; the cell of column `wrap` (if any) on as many lines as
    // it needs. Its ruled line is drawn with the page's.
    void DrawRow(double y, const QStringList& cells, const QList<bool>& right, const QList<double>& widths,
                 qsizetype wrap = -1)
    {
        const double baseline = Baseline(y, bodyMetrics_);
        double x = page_.left();
        qsizetype lines = 1;
        for (qsizetype col = 0; col < cells.size(); ++col) {
            const double width = widths.at(col);
            if (col == wrap) {
                const QStringList parts = WrapLines(cells.at(col), width - 2 * pad_);
                for (qsizetype n = 0; n < parts.size(); ++n)
                    DrawCell(x, width, baseline + double(n) * lineStep_, parts.at(n), right.at(col));
                lines = parts.size();
            } else {
                DrawCell(x, width, baseline, cells.at(col), right.at(col));
            }
            x += width;
        }
        rules_.append(y + RowHeight(lines));
    }

    // The page's plain cells as one glyph run and its ruled lines, in one go:
    // one text object and one change of pen per page, not one of each per row.
    void DrawRules()
    {
        for (auto [font, indexes, positions] :
             {std::tuple{&bodyFont_, &indexes_, &positions_}, std::tuple{&boldFont_, &boldIndexes_, &boldPositions_}}) {
            document_.DrawGlyphs(*font, *indexes, *positions);
            indexes->clear();
            positions->clear();
        }
        QList<QLineF> lines;
        lines.reserve(rules_.size());
        for (const double y : std::as_const(rules_))
            lines.append(QLineF(page_.left(), y, page_.right(), y));
        // Grey, a three-hundredth of an inch wide.
        document_.DrawLines(lines, QColor(150, 150, 150), PdfDocument::Resolution / 300.0);
        rules_.clear();
    }

private:
    // One cell's text on its baseline: with the page's glyph run where the
    // font has its characters and it fits, else through Qt's text layout, cut
    // short where too wide.
    void DrawCell(double x, double width, double baseline, const QString& text, bool right)
    {
        const double room = width - 2 * pad_ + 0.01;
        const std::optional<double> advance = glyphs_.Width(text);
        if (advance && *advance <= room) {
            glyphs_.Append(text, right ? x + width - pad_ - *advance : x + pad_, baseline, indexes_, positions_);
            return;
        }
        // Too wide, or beyond the plain glyphs: Qt lays it out, with fallback fonts.
        const double laidOut = bodyMetrics_.horizontalAdvance(text);
        if (laidOut > room)
            DrawLine(QPointF(x + pad_, baseline), bodyMetrics_.elidedText(text, Qt::ElideRight, room), body_);
        else
            DrawLine(QPointF(right ? x + width - pad_ - laidOut : x + pad_, baseline), text, body_);
    }

    // A line of text laid out by Qt: its glyph runs.
    struct LaidOutLine
    {
        QPointF Origin; // the layout's top left
        QList<QGlyphRun> Runs;
        double Ascent = 0; // from the line's top to its baseline
    };

    // The text in lines of the band's width (wrapped at blanks where `wrap`
    // says so), centred in the band's height.
    QList<LaidOutLine> LayOut(const QString& given, const QFont& font, const QRectF& band, bool wrap) const
    {
        QString text = given;
        QTextLayout layout(text, font, PdfDocument::MetricsDevice());
        // A character that no installed font has would come out as nothing: it is drawn as a stand-in, and told.
        if (const QString shown = WithStandIns(text, font); shown != text) {
            text = shown;
            layout.setText(text);
            ++undrawn_;
        }
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        double height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(band.width());
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        MapGlyphs(layout, text);
        const QPointF origin(band.left(), band.top() + (band.height() - height) / 2);
        QList<LaidOutLine> lines;
        for (int n = 0; n < layout.lineCount(); ++n) {
            const QTextLine line = layout.lineAt(n);
            lines.append({origin, layout.glyphRuns(line.textStart(), line.textLength()), line.ascent()});
        }
        return lines;
    }

    // The text with StandIn for each character for which no installed font
    // has a glyph (and without the marks set on such a character).
    static QString WithStandIns(const QString& text, const QFont& font)
    {
        QTextLayout layout(text, font, PdfDocument::MetricsDevice());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(1e9);
        layout.endLayout();
        QString shown;
        bool replaced = false;
        for (int at = 0; at < text.size();) {
            const int length =
                text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
            const char32_t code = length == 2 ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1)) : text.at(at).unicode();
            const QChar::Category category = QChar::category(code);
            const bool mark = category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
                              category == QChar::Mark_Enclosing;
            // Blanks, controls and joiners draw nothing of their own; a mark goes with what it is set on.
            bool drawn = QChar::isSpace(code) || category == QChar::Other_Control || category == QChar::Other_Format ||
                         (mark && !replaced);
            for (const QGlyphRun& run : layout.glyphRuns(at, length)) {
                for (const quint32 glyph : run.glyphIndexes())
                    drawn = drawn || glyph != 0;
            }
            if (drawn) {
                shown += QStringView(text).mid(at, length);
                replaced = false;
            } else if (!mark) {
                shown += StandIn;
                replaced = true;
            }
            at += length;
        }
        return shown;
    }

    // Tells the document which characters each glyph of the layout shows:
    // a glyph may stand for several (an accent composed with its letter) and
    // in another order than written (right to left).
    void MapGlyphs(const QTextLayout& layout, const QString& text) const
    {
        struct Shown
        {
            QRawFont Font;
            quint32 Glyph;
            QString Text;
        };
        QList<Shown> shown;
        for (int at = 0; at < text.size();) {
            const int length = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
            for (const QGlyphRun& run : layout.glyphRuns(at, length)) {
                for (const quint32 glyph : run.glyphIndexes()) {
                    const auto known = std::find_if(shown.begin(), shown.end(), [&](const Shown& s) {
                        return s.Glyph == glyph && s.Font == run.rawFont();
                    });
                    if (known == shown.end())
                        shown.append({run.rawFont(), glyph, text.mid(at, length)});
                    else if (!known->Text.endsWith(text.mid(at, length)))
                        known->Text += text.mid(at, length);
                }
            }
            at += length;
        }
        for (const Shown& glyph : std::as_const(shown))
            document_.MapGlyph(glyph.Font, glyph.Glyph, glyph.Text);
    }

    void Draw(const QList<LaidOutLine>& lines)
    {
        for (const LaidOutLine& line : lines) {
            for (const QGlyphRun& run : line.Runs)
                document_.DrawGlyphRun(line.Origin, run);
        }
    }

    // One line of text starting at a point of its baseline, laid out by Qt.
    void DrawLine(const QPointF& baselineStart, const QString& text, const QFont& font)
    {
        QList<LaidOutLine> lines = LayOut(text, font, QRectF(), false);
        if (lines.isEmpty())
            return;
        lines.first().Origin = QPointF(baselineStart.x(), baselineStart.y() - lines.first().Ascent);
        Draw(lines.mid(0, 1));
    }

    double TextWidth(QStringView text)
    {
        const std::optional<double> advance = glyphs_.Width(text);
        return advance ? *advance : bodyMetrics_.horizontalAdvance(text.toString());
    }

    double Baseline(double y, const QFontMetricsF& metrics) const
    {
        return y + (rowHeight_ - metrics.height()) / 2 + metrics.ascent();
    }

public:
    // Drawn for a character no font has: visible, and in every font.
    static constexpr QChar StandIn = u'?';
    // How many texts were drawn with stand-ins so far.
    int Undrawn() const { return undrawn_; }

private:
    mutable int undrawn_ = 0;

    PdfDocument& document_;
    QRectF page_;
    QFont body_;
    QFont bold_;
    QFont title_;
    QFontMetricsF bodyMetrics_;
    QFontMetricsF boldMetrics_;
    QRawFont bodyFont_;
    GlyphTable glyphs_;
    QList<quint32> indexes_;
    QList<QPointF> positions_;
    QRawFont boldFont_;
    GlyphTable boldGlyphs_;
    QList<quint32> boldIndexes_;
    QList<QPointF> boldPositions_;
    QList<LaidOutLine> head_; // the page head, laid out once
    QList<double> rules_;
    double rowHeight_ = 0;
    double lineStep_ = 0; // from one line of a wrapped cell to the next
    double pad_ = 0;
};

} // namespace

namespace {
// A runner's line as the report of undrawn names tells it: "Nr. 12 Name, Vorname".
QString RunnerOfRow(const QList<ResultColumn>& columns, const QStringList& cells)
{
    QString number;
    QStringList name;
    for (qsizetype col = 0; col < columns.size() && col < cells.size(); ++col) {
        if (columns.at(col) == ResultColumn::Number)
            number = cells.at(col);
        else if ((columns.at(col) == ResultColumn::LastName || columns.at(col) == ResultColumn::FirstName) &&
                 !cells.at(col).isEmpty())
            name << cells.at(col);
    }
    return QStringLiteral("Nr. %1 %2").arg(number, name.join(QStringLiteral(", "))).trimmed();
}
} // namespace

bool WriteResultPdf(const ResultList& list, const QString& fileName, QString* error, QStringList* undrawn)
{
    // Into a temporary file first: an old list of that name stays whole until the new one is.
    QSaveFile file(fileName);
    if (!IsReplaceableFile(fileName) || !file.open(QIODevice::WriteOnly)) {
        *error =
            QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    {
        // A4, whole dots of the document placing every glyph as exactly as the eye can tell.
        PdfDocument document(QSizeF(210, 297), QMarginsF(15, 12, 15, 12));
        document.SetTitle(ResultTitle(list));
        document.SetCreator(QStringLiteral("Taktora-Marathon"));
        const QRectF page = document.Printable();
        PdfLayout layout(document, page);

        const QString title = ResultTitle(list);
        const QStringList head = ResultHeadLines(list);
        const QStringList notes = ResultFootNotes(list);
        const double top = layout.HeadHeight(head);
        layout.PrepareHead(title, head);
        const double bottom = page.bottom() - layout.FootHeight();
        const double rowHeight = layout.RowHeight();

        // The tables of the document: the runners' sections, then the team rankings.
        struct Block
        {
            QString Title;
            QStringList Header;
            QList<bool> Right;
            QList<double> Widths;
            qsizetype Lines = 0;
            std::function<QStringList(qsizetype)> Line;
            qsizetype Wrap = -1; // the column whose cells wrap; -1: none
            std::function<QString(const QStringList&)> Who; // whose line it is, for the report of undrawn names
        };
        std::vector<Block> blocks;
        const QList<ResultSection> sections = ResultSections(list);
        if (!sections.isEmpty()) {
            // Every section has the same columns: sized once, by the overall list's cells.
            const ResultSection& overall = sections.constFirst();
            QList<bool> right;
            QList<bool> flexible;
            for (const ResultColumn column : overall.Columns) {
                right << RightAligned(column);
                flexible << (column == ResultColumn::LastName || column == ResultColumn::FirstName ||
                             column == ResultColumn::Club || column == ResultColumn::Remark);
            }
            QList<QStringList> rows;
            rows.reserve(overall.Entries.size());
            for (const qsizetype index : overall.Entries)
                rows << ResultRow(list, overall, index);
            const QList<double> widths = layout.ColumnWidths(overall.Header, flexible, rows);
            // A club's name too long for its column goes on over further lines rather than being cut.
            const qsizetype club = overall.Columns.indexOf(ResultColumn::Club);
            for (const ResultSection& section : sections) {
                blocks.push_back(
                    {section.Title, section.Header, right, widths, section.Entries.size(),
                     [&list, &section](qsizetype line) { return ResultRow(list, section, section.Entries.at(line)); },
                     club, [&section](const QStringList& cells) { return RunnerOfRow(section.Columns, cells); }});
            }
        }
        const QList<TeamTable> teams = TeamTables(list);
        for (const TeamTable& table : teams) {
            // The runners' cell takes the room the page has left, wrapped.
            const QList<double> widths = layout.ColumnWidths(table.Header, {false, true, false, true}, table.Rows);
            blocks.push_back({table.Title, table.Header, table.Right, widths, table.Rows.size(),
                              [&table](qsizetype line) { return table.Rows.at(line); }, 3,
                              [](const QStringList& cells) {
                                  return QStringLiteral("Mannschaft %1").arg(cells.value(1));
                              }});
        }

        // The tables run on one after another; a page ends only where it is
        // full, and a table starts on a new page only when its title, the
        // column titles and two lines no longer fit. Run twice: first to count
        // the pages, then to draw them.
        QStringList undrawnLines;
        if (layout.Undrawn() > 0)
            undrawnLines << QStringLiteral("Überschrift: ") + title;
        const auto flow = [&](bool draw, int pages) {
            int pageNumber = 1;
            double y = top;
            const auto startPage = [&] {
                if (draw) {
                    layout.DrawHead();
                    layout.DrawFoot(pageNumber, pages);
                }
                y = top;
            };
            const auto nextPage = [&] {
                if (draw) {
                    layout.DrawRules();
                    document.NewPage();
                }
                ++pageNumber;
                startPage();
            };
            startPage();
            for (const Block& block : blocks) {
                const qsizetype lines = std::min<qsizetype>(2, std::max<qsizetype>(1, block.Lines));
                if (y > top && y + layout.SectionTitleHeight() + rowHeight * double(1 + lines) > bottom)
                    nextPage();
                if (draw)
                    layout.DrawSectionTitle(y, block.Title);
                y += layout.SectionTitleHeight();
                if (draw)
                    layout.DrawHeader(y, block.Header, block.Right, block.Widths);
                y += rowHeight;
                for (qsizetype line = 0; line < block.Lines; ++line) {
                    QStringList cells;
                    double height = rowHeight;
                    if (block.Wrap >= 0) {
                        cells = block.Line(line);
                        height = layout.RowHeight(
                            layout.WrapLines(cells.at(block.Wrap), block.Widths.at(block.Wrap) - 2 * layout.Pad())
                                .size());
                    }
                    if (y + height > bottom) {
                        nextPage();
                        if (draw) {
                            layout.DrawSectionTitle(y, block.Title + QStringLiteral(" (Fortsetzung)"));
                            layout.DrawHeader(y + layout.SectionTitleHeight(), block.Header, block.Right, block.Widths);
                        }
                        y += layout.SectionTitleHeight() + rowHeight;
                    }
                    if (draw) {
                        if (block.Wrap < 0)
                            cells = block.Line(line);
                        const int before = layout.Undrawn();
                        layout.DrawRow(y, cells, block.Right, block.Widths, block.Wrap);
                        // A runner is in several sections: told once.
                        if (layout.Undrawn() != before && !undrawnLines.contains(block.Who(cells)))
                            undrawnLines << block.Who(cells);
                    }
                    y += height;
                }
            }
            for (const QString& note : notes) {
                const double height = layout.WrappedHeight(note);
                if (y + rowHeight * 0.5 + height > bottom)
                    nextPage();
                if (draw)
                    layout.DrawWrapped(y + rowHeight * 0.5, note);
                y += rowHeight * 0.5 + height;
            }
            if (draw)
                layout.DrawRules();
            return pageNumber;
        };
        flow(true, flow(false, 0));
        if (undrawn)
            *undrawn = undrawnLines;
        if (!document.Write(file)) {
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
