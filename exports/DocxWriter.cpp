/*
 * Builds a .docx from the protocol table and saves it. AppendTableXml turns WordTable's rows into
 * a WordprocessingML table, and AppendCellText escapes each cell. Without a usable template the
 * table is wrapped in a fixed three-part package: content types, package relationships and a main
 * part with an A4 section. With a template, its main part is read from the zip, InsertAtBodyStart
 * splices the table in after the body's start tag, and that part goes to WriteZip with the
 * template bytes. Zip work goes through OfficeLibrary's function table, and SaveFileBytes writes
 * the result.
 */
#include "exports/DocxWriter.h"

#include "protocol/FileStamp.h"
#include "exports/OfficeLibrary.h"
#include "protocol/ProtocolTable.h"
#include "base/SafeFile.h"
#include "exports/WordTable.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace {

const QString WordNamespace = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const char* const DocumentPart = "word/document.xml";

// Package parts for the document without a template: they give the main part its content type and
// point the package at the part that DocumentPart names.
const QByteArray ContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

const QByteArray PackageRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

const QByteArray PlainDocumentStart = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                                      "<w:document xmlns:w=\"" +
                                      WordNamespace.toUtf8() + "\"><w:body>";
// A4 portrait, 2.5 cm margins left, right and top, 2 cm bottom (in twentieths of a point).
const QByteArray PlainDocumentEnd =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1417\" w:right=\"1417\" w:bottom=\"1134\" w:left=\"1417\" "
    "w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";

// The characters XML 1.0 allows; anything else, such as other control characters or U+FFFE, cannot
// appear in a document even escaped.
bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// A cell's paragraph content: text runs, TABs as tab elements and line breaks as
// break elements. Characters that XML cannot hold become "?".
void AppendCellText(QByteArray& xml, const QString& text)
{
    QString run;
    // A run is written only when it has text, so consecutive breaks or a leading tab leave no
    // empty text element. Blanks at either end need xml:space="preserve" to be kept.
    const auto flushRun = [&] {
        if (run.isEmpty())
            return;
        const bool keepBlanks = run.front().isSpace() || run.back().isSpace();
        xml += keepBlanks ? "<w:t xml:space=\"preserve\">" : "<w:t>";
        xml += run.toHtmlEscaped().toUtf8();
        xml += "</w:t>";
        run.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\t' || c == u'\r' || c == u'\n') {
            flushRun();
            // A CR LF pair gives one break, because the LF after a CR is skipped; a lone CR or LF
            // gives one break each. Example: "a\r\nb" yields <w:t>a</w:t><w:br/><w:t>b</w:t>.
            if (c == u'\t')
                xml += "<w:tab/>";
            else if (!(c == u'\n' && i > 0 && text.at(i - 1) == u'\r'))
                xml += "<w:br/>";
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // A valid surrogate pair is copied whole; a surrogate without its partner falls
            // through to the last branch and becomes "?".
            run += c;
            run += text.at(++i);
        } else {
            run += IsXmlChar(c.unicode()) && !c.isSurrogate() ? c : QChar(u'?');
        }
    }
    flushRun();
}

// The table and an empty paragraph after it (a document must not end in a
// table), as UTF-8. Both declare the namespace themselves, so they fit into a
// template whatever prefix it uses.
void AppendTableXml(QByteArray& xml, const ProtocolTable& table)
{
    const QByteArray ns = " xmlns:w=\"" + WordNamespace.toUtf8() + '"';
    const QList<QStringList> rows = WordTable::Rows(WordTable::Text(table));
    xml.reserve(xml.size() + 2048 + rows.size() * 300); // about a finish row's size: one allocation for a long protocol
    xml += "<w:tbl" + ns + "><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblBorders>";
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        xml += QByteArray("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
    xml += "</w:tblBorders><w:tblLook w:val=\"0000\"/></w:tblPr><w:tblGrid>";
    for (int col = 0; col < WordTable::Columns; ++col)
        xml += "<w:gridCol w:w=\"1814\"/>";
    xml += "</w:tblGrid>";

    for (qsizetype row = 0; row < rows.size(); ++row) {
        // The header row repeats at the top of every page.
        xml += row == 0 ? "<w:tr><w:trPr><w:tblHeader/></w:trPr>" : "<w:tr>";
        // An empty cell still gets an empty paragraph, because a table cell must contain one.
        for (const QString& cell : rows.at(row)) {
            if (cell.isEmpty()) {
                xml += "<w:tc><w:p/></w:tc>";
                continue;
            }
            xml += "<w:tc><w:p><w:r>";
            AppendCellText(xml, cell);
            xml += "</w:r></w:p></w:tc>";
        }
        xml += "</w:tr>";
    }
    xml += "</w:tbl><w:p" + ns + "/>";
}

// `insertion` placed right after the start tag of the body of a Word main
// document part. False when the part is not well-formed UTF-8 XML, declares a
// DTD (Word documents never do; it could expand entities) or has no body.
bool InsertAtBodyStart(const QByteArray& part, const QByteArray& insertion, QByteArray* result)
{
    // A UTF-8 byte-order mark is dropped before decoding; any invalid UTF-8 sequence makes the
    // decoder report an error, and the part is refused.
    QByteArrayView bytes(part);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString xml = decoder(bytes);
    if (decoder.hasError())
        return false;

    QXmlStreamReader reader(xml);
    qsizetype bodyEnd = -1;
    QString bodyName;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            // The text is already decoded as UTF-8, so a declaration naming another encoding would
            // contradict it; a missing declaration is accepted.
            if (!reader.documentEncoding().isEmpty() &&
                reader.documentEncoding().compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                return false;
            break;
        case QXmlStreamReader::DTD:
            return false;
        case QXmlStreamReader::StartElement:
            ++depth;
            // The root must be document in the Word namespace. Only the first body directly under
            // it is taken, and the offset recorded is the reader's position just after that start
            // tag, counted in the decoded text.
            if (depth == 1 && (reader.namespaceUri() != WordNamespace || reader.name() != QLatin1String("document")))
                return false;
            if (depth == 2 && bodyEnd < 0 && reader.namespaceUri() == WordNamespace &&
                reader.name() == QLatin1String("body")) {
                bodyEnd = qsizetype(reader.characterOffset());
                bodyName = reader.qualifiedName().toString();
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // The loop reads the whole part, so a reader error anywhere, even after the body, refuses it.
    if (reader.hasError() || bodyEnd < 2 || bodyEnd > xml.size())
        return false;

    const QStringView head = QStringView(xml).first(bodyEnd);
    // For <w:body/> the slash is cut and an end tag with the same qualified name is written after
    // the insertion, so <w:body/> becomes <w:body>TABLE</w:body>.
    if (head.endsWith(QLatin1String("/>"))) // an empty body, <w:body/>
        *result = head.chopped(2).toUtf8() + '>' + insertion + "</" + bodyName.toUtf8() + '>' +
                  QStringView(xml).sliced(bodyEnd).toUtf8();
    else
        *result = head.toUtf8() + insertion + QStringView(xml).sliced(bodyEnd).toUtf8();
    return true;
}

// Sets the message only when asked for and returns false, so each failure path is a single return
// statement.
bool Fail(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

QString WordTemplatePath(const QString& executablePath)
{
    // completeBaseName drops only the last suffix: /opt/prog/run.exe gives /opt/prog/run.docx, and
    // a.b.exe gives a.b.docx in the same folder.
    const QFileInfo info(executablePath);
    return info.path() + u'/' + info.completeBaseName() + QLatin1String(".docx");
}

QString WordFileName(const QDateTime& now)
{
    return FileStamp(now) + QLatin1String(".docx");
}

bool ExportWord(const ProtocolTable& table, const QString& fileName, QString* errorText, const QString& templatePath)
{
    const QString writeError = QStringLiteral("Can't write to file:\r") + fileName;
    const QString templateError =
        QStringLiteral("Die Word-Vorlage ist nicht lesbar oder kein Word-Dokument:\r") + templatePath;

    // A template that is not named or does not exist is no error, and the document is built
    // without one; a template that exists but cannot be read or is empty is an error.
    const bool useTemplate = !templatePath.isEmpty() && QFileInfo::exists(templatePath);
    QByteArray templateBytes;
    if (useTemplate) {
        QFile file(templatePath);
        if (!file.open(QIODevice::ReadOnly))
            return Fail(errorText, templateError);
        templateBytes = file.readAll();
        if (templateBytes.isEmpty())
            return Fail(errorText, templateError);
    }

    QString loadError;
    // The library is loaded only after the template has been read, so a broken template is
    // reported even when the library is also missing.
    const OfficeFunctions* office = OfficeLibrary(&loadError);
    if (!office)
        return Fail(errorText, loadError);
    QList<std::pair<QByteArray, QByteArray>> entries;
    if (useTemplate) {
        QByteArray part, tableXml;
        AppendTableXml(tableXml, table);
        // `part` is both input and output: InsertAtBodyStart reads it only while decoding and
        // assigns the result at its end, so the overlap does not disturb the read.
        if (!office->ReadZipEntry(templateBytes, DocumentPart, &part) || !InsertAtBodyStart(part, tableXml, &part))
            return Fail(errorText, templateError);
        entries.append({DocumentPart, part});
    } else {
        QByteArray part = PlainDocumentStart;
        AppendTableXml(part, table);
        part += PlainDocumentEnd;
        // In this branch templateBytes is empty, and the three entries make up the whole package.
        entries = {{"[Content_Types].xml", ContentTypes}, {"_rels/.rels", PackageRelationships}, {DocumentPart, part}};
    }
    QByteArray document;
    if (!office->WriteZip(templateBytes, entries, &document))
        return Fail(errorText, writeError);

    // The zip is built in memory first, so any failure before this point leaves an existing file
    // untouched.
    if (!SaveFileBytes(fileName, document))
        return Fail(errorText, writeError);
    return true;
}
