#include "app/MainWindow.h"
#include "protocol/ProtocolTable.h"
#include "protocol/gui/ProtocolView.h"
#include "timing/TickSource.h"
#include "kit/TestPorts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Recording through the real window beyond the number-with-time default:
// numbers after the times, corrections by key, finishes timed at the press
// and recorded while a dialog is open.
class TestCaptureWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void timeFirstThroughTheWindow();
    void correctionsByKey();
    void finishTimedAtThePress();
    void finishKeyInADialog_data();
    void finishKeyInADialog();
    void anotherMainWindowKeepsItsOwnFinishes();

private:
    void StartRace();
    // Runs `act` on the dialog that opens next, once it is shown.
    void WhenDialogOpens(std::function<void(QWidget*)> act);
    // A key as the window system delivers it: its short-cut first, then the focus widget.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, ulong stamp = 0);
    QStringList Column(int col) const;

    ManualTickSource ticks_{500000};
    std::unique_ptr<MainWindow> window_;
};

void TestCaptureWindow::init()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    window_ = std::make_unique<MainWindow>(ticks_, NoSerialPorts(), QString());
    window_->show();
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void TestCaptureWindow::cleanup()
{
    window_.reset();
}

void TestCaptureWindow::StartRace()
{
    QTest::keyClick(window_.get(), Qt::Key_F5);
    QVERIFY(window_->Race().IsRunning());
}

void TestCaptureWindow::WhenDialogOpens(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(0, this, [act] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        act(QApplication::activeModalWidget());
    });
}

void TestCaptureWindow::Key(Qt::Key key, Qt::KeyboardModifiers modifiers, ulong stamp)
{
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    // The window system's path: short-cut override and short-cuts with the event's stamp, then the key itself.
    if (qt_sendShortcutOverrideEvent(focus, stamp, key, modifiers))
        return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    press.setTimestamp(stamp);
    QApplication::sendEvent(focus, &press);
}

QStringList TestCaptureWindow::Column(int col) const
{
    QStringList texts;
    for (int row = 1; row < window_->Table().RowCount(); ++row)
        texts << window_->Table().GetCell(col, row);
    return texts;
}

void TestCaptureWindow::timeFirstThroughTheWindow()
{
    window_->Config().Capture = 1;
    auto* settings = window_->findChild<QAction*>(QStringLiteral("EinstellunGen1"));
    WhenDialogOpens([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
    settings->trigger();
    QCOMPARE(window_->Session().Capture(), CaptureMode::TimeFirst);
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    StartRace();
    auto* number = window_->findChild<QComboBox*>(QStringLiteral("cbStartN"));
    auto* waiting = window_->findChild<QLabel*>(QStringLiteral("CaptureLabel"));
    QTest::keyClicks(number, QStringLiteral("12"));
    for (int i = 0; i < 3; ++i) {
        ticks_.Advance(1000);
        Key(Qt::Key_F4);
    }
    // The finishes took no number; the typed one is still there for them.
    QCOMPARE(Column(1), (QStringList{"", "", ""}));
    QCOMPARE(number->currentText(), QStringLiteral("12"));
    QCOMPARE(waiting->text(), QStringLiteral("3 ohne Nummer"));
    Key(Qt::Key_Return);
    QTest::keyClicks(number, QStringLiteral("13"));
    Key(Qt::Key_Return);
    QCOMPARE(Column(1), (QStringList{"12", "13", ""}));
    QCOMPARE(number->currentText(), QString());
    QCOMPARE(waiting->text(), QStringLiteral("1 ohne Nummer"));
    // After Stop the box stays open for the number still missing, then closes.
    Key(Qt::Key_F9);
    QVERIFY(number->isEnabled());
    number->setFocus();
    QTest::keyClicks(number, QStringLiteral("14"));
    Key(Qt::Key_Return);
    QCOMPARE(Column(1), (QStringList{"12", "13", "14"}));
    QVERIFY(!number->isEnabled());
    QCOMPARE(window_->Race().FinishCount, 3);
}

void TestCaptureWindow::correctionsByKey()
{
    StartRace();
    auto* number = window_->findChild<QComboBox*>(QStringLiteral("cbStartN"));
    for (const char* typed : {"1", "2", "3"}) {
        ticks_.Advance(60000);
        QTest::keyClicks(number, QString::fromLatin1(typed));
        Key(Qt::Key_Return);
    }
    auto* view = window_->findChild<ProtocolView*>();
    view->setFocus();
    view->SelectRange(0, 2, 4, 2);
    // One Del only asks; the second deletes.
    Key(Qt::Key_Delete);
    QCOMPARE(Column(1), (QStringList{"1", "2", "3"}));
    Key(Qt::Key_Delete);
    QCOMPARE(Column(1), (QStringList{"1", "3"}));
    QCOMPARE(Column(0), (QStringList{"1.", "2."}));
    // A missed runner at 2:30, typed into the insert dialog.
    WhenDialogOpens([](QWidget* dialog) {
        auto* time = dialog->findChild<QLineEdit*>(QStringLiteral("eInsertTime"));
        time->setText(QStringLiteral("2.30,00"));
        dialog->findChild<QLineEdit*>(QStringLiteral("eInsertNumber"))->setText(QStringLiteral("7"));
        QTest::keyClick(time, Qt::Key_Return);
    });
    Key(Qt::Key_Insert);
    QCOMPARE(Column(1), (QStringList{"1", "7", "3"}));
    QCOMPARE(Column(2), (QStringList{"1.00,00", "2.30,00", "3.00,00"}));
    // During the race the number box has the keyboard again; Ctrl+Z there undoes its typing.
    view->setFocus();
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Column(1), (QStringList{"1", "3"}));
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Column(1), (QStringList{"1", "2", "3"}));
}

// A finish handled late (the window was busy) is timed at its press.
void TestCaptureWindow::finishTimedAtThePress()
{
    StartRace();
    const ulong offset = 7000000; // the window system's clock runs ahead of the ticks
    // Keys the window handled at once teach it how the clocks lie.
    ticks_.Advance(1000);
    Key(Qt::Key_1, Qt::NoModifier, ticks_.GetTickCount() + offset);
    ticks_.Advance(60000);
    const uint32_t pressed = ticks_.GetTickCount();
    ticks_.Advance(300);
    Key(Qt::Key_F4, Qt::NoModifier, pressed + offset);
    QCOMPARE(window_->Race().LapMs(), 61000);
    // Without a stamp the handling time counts.
    ticks_.Advance(500);
    Key(Qt::Key_F4);
    QCOMPARE(window_->Race().LapMs(), 61800);
}

void TestCaptureWindow::finishKeyInADialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("settings by Alt+E") << "settings";
    QTest::newRow("an error box") << "error";
    // The error box of an exception takes the active window as its parent, and there may be none.
    QTest::newRow("an error box without a parent") << "orphan";
}

void TestCaptureWindow::finishKeyInADialog()
{
    QFETCH(QString, dialog);
    StartRace();
    int finishes = -1;
    bool stillOpen = false;
    WhenDialogOpens([&](QWidget* open) {
        ticks_.Advance(5000);
        QTest::keyClick(open->focusWidget() ? open->focusWidget() : open, Qt::Key_F4);
        finishes = window_->Race().FinishCount;
        stillOpen = open->isVisible();
        QTest::keyClick(open, Qt::Key_Escape);
    });
    if (dialog == QStringLiteral("settings")) {
        window_->findChild<QAction*>(QStringLiteral("EinstellunGen1"))->trigger();
    } else {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("x"), QMessageBox::Ok,
                        dialog == QStringLiteral("orphan") ? nullptr : window_.get());
        box.exec();
    }
    QCOMPARE(finishes, 1);
    QVERIFY(stillOpen);
    QCOMPARE(window_->Race().LapMs(), 5000);
}

// F4 in a second main window (the benchmark shows two) is that window's finish.
void TestCaptureWindow::anotherMainWindowKeepsItsOwnFinishes()
{
    StartRace();
    MainWindow second(ticks_, NoSerialPorts(), QString());
    second.show();
    QApplication::setActiveWindow(&second);
    QVERIFY(QTest::qWaitForWindowActive(&second));
    QTest::keyClick(&second, Qt::Key_F5);
    Key(Qt::Key_F4);
    QCOMPARE(second.Race().FinishCount, 1);
    QCOMPARE(window_->Race().FinishCount, 0);
}

QTEST_MAIN(TestCaptureWindow)
#include "tst_CaptureWindow.moc"
