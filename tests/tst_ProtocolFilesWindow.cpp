#include "app/Desktop.h"
#include "app/MainWindow.h"
#include "protocol/ProtocolTable.h"
#include "timing/TickSource.h"
#include "FakeDesktop.h"
#include "TestPorts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

// The protocol's files as the operator reaches them: the save dialog's types,
// loading, the web page button and the save at exit.
class TestProtocolFilesWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveDialogWritesTheChosenType_data();
    void saveDialogWritesTheChosenType();
    void loadReplacesTheProtocol();
    void webPageWrittenAndOpened();
    void exitSavesSettingsAndProtocol();

private:
    void RunRace(int finishes);
    // Answers the next file dialog with `name` (and `filter` when given).
    void AnswerFileDialog(QFileDialog* dialog, const QString& name, const QString& filter = QString());

    QTemporaryDir folder_;
    QString oldCurrent_;
    ManualTickSource ticks_{1000};
    FakeDesktop desktop_;
    std::unique_ptr<MainWindow> window_;
};

void TestProtocolFilesWindow::init()
{
    QVERIFY(folder_.isValid());
    oldCurrent_ = QDir::currentPath();
    QDir::setCurrent(folder_.path());
    Desktop::SetInstance(&desktop_);
    window_ = std::make_unique<MainWindow>(ticks_, NoSerialPorts(), QString());
    window_->show();
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void TestProtocolFilesWindow::cleanup()
{
    window_.reset();
    Desktop::SetInstance(nullptr);
    QDir::setCurrent(oldCurrent_);
}

void TestProtocolFilesWindow::RunRace(int finishes)
{
    QApplication::setActiveWindow(window_.get());
    QTest::keyClick(window_.get(), Qt::Key_F5);
    for (int i = 1; i <= finishes; ++i) {
        ticks_.Advance(60000);
        QTest::keyClicks(QApplication::focusWidget(), QString::number(100 + i));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
    }
    QTest::keyClick(window_.get(), Qt::Key_F9);
}

void TestProtocolFilesWindow::AnswerFileDialog(QFileDialog* dialog, const QString& name, const QString& filter)
{
    QTimer::singleShot(0, dialog, [dialog, name, filter] {
        QVERIFY(dialog->isVisible());
        if (!filter.isEmpty()) {
            // As the operator picks it: through the dialog's list of file types.
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types);
            const int index = types->findText(filter);
            QVERIFY(index >= 0);
            types->setCurrentIndex(index);
            QMetaObject::invokeMethod(types, "activated", Q_ARG(int, index));
        }
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

void TestProtocolFilesWindow::saveDialogWritesTheChosenType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("csv") << 1 << "csv" << QByteArray("Platz;Nr.;Zeit");
    QTest::newRow("word document") << 2 << "docx" << QByteArray("PK");
    QTest::newRow("web page") << 3 << "html" << QByteArray("<");
    QTest::newRow("protocol file") << 4 << "txt" << QByteArray("GenerelSettings");
}

void TestProtocolFilesWindow::saveDialogWritesTheChosenType()
{
    QFETCH(int, type);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, start);
    RunRace(3);
    QFileDialog& dialog = window_->SaveDialog();
    const QString filter = dialog.nameFilters().value(type - 1);
    AnswerFileDialog(&dialog, folder_.filePath(QStringLiteral("ergebnis")), filter);
    window_->sbSaveClick();

    // A name typed without extension gets the one of the chosen type.
    QFile file(folder_.filePath(QStringLiteral("ergebnis.") + suffix));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray bytes = file.readAll();
    QVERIFY2(bytes.startsWith(start) || bytes.contains(start), bytes.left(40).constData());
    QCOMPARE(window_->Config().FilterInd, type);
    QVERIFY(desktop_.opened.isEmpty()); // a saved page is not opened
    // The next save offers the same type again.
    QCOMPARE(dialog.selectedNameFilter(), filter);
}

void TestProtocolFilesWindow::loadReplacesTheProtocol()
{
    RunRace(4);
    QFileDialog& save = window_->SaveDialog();
    AnswerFileDialog(&save, folder_.filePath(QStringLiteral("rennen.txt")), save.nameFilters().value(3));
    window_->sbSaveClick();
    const QList<QStringList> saved{window_->Table().RowTexts(1), window_->Table().RowTexts(4)};

    // A new, empty protocol after a confirmed reset, then the load brings the race back.
    window_->Table().ClearTable();
    QCOMPARE(window_->Table().RowCount(), 2);
    AnswerFileDialog(&window_->OpenDialog(), folder_.filePath(QStringLiteral("rennen.txt")));
    window_->sbLoadClick();
    QCOMPARE(window_->Table().RowCount(), 5);
    QCOMPARE(window_->Table().RowTexts(1), saved[0]);
    QCOMPARE(window_->Table().RowTexts(4), saved[1]);
    QVERIFY(!window_->Table().Modified());
    QVERIFY(window_->findChild<QToolButton*>(QStringLiteral("sbSave"))->isEnabled());
}

void TestProtocolFilesWindow::webPageWrittenAndOpened()
{
    RunRace(2);
    window_->sbHTMLClick();
    const QString page = QDir::current().filePath(QStringLiteral("tst_ProtocolFilesWindow.html"));
    QVERIFY(QFile::exists(page));
    QCOMPARE(desktop_.opened.size(), 1);
    QCOMPARE(desktop_.opened[0], QUrl::fromLocalFile(page));
}

void TestProtocolFilesWindow::exitSavesSettingsAndProtocol()
{
    RunRace(2);
    window_->resize(900, 500);
    window_->FormDestroy();
    QFile protocol(QDir::current().filePath(QStringLiteral("tst_ProtocolFilesWindow.txt")));
    QVERIFY(protocol.open(QIODevice::ReadOnly));
    QVERIFY(protocol.readAll().contains("102"));

    const QString ini = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("tst_ProtocolFilesWindow.ini");
    QSettings stored(ini, QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("Width")).toInt(), 900);
    QCOMPARE(stored.value(QStringLiteral("Dist")).toInt(), 42195);
}

QTEST_MAIN(TestProtocolFilesWindow)
#include "tst_ProtocolFilesWindow.moc"
