#include "results/PdfDocument.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The PDF writer of the result lists, read back by poppler's tools as a
// reader of the file would see it.
class TestPdfDocument : public QObject
{
    Q_OBJECT

private slots:
    void glyphBytesThatNeedEscapesReadBack();
    void fontWithoutTrueTypeOutlinesIsDrawn();

private:
    static QString Run(const QString& tool, const QStringList& arguments);
    QTemporaryDir dir_;
};

QString TestPdfDocument::Run(const QString& tool, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return QStringLiteral("%1 (poppler-utils) is needed").arg(tool);
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// Glyph numbers whose bytes are a string's delimiters, its escape or a
// carriage return are written escaped: the text reads back whole, with its
// blanks, and the page with it.
void TestPdfDocument::glyphBytesThatNeedEscapesReadBack()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(12);
    const QRawFont raw = QRawFont::fromFont(QFont(font, PdfDocument::MetricsDevice()));
    QVERIFY(raw.isValid());
    PdfDocument document(QSizeF(210, 297), QMarginsF(15, 12, 15, 12));
    // Glyphs numbered 0x28, 0x29, 0x5c and 0x0d (whatever characters they are), each named a letter.
    const QList<quint32> awkward{0x28, 0x29, 0x5c, 0x0d};
    const QString letters = QStringLiteral("WXYZ");
    QList<QPointF> positions;
    double x = 100;
    for (qsizetype n = 0; n < awkward.size(); ++n) {
        document.MapGlyph(raw, awkward.at(n), letters.mid(n, 1));
        positions << QPointF(x, 300);
        x += raw.advancesForGlyphIndexes({awkward.at(n)}, QRawFont::UseDesignMetrics).constFirst().x();
    }
    document.DrawGlyphs(raw, awkward, positions);
    // A plain text after them, on a second page.
    document.NewPage();
    const QString text = QStringLiteral("Grün-Weiß (Öhr) \\ 1887");
    QList<quint32> indexes = raw.glyphIndexesForString(text);
    QList<QPointF> advances = raw.advancesForGlyphIndexes(indexes, QRawFont::UseDesignMetrics);
    positions.clear();
    x = 100;
    for (qsizetype n = 0; n < indexes.size(); ++n) {
        document.MapGlyph(raw, indexes.at(n), text.mid(n, 1));
        positions << QPointF(x, 300);
        x += advances.at(n).x();
    }
    document.DrawGlyphs(raw, indexes, positions);
    const QString path = dir_.filePath(QStringLiteral("escapes.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(document.Write(file));
    file.close();

    const QString first =
        Run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                          QStringLiteral("1"), path, QStringLiteral("-")});
    QCOMPARE(first.trimmed(), letters);
    const QString second =
        Run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                                          QStringLiteral("2"), path, QStringLiteral("-")});
    QCOMPARE(second.trimmed(), text);
    const QString info = Run(QStringLiteral("pdfinfo"), {path});
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))), qPrintable(info));
    QVERIFY2(!info.contains(QStringLiteral("Error")), qPrintable(info));
}

// A fallback font may have PostScript outlines, which a TrueType subset
// cannot carry: its glyphs are drawn as shapes, and no font is left without
// its file.
void TestPdfDocument::fontWithoutTrueTypeOutlinesIsDrawn()
{
    const QString nimbus = QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    if (!QFile::exists(nimbus))
        QSKIP("needs the fonts-urw-base35 package's Nimbus Sans");
    const QRawFont raw(nimbus, 200);
    QVERIFY(raw.isValid());
    QVERIFY(raw.fontTable("glyf").isEmpty());
    PdfDocument document(QSizeF(210, 297), QMarginsF(15, 12, 15, 12));
    const QList<quint32> indexes = raw.glyphIndexesForString(QStringLiteral("HH"));
    document.DrawGlyphs(raw, indexes, {QPointF(0, 400), QPointF(150, 400)});
    const QString path = dir_.filePath(QStringLiteral("outlines.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(document.Write(file));
    file.close();

    QVERIFY2(!Run(QStringLiteral("pdffonts"), {path}).contains(QStringLiteral("Nimbus")), "no font object");
    const QString image = dir_.filePath(QStringLiteral("outlines"));
    Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), path, image});
    const QImage page(image + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    // The glyphs stand at the printable area's top left (15 mm, 12 mm from the
    // page's corner): dark pixels in that corner, none elsewhere.
    int dark = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            if (qGray(page.pixel(x, y)) < 128) {
                QVERIFY2(x < 90 && y < 80, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                ++dark;
            }
        }
    }
    QVERIFY2(dark > 15, qPrintable(QString::number(dark)));
}

QTEST_MAIN(TestPdfDocument)
#include "tst_PdfDocument.moc"
