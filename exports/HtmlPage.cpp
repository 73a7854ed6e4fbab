/*
 * Writes the protocol as a web page of fixed-width text. PageStart supplies the head, the style
 * sheet and the opening of a PRE block. Each table row then follows as one line of cells, padded
 * by PadCell to HtmlColumnWidths and escaped by AppendEscaped. PageEnd closes the block and adds
 * the word mark. The whole page is built in memory and only then saved as Windows-1252 by
 * SaveCp1252File.
 */
#include "exports/HtmlPage.h"

#include "base/AppInfo.h"
#include "base/Cp1252.h"
#include "protocol/ProtocolTable.h"

#include <QFileInfo>

namespace {

// The head and the style sheet, up to the opening of the preformatted table.
QString PageStart()
{
    // All placeholders are filled in one arg call, so a % inside the inserted AppInfo values is
    // not read again as a placeholder.
    return QStringLiteral("<HTML>\r\n"
                          "<HEAD>\r\n"
                          "<!-- %1 -->\r\n"
                          "<TITLE>%2</TITLE>\r\n"
                          "<META http-equiv=Content-Type content=\"text/html; charset=iso-8859-1\">\r\n"
                          "<META name=keywords content=\"Marathon\">\r\n"
                          "<META name=description content=\"%3\">\r\n"
                          "<META name=\"Webdesign\" content=\"%4\">\r\n"
                          "<STYLE type=text/css>\r\n"
                          "body {  background-color:#ECF5FF;\r\n"
                          "\tfont-family:Arial;\r\n"
                          "\tscrollbar-base-color:#8C8CC6;\r\n"
                          "\tscrollbar-3dlight-color:#FFFFFF;\r\n"
                          "\tscrollbar-arrow-color:#FFFFFF;\r\n"
                          "\tscrollbar-darkshadow-color:0;\r\n"
                          "\tscrollbar-face-color:#91B5FF;\r\n"
                          "\tscrollbar-highlight-color:#FFFFFF;\r\n"
                          "\tscrollbar-shadow-color:0;\r\n"
                          "\tscrollbar-track-color:#ECF5FF;}\r\n"
                          "h1 {\tbackground:#FFFFFF;\r\n"
                          "\tfont-size:14pt;\tcolor:#333333;\r\n"
                          "\tfont-style:italic;\r\n"
                          "\tborder-bottom:4px double;\r\n"
                          "\tpadding-bottom:4px;}\r\n"
                          "pre {\tbackground-color: #FFFFFF;\r\n"
                          "\tbackground-image: url(Taktora.gif);\r\n"
                          "\tline-height: 22px;\r\n"
                          "\tWIDTH: 649px;\r\n"
                          "\tbackground-repeat: repeat-y;\r\n"
                          "\ttext-transform: uppercase;\r\n"
                          "\tborder:solid;\r\n"
                          "\tborder-width: 0px 0px 1px;\r\n"
                          "\tborder-color: black black #999999}\r\n"
                          "A:hover{background-color: #FFFFFF;\r\n"
                          "\tTEXT-DECORATION: none}\r\n"
                          "</STYLE>\r\n"
                          "</HEAD>\r\n"
                          "<BODY>\r\n"
                          "<DIV style=\"FILTER: Blur(direction=225, strength=6); WIDTH:100%\">\r\n"
                          "<H1>Zeitenprotokoll</H1></div>\r\n"
                          "<PRE>\r\n")
        .arg(AppInfo::PageComment, AppInfo::Title, AppInfo::Slogan, AppInfo::WebHost);
}

// The word mark linking to the maker's web site. Its FONT and B tags stay open,
// as the page has always had them.
QString PageEnd()
{
    return QStringLiteral("</pre>\r\n"
                          "<FONT face=Arial size=4><B>\r\n"
                          "<P align=right><a style=\"cursor:help\" href=\"%1\" title=\"%2\">"
                          "<FONT color=#FF0000>%3<FONT color=#009900>%4<FONT color=#999999>%5</a>"
                          "<FONT color=#666600 size=3>&nbsp;Software</P>\r\n"
                          "</body></html>\r\n")
        .arg(AppInfo::WebSite, AppInfo::Title, AppInfo::WordMarkRed, AppInfo::WordMarkGreen, AppInfo::WebDomainEnding);
}

// Columns beyond the five of the protocol (from a loaded file) are written like
// the last one rather than dropped.
int ColumnWidth(int col)
{
    // Example: with five widths, column 5 and every later one get the last width, 12.
    return col < int(HtmlColumnWidths.size()) ? HtmlColumnWidths[col] : HtmlColumnWidths.back();
}

void AppendEscaped(QString& page, const QString& text)
{
    // Copies the stretches between special characters in one append each; only &, < and > are
    // replaced, which is enough for text between tags.
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QLatin1String entity;
        if (text[i] == u'&')
            entity = QLatin1String("&amp;");
        else if (text[i] == u'<')
            entity = QLatin1String("&lt;");
        else if (text[i] == u'>')
            entity = QLatin1String("&gt;");
        else
            continue;
        page += QStringView(text).mid(start, i - start);
        page += entity;
        start = i + 1;
    }
    page += QStringView(text).mid(start);
}

} // namespace

QString PadCell(const QString& text, int width, bool leftAlign)
{
    // Examples: ("abc", 5, left) gives "abc" plus three blanks, ("abc", 5, right) gives "  abc ",
    // and ("abcdefgh", 5, either) gives "abcde ".
    if (width <= 0)
        return QString();
    QString result = text;
    if (result.size() < width) {
        const QString blanks(width - result.size(), u' ');
        result = leftAlign ? result + blanks : blanks + result;
    }
    // Cutting after padding keeps a long text to exactly `width` characters before the blank, so
    // every cell takes width + 1 characters.
    result.truncate(width);
    result += u' ';
    return result;
}

bool WriteHtml(const ProtocolTable& table, const QString& fileName, QString* errorText)
{
    QString page = PageStart();
    for (int row = 0; row < table.RowCount(); ++row) {
        // Columns 0 and 1 are padded on the right and all later ones on the left, so numbers and
        // times line up at their ends.
        for (int col = 0; col < table.ColCount(); ++col) {
            QString text = table.GetCell(col, row);
            // Only the first comma becomes a dot: "1:02,3" becomes "1:02.3", and any later comma
            // stays.
            const qsizetype comma = text.indexOf(u',');
            if (comma >= 0)
                text[comma] = u'.';
            if (text.isEmpty())
                text = QStringLiteral(" ");
            // Padded before escaping, so that the columns line up as the reader sees them.
            AppendEscaped(page, PadCell(text, ColumnWidth(col), col < 2));
        }
        page += QLatin1String("\r\n");
    }
    page += PageEnd();

    // Nothing is written until the page is complete; on failure the error text names the file.
    if (SaveCp1252File(fileName, page))
        return true;
    if (errorText)
        *errorText = QStringLiteral("Der Schreibfehler der Datei: ") + fileName;
    return false;
}

QString HtmlPageFileName(const QString& executablePath)
{
    // Only the file name is kept: /opt/prog/run.exe gives run.html, which as a relative path lands
    // in the current folder.
    return QFileInfo(executablePath).completeBaseName() + QStringLiteral(".html");
}
