#include "results/ResultWriters.h"

#include "base/SafeFile.h"
#include "exports/CsvFile.h"
#include "exports/OfficeLibrary.h"
#include "timing/DurationText.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace {

const QStringList OverallHeader{"Platz", "Nr.", "Name", "Vorname", "Verein", "AK", "AK-Pl.", "Zeit", "Bemerkung"};
const QStringList CategoryHeader{"AK-Pl.", "Nr.", "Name", "Vorname", "Verein", "Platz", "Zeit", "Bemerkung"};

bool RightAligned(const QString& column)
{
    return column == u"Platz" || column == u"Nr." || column == u"AK-Pl." || column == u"Zeit";
}

// A place as the protocol writes it; empty for none.
QString PlaceCell(int place)
{
    return place > 0 ? PlaceText(place) : QString();
}

QString Remark(const ResultList& list, const ResultEntry& entry)
{
    if (list.HasStartList && !entry.OnStartList)
        return QStringLiteral("nicht in der Startliste");
    return QString();
}

// The place cell: the place, or why the entry has none.
QString RankCell(int place, const ResultEntry& entry)
{
    return entry.Place > 0 ? PlaceCell(place) : ResultStatusText(entry);
}

QString DistanceText(int metres)
{
    return QLocale(QLocale::German).toString(metres / 1000.0, 'g', 15) + QStringLiteral(" km");
}

QString CsvField(const QString& cell)
{
    // Names and clubs come from outside: a spreadsheet must not run them as formulas.
    const QString text = SpreadsheetText(cell);
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r') &&
        text.trimmed() == text)
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Sheet names: at most 31 characters, none of []:*?/\, unique without regard to case.
QString SheetName(QString name, QStringList& used)
{
    for (const QChar c : QStringLiteral("[]:*?/\\"))
        name.replace(c, u'_');
    name = name.left(31);
    QString unique = name;
    for (int n = 2; used.contains(unique, Qt::CaseInsensitive); ++n)
        unique = name.left(31 - 1 - int(QString::number(n).size())) + u'_' + QString::number(n);
    used << unique;
    return unique;
}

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
    if (header == OverallHeader)
        return {0.07, 0.07, 0.15, 0.12, 0.18, 0.06, 0.07, 0.09, 0.19};
    return {0.07, 0.07, 0.16, 0.13, 0.21, 0.07, 0.10, 0.19};
}

} // namespace

QString ResultTitle(const ResultList& list)
{
    return list.Race.Name.trimmed().isEmpty() ? QStringLiteral("Ergebnisliste") : list.Race.Name.trimmed();
}

QStringList ResultHeadLines(const ResultList& list)
{
    const QLocale german(QLocale::German);
    QStringList parts;
    if (list.Race.Date.isValid())
        parts << german.toString(list.Race.Date, QStringLiteral("dddd, d. MMMM yyyy"));
    if (list.Race.StartTime.isValid())
        parts << QStringLiteral("Start %1 Uhr").arg(list.Race.StartTime.toString(QStringLiteral("HH:mm:ss")));
    if (list.Race.DistanceMetres > 0)
        parts << QStringLiteral("Strecke %1").arg(DistanceText(list.Race.DistanceMetres));
    QStringList lines;
    if (!parts.isEmpty())
        lines << parts.join(QStringLiteral(" · "));
    int finishers = 0;
    for (const ResultEntry& entry : list.Entries)
        finishers += entry.Place > 0 ? 1 : 0;
    lines << QStringLiteral("%1 im Ziel; Zeiten %2")
                 .arg(german.toString(finishers), list.Rounding == TimeRounding::UpToSeconds
                                                      ? QStringLiteral("auf volle Sekunden aufgerundet")
                                                      : QStringLiteral("wie im Protokoll"));
    if (!list.CategoryRule.isEmpty())
        lines << list.CategoryRule;
    return lines;
}

QList<ResultSection> ResultSections(const ResultList& list)
{
    QList<ResultSection> sections;
    ResultSection overall{QStringLiteral("Gesamtwertung"), OverallHeader, {}, true};
    overall.Entries.reserve(list.Entries.size());
    for (qsizetype index = 0; index < list.Entries.size(); ++index)
        overall.Entries.append(index);
    sections << overall;
    for (const ResultCategory& category : list.Categories)
        sections << ResultSection{QStringLiteral("Altersklasse ") + category.Name, CategoryHeader, category.Entries,
                                  false};
    return sections;
}

QStringList ResultRow(const ResultList& list, const ResultSection& section, qsizetype index)
{
    const ResultEntry& entry = list.Entries.at(index);
    if (section.Overall) {
        return {RankCell(entry.Place, entry),
                entry.Number,
                entry.LastName,
                entry.FirstName,
                entry.Club,
                entry.Category,
                entry.Status == ParticipantStatus::None ? PlaceCell(entry.CategoryPlace) : QString(),
                entry.TimeText,
                Remark(list, entry)};
    }
    return {RankCell(entry.CategoryPlace, entry),
            entry.Number,
            entry.LastName,
            entry.FirstName,
            entry.Club,
            PlaceCell(entry.Place),
            entry.TimeText,
            Remark(list, entry)};
}

QByteArray ResultHtml(const ResultList& list)
{
    QString html;
    html.reserve(256 * (list.Entries.size() * 2 + 20));
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    html += ResultTitle(list).toHtmlEscaped();
    html += QStringLiteral("</title>\n<style>\n"
                           "body{font-family:Arial,Helvetica,sans-serif;margin:1em;color:#111;background:#fff}\n"
                           "h1{font-size:1.5em;margin:0 0 .3em}\n"
                           "h2{font-size:1.15em;margin:1.5em 0 .4em}\n"
                           "p.head{margin:.15em 0;color:#333}\n"
                           "div.wrap{overflow-x:auto}\n"
                           "table{border-collapse:collapse;width:100%;font-size:.95em}\n"
                           "th,td{border-bottom:1px solid #ccc;padding:.3em .45em;text-align:left;vertical-align:top}\n"
                           "th{background:#eee;white-space:nowrap}\n"
                           "td.r,th.r{text-align:right;white-space:nowrap}\n"
                           "tr.mark td{color:#777}\n"
                           "@media (max-width:600px){body{margin:.4em;font-size:.88em}th,td{padding:.25em .3em}}\n"
                           "@media print{body{margin:0;font-size:9pt}div.wrap{overflow:visible}h2{break-before:page}"
                           "thead{display:table-header-group}tr{break-inside:avoid}}\n"
                           "</style>\n</head>\n<body>\n<h1>");
    html += ResultTitle(list).toHtmlEscaped();
    html += QStringLiteral("</h1>\n");
    for (const QString& line : ResultHeadLines(list))
        html += QStringLiteral("<p class=\"head\">") + line.toHtmlEscaped() + QStringLiteral("</p>\n");
    for (const ResultSection& section : ResultSections(list)) {
        html += QStringLiteral("<h2>") + section.Title.toHtmlEscaped() +
                QStringLiteral("</h2>\n<div class=\"wrap\"><table>\n<thead><tr>");
        QList<bool> right;
        for (const QString& column : section.Header) {
            right << RightAligned(column);
            html += (right.constLast() ? QStringLiteral("<th class=\"r\">") : QStringLiteral("<th>")) +
                    column.toHtmlEscaped() + QStringLiteral("</th>");
        }
        html += QStringLiteral("</tr></thead>\n<tbody>\n");
        for (const qsizetype entry : section.Entries) {
            const QStringList row = ResultRow(list, section, entry);
            // A row whose first cell is no place is a marked runner's, or a finish without a place.
            const bool mark = row.constFirst().isEmpty() || !row.constFirst().front().isDigit();
            html += mark ? QStringLiteral("<tr class=\"mark\">") : QStringLiteral("<tr>");
            for (qsizetype col = 0; col < row.size(); ++col) {
                html += (right.at(col) ? QStringLiteral("<td class=\"r\">") : QStringLiteral("<td>")) +
                        row.at(col).toHtmlEscaped() + QStringLiteral("</td>");
            }
            html += QStringLiteral("</tr>\n");
        }
        html += QStringLiteral("</tbody>\n</table></div>\n");
    }
    html += QStringLiteral("</body>\n</html>\n");
    return html.toUtf8();
}

QByteArray ResultCsv(const ResultList& list)
{
    QString csv;
    csv.reserve(100 * (list.Entries.size() + 1));
    csv += QStringLiteral("Platz;Startnummer;Nachname;Vorname;Verein;Geschlecht;Jahrgang;Altersklasse;AK-Platz;Zeit;"
                          "Status\r\n");
    for (const ResultEntry& entry : list.Entries) {
        const QStringList fields{entry.Place > 0 ? QString::number(entry.Place) : QString(),
                                 entry.Number,
                                 entry.LastName,
                                 entry.FirstName,
                                 entry.Club,
                                 SexLetter(entry.Sex),
                                 entry.BirthYear > 0 ? QString::number(entry.BirthYear) : QString(),
                                 entry.Category,
                                 entry.CategoryPlace > 0 && entry.Status == ParticipantStatus::None
                                     ? QString::number(entry.CategoryPlace)
                                     : QString(),
                                 entry.ClockText.isEmpty() ? entry.TimeText : entry.ClockText,
                                 ResultStatusText(entry)};
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                csv += u';';
            csv += CsvField(fields.at(i));
        }
        csv += QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + csv.toUtf8();
}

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

bool WriteResultXlsx(const ResultList& list, const QString& fileName, QString* error)
{
    QString loadError;
    const OfficeFunctions* office = OfficeLibrary(&loadError);
    if (!office) {
        *error = loadError;
        return false;
    }
    const auto text = [](const QString& content) { return OfficeCell{OfficeCell::Text, content, 0, 0}; };
    const auto number = [](int value) {
        return value > 0 ? OfficeCell{OfficeCell::Number, QString(), double(value), 0} : OfficeCell{};
    };
    const auto time = [&](const ResultEntry& entry) {
        return entry.Ms >= 0 ? OfficeCell{OfficeCell::Duration, QString(), entry.Ms / 1000.0, entry.Decimals}
                             : text(entry.TimeText);
    };
    // A start number that is a plain whole number is one, so that it sorts and filters as a number;
    // "007" or "12a" stay text as they are written.
    const auto startNumber = [&](const QString& content) {
        bool isNumber = false;
        const qlonglong value = content.toLongLong(&isNumber);
        return isNumber && value > 0 && value < (qlonglong(1) << 53) && QString::number(value) == content
                   ? OfficeCell{OfficeCell::Number, QString(), double(value), 0}
                   : text(content);
    };
    const auto row = [&](const ResultEntry& entry) {
        const bool finisher = entry.Status == ParticipantStatus::None;
        return QList<OfficeCell>{number(entry.Place),
                                 startNumber(entry.Number),
                                 text(entry.LastName),
                                 text(entry.FirstName),
                                 text(entry.Club),
                                 text(SexLetter(entry.Sex)),
                                 number(entry.BirthYear),
                                 text(entry.Category),
                                 finisher ? number(entry.CategoryPlace) : OfficeCell{},
                                 time(entry),
                                 text(ResultStatusText(entry))};
    };
    QList<OfficeCell> header;
    for (const char* column : {"Platz", "Startnummer", "Nachname", "Vorname", "Verein", "Geschlecht", "Jahrgang",
                               "Altersklasse", "AK-Platz", "Zeit", "Status"})
        header << text(QString::fromLatin1(column));

    QStringList used;
    QList<OfficeSheet> sheets;
    OfficeSheet overall{SheetName(QStringLiteral("Gesamt"), used), {header}};
    overall.Rows.reserve(list.Entries.size() + 1);
    for (const ResultEntry& entry : list.Entries)
        overall.Rows << row(entry);
    sheets << overall;
    for (const ResultCategory& category : list.Categories) {
        OfficeSheet sheet{SheetName(category.Name, used), {header}};
        for (const qsizetype index : category.Entries)
            sheet.Rows << row(list.Entries.at(index));
        sheets << sheet;
    }

    // The workbook library writes only to a path: a temporary one, then the bytes go in place whole.
    QTemporaryDir temporary;
    const QString temporaryFile = temporary.filePath(QStringLiteral("list.xlsx"));
    QFile written(temporaryFile);
    if (!temporary.isValid() || !office->WriteXlsxSheets(sheets, temporaryFile) || !written.open(QIODevice::ReadOnly) ||
        !SaveFileBytes(fileName, written.readAll())) {
        *error =
            QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    return true;
}

QStringList ResultFilePaths(int formats, const QString& folder, const QString& baseName)
{
    const QDir dir(folder);
    QStringList paths;
    for (const auto& [format, extension] : {std::pair{ResultPdfFormat, ".pdf"}, std::pair{ResultXlsxFormat, ".xlsx"},
                                            std::pair{ResultHtmlFormat, ".html"}, std::pair{ResultCsvFormat, ".csv"}}) {
        if (formats & format)
            paths << dir.absoluteFilePath(baseName + QLatin1String(extension));
    }
    return paths;
}

bool WriteResultFiles(const ResultList& list, int formats, const QString& folder, const QString& baseName,
                      QStringList* written, QString* error)
{
    struct Job
    {
        QString Path;
        std::function<QString()> Write; // the error text, empty when written
        QString Error;
    };
    const auto bytesJob = [](const QString& path, std::function<QByteArray()> make) {
        return [path, make] {
            return SaveFileBytes(path, make()) ? QString()
                                               : QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.")
                                                     .arg(QDir::toNativeSeparators(path));
        };
    };
    // The costliest first (the paths' order): each lane below takes the next job when it is free,
    // so on two cores the PDF has one to itself while the others share the second.
    std::vector<Job> jobs;
    for (const QString& path : ResultFilePaths(formats, folder, baseName)) {
        if (path.endsWith(QLatin1String(".pdf"))) {
            jobs.push_back({path,
                            [&list, path] {
                                QString text;
                                return WriteResultPdf(list, path, &text) ? QString() : text;
                            },
                            {}});
        } else if (path.endsWith(QLatin1String(".xlsx"))) {
            jobs.push_back({path,
                            [&list, path] {
                                QString text;
                                return WriteResultXlsx(list, path, &text) ? QString() : text;
                            },
                            {}});
        } else if (path.endsWith(QLatin1String(".html"))) {
            jobs.push_back({path, bytesJob(path, [&list] { return ResultHtml(list); }), {}});
        } else {
            jobs.push_back({path, bytesJob(path, [&list] { return ResultCsv(list); }), {}});
        }
    }

    // As many lanes as cores (more threads than cores would only slow the PDF, the longest job);
    // this thread is one of them.
    std::atomic<size_t> next = 0;
    const auto lane = [&jobs, &next] {
        for (size_t index = next++; index < jobs.size(); index = next++)
            jobs[index].Error = jobs[index].Write();
    };
    const size_t lanes = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, std::max<size_t>(jobs.size(), 1));
    std::vector<std::future<void>> others;
    for (size_t n = 1; n < lanes; ++n)
        others.push_back(std::async(std::launch::async, lane));
    lane();
    for (std::future<void>& other : others)
        other.get();

    QStringList errors;
    for (const Job& job : jobs) {
        if (job.Error.isEmpty())
            *written << job.Path;
        else
            errors << job.Error;
    }
    if (!errors.isEmpty())
        *error = errors.join(u'\n');
    return errors.isEmpty();
}
