/*
 * Builds one self-contained HTML page from the format-neutral content in ListContent and returns
 * it as UTF-8 bytes. The page holds the title, the head lines, a table for each result section, a
 * table for each team group, then the foot notes. The CSS classes for each column are worked out
 * once while the section's header is written, and every row reuses them. Cell text goes through
 * AppendEscaped, which writes each unescaped run straight into the one reserved page string.
 */
#include "results/HtmlResults.h"

#include "results/ListContent.h"

namespace {

// Appends the text with HTML's special characters as entities, as
// QString::toHtmlEscaped() writes them, without a string of its own per cell.
void AppendEscaped(QString& html, QStringView text)
{
    // `from` marks the start of the run not yet copied. For "A<B", at=1 appends "A" and then
    // "&lt;" and sets from=2, and the tail after the loop appends "B", giving "A&lt;B".
    qsizetype from = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        const char* entity = c == u'<'   ? "&lt;"
                             : c == u'>' ? "&gt;"
                             : c == u'&' ? "&amp;"
                             : c == u'"' ? "&quot;"
                                         : nullptr;
        if (!entity)
            continue;
        // Copies the plain run before the special character in one append instead of one character
        // at a time.
        html += text.sliced(from, at - from);
        html += QLatin1String(entity);
        from = at + 1;
    }
    html += text.sliced(from);
}

} // namespace

QByteArray ResultHtml(const ResultList& list)
{
    const QList<ResultSection> sections = ResultSections(list);
    const QList<TeamTable> teams = TeamTables(list);
    // Room for all rows at once: growing a string of tens of megabytes copies it each time.
    qsizetype rows = 20;
    for (const ResultSection& section : sections)
        rows += section.Entries.size();
    for (const TeamTable& table : teams)
        rows += 2 * table.Rows.size();
    QString html;
    html.reserve(300 * rows);
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    // The escaped title appears twice: once in the tab's title here and once in the h1 below.
    html += ResultTitle(list).toHtmlEscaped();
    html += QStringLiteral(
        "</title>\n<style>\n"
        "body{font-family:Arial,Helvetica,sans-serif;margin:1em;color:#111;background:#fff}\n"
        "h1{font-size:1.5em;margin:0 0 .3em}\n"
        "h2{font-size:1.15em;margin:1.5em 0 .4em}\n"
        "p.head{margin:.15em 0;color:#333}\n"
        "p.note{margin:1em 0;color:#333;font-size:.9em}\n"
        "div.wrap{overflow-x:auto}\n"
        "table{border-collapse:collapse;width:100%;font-size:.95em}\n"
        "th,td{border-bottom:1px solid #ccc;padding:.3em .45em;text-align:left;vertical-align:top}\n"
        "th{background:#eee;white-space:nowrap}\n"
        "td.r,th.r{text-align:right;white-space:nowrap}\n"
        "tr.mark td{color:#777}\n"
        "@media (max-width:600px){body{margin:.4em;font-size:.88em}th,td{padding:.25em .3em}.o{display:none}}\n"
        "@media print{body{margin:0;font-size:9pt}div.wrap{overflow:visible}h2{break-after:avoid}"
        "thead{display:table-header-group}tr{break-inside:avoid}}\n"
        "</style>\n</head>\n<body>\n<h1>");
    html += ResultTitle(list).toHtmlEscaped();
    html += QStringLiteral("</h1>\n");
    for (const QString& line : ResultHeadLines(list))
        html += QStringLiteral("<p class=\"head\">") + line.toHtmlEscaped() + QStringLiteral("</p>\n");
    for (const ResultSection& section : sections) {
        html += QStringLiteral("<h2>") + section.Title.toHtmlEscaped() +
                QStringLiteral("</h2>\n<div class=\"wrap\"><table>\n<thead><tr>");
        // The cells' classes: right aligned, and left out on a phone's narrow screen.
        QStringList classes;
        // Classes are collected in column order, so classes.at(col) in the row loop matches the
        // cell ResultRow gives for the same column.
        for (qsizetype col = 0; col < section.Columns.size(); ++col) {
            const ResultColumn column = section.Columns.at(col);
            QStringList names;
            if (RightAligned(column))
                names << QStringLiteral("r");
            // Cells with class "o" are hidden by the max-width:600px media rule, which keeps name,
            // club and time on a phone.
            if (column == ResultColumn::BirthYear || column == ResultColumn::Category ||
                column == ResultColumn::CategoryPlace || column == ResultColumn::SexPlace)
                names << QStringLiteral("o");
            // An empty string leaves a bare "<th>" or "<td>" with no class attribute.
            classes << (names.isEmpty() ? QString() : QStringLiteral(" class=\"%1\"").arg(names.join(u' ')));
            html += QStringLiteral("<th") + classes.constLast() + u'>' + section.Header.at(col).toHtmlEscaped() +
                    QStringLiteral("</th>");
        }
        html += QStringLiteral("</tr></thead>\n<tbody>\n");
        for (const qsizetype entry : section.Entries) {
            const QStringList row = ResultRow(list, section, entry);
            // A marked runner's row, or a finish without a place.
            const bool mark = list.Entries.at(entry).Place <= 0;
            html += mark ? QStringLiteral("<tr class=\"mark\">") : QStringLiteral("<tr>");
            // Piece by piece: a large race has half a million cells, each a temporary string less.
            for (qsizetype col = 0; col < row.size(); ++col) {
                html += QLatin1String("<td");
                html += classes.at(col);
                html += u'>';
                AppendEscaped(html, row.at(col));
                html += QLatin1String("</td>");
            }
            html += QStringLiteral("</tr>\n");
        }
        html += QStringLiteral("</tbody>\n</table></div>\n");
    }
    for (const TeamTable& table : teams) {
        html += QStringLiteral("<h2>") + table.Title.toHtmlEscaped() +
                QStringLiteral("</h2>\n<div class=\"wrap\"><table>\n<thead><tr>");
        // Team tables take their alignment from TeamTable::Right and use no "o" class, so every
        // team column stays visible on a narrow screen.
        for (qsizetype col = 0; col < table.Header.size(); ++col) {
            html += (table.Right.at(col) ? QStringLiteral("<th class=\"r\">") : QStringLiteral("<th>")) +
                    table.Header.at(col).toHtmlEscaped() + QStringLiteral("</th>");
        }
        html += QStringLiteral("</tr></thead>\n<tbody>\n");
        for (const QStringList& row : table.Rows) {
            html += QLatin1String("<tr>");
            for (qsizetype col = 0; col < row.size(); ++col) {
                html += table.Right.at(col) ? QLatin1String("<td class=\"r\">") : QLatin1String("<td>");
                AppendEscaped(html, row.at(col));
                html += QLatin1String("</td>");
            }
            html += QStringLiteral("</tr>\n");
        }
        html += QStringLiteral("</tbody>\n</table></div>\n");
    }
    for (const QString& note : ResultFootNotes(list))
        html += QStringLiteral("<p class=\"note\">") + note.toHtmlEscaped() + QStringLiteral("</p>\n");
    html += QStringLiteral("</body>\n</html>\n");
    // The bytes are UTF-8, matching the meta charset written at the top of the page.
    return html.toUtf8();
}
