#include "protocol/gui/ProtocolPrinter.h"

#include "protocol/ProtocolTable.h"
#include "protocol/gui/ProtocolView.h"
#include "kit/ProtocolFixtures.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

namespace {

// A protocol of `dataRows` finishes in a grid of the fitted column widths, and a
// printer that writes a PDF file on A4 with 10 mm margins. The machine's own
// printers are kept out of it. The table is filled before the grid shows it, as
// a loaded file leaves it, so that a header row alone raises no message box.
struct Fixture
{
    explicit Fixture(int dataRows) : grid(Fill(table, dataRows))
    {
        for (int col = 0; col < 4; ++col)
            grid.SetColWidths(col, col < 2 ? 52 : 92);
        grid.SetColWidths(4, 106);

        printer.SetPrintersInstalled([] { return false; });
        QPrinter& qprinter = printer.Printer();
        qprinter.setOutputFormat(QPrinter::PdfFormat);
        qprinter.setOutputFileName(PdfPath());
        qprinter.setPageSize(QPageSize(QPageSize::A4));
        qprinter.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    }

    static ProtocolTable* Fill(ProtocolTable& table, int dataRows)
    {
        WriteHeaderRow(table);
        AddFinishRows(table, dataRows, [](int row) {
            return QStringList{QString::number(row) + ".", QString::number(100 + row), "2:10.15,23", "0,00", "19,4"};
        });
        return &table;
    }

    QString PdfPath() const { return dir.filePath(QStringLiteral("protocol.pdf")); }

    QTemporaryDir dir;
    ProtocolTable table;
    ProtocolView grid;
    ProtocolPrinter printer;
};

int PdfPageCount(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression pageObject(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    return int(QString::fromLatin1(file.readAll()).count(pageObject));
}

} // namespace

class TestProtocolPrinter : public QObject
{
    Q_OBJECT

private slots:
    void printsPdf_data();
    void printsPdf();
    void printButtonOptions();
    void noPrinterAndNoFile();
    void jobThatCannotStart();
    void setupCancelledLeavesPrinter();
    void setupToPdfFilePrints();
};

void TestProtocolPrinter::printsPdf_data()
{
    QTest::addColumn<int>("dataRows");
    QTest::addColumn<int>("pages");

    // A4 less the margins: 52 data rows of 20 screen pixels fit below the header.
    QTest::newRow("header row alone") << 0 << 1;
    QTest::newRow("small") << 3 << 1;
    QTest::newRow("a full page") << 52 << 1;
    QTest::newRow("one row more") << 53 << 2;
    QTest::newRow("three pages") << 120 << 3;
}

void TestProtocolPrinter::printsPdf()
{
    QFETCH(int, dataRows);
    QFETCH(int, pages);

    Fixture fixture(dataRows);
    QString error;
    QVERIFY(fixture.printer.PrintProtocol(fixture.grid, error));
    QVERIFY(error.isEmpty());
    QCOMPARE(PdfPageCount(fixture.PdfPath()), pages);
}

void TestProtocolPrinter::printButtonOptions()
{
    Fixture fixture(4);
    fixture.printer.Options().FromRow = 3;
    QString error;
    QVERIFY(fixture.printer.PrintProtocol(fixture.grid, error, QDateTime(QDate(2024, 5, 1), QTime(9, 5)),
                                          QStringLiteral("/opt/race/taktora-marathon")));

    const PrintOptions& options = fixture.printer.Options();
    QCOMPARE(options.JobTitle, QStringLiteral("taktora-marathon"));
    QCOMPARE(options.PageTitle, QStringLiteral("taktora-marathon       2024-05-01-09-05"));
    QCOMPARE(options.FromRow, 1u);
    QCOMPARE(options.ToRow, 4u);
    // The configured copy count of 0 stays; the printer gets one copy.
    QCOMPARE(options.Copies, 0u);
    QCOMPARE(fixture.printer.Printer().copyCount(), 1);
    QCOMPARE(fixture.printer.Printer().docName(), QStringLiteral("taktora-marathon"));

    const PageLayout::Grid layout = ProtocolPrinter::LayoutGrid(fixture.grid);
    QCOMPARE(layout.ColWidths, QList<int>({52, 52, 92, 92, 106}));
    QCOMPARE(layout.RowHeights, QList<int>(5, 20));
    QCOMPARE(layout.CellText(1, 2), QStringLiteral("102"));
}

void TestProtocolPrinter::noPrinterAndNoFile()
{
    Fixture fixture(3);
    fixture.printer.Printer().setOutputFileName(QString());
    QString error;
    QVERIFY(!fixture.printer.PrintProtocol(fixture.grid, error));
    QCOMPARE(error, QStringLiteral("No Printer is installed"));
    QVERIFY(!QFile::exists(fixture.PdfPath()));
}

void TestProtocolPrinter::jobThatCannotStart()
{
    Fixture fixture(3);
    fixture.printer.Printer().setOutputFileName(fixture.dir.filePath(QStringLiteral("missing/protocol.pdf")));
    QString error;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, fixture.printer.PrintProtocol(fixture.grid, error));
}

void TestProtocolPrinter::setupCancelledLeavesPrinter()
{
    Fixture fixture(3);
    QString title;
    QString acceptText;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        if (auto* buttons = dialog->findChild<QDialogButtonBox*>())
            acceptText = buttons->button(QDialogButtonBox::Ok)->text();
        dialog->reject();
    });

    QVERIFY(!fixture.printer.PrinterSetup(nullptr));
    QCOMPARE(title, QStringLiteral("Drucker einrichten"));
    QCOMPARE(acceptText, QStringLiteral("OK"));
    QCOMPARE(fixture.printer.Printer().outputFileName(), fixture.PdfPath());
}

// The set-up's "print to file" is a printer of its own: on a machine without a
// printer the protocol goes into the file the operator named there.
void TestProtocolPrinter::setupToPdfFilePrints()
{
    Fixture fixture(3);
    ProtocolPrinter printer; // as the program has it: the machine's printers, no file yet
    const QString pdf = fixture.dir.filePath(QStringLiteral("Protokoll.pdf"));
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
        auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
        if (printers && fileName) {
            printers->setCurrentIndex(printers->count() - 1); // the file entry comes last
            fileName->setText(pdf);
            chosen = true;
        }
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QVERIFY(printer.PrinterSetup(nullptr));
    QVERIFY(chosen);

    QString error;
    QVERIFY2(printer.PrintProtocol(fixture.grid, error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QVERIFY(QFileInfo(pdf).size() > 0);
    QCOMPARE(PdfPageCount(pdf), 1);
    // Where the poppler tools are installed, the page is drawn as a reader would.
    const QString render = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (!render.isEmpty()) {
        QProcess process;
        process.start(render, {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-png"), pdf,
                               fixture.dir.filePath(QStringLiteral("page"))});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(!QImage(fixture.dir.filePath(QStringLiteral("page-1.png"))).isNull());
    }
}

QTEST_MAIN(TestProtocolPrinter)
#include "tst_ProtocolPrinter.moc"
