/*
 * Drives the main window through the protocol's file actions in a live widget event loop. It
 * covers saving through each file type of the save dialog, loading (a plain load, a long one, a
 * cancelled one, one during a running race, one over the row limit), writing and opening the web
 * page, and the save at exit. init makes a temporary folder the current directory, installs the
 * fake desktop and shows a fresh window, and cleanup undoes this in reverse order. The tests act
 * by key clicks and by calling the window's click handlers directly. Modal file dialogs are
 * answered by zero-delay timers queued before the handler opens them, so the answer runs inside
 * the dialog's own event loop.
 */
#include "app/Desktop.h"
#include "app/MainWindow.h"
#include "protocol/ProtocolFile.h"
#include "protocol/ProtocolTable.h"
#include "timing/TickSource.h"
#include "kit/gui/FakeDesktop.h"
#include "kit/TestPorts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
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
    void longLoadKeepsTheWindowAnswering();
    void cancelledLoadKeepsTheProtocol();
    void noLoadWhileARaceRuns();
    void fileBeyondAnyRaceIsRefused();
    void webPageWrittenAndOpened();
    void exitSavesSettingsAndProtocol();

private:
    // Starts a race with F5, records `finishes` start numbers 101, 102, … one clock minute apart
    // with F4, then presses F9.
    void RunRace(int finishes);
    // A protocol file of `rows` finishes; long enough, the load takes a while.
    QString WriteProtocol(const QString& name, int rows);
    // Calls `onProgress` with the load's progress dialog every 10 ms while it shows.
    QTimer* WatchProgress(const std::function<void(QProgressDialog*)>& onProgress);
    // Text of the window's notice box while it is visible, else empty; an empty result is how the
    // tests tell that no notice showed.
    QString NoticeText();
    // Answers the next file dialog with `name` (and `filter` when given).
    void AnswerFileDialog(QFileDialog* dialog, const QString& name, const QString& filter = QString());

    // Made the current directory by init, so files the window writes there (the web page, the exit
    // save) land in it.
    QTemporaryDir folder_;
    // The current directory before init, restored by cleanup.
    QString oldCurrent_;
    // Clock the window is built on and the tests advance by hand, so finish times do not depend on
    // wall time.
    ManualTickSource ticks_{1000};
    // Takes the place of the desktop while installed; its `opened` list records each URL the
    // window asks to open.
    FakeDesktop desktop_;
    // Built anew for each test by init and destroyed by cleanup before the desktop instance is
    // unset.
    std::unique_ptr<MainWindow> window_;
};

void TestProtocolFilesWindow::init()
{
    // A failed check here ends init, and the test does not run.
    QVERIFY(folder_.isValid());
    oldCurrent_ = QDir::currentPath();
    QDir::setCurrent(folder_.path());
    // Installed before the window exists and unset only after it is destroyed, so the window is
    // never left without the fake.
    Desktop::SetInstance(&desktop_);
    window_ = std::make_unique<MainWindow>(ticks_, NoSerialPorts(), QString());
    window_->show();
    // Key clicks go to the active window and its focus widget, so the test waits until the window
    // really is active.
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
    // A notice box or dialog from an earlier step may hold activation; the race keys must reach
    // the main window.
    QApplication::setActiveWindow(window_.get());
    QTest::keyClick(window_.get(), Qt::Key_F5);
    for (int i = 1; i <= finishes; ++i) {
        // 60000 ticks between finishes; with 3 finishes the start numbers typed are 101, 102 and
        // 103.
        ticks_.Advance(60000);
        // Typed into whatever widget F5 left with focus.
        QTest::keyClicks(QApplication::focusWidget(), QString::number(100 + i));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
    }
    QTest::keyClick(window_.get(), Qt::Key_F9);
}

QString TestProtocolFilesWindow::WriteProtocol(const QString& name, int rows)
{
    // The settings line, a line of nine -1 values and the column header line, ahead of one data
    // row per finish.
    QByteArray bytes = "GenerelSettings,0\r\n-1,-1,-1,-1,-1,-1,-1,-1,-1\r\nPlatz,Nr.,Zeit,Split,Km/h\r\n";
    // Row r gives "r.", 1000 + r and fixed time, split and speed fields; the quoted fields carry
    // commas that must survive the load.
    for (int row = 1; row <= rows; ++row)
        bytes += QByteArray::number(row) + ".," + QByteArray::number(1000 + row) + ",\"2:10.05,12\",0.12,\"14,2\"\r\n";
    QFile file(folder_.filePath(name));
    // qFatal rather than QVERIFY, since QVERIFY can only return from a function returning void,
    // and this helper returns a path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return file.fileName();
}

QTimer* TestProtocolFilesWindow::WatchProgress(const std::function<void(QProgressDialog*)>& onProgress)
{
    // Parented to the window, so the watch is destroyed with it in cleanup; callers never stop it.
    auto* watch = new QTimer(window_.get());
    watch->setInterval(10);
    connect(watch, &QTimer::timeout, this, [this, onProgress] {
        // Looked up on every tick because the progress dialog may not exist yet when the watch
        // starts.
        auto* dialog = window_->findChild<QProgressDialog*>(QStringLiteral("LoadProgress"));
        if (dialog && dialog->isVisible())
            onProgress(dialog);
    });
    watch->start();
    return watch;
}

QString TestProtocolFilesWindow::NoticeText()
{
    auto* notice = window_->findChild<QMessageBox*>(QStringLiteral("NoticeBox"));
    return notice && notice->isVisible() ? notice->text() : QString();
}

void TestProtocolFilesWindow::AnswerFileDialog(QFileDialog* dialog, const QString& name, const QString& filter)
{
    // Runs on the next pass of the event loop, which is the dialog's modal loop once the click
    // handler opens it; with the dialog as context, the call is dropped if the dialog is gone.
    QTimer::singleShot(0, dialog, [dialog, name, filter] {
        // A failed QVERIFY here only leaves the lambda, but Qt Test still records the failure.
        QVERIFY(dialog->isVisible());
        if (!filter.isEmpty()) {
            // As the operator picks it: through the dialog's list of file types.
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types);
            const int index = types->findText(filter);
            QVERIFY(index >= 0);
            types->setCurrentIndex(index);
            // setCurrentIndex does not emit activated, which Qt emits only for a user's pick, so
            // it is raised by hand as the operator's pick would raise it.
            QMetaObject::invokeMethod(types, "activated", Q_ARG(int, index));
        }
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(name);
        // Return accepts the dialog, as after typing a name.
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

void TestProtocolFilesWindow::saveDialogWritesTheChosenType_data()
{
    // `type` is the 1-based position in the dialog's name filters; `start` is bytes the written
    // file must begin with or contain.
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
    // value() gives an empty filter when `type` is out of range, and AnswerFileDialog then leaves
    // the type list untouched.
    const QString filter = dialog.nameFilters().value(type - 1);
    AnswerFileDialog(&dialog, folder_.filePath(QStringLiteral("ergebnis")), filter);
    window_->sbSaveClick();

    // A name typed without extension gets the one of the chosen type.
    QFile file(folder_.filePath(QStringLiteral("ergebnis.") + suffix));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray bytes = file.readAll();
    // On failure the message shows the file's first 40 bytes.
    QVERIFY2(bytes.startsWith(start) || bytes.contains(start), bytes.left(40).constData());
    // The window's configuration keeps the chosen 1-based type.
    QCOMPARE(window_->Config().FilterInd, type);
    QVERIFY(desktop_.opened.isEmpty()); // a saved page is not opened
    // The next save offers the same type again.
    QCOMPARE(dialog.selectedNameFilter(), filter);
}

void TestProtocolFilesWindow::loadReplacesTheProtocol()
{
    RunRace(4);
    QFileDialog& save = window_->SaveDialog();
    // value(3) is the fourth filter, the protocol file type of the data rows.
    AnswerFileDialog(&save, folder_.filePath(QStringLiteral("rennen.txt")), save.nameFilters().value(3));
    window_->sbSaveClick();
    // Row 1 is the first finish and row 4 the last; row 0 is the header.
    const QList<QStringList> saved{window_->Table().RowTexts(1), window_->Table().RowTexts(4)};

    // A new, empty protocol after a confirmed reset, then the load brings the race back.
    window_->Table().ClearTable();
    // A cleared table holds the header row and one empty row.
    QCOMPARE(window_->Table().RowCount(), 2);
    AnswerFileDialog(&window_->OpenDialog(), folder_.filePath(QStringLiteral("rennen.txt")));
    window_->sbLoadClick();
    // 5 is the header row plus the four finishes.
    QCOMPARE(window_->Table().RowCount(), 5);
    QCOMPARE(window_->Table().RowTexts(1), saved[0]);
    QCOMPARE(window_->Table().RowTexts(4), saved[1]);
    QVERIFY(!window_->Table().Modified());
    QVERIFY(window_->findChild<QToolButton*>(QStringLiteral("sbSave"))->isEnabled());
}

// A long protocol is read beside the window's thread: the race clock's timers
// go on, a progress dialog tells the operator, the whole file arrives.
void TestProtocolFilesWindow::longLoadKeepsTheWindowAnswering()
{
    // At 200000 rows, the load is meant to last long enough for timer gaps to be measured.
    constexpr int Rows = 200000;
    const QString path = WriteProtocol(QStringLiteral("lang.txt"), Rows);
    QString progressLabel;
    WatchProgress([&progressLabel](QProgressDialog* dialog) { progressLabel = dialog->labelText(); });
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer clock;
    clock.setInterval(10);
    // Each tick keeps the longest interval since the previous tick; a blocked thread shows up as
    // one long interval.
    connect(&clock, &QTimer::timeout, this, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    AnswerFileDialog(&window_->OpenDialog(), path);
    QElapsedTimer load;
    load.start();
    sinceTick.start();
    clock.start();
    window_->sbLoadClick();
    const qint64 took = load.elapsed();
    // Counts the stretch from the last tick to the end of the load as well.
    longestGap = std::max(longestGap, sinceTick.elapsed());

    // Rows + 1 adds the header row.
    QCOMPARE(window_->Table().RowCount(), Rows + 1);
    QCOMPARE(window_->Table().RowTexts(Rows),
             (QStringList{QString::number(Rows) + ".", QString::number(1000 + Rows), "2:10.05,12", "0.12", "14,2"}));
    QVERIFY(!window_->Table().Modified());
    // With a load under 300 ms, the gap test below could not tell a blocked window from an
    // answering one.
    QVERIFY2(took > 300, "the file loads too fast to tell");
    QCOMPARE(progressLabel, QStringLiteral("Protokoll wird geladen …"));
    // For example, a load of 800 ms passes only if no interval between ticks reached 400 ms.
    QVERIFY2(longestGap < took / 2, qPrintable(QStringLiteral("window unanswered for %1 of %2 ms").arg(longestGap).arg(took)));
}

void TestProtocolFilesWindow::cancelledLoadKeepsTheProtocol()
{
    RunRace(3);
    const QList<QStringList> before{window_->Table().RowTexts(0), window_->Table().RowTexts(3)};
    const QString path = WriteProtocol(QStringLiteral("lang.txt"), 200000);
    bool cancelled = false;
    // Cancels as soon as the dialog is first seen.
    WatchProgress([&cancelled](QProgressDialog* dialog) {
        cancelled = true;
        dialog->cancel();
    });
    AnswerFileDialog(&window_->OpenDialog(), path);
    window_->sbLoadClick();
    QVERIFY(cancelled);
    // 4 is the header row plus the three finishes, unchanged.
    QCOMPARE(window_->Table().RowCount(), 4);
    QCOMPARE(window_->Table().RowTexts(0), before[0]);
    QCOMPARE(window_->Table().RowTexts(3), before[1]);
    // The flag set by the race stays, since the cancelled load replaced nothing.
    QVERIFY(window_->Table().Modified());
    QVERIFY(NoticeText().isEmpty());
}

// A load would replace the protocol of the running race, and with it the
// finishes recorded while it reads: it is refused, and the race goes on.
void TestProtocolFilesWindow::noLoadWhileARaceRuns()
{
    // No F9 follows, so the race is still running when the load is tried.
    QTest::keyClick(window_.get(), Qt::Key_F5);
    ticks_.Advance(60000);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("101"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
    const QString path = WriteProtocol(QStringLiteral("alt.txt"), 10);
    bool asked = false;
    QFileDialog* dialog = &window_->OpenDialog();
    // `asked` stays false unless the open dialog is visible when this runs.
    QTimer::singleShot(0, dialog, [dialog, path, &asked] {
        asked = dialog->isVisible();
        if (asked) {
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    window_->sbLoadClick();
    // If the dialog never opened, the queued call runs here, finds it hidden and leaves `asked`
    // false.
    QCoreApplication::processEvents();
    QVERIFY(!asked);
    QCOMPARE(NoticeText(), QStringLiteral("Während eines laufenden Rennens kann kein Protokoll geladen werden."));
    // GetCell takes column then row: the start number of the first finish.
    QCOMPARE(window_->Table().GetCell(1, 1), QStringLiteral("101"));
    // The offscreen platform activates the notice; a desktop leaves the window active.
    QApplication::setActiveWindow(window_.get());
    auto* startNumber = window_->findChild<QComboBox*>(QStringLiteral("cbStartN"));
    ticks_.Advance(60000);
    QTest::keyClicks(startNumber, QStringLiteral("102"));
    QTest::keyClick(startNumber, Qt::Key_F4);
    // The second finish lands in row 2, so the race went on after the refusal.
    QCOMPARE(window_->Table().GetCell(1, 2), QStringLiteral("102"));
}

void TestProtocolFilesWindow::fileBeyondAnyRaceIsRefused()
{
    RunRace(2);
    const QStringList before = window_->Table().RowTexts(2);
    QFile file(folder_.filePath(QStringLiteral("riesig.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A first line followed by one empty line more than MaxProtocolRows.
    file.write("w\r\n" + QByteArray("\r\n").repeated(MaxProtocolRows + 1));
    file.close();
    AnswerFileDialog(&window_->OpenDialog(), file.fileName());
    window_->sbLoadClick();
    QCOMPARE(NoticeText(), QStringLiteral("Die Datei \"%1\" hat mehr als 1.000.000 Zeilen; so große Protokolle werden "
                                          "nicht geladen.")
                               .arg(file.fileName()));
    // 3 is the header row plus the two finishes, as before the attempt.
    QCOMPARE(window_->Table().RowCount(), 3);
    QCOMPARE(window_->Table().RowTexts(2), before);
}

void TestProtocolFilesWindow::webPageWrittenAndOpened()
{
    RunRace(2);
    window_->sbHTMLClick();
    // Named like the test executable and written in the current directory, the temporary folder.
    const QString page = QDir::current().filePath(QStringLiteral("tst_ProtocolFilesWindow.html"));
    QVERIFY(QFile::exists(page));
    QCOMPARE(desktop_.opened.size(), 1);
    QCOMPARE(desktop_.opened[0], QUrl::fromLocalFile(page));
}

void TestProtocolFilesWindow::exitSavesSettingsAndProtocol()
{
    RunRace(2);
    window_->resize(900, 500);
    // Runs the exit path directly; the protocol goes to a file named like the executable in the
    // current directory.
    window_->FormDestroy();
    QFile protocol(QDir::current().filePath(QStringLiteral("tst_ProtocolFilesWindow.txt")));
    QVERIFY(protocol.open(QIODevice::ReadOnly));
    // 102 is the start number of the second finish.
    QVERIFY(protocol.readAll().contains("102"));

    // Read from the folder named by XDG_CONFIG_HOME; the width is the one set by resize above.
    const QString ini = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("tst_ProtocolFilesWindow.ini");
    QSettings stored(ini, QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("Width")).toInt(), 900);
    QCOMPARE(stored.value(QStringLiteral("Dist")).toInt(), 42195);
}

QTEST_MAIN(TestProtocolFilesWindow)
#include "tst_ProtocolFilesWindow.moc"
