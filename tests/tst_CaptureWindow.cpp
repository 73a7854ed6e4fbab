#include "app/AnnouncerWindow.h"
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
#include <QPushButton>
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
    void focusAfterStop_data();
    void focusAfterStop();
    void numbersTypedInWindowsThatOnlyShow_data();
    void numbersTypedInWindowsThatOnlyShow();
    void nextNumberShownAndKeptInView();
    void undoInTheNumberBox_data();
    void undoInTheNumberBox();
    void numberCheckText_data();
    void numberCheckText();
    void insertDialogWideEnoughForItsTitle();

private:
    void StartRace();
    // Runs `act` on the dialog that opens next, once it is shown.
    void WhenDialogOpens(std::function<void(QWidget*)> act);
    // A key as the window system delivers it: its short-cut first, then the focus widget.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, ulong stamp = 0);
    QStringList Column(int col) const;
    // Keys as the window system delivers them to `window` (its focus widget, its short-cuts).
    static void TypeInto(QWidget* window, const QString& text);
    void TimeFirst();
    void Finishes(int count);
    // Closes every modal dialog that opens from now on and counts it.
    void CountQuestions();

    int questions_ = 0;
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
    questions_ = 0;
}

void TestCaptureWindow::TypeInto(QWidget* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window->windowHandle(), c == u'\r' ? Qt::Key_Return : Qt::Key(c.toLatin1()));
}

void TestCaptureWindow::TimeFirst()
{
    window_->Config().Capture = 1;
    window_->Session().SetCaptureMode(CaptureMode::TimeFirst);
}

void TestCaptureWindow::Finishes(int count)
{
    for (int i = 0; i < count; ++i) {
        ticks_.Advance(1000);
        Key(Qt::Key_F4);
    }
}

void TestCaptureWindow::CountQuestions()
{
    auto* watch = new QTimer(window_.get());
    connect(watch, &QTimer::timeout, this, [this] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++questions_;
            modal->close();
        }
    });
    watch->start(10);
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

// After Stop the numbers still missing are typed at once: the keyboard stays
// in the number box, where a number and its Enter go to the waiting finish, not
// to RESET and its delete question.
void TestCaptureWindow::focusAfterStop_data()
{
    QTest::addColumn<bool>("timeFirst");
    QTest::addColumn<int>("numbered");
    QTest::addColumn<QString>("focus");
    QTest::newRow("number with time") << false << 0 << "bRESET";
    QTest::newRow("time first, all numbered") << true << 3 << "bRESET";
    QTest::newRow("time first, finishes waiting") << true << 1 << "cbStartN";
}

void TestCaptureWindow::focusAfterStop()
{
    QFETCH(bool, timeFirst);
    QFETCH(int, numbered);
    QFETCH(QString, focus);
    if (timeFirst)
        TimeFirst();
    StartRace();
    Finishes(3);
    for (int number = 1; number <= numbered; ++number)
        TypeInto(window_.get(), QString::number(number) + u'\r');
    CountQuestions();
    QTest::keyClick(window_->windowHandle(), Qt::Key_F9);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    if (numbered == 3 || !timeFirst)
        return;
    TypeInto(window_.get(), QStringLiteral("308\r"));
    QCOMPARE(Column(1), (QStringList{"1", "308", ""}));
    // The last number closes the box; the keyboard goes to RESET as after any Stop.
    TypeInto(window_.get(), QStringLiteral("309\r"));
    QCOMPARE(Column(1), (QStringList{"1", "308", "309"}));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("bRESET"));
    QCOMPARE(questions_, 0);
}

// A window of the program that only shows something (the announcer's view,
// the number check, the QR code, a notice) does not keep start numbers and
// Enter typed in it: they reach the number box as if it had the focus.
void TestCaptureWindow::numbersTypedInWindowsThatOnlyShow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("timeFirst");
    QTest::newRow("announcer, number with time") << "announcer" << false;
    QTest::newRow("announcer, time first") << "announcer" << true;
    QTest::newRow("number check") << "check" << false;
    QTest::newRow("QR code") << "qr" << false;
}

void TestCaptureWindow::numbersTypedInWindowsThatOnlyShow()
{
    QFETCH(QString, window);
    QFETCH(bool, timeFirst);
    if (timeFirst)
        TimeFirst();
    StartRace();
    if (timeFirst)
        Finishes(2);
    bool stillOpen = false;
    bool keptKeyboard = false;
    bool typed = false;
    // Clicked into, as the operator did: the window system makes it the active one.
    const auto typeIn = [&](QWidget* shown) {
        keptKeyboard = shown->testAttribute(Qt::WA_ShowWithoutActivating);
        QApplication::setActiveWindow(shown);
        TypeInto(shown, QStringLiteral("15\r"));
        stillOpen = shown->isVisible();
        typed = true;
        shown->close();
    };
    if (window == QStringLiteral("announcer")) {
        QTest::keyClick(window_->windowHandle(), Qt::Key_F7);
        typeIn(window_->Announcer());
    } else {
        // Shown modal or not: the keys are typed once it is there.
        const char* name = window == QStringLiteral("check") ? "NumberProblems" : "LiveAddressBox";
        QTimer::singleShot(0, this, [&, name] {
            QWidget* shown = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String(name) && top->isVisible())
                    shown = top;
            QVERIFY(shown);
            typeIn(shown);
        });
        if (window == QStringLiteral("check"))
            window_->findChild<QAction*>(QStringLiteral("mNumberProblems"))->trigger();
        else
            window_->findChild<QPushButton*>(QStringLiteral("bLive"))->click();
        QTRY_VERIFY(typed);
    }
    QVERIFY(keptKeyboard);
    QVERIFY(stillOpen);
    QCOMPARE(Column(1).value(0), QStringLiteral("15"));
    QCOMPARE(window_->Race().FinishCount, timeFirst ? 2 : 1);
}

// "Zeit zuerst": the finish that takes the next number is marked in the
// protocol, kept in view and named beside the number box, also when it is an
// older row than the last one numbered.
void TestCaptureWindow::nextNumberShownAndKeptInView()
{
    TimeFirst();
    StartRace();
    auto* view = window_->findChild<ProtocolView*>();
    const auto marked = [&](int row) {
        const QImage shot = view->viewport()->grab().toImage();
        const QRect cell = view->visualRect(window_->Table().index(row - 1, 3));
        return shot.pixelColor(cell.left() + 3, cell.center().y()) == QColor(150, 200, 255);
    };
    Finishes(40);
    QVERIFY(view->VisibleRowCount() < 40);
    auto* next = window_->findChild<QLabel*>(QStringLiteral("LabNext"));
    QVERIFY(next);
    QVERIFY(next->isVisible());
    QCOMPARE(next->text(), QStringLiteral("→ 1. 1,00"));
    // The forty finishes scrolled on, but the row that takes the number stays in view.
    QVERIFY(view->TopRow() <= 1);
    QVERIFY(marked(1));
    QVERIFY(!marked(2));
    TypeInto(window_.get(), QStringLiteral("5\r"));
    QCOMPARE(next->text(), QStringLiteral("→ 2. 2,00"));
    QVERIFY(marked(2));
    QVERIFY(!marked(1));
    // The numbered row deleted: the next number goes to the row that moved up.
    view->setFocus();
    view->SelectRange(0, 1, 4, 1);
    QTest::keyClick(window_->windowHandle(), Qt::Key_Delete);
    QTest::keyClick(window_->windowHandle(), Qt::Key_Delete);
    QCOMPARE(Column(1).value(0), QString());
    QCOMPARE(next->text(), QStringLiteral("→ 1. 2,00"));
    // Every number given: no mark, nothing beside the box.
    window_->findChild<QComboBox*>(QStringLiteral("cbStartN"))->setFocus();
    for (int number = 100; number < 139; ++number)
        TypeInto(window_.get(), QString::number(number) + u'\r');
    QVERIFY(!next->isVisible());
    QVERIFY(!marked(1));
}

// The number box forgets its typing once the number is given: Ctrl+Z in the
// empty box undoes the last correction instead of bringing the number back.
void TestCaptureWindow::undoInTheNumberBox_data()
{
    QTest::addColumn<bool>("timeFirst");
    QTest::newRow("number with time") << false;
    QTest::newRow("time first") << true;
}

void TestCaptureWindow::undoInTheNumberBox()
{
    QFETCH(bool, timeFirst);
    if (timeFirst)
        TimeFirst();
    StartRace();
    auto* number = window_->findChild<QComboBox*>(QStringLiteral("cbStartN"));
    for (const char* typed : {"1", "2"}) {
        ticks_.Advance(60000);
        if (timeFirst)
            Finishes(1);
        TypeInto(window_.get(), QLatin1String(typed) + u'\r');
    }
    // A correction: the second row deleted.
    auto* view = window_->findChild<ProtocolView*>();
    view->setFocus();
    view->SelectRange(0, 2, 4, 2);
    QTest::keyClick(window_->windowHandle(), Qt::Key_Delete);
    QTest::keyClick(window_->windowHandle(), Qt::Key_Delete);
    QCOMPARE(Column(1), QStringList{"1"});
    number->setFocus();
    ticks_.Advance(60000);
    if (timeFirst)
        Finishes(1);
    TypeInto(window_.get(), QStringLiteral("42\r"));
    const QStringList numbered{"1", "42"};
    QCOMPARE(Column(1), numbered);
    // Typing in the box is undone in the box.
    TypeInto(window_.get(), QStringLiteral("7"));
    QTest::keyClick(window_->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(number->currentText(), QString());
    QCOMPARE(Column(1), numbered);
    // In the empty box Ctrl+Z undoes the deletion, and never brings back 42.
    QTest::keyClick(window_->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(number->currentText(), QString());
    QCOMPARE(Column(1), (QStringList{"1", "2", "42"}));
    QTest::keyClick(window_->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(number->currentText(), QString());
}

// Ctrl+L names the numbers that stand twice or are unknown, and the finishes
// that have no number yet, each with its places.
void TestCaptureWindow::numberCheckText_data()
{
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QString>("text");
    QTest::newRow("all well") << QStringList{"1", "2"}
                              << "Alle Nummern im Protokoll sind eindeutig und bekannt.";
    QTest::newRow("one twice") << QStringList{"1", "1", "2"}
                               << "1 Nummer fällt auf:\n\nNr. 1 steht mehrfach im Protokoll (Platz 1., 2.)";
    QTest::newRow("two twice") << QStringList{"1", "1", "2", "2"}
                               << "2 Nummern fallen auf:\n\nNr. 1 steht mehrfach im Protokoll (Platz 1., 2.)\n"
                                  "Nr. 2 steht mehrfach im Protokoll (Platz 3., 4.)";
    QTest::newRow("one without") << QStringList{"1", "", "2"} << "1 Zieleinlauf ohne Nummer (Platz 2.)";
    QTest::newRow("twice and without")
        << QStringList{"", "1", "1", ""}
        << "1 Nummer fällt auf:\n\nNr. 1 steht mehrfach im Protokoll (Platz 2., 3.)\n\n"
           "2 Zieleinläufe ohne Nummer (Platz 1., 4.)";
}

void TestCaptureWindow::numberCheckText()
{
    QFETCH(QStringList, numbers);
    QFETCH(QString, text);
    StartRace();
    for (const QString& number : numbers) {
        ticks_.Advance(1000);
        TypeInto(window_.get(), number);
        Key(Qt::Key_F4);
    }
    QTest::keyClick(window_->windowHandle(), Qt::Key_F9);
    // After the race the box is an ordinary one, closed by the operator.
    QString shown;
    WhenDialogOpens([&shown](QWidget* box) {
        shown = static_cast<QMessageBox*>(box)->text();
        box->close();
    });
    window_->findChild<QAction*>(QStringLiteral("mNumberProblems"))->trigger();
    QCOMPARE(shown, text);
}

void TestCaptureWindow::insertDialogWideEnoughForItsTitle()
{
    StartRace();
    QString title;
    int width = 0;
    WhenDialogOpens([&](QWidget* dialog) {
        title = dialog->windowTitle();
        width = dialog->width();
        dialog->close();
    });
    auto* view = window_->findChild<ProtocolView*>();
    view->setFocus();
    QTest::keyClick(window_->windowHandle(), Qt::Key_Insert);
    // A title bar's bold type of 15 pixels, and its icon and three buttons.
    QFont titleFont(QStringLiteral("Liberation Sans"));
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    QCOMPARE(title, QStringLiteral("Zieleinlauf einfügen"));
    QVERIFY2(width >= QFontMetrics(titleFont).horizontalAdvance(title) + 150, qPrintable(QString::number(width)));
}

QTEST_MAIN(TestCaptureWindow)
#include "tst_CaptureWindow.moc"
