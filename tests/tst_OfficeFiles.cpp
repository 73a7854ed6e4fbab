/*
 * Checks the docx and xlsx exports of the protocol table by opening the written files as zip
 * archives with libzip and reading their XML with QXmlStreamReader. Helpers fill a protocol with
 * cells that are easy to get wrong (quotes, markup, a control character, non-Latin text, leading
 * zeros), read or write zip entries, build minimal docx templates, and reduce document.xml and
 * sheet1.xml to plain cell texts. The tests compare those texts with what WordTable and SheetRows
 * expect, check that broken templates and failing writes leave any old file untouched, and check
 * that xlsx names never replace an existing file. init gives every test a fresh temporary folder;
 * writeSamples only writes files for a check by an office program.
 */
#include "exports/DocxWriter.h"
#include "protocol/FileStamp.h"
#include "protocol/ProtocolTable.h"
#include "exports/SheetRows.h"
#include "exports/WordTable.h"
#include "exports/XlsxWriter.h"
#include "kit/WriteFaultFolder.h"
#include "kit/ProtocolFixtures.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <unistd.h>
#include <zip.h>

namespace {

// Elements are matched by namespace URI rather than prefix, so a template using another prefix
// still reads the same.
const QString W = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString Sheet = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");

// A race protocol with the cells that office files get wrong most easily.
void FillProtocol(ProtocolTable& table)
{
    // A header and four race rows: a number with a space, one with quotes, a long duration, an
    // empty cell, markup characters, non-Latin text, a control character and leading zeros.
    const QList<QStringList> rows = {{"Platz", "Nr.", "Zeit", "Split", "Km/h"},
                                     {"1.", "17", "2:10.05", "0,00", "19,4"},
                                     {"2.", "12 A", "2:11.00", "0,55", "123,4"},
                                     {"3.", "say \"hi\"", "1:02:10.05,23", "", "12,3"},
                                     {"4.", "a&b <c>", "Jäger € 中", QString("x") + QChar(1) + "y", "007"}};
    // The row count is set before the texts are written into the rows.
    table.SetRowCount(rows.size());
    for (int row = 0; row < rows.size(); ++row)
        table.SetRowTexts(row, rows.at(row));
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A fixture that cannot be written makes the rest meaningless, so qFatal ends the whole run.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The entries of a zip archive by name.
QHash<QString, QByteArray> ReadZip(const QString& path)
{
    QHash<QString, QByteArray> entries;
    int error = 0;
    // encodeName gives the path in the file system's encoding for libzip.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    // An archive that cannot be opened gives an empty hash, so checks fail on the missing entries.
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        // Entries that cannot be stat'ed or opened are skipped rather than stored half.
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !file)
            continue;
        QByteArray data(qsizetype(stat.size), '\0');
        // Only an entry read to its full uncompressed size is stored.
        if (zip_fread(file, data.data(), stat.size) == zip_int64_t(stat.size))
            entries.insert(QString::fromUtf8(stat.name), data);
        zip_fclose(file);
    }
    // zip_discard closes the read-only archive without writing anything back.
    zip_discard(archive);
    return entries;
}

void WriteZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive even if the file exists.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(archive);
    for (const auto& [name, data] : entries) {
        // With freep 0 libzip neither copies nor frees the buffer; it reads it at zip_close, which
        // happens while the entries list is still alive.
        zip_source_t* source = zip_source_buffer(archive, data.constData(), data.size(), 0);
        QVERIFY(zip_file_add(archive, name.toUtf8().constData(), source, 0) >= 0);
    }
    // zip_close writes the archive; a nonzero result means the file was not written.
    QCOMPARE(zip_close(archive), 0);
}

// What a reader of the document finds: the body's elements in order, a table as
// its cell texts (TAB for a tab element, LF for a break), a paragraph as its text.
struct DocxBody
{
    // One entry per top-level table: its rows, each a list of cell texts.
    QList<QList<QStringList>> tables;
    QStringList order; // "table" or the paragraph's text
    QString pageSize;  // "width x height" of the section, if any
    // True only when the whole document parsed without an XML error.
    bool wellFormed = false;
};

DocxBody ReadDocxBody(const QByteArray& documentXml)
{
    DocxBody body;
    QXmlStreamReader reader(documentXml);
    QString text;
    // Depth counts open elements: document is 1 and body 2, so only a table or paragraph at depth
    // 3 counts as the body's own.
    int depthInBody = -1;
    int depth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        // Matching by namespace URI lets the "other prefix" template read like the "w" one.
        const bool isW = reader.namespaceUri() == W;
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (isW && reader.name() == QLatin1String("body"))
                depthInBody = depth;
            else if (isW && reader.name() == QLatin1String("tbl") && depth == depthInBody + 1) {
                body.tables.append(QList<QStringList>());
                body.order.append("table");
            } else if (isW && reader.name() == QLatin1String("tr") && !body.tables.isEmpty())
                body.tables.last().append(QStringList());
            else if (isW && (reader.name() == QLatin1String("tc") || reader.name() == QLatin1String("p")))
                text.clear();
            else if (isW && reader.name() == QLatin1String("t"))
                text += reader.readElementText();
            else if (isW && reader.name() == QLatin1String("tab"))
                text += u'\t';
            else if (isW && reader.name() == QLatin1String("br"))
                text += u'\n';
            else if (isW && reader.name() == QLatin1String("pgSz"))
                body.pageSize =
                    reader.attributes().value(W, "w").toString() + " x " + reader.attributes().value(W, "h").toString();
            if (reader.isEndElement())
                --depth; // readElementText consumed the end tag
        } else if (token == QXmlStreamReader::EndElement) {
            // Closing a cell stores the text gathered since its start in the last row of the last
            // table.
            if (isW && reader.name() == QLatin1String("tc"))
                body.tables.last().last().append(text);
            else if (isW && reader.name() == QLatin1String("p") && depth == depthInBody + 1 && !text.isEmpty())
                body.order.append(text);
            --depth;
        }
    }
    // Any parse error, including text after the root, leaves wellFormed false.
    body.wellFormed = !reader.hasError();
    return body;
}

// The cells of the first sheet: the shown value by reference ("B2"), numbers
// marked with a leading "#". Strings may stand in the shared table or inline.
QHash<QString, QString> ReadSheetCells(const QHash<QString, QByteArray>& entries)
{
    // A control character stands in a string as "_x" and four hex digits "_".
    static const QRegularExpression escaped(QStringLiteral("_x([0-9A-F]{4})_"));
    // Each escape is replaced by its character until none remain: "x_x0001_y" becomes "x", U+0001,
    // "y".
    const auto unescape = [](QString text) {
        QRegularExpressionMatch match;
        while ((match = escaped.match(text)).hasMatch())
            text.replace(match.capturedStart(), match.capturedLength(), QChar(match.captured(1).toUShort(nullptr, 16)));
        return text;
    };
    QStringList strings;
    // Shared strings are collected in document order, so a cell's index picks its text from this
    // list.
    QXmlStreamReader shared(entries.value("xl/sharedStrings.xml"));
    while (!shared.atEnd()) {
        if (shared.readNext() == QXmlStreamReader::StartElement && shared.name() == QLatin1String("t"))
            strings.append(unescape(shared.readElementText()));
    }
    QHash<QString, QString> cells;
    QXmlStreamReader sheet(entries.value("xl/worksheets/sheet1.xml"));
    QString ref, type;
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (!sheet.isStartElement())
            continue;
        if (sheet.name() == QLatin1String("c")) {
            // Each cell start sets the reference and type used by the value or inline text that
            // follows.
            ref = sheet.attributes().value("r").toString();
            type = sheet.attributes().value("t").toString();
        } else if (sheet.name() == QLatin1String("v")) {
            const QString value = sheet.readElementText();
            // A shared string is looked up by index; any other value is stored with a "#", so 12.3
            // reads as "#12.3".
            cells.insert(ref, type == "s" ? strings.value(value.toInt()) : "#" + value);
        } else if (sheet.name() == QLatin1String("t") && type == "inlineStr") {
            cells.insert(ref, unescape(sheet.readElementText()));
        }
    }
    // A parse error is only warned about; the cells read up to it are still returned.
    if (shared.hasError() || sheet.hasError())
        qWarning() << "sheet XML:" << shared.errorString() << sheet.errorString();
    return cells;
}

QString CellRef(int row, int col)
{
    // Columns are single letters from 'A': row 1, column 1 gives "B2".
    return QChar(u'A' + col) + QString::number(row + 1);
}

// The smallest set of parts a docx needs: content types, the package relationship, the document
// and empty styles.
const QByteArray TemplateContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
const QByteArray TemplateRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";
const QByteArray TemplateStyles = "<?xml version=\"1.0\"?><w:styles "
                                  "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";

// The prefix lets a template bind the main namespace to another prefix. The declaration and its CR
// take the first 56 bytes, which is why mid(56) below puts another prolog in their place.
QByteArray TemplateDocument(const QByteArray& body, const QByteArray& prefix = "w")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<" + prefix + ":document xmlns:" + prefix +
           "=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" + body + "</" + prefix + ":document>";
}

void WriteTemplate(const QString& path, const QByteArray& document)
{
    WriteZip(path, {{"[Content_Types].xml", TemplateContentTypes},
                    {"_rels/.rels", TemplateRelationships},
                    {"word/document.xml", document},
                    {"word/styles.xml", TemplateStyles}});
}

} // namespace

class TestOfficeFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void wordFileNames();
    void docxHoldsTheTable();
    void docxTemplateKeepsItsContent_data();
    void docxTemplateKeepsItsContent();
    void brokenTemplateFails_data();
    void brokenTemplateFails();
    void writeFailure_data();
    void writeFailure();
    void writeFaultKeepsOldFile_data();
    void writeFaultKeepsOldFile();
    void xlsxCells_data();
    void xlsxCells();
    void xlsxRowsAndWidths();
    void xlsxNeverReplacesAFile();
    // Not a test: writes sample files for the check by a real office program
    // (scripts/check-office-export.sh) when OFFICE_SAMPLE_DIR is set.
    void writeSamples();

private:
    // Replaced in each init, so the previous test's folder and files are removed.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestOfficeFiles::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestOfficeFiles::wordFileNames()
{
    // An extension is replaced by .docx, only the last one counts, and a name without one gets
    // .docx appended.
    QCOMPARE(WordTemplatePath("/opt/taktora/taktora-marathon"), "/opt/taktora/taktora-marathon.docx");
    QCOMPARE(WordTemplatePath("/opt/taktora/Taktora.Marathon.exe"), "/opt/taktora/Taktora.Marathon.docx");
    // The file name is the time down to the minute, with dashes.
    QCOMPARE(WordFileName(QDateTime(QDate(2024, 3, 5), QTime(14, 7))), "2024-03-05-14-07.docx");
}

void TestOfficeFiles::docxHoldsTheTable()
{
    ProtocolTable table;
    FillProtocol(table);
    const QString path = dir_->filePath("protokoll.docx");
    // An existing file is there to be replaced by a successful export.
    WriteFile(path, "old");
    QString error;
    // The template path names no file, so the default layout is written.
    QVERIFY2(ExportWord(table, path, &error, dir_->filePath("no-template.docx")), qPrintable(error));

    const QHash<QString, QByteArray> entries = ReadZip(path);
    QVERIFY(entries.contains("[Content_Types].xml"));
    QVERIFY(entries.contains("_rels/.rels"));
    const DocxBody body = ReadDocxBody(entries.value("word/document.xml"));
    QVERIFY(body.wellFormed);
    // A4 in twentieths of a point.
    QCOMPARE(body.pageSize, "11906 x 16838"); // A4
    QCOMPARE(body.order, QStringList{"table"});
    QCOMPARE(body.tables.size(), 1);
    const QList<QStringList>& cells = body.tables.first();
    QCOMPARE(cells.size(), table.RowCount());
    QCOMPARE(cells.at(0), QStringList({"Platz", "Nr.", "Zeit", "Split", "Km/h"}));
    // A cell with a space or other special characters is put in quotes, inner quotes doubled,
    // while plain numbers and times stay bare, "007" included.
    QCOMPARE(cells.at(2), QStringList({"2.", "\"12 A\"", "2:11.00", "0,55", "123,4"}));
    QCOMPARE(cells.at(3), QStringList({"3.", "\"say \"\"hi\"\"\"", "1:02:10.05,23", "", "12,3"}));
    // A control character cannot stand in XML: it arrives as "?".
    QCOMPARE(cells.at(4), QStringList({"4.", "\"a&b <c>\"", "\"Jäger € 中\"", "\"x?y\"", "007"}));
}

void TestOfficeFiles::docxTemplateKeepsItsContent_data()
{
    QTest::addColumn<QByteArray>("document");

    const QByteArray paragraphs = "<w:p><w:r><w:t>Ergebnisliste</w:t></w:r></w:p>"
                                  "<w:p><w:r><w:t>Veranstalter</w:t></w:r></w:p>";
    const QByteArray section = "<w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\"/></w:sectPr>";
    // A template with text and a landscape page size that both have to survive.
    QTest::newRow("paragraphs and section") << TemplateDocument("<w:body>" + paragraphs + section + "</w:body>");
    // A '>' inside an attribute and line breaks around the body element.
    QTest::newRow("body with attributes and blanks")
        << TemplateDocument("\r\n  <w:body w:dummy=\"a>b\" >\r\n" + paragraphs + section + "</w:body>\r\n");
    QTest::newRow("other prefix") << TemplateDocument(
        "<x:body><x:p><x:r><x:t>Ergebnisliste</x:t></x:r></x:p><x:p><x:r><x:t>Veranstalter</x:t></x:r></x:p>"
        "<x:sectPr><x:pgSz x:w=\"16838\" x:h=\"11906\"/></x:sectPr></x:body>",
        "x");
    // An empty body: only the table appears.
    QTest::newRow("empty body") << TemplateDocument("<w:body/>");
    // A UTF-8 byte order mark before the declaration.
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + TemplateDocument("<w:body>" + paragraphs + "</w:body>");
}

void TestOfficeFiles::docxTemplateKeepsItsContent()
{
    QFETCH(QByteArray, document);
    const QString templatePath = dir_->filePath("taktora-marathon.docx");
    WriteTemplate(templatePath, document);
    ProtocolTable table;
    FillProtocol(table);

    const QString path = dir_->filePath("mit-vorlage.docx");
    QString error;
    QVERIFY2(ExportWord(table, path, &error, templatePath), qPrintable(error));

    const QHash<QString, QByteArray> entries = ReadZip(path);
    // The template's styles and relationships are copied byte for byte.
    QCOMPARE(entries.value("word/styles.xml"), TemplateStyles);
    QCOMPARE(entries.value("_rels/.rels"), TemplateRelationships);
    const DocxBody body = ReadDocxBody(entries.value("word/document.xml"));
    QVERIFY(body.wellFormed);
    const bool hasParagraphs = document.contains("Ergebnisliste");
    // The table is put before the template's paragraphs, which keep their order.
    QCOMPARE(body.order,
             hasParagraphs ? QStringList({"table", "Ergebnisliste", "Veranstalter"}) : QStringList({"table"}));
    if (document.contains("pgSz"))
        QCOMPARE(body.pageSize, "16838 x 11906"); // the template's page stays
    QList<QStringList> rows = WordTable::Rows(WordTable::Text(table));
    // The expected rows come from WordTable, with the control character in row 4, column 3
    // replaced by the "?" the document holds.
    rows[4][3] = "\"x?y\""; // the control character, which XML cannot hold
    QCOMPARE(body.tables.first(), rows);
}

void TestOfficeFiles::brokenTemplateFails_data()
{
    QTest::addColumn<QByteArray>("templateBytes"); // a zip of these entries when "zip" is set
    QTest::addColumn<bool>("zip");

    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("not a zip") << QByteArray("Vorlage\r\n") << false;
    // A file that starts as a zip but is cut off after eight bytes.
    QTest::newRow("cut-off zip") << QByteArray("PK\x03\x04\x14\x00\x00\x00", 8) << false;
    // An empty array with zip set stands for an archive lacking word/document.xml.
    QTest::newRow("no document part") << QByteArray() << true;
    QTest::newRow("not well-formed") << TemplateDocument("<w:body><w:p></w:body>") << true;
    QTest::newRow("no body") << TemplateDocument("<w:p/>") << true;
    QTest::newRow("other root element") << QByteArray("<?xml version=\"1.0\"?><html><body/></html>") << true;
    // Nested entity declarations must be rejected, not expanded.
    QTest::newRow("entity declarations")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>") +
               TemplateDocument("<w:body><w:p><w:r><w:t>&b;</w:t></w:r></w:p></w:body>").mid(56)
        << true;
    // A template declared as Latin-1 is rejected even though it holds no non-ASCII text.
    QTest::newRow("latin-1 declared") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") +
                                             TemplateDocument("<w:body/>").mid(56)
                                      << true;
    // A lone Latin-1 byte makes the text invalid UTF-8.
    QTest::newRow("invalid UTF-8") << TemplateDocument("<w:body><w:p><w:r><w:t>J\xe4ger</w:t></w:r></w:p></w:body>")
                                   << true;
}

void TestOfficeFiles::brokenTemplateFails()
{
    QFETCH(QByteArray, templateBytes);
    QFETCH(bool, zip);
    const QString templatePath = dir_->filePath("taktora-marathon.docx");
    // Three ways to build the template: raw bytes, a zip without the document part, or a full
    // template around the given document.
    if (!zip)
        WriteFile(templatePath, templateBytes);
    else if (templateBytes.isEmpty())
        WriteZip(templatePath, {{"[Content_Types].xml", TemplateContentTypes}});
    else
        WriteTemplate(templatePath, templateBytes);

    const QString path = dir_->filePath("protokoll.docx");
    WriteFile(path, "old");
    ProtocolTable table;
    FillProtocol(table);
    QString error;
    QVERIFY(!ExportWord(table, path, &error, templatePath));
    // The message has a German text, then CR and the template's path.
    QCOMPARE(error, "Die Word-Vorlage ist nicht lesbar oder kein Word-Dokument:\r" + templatePath);
    // Rejecting the template leaves the old file untouched.
    QCOMPARE(ReadFile(path), QByteArray("old"));
}

void TestOfficeFiles::writeFailure_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("needsReadOnlyFolder");

    // Three folders that cannot be written to: read-only, a system folder and one that does not
    // exist.
    QTest::newRow("read-only folder") << "readonly" << true;
    QTest::newRow("folder of the system") << "/proc" << false;
    QTest::newRow("missing folder") << "missing/folder" << false;
}

void TestOfficeFiles::writeFailure()
{
    QFETCH(QString, folder);
    QFETCH(bool, needsReadOnlyFolder);
    if (needsReadOnlyFolder) {
        // Root ignores the read-only permission, so this case is skipped as root.
        if (geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QVERIFY(QDir(dir_->path()).mkdir(folder));
        // The owner may read and enter the folder but not write to it.
        QVERIFY(QFile::setPermissions(dir_->filePath(folder), QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString dir = QDir(dir_->path()).absoluteFilePath(folder);
    ProtocolTable table;
    FillProtocol(table);

    QString error;
    const QString docx = dir + "/protokoll.docx";
    // An empty template path writes the default layout, so only the write itself can fail.
    QVERIFY(!ExportWord(table, docx, &error, QString()));
    QCOMPARE(error, "Can't write to file:\r" + docx);

    const QDateTime now(QDate(2024, 3, 5), QTime(14, 7));
    QString written;
    // The xlsx export names its file from the time and reports an error with that full path.
    QVERIFY(!ExportExcel(table, &written, &error, dir, now));
    QCOMPARE(error, "Can't write to file:\r" + dir + "/2024-03-05-14-07.xlsx");
    QVERIFY(written.isEmpty());
    // No part of the xlsx file remains in the folder.
    QCOMPARE(QDir(dir).entryList(QDir::Files).filter("2024"), QStringList());
}

void TestOfficeFiles::writeFaultKeepsOldFile_data()
{
    // The rows come from a shared helper that lists the write-fault kinds and sizes.
    AddWriteFaultRows();
}

// A disk that fills up while a document is written: an old document stays whole, no part of a new one is left,
// and the error is reported.
void TestOfficeFiles::writeFaultKeepsOldFile()
{
    QFETCH(int, kind);
    QFETCH(int, bytes);
    WriteFaultFolder folder{WriteFaultFolder::Kind(kind)};
    // The fault needs a small file system; where none can be mounted the test is skipped.
    if (!folder.IsReady())
        QSKIP("no small file system can be mounted here");
    const QString docx = folder.FilePath("protokoll.docx");
    const QByteArray old(600, 'o');
    QVERIFY(PutFile(docx, old));
    ProtocolTable table;
    WriteHeaderRow(table);
    // The rows are filled up to the given number of bytes so the writes hit the fault.
    FillRaceRows(table, bytes);

    // Armed after the old file and the table are ready, so only the exports meet the fault.
    folder.Arm();
    QString wordError, excelError, written;
    const bool wordSaved = ExportWord(table, docx, &wordError, QString());
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 7));
    const bool excelSaved = ExportExcel(table, &written, &excelError, folder.Path(), now);
    folder.Disarm();
    QVERIFY(!wordSaved);
    QCOMPARE(wordError, "Can't write to file:\r" + docx);
    // The old 600 bytes are kept unchanged.
    QCOMPARE(ReadFile(docx), old);
    QVERIFY(!excelSaved);
    QCOMPARE(excelError, "Can't write to file:\r" + folder.FilePath("2024-03-05-14-07.xlsx"));
    QVERIFY(written.isEmpty());
    // Only the old document is left; no temporary or half-written file stays.
    QCOMPARE(folder.Files(), QStringList{"protokoll.docx"});
}

void TestOfficeFiles::xlsxCells_data()
{
    QTest::addColumn<QString>("cell");
    // The rows show which texts become numbers: "12,3" is stored as 12.3, while "123,4", a
    // duration and leading zeros stay text.
    QTest::addColumn<QString>("shown"); // "#" and the stored value for a number

    QTest::newRow("short speed number") << "12,3"
                                        << "#12.3";
    QTest::newRow("split number") << "0,00"
                                  << "#0";
    QTest::newRow("long speed text") << "123,4"
                                     << "123,4";
    QTest::newRow("whole number") << "17"
                                  << "#17";
    QTest::newRow("minus number") << "-5"
                                  << "#-5";
    QTest::newRow("duration text") << "2:10.05"
                                   << "2:10.05";
    QTest::newRow("leading zeros text") << "007"
                                        << "007";
    QTest::newRow("too many digits text") << "1234567890123456"
                                          << "1234567890123456";
    // Fifteen digits still become a number; sixteen stay text.
    QTest::newRow("fifteen digits number") << "123456789012345"
                                           << "#123456789012345";
    QTest::newRow("exponent text") << "1e5"
                                   << "1e5";
    QTest::newRow("blank text") << " 12"
                                << " 12";
    QTest::newRow("quote text") << "say \"hi\""
                                << "say \"hi\"";
    QTest::newRow("markup text") << "a&b <c>"
                                 << "a&b <c>";
    QTest::newRow("umlaut text") << "Jäger € 中"
                                 << "Jäger € 中";
    QTest::newRow("control character text") << QString("x") + QChar(1) + "y" << QString("x") + QChar(1) + "y";
}

void TestOfficeFiles::xlsxCells()
{
    QFETCH(QString, cell);
    QFETCH(QString, shown);
    ProtocolTable table;
    // The header goes in row 0 and the tested cell in row 1, column 1, which is B2 in the sheet.
    WriteHeaderRow(table);
    table.SetRowTexts(1, {"1.", cell, "", "x", "y"});

    QString written, error;
    QVERIFY2(ExportExcel(table, &written, &error, dir_->path()), qPrintable(error));
    const QHash<QString, QString> cells = ReadSheetCells(ReadZip(written));
    QCOMPARE(cells.value("B2"), shown);
    // The place "1." comes back as "1.)".
    QCOMPARE(cells.value("A2"), "1.)");
    QVERIFY(!cells.contains("C2")); // an empty cell stays empty and nothing shifts
    QCOMPARE(cells.value("D2"), "x");
    QCOMPARE(cells.value("E2"), "y");
}

void TestOfficeFiles::xlsxRowsAndWidths()
{
    ProtocolTable table;
    FillProtocol(table);
    QString written, error;
    QVERIFY2(ExportExcel(table, &written, &error, dir_->path(), QDateTime(QDate(2024, 3, 5), QTime(14, 7))),
             qPrintable(error));
    QCOMPARE(written, dir_->filePath("2024-03-05-14-07.xlsx"));

    const QHash<QString, QByteArray> entries = ReadZip(written);
    const QHash<QString, QString> cells = ReadSheetCells(entries);
    // SheetRows gives the texts each cell should hold.
    const QList<QStringList> rows = SheetRows::Rows(table);
    for (int row = 0; row < rows.size(); ++row) {
        for (int col = 0; col < rows.at(row).size(); ++col) {
            const QString item = rows.at(row).at(col);
            QString value = cells.value(CellRef(row, col));
            // A stored number is compared by value, since the sheet holds the number, not its
            // text.
            if (value.startsWith(u'#'))
                QCOMPARE(value.mid(1).toDouble(), item.toDouble());
            else
                QCOMPARE(value, item);
        }
    }
    // No row is written past the table's last row.
    QVERIFY(!cells.contains(CellRef(rows.size(), 0)));

    // Every column as wide as its longest item: the time column ("1:02:10.05,23")
    // wider than the place column ("Platz").
    QHash<int, double> widths;
    QXmlStreamReader sheet(entries.value("xl/worksheets/sheet1.xml"));
    while (!sheet.atEnd()) {
        // The "min" attribute is the column's 1-based number, so column 3 is the time column.
        if (sheet.readNext() == QXmlStreamReader::StartElement && sheet.name() == QLatin1String("col"))
            widths.insert(sheet.attributes().value("min").toInt(), sheet.attributes().value("width").toDouble());
    }
    QCOMPARE(widths.size(), 5);
    // The longest time, "1:02:10.05,23", is 13 characters and "Platz" 5.
    QVERIFY(widths.value(3) >= 13);
    QVERIFY(widths.value(1) >= 5);
    QVERIFY(widths.value(1) < widths.value(3));
}

void TestOfficeFiles::xlsxNeverReplacesAFile()
{
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 7));
    // A file already named after this minute must not be replaced.
    WriteFile(dir_->filePath("2024-03-05-14-07.xlsx"), "earlier");
    ProtocolTable table;
    FillProtocol(table);

    QStringList written;
    for (int i = 0; i < 2; ++i) {
        QString path, error;
        QVERIFY2(ExportExcel(table, &path, &error, dir_->path(), now), qPrintable(error));
        written.append(QFileInfo(path).fileName());
        // Each file holds the full table, down to E5, the last row's last cell.
        QVERIFY(ReadSheetCells(ReadZip(path)).contains("E5"));
    }
    // Numbering starts at _2 and goes on past each file already there.
    QCOMPARE(written, QStringList({"2024-03-05-14-07_2.xlsx", "2024-03-05-14-07_3.xlsx"}));
    QCOMPARE(ReadFile(dir_->filePath("2024-03-05-14-07.xlsx")), QByteArray("earlier"));
}

void TestOfficeFiles::writeSamples()
{
    const QString folder = qEnvironmentVariable("OFFICE_SAMPLE_DIR");
    // Without OFFICE_SAMPLE_DIR it is skipped, so normal runs write nothing outside the temporary
    // folder.
    if (folder.isEmpty())
        QSKIP("OFFICE_SAMPLE_DIR not set");
    const QDir dir(folder);
    ProtocolTable table;
    FillProtocol(table);
    QString error, written;
    QVERIFY2(ExportWord(table, dir.filePath("sample.docx"), &error, QString()), qPrintable(error));
    // A template.docx in the sample folder yields a second document built on it.
    if (dir.exists("template.docx")) {
        QVERIFY2(ExportWord(table, dir.filePath("sample-template.docx"), &error, dir.filePath("template.docx")),
                 qPrintable(error));
    }
    QVERIFY2(ExportExcel(table, &written, &error, folder, QDateTime(QDate(2024, 3, 5), QTime(14, 7))),
             qPrintable(error));
    // The timed name is renamed so the external check finds a fixed one.
    QVERIFY(QFile::rename(written, dir.filePath("sample.xlsx")));

    // What the office program should give back: the document's cells one per
    // line (a control character as "?") and the empty paragraph after the table;
    // the sheet's items tab-separated, numbers as shown with their decimals.
    QString docxCells;
    // Each cell on its own line, matching the order in which the office program gives them back.
    for (const QStringList& row : WordTable::Rows(WordTable::Text(table)))
        docxCells += row.join(u'\n') + u'\n';
    docxCells.replace(QChar(1), u'?');
    WriteFile(dir.filePath("sample-docx.expected"), (docxCells + u'\n').toUtf8());
    QString sheetRows;
    for (const QStringList& row : SheetRows::Rows(table))
        sheetRows += row.join(u'\t') + u'\n';
    WriteFile(dir.filePath("sample-xlsx.expected"), sheetRows.toUtf8());
}

// QTEST_GUILESS_MAIN runs the tests without a GUI application, since nothing here shows a window.
QTEST_GUILESS_MAIN(TestOfficeFiles)
#include "tst_OfficeFiles.moc"
