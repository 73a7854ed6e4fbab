/*
 * Drives race control through a real MainWindow whose clock is a ManualTickSource, so race time
 * moves only when a test advances or sets the tick. Before every test function and data row, init
 * builds, shows and activates a new window, and cleanup destroys it. The tick source is a member
 * of the test object, so it keeps counting across tests: tests take their reference points from
 * Race().StartTick or the current tick, not from fixed values. Most input goes to the window
 * handle so that it passes through focus, drop-downs and short-cuts the way real input does.
 * Checks read the protocol table, the race fields, focus, and the enabled state and face of each
 * button.
 */
#include "app/FDlgYesNo.h"
#include "app/MainWindow.h"
#include "app/ParticipantsWindow.h"
#include "protocol/ProtocolTable.h"
#include "protocol/gui/ProtocolView.h"
#include "timing/gui/RaceButton.h"
#include "timing/gui/RaceInputs.h"
#include "timing/gui/SevenSegmentDigit.h"
#include "timing/DurationText.h"
#include "timing/TickSource.h"
#include "kit/TestPorts.h"
#include "kit/gui/Questions.h"

#include <QAction>
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

// Race control driven through the real window, headless, with a tick source
// the test sets: keys, button presses, the confirmation dialog.
class TestRaceWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs again for each data row, so every row of a data-driven test starts from an idle race
    // and an empty protocol.
    void init();
    void cleanup();
    void initialState();
    void keyboardRace();
    void finishKeysDoNothingWhileIdle();
    void buttonsActOnPress();
    void resetCancelledThenConfirmed();
    void newRowScrollsIntoView();
    void focusBackToNumberBoxAfterDialog_data();
    void focusBackToNumberBoxAfterDialog();
    void heldKeyRecordsOneFinish_data();
    void heldKeyRecordsOneFinish();
    void unmarkedRepeatRecordsNothing_data();
    void unmarkedRepeatRecordsNothing();
    void clickInTimingAreaKeepsNumber_data();
    void clickInTimingAreaKeepsNumber();
    void typingAnywhereDuringRaceRecords_data();
    void typingAnywhereDuringRaceRecords();
    void inPlaceEditOnlyByDeliberateAct();
    void enterRecordsHighlightedEntryAsItStands_data();
    void enterRecordsHighlightedEntryAsItStands();
    void buttonFacesShowExactColours();
    void disabledNumberBoxLooksDisabledAndKeepsFont();
    void participantsOpenWithTheSearch();
    void typedNumberNeverJoinsTheNext_data();
    void typedNumberNeverJoinsTheNext();

private:
    // Looks the widget up by object name among the window's descendants. Callers use the pointer
    // without checking it, so the name and type must match a child that exists.
    template <typename T> T* Child(const char* name) { return window_->findChild<T*>(QLatin1String(name)); }
    // Both lists hold four entries, in the order START, ZIEL, STOPP, RESET, and each button's
    // QAction must share the button's enabled state.
    void CheckButtons(QList<bool> enabled, QList<ButtonFace> faces);
    // Keys as the window system delivers them: to the focus widget or an open
    // drop-down, through the window's short-cuts.
    void Type(const QString& text);
    // Sends the key to the window handle, not to a widget, so the window decides who gets it.
    void Key(Qt::Key key);
    // Row is the protocol row, where row 1 is the first finish; with twice set, a single click
    // comes first and then a double-click, as a real double-click would arrive.
    void ClickCell(int col, int row, bool twice = false);
    QStringList Numbers() const;

    // Declared before window_, so it is destroyed after the window, which holds a reference to it.
    // It starts at 500000 and is never reset between tests.
    ManualTickSource ticks_{500000};
    std::unique_ptr<MainWindow> window_;
};

void TestRaceWindow::init()
{
    // Set before the window is built, so every time and speed text uses German separators, for
    // example "2:10.00,00" and "19,5".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    window_ = std::make_unique<MainWindow>(ticks_, NoSerialPorts(), QString());
    window_->show();
    // The window must be active before keys go to its handle; otherwise they may reach no focus
    // widget.
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void TestRaceWindow::cleanup()
{
    // Destroying the window here makes the next init start with an idle race and no open dialog.
    window_.reset();
}

void TestRaceWindow::CheckButtons(QList<bool> enabled, QList<ButtonFace> faces)
{
    // The names and actions are parallel arrays: entry i of each belongs to the same button.
    const char* buttons[] = {"bSTART", "bLAP", "bSTOP", "bRESET"};
    const QAction* actions[] = {window_->mStart, window_->mLAP, window_->mStop, window_->mReset};
    for (int i = 0; i < 4; ++i) {
        auto* button = Child<RaceButton>(buttons[i]);
        // The button's name is the failure message, so a failing check says which of the four
        // differs.
        QVERIFY2(button->isEnabled() == enabled[i], buttons[i]);
        QVERIFY2(actions[i]->isEnabled() == enabled[i], buttons[i]);
        QVERIFY2(button->Face() == faces[i], buttons[i]);
    }
}

void TestRaceWindow::initialState()
{
    using F = ButtonFace;
    // Before a race only START can be pressed and shows green; the other three show the plain
    // button face.
    CheckButtons({true, false, false, false}, {F::Green, F::BtnFace, F::BtnFace, F::BtnFace});
    QCOMPARE(window_->windowTitle(), QStringLiteral("Taktora-Marathon 1.5"));
    QCOMPARE(Child<RaceButton>("bLAP")->text(), QStringLiteral("ZIEL"));
    QVERIFY(!Child<QComboBox>("cbStartN")->isEnabled());
    QVERIFY(Child<QToolButton>("sbLoadList")->isEnabled());
    for (const char* name : {"sbWord", "sbExcel", "sbHTML", "sbSave", "sbPrint"})
        QVERIFY2(!Child<QToolButton>(name)->isEnabled(), name);
    QVERIFY(Child<QToolButton>("sbLoad")->isEnabled());
    QVERIFY(Child<QToolButton>("bCFG")->isEnabled());
    const QStringList keys{window_->mStart->shortcut().toString(), window_->mLAP->shortcut().toString(),
                           window_->mStop->shortcut().toString()};
    // F5 starts, F4 records a finish and F9 stops; RESET has no key of its own in this check.
    QCOMPARE(keys, (QStringList{"F5", "F4", "F9"}));
}

void TestRaceWindow::keyboardRace()
{
    using F = ButtonFace;
    auto* startNumber = Child<QComboBox>("cbStartN");
    auto* grid = Child<ProtocolView>("SortGrid1");
    ProtocolTable& table = window_->Table();

    // Sent to the window rather than a widget, so the start goes through the window's short-cut.
    QTest::keyClick(window_.get(), Qt::Key_F5);
    CheckButtons({false, true, true, false}, {F::BtnFace, F::Yellow, F::Red, F::BtnFace});
    QVERIFY(!Child<QToolButton>("bCFG")->isEnabled());
    QVERIFY(startNumber->isEnabled());
    // Starting the race hands the focus to the start-number box, ready for the first number.
    QCOMPARE(window_->focusWidget(), startNumber);
    QCOMPARE(Child<RaceButton>("bLAP")->text(), QStringLiteral("ZIEL 1"));
    for (const char* name : {"sbLoadList", "sbWord", "sbExcel", "sbHTML"})
        QVERIFY2(!Child<QToolButton>(name)->isEnabled(), name);

    // Start number typed, Enter: row 1 fills the empty data row.
    ticks_.Advance(7800000);
    // Six characters typed into whatever holds the focus; the check below shows the box keeps only
    // the first five.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("123456"));
    QCOMPARE(startNumber->currentText(), QStringLiteral("12345")); // at most five characters
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(table.RowCount(), 2);
    // The first finish has split "0,00" because splits count from the first finish.
    QCOMPARE(table.RowTexts(1), (QStringList{"1.", "12345", "2:10.00,00", "0,00", "19,5"}));
    QCOMPARE(Child<RaceButton>("bLAP")->text(), QStringLiteral("ZIEL 2"));
    QCOMPARE(startNumber->currentText(), QString());
    QCOMPARE(window_->focusWidget(), startNumber);
    // The current cell moves to the last column of the new row.
    QCOMPARE(grid->CurrentCell(), QPoint(4, 1));
    QVERIFY(!Child<QToolButton>("sbSave")->isEnabled());
    auto* finishRow = window_->findChild<SevenSegmentDigit*>(QStringLiteral("Digit13"));
    QCOMPARE(finishRow->Value(), 2); // 2:10.00,00 on the finish row

    // F4 with an empty box: a row without a start number, the table grows.
    ticks_.Advance(1500);
    // Delivered to the focus widget, the start-number box, yet still handled as the finish
    // short-cut.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
    QCOMPARE(table.RowCount(), 3);
    // 1500 ms after the first finish: time "2:10.01,50" and split "1,50"; no number was typed, so
    // the number cell stays empty.
    QCOMPARE(table.RowTexts(2), (QStringList{"2.", "", "2:10.01,50", "1,50", "19,5"}));
    QVERIFY(table.Modified());
    QVERIFY(Child<QToolButton>("sbSave")->isEnabled());
    QVERIFY(Child<QToolButton>("sbPrint")->isEnabled());
    QCOMPARE(grid->CurrentCell(), QPoint(4, 2));
    // Anchor and current cell span the new row from column 0 to column 4.
    QCOMPARE(grid->AnchorCell(), QPoint(0, 2));

    // F9 stops: final time on the clock row, zero on the finish row, focus on RESET.
    ticks_.Advance(500);
    // Stops 500 ms after the second finish, at race time 2:10.02,00.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
    CheckButtons({false, false, false, true}, {F::BtnFace, F::BtnFace, F::BtnFace, F::Black});
    QCOMPARE(Child<RaceButton>("bLAP")->text(), QStringLiteral("ZIEL"));
    // After the stop only RESET is enabled, and it takes the focus.
    QCOMPARE(window_->focusWidget(), Child<RaceButton>("bRESET"));
    QVERIFY(!startNumber->isEnabled());
    for (const char* name : {"sbLoadList", "sbWord", "sbExcel", "sbHTML"})
        QVERIFY2(Child<QToolButton>(name)->isEnabled(), name);
    QVERIFY(!Child<QToolButton>("bCFG")->isEnabled());
    QCOMPARE(window_->findChild<SevenSegmentDigit*>(QStringLiteral("Digit2"))->Value(), 2);
    QCOMPARE(window_->findChild<SevenSegmentDigit*>(QStringLiteral("Digit6"))->Value(), 2);
    QCOMPARE(finishRow->Value(), 0);
    QCOMPARE(table.RowCount(), 3);
    // Three table rows are the header plus two finishes.
    QCOMPARE(window_->Race().FinishCount, 2);
}

void TestRaceWindow::finishKeysDoNothingWhileIdle()
{
    auto* startNumber = Child<QComboBox>("cbStartN");
    // None of these idle inputs may record a finish: F4, F9, a press on ZIEL, and Enter in the
    // disabled box.
    QTest::keyClick(window_.get(), Qt::Key_F4);
    QTest::keyClick(window_.get(), Qt::Key_F9);
    QTest::mousePress(Child<RaceButton>("bLAP"), Qt::LeftButton);
    QTest::keyClick(startNumber, Qt::Key_Return);
    // Two rows: the header and the empty data row that a fresh protocol always has.
    QCOMPARE(window_->Table().RowCount(), 2);
    QCOMPARE(window_->Table().GetCell(0, 1), QString());
    QCOMPARE(window_->Race().State(), RaceState::Idle);
}

void TestRaceWindow::buttonsActOnPress()
{
    auto* start = Child<RaceButton>("bSTART");
    auto* lap = Child<RaceButton>("bLAP");
    QTest::mousePress(start, Qt::LeftButton);
    QCOMPARE(window_->Race().State(), RaceState::Running);
    // The tick is set to an exact value so the finish tick can be compared with it below.
    const uint32_t pressTick = ticks_.GetTickCount() + 2000;
    ticks_.SetTick(pressTick);
    QTest::mousePress(lap, Qt::RightButton); // any mouse button
    // If the release counted, the finish would carry this later tick instead of pressTick.
    ticks_.Advance(700);                     // the release comes later and must not count
    QTest::mouseRelease(lap, Qt::RightButton);
    QCOMPARE(window_->Race().FinishCount, 1);
    QCOMPARE(window_->Race().LapTick, pressTick);
    // Column 2 is the race time: the press came 2000 ms after the start, shown as "2,00".
    QCOMPARE(window_->Table().GetCell(2, 1), QStringLiteral("2,00"));

    // STOPP also answers the keyboard when it has the focus; ZIEL does not.
    // (Enter during a race belongs to the start number, wherever the focus is.)
    lap->setEnabled(true);
    lap->setFocus();
    QTest::keyClick(lap, Qt::Key_Space);
    QCOMPARE(window_->Race().FinishCount, 1);
    auto* stop = Child<RaceButton>("bSTOP");
    stop->setFocus();
    QTest::keyClick(stop, Qt::Key_Space);
    QCOMPARE(window_->Race().State(), RaceState::Stopped);
}

void TestRaceWindow::resetCancelledThenConfirmed()
{
    using F = ButtonFace;
    QTest::keyClick(window_.get(), Qt::Key_F5);
    ticks_.Advance(1000);
    QTest::keyClick(window_.get(), Qt::Key_F4);
    ticks_.Advance(1000);
    QTest::keyClick(window_.get(), Qt::Key_F4);
    ticks_.Advance(1000);
    QTest::keyClick(window_.get(), Qt::Key_F9);
    // Kept to show below that RESET sets the stop tick back to the start of the race it clears.
    const uint32_t startTick = window_->Race().StartTick;

    AskedQuestion seen;
    // The next question is answered with cancel, and what the dialog showed is copied into seen.
    AnswerNextQuestion(false, &seen);
    QTest::keyClick(Child<RaceButton>("bRESET"), Qt::Key_Space);
    QCOMPARE(seen.question, QStringLiteral("Protokoll wird gelöscht!"));
    QCOMPARE(seen.yes, QStringLiteral("OK"));
    QCOMPARE(seen.cancel, QStringLiteral("Abbrechen"));
    QCOMPARE(seen.focused, QStringLiteral("CancelBtn"));
    // Cancel is both focused and the default, so Enter alone does not clear the protocol.
    QCOMPARE(seen.defaultButton, QStringLiteral("CancelBtn")); // Enter presses the marked button
    // The cancelled question left the race stopped and kept both finishes.
    QCOMPARE(window_->Race().State(), RaceState::Stopped);
    QCOMPARE(window_->Table().RowCount(), 3);
    // Read after the question closed: the shared dialog's own button texts differ from the "OK"
    // and "Abbrechen" it showed, so those labels belonged to that question only.
    QCOMPARE(window_->ConfirmDialog().OKBtn->text(), QStringLiteral("Ja"));
    QCOMPARE(window_->ConfirmDialog().CancelBtn->text(), QStringLiteral("Nine"));

    AnswerNextQuestion(true, &seen);
    // A mouse press works as well as Space on the focused button; this time the question is
    // confirmed.
    QTest::mousePress(Child<RaceButton>("bRESET"), Qt::LeftButton);
    QCOMPARE(seen.yes, QStringLiteral("OK"));
    CheckButtons({true, false, false, false}, {F::Green, F::BtnFace, F::BtnFace, F::BtnFace});
    // After the reset the stop tick equals the start tick, so the race reads as zero length.
    QCOMPARE(window_->Race().StopTick, startTick);
    QCOMPARE(window_->Table().RowCount(), 2);
    // Only the header and one empty data row remain, and the table is no longer marked modified.
    QCOMPARE(window_->Table().RowTexts(0), (QStringList{"Platz", "Nr.", "Zeit", "Split", "Km/h"}));
    QCOMPARE(window_->Table().RowTexts(1), (QStringList{"", "", "", "", ""}));
    QVERIFY(!window_->Table().Modified());
    QVERIFY(!Child<QToolButton>("sbSave")->isEnabled());
    QVERIFY(Child<QToolButton>("bCFG")->isEnabled());
    // Focus goes back to START, ready for the next race.
    QCOMPARE(window_->focusWidget(), Child<RaceButton>("bSTART"));
    QCOMPARE(window_->ConfirmDialog().CancelBtn->text(), QStringLiteral("Nine"));
    // The exports stay as Stop left them.
    QVERIFY(Child<QToolButton>("sbHTML")->isEnabled());
    // These digits all read zero after the reset.
    for (const char* name : {"Digit6", "Digit8", "Digit19"})
        QVERIFY2(window_->findChild<SevenSegmentDigit*>(QLatin1String(name))->Value() == 0, name);
}

void TestRaceWindow::newRowScrollsIntoView()
{
    auto* grid = Child<ProtocolView>("SortGrid1");
    QTest::keyClick(window_.get(), Qt::Key_F5);
    // 40 finishes one second apart, more than the grid can show at once.
    const int finishes = 40;
    for (int i = 0; i < finishes; ++i) {
        ticks_.Advance(1000);
        QTest::keyClick(window_.get(), Qt::Key_F4);
    }
    const int visible = grid->VisibleRowCount();
    QVERIFY(visible < finishes);
    // The newest row sits at the bottom of the view: with 20 visible rows, TopRow would be 40 - 20
    // + 1 = 21, so rows 21 to 40 are shown.
    QCOMPARE(grid->TopRow(), finishes - visible + 1);
    QCOMPARE(grid->CurrentCell(), QPoint(4, finishes));
    // ZIEL shows the number of the next finish, 40 + 1.
    QCOMPARE(Child<RaceButton>("bLAP")->text(), QStringLiteral("ZIEL 41"));
}

void TestRaceWindow::Type(const QString& text)
{
    // Each character goes to the window handle as its Latin-1 key, so only plain ASCII text can be
    // typed this way.
    for (const QChar c : text)
        QTest::keyClick(window_->windowHandle(), c.toLatin1());
}

void TestRaceWindow::Key(Qt::Key key)
{
    QTest::keyClick(window_->windowHandle(), key);
}

void TestRaceWindow::ClickCell(int col, int row, bool twice)
{
    auto* grid = Child<ProtocolView>("SortGrid1");
    // The model row is the protocol row minus one.
    const QPoint centre = grid->visualRect(window_->Table().index(row - 1, col)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
    if (twice)
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, centre);
}

QStringList TestRaceWindow::Numbers() const
{
    QStringList numbers;
    // Reads the number column of every finish row, from row 1 to FinishCount.
    for (int row = 1; row <= window_->Race().FinishCount; ++row)
        numbers << window_->Table().GetCell(1, row);
    return numbers;
}

void TestRaceWindow::focusBackToNumberBoxAfterDialog_data()
{
    QTest::addColumn<QString>("opener");
    // Three ways to open a modal dialog during a race: Alt+E, Alt+B answered with cancel, and the
    // info button.
    QTest::newRow("settings, Alt+E") << "Alt+E";
    QTest::newRow("close question, cancelled") << "Alt+B";
    QTest::newRow("information box") << "bInfo";
}

// Whatever dialog the operator opens during a race, the next start number and
// its Enter go to the number box, and what was typed before is kept.
void TestRaceWindow::focusBackToNumberBoxAfterDialog()
{
    QFETCH(QString, opener);
    Key(Qt::Key_F5);
    Type(QStringLiteral("12"));
    // Closed as soon as it shows (the settings dialog is built on first use).
    QTimer closer;
    // The dialog runs its own modal loop and blocks the call that opens it, so a timer has to find
    // and reject it from inside that loop.
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, this, [&closer] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            // Stopped before rejecting, so only the first dialog found is closed and the check
            // below can tell that one appeared.
            closer.stop();
            dialog->reject();
        }
    });
    closer.start();
    if (opener == QLatin1String("bInfo"))
        QTest::mouseClick(Child<QToolButton>("bInfo"), Qt::LeftButton);
    else
        QTest::keyClick(window_->windowHandle(), opener == QLatin1String("Alt+E") ? Qt::Key_E : Qt::Key_B,
                        Qt::AltModifier);
    // An inactive timer proves a modal dialog showed and was rejected.
    QVERIFY(!closer.isActive());
    // For Alt+B the cancelled close question must leave the window open.
    QVERIFY(window_->isVisible());
    // Retried because the focus can come back after the dialog has closed.
    QTRY_COMPARE(QApplication::focusWidget(), Child<QComboBox>("cbStartN"));
    Type(QStringLiteral("3"));
    Key(Qt::Key_Return);
    // The "12" typed before the dialog and the "3" typed after it form one number.
    QCOMPARE(Numbers(), QStringList{"123"});
}

void TestRaceWindow::heldKeyRecordsOneFinish_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("focus");
    QTest::newRow("F4") << int(Qt::Key_F4) << QString() << "cbStartN";
    // The text carries "\r" as a real Return key does; F4 carries none.
    QTest::newRow("Enter in the number box") << int(Qt::Key_Return) << "\r" << "cbStartN";
    QTest::newRow("keypad Enter in the number box") << int(Qt::Key_Enter) << "\r" << "cbStartN";
    // Enter on the focused ZIEL button still counts as the start number's Enter.
    QTest::newRow("Enter on the focused ZIEL button") << int(Qt::Key_Return) << "\r" << "bLAP";
    QTest::newRow("Enter in the table") << int(Qt::Key_Return) << "\r" << "SortGrid1";
}

// A held key repeats: press, then release and press again marked as repeats.
// One press is one finish, however long the key is held.
void TestRaceWindow::heldKeyRecordsOneFinish()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QString, focus);
    Key(Qt::Key_F5);
    Type(QStringLiteral("42"));
    // The focus is set only after typing, so the number sits in the box while another widget has
    // the focus.
    Child<QWidget>(qPrintable(focus))->setFocus();
    QWindow* window = window_->windowHandle();
    // The first press is not marked as a repeat; the 20 release and press pairs that follow are.
    QTest::simulateEvent(window, true, key, Qt::NoModifier, text, false);
    for (int i = 0; i < 20; ++i) {
        QTest::simulateEvent(window, false, key, Qt::NoModifier, text, true);
        QTest::simulateEvent(window, true, key, Qt::NoModifier, text, true);
    }
    QTest::simulateEvent(window, false, key, Qt::NoModifier, text, false);
    // One finish, carrying the number typed before the key was held.
    QCOMPARE(window_->Race().FinishCount, 1);
    QCOMPARE(Numbers(), QStringList{"42"});
}

void TestRaceWindow::unmarkedRepeatRecordsNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("F4") << int(Qt::Key_F4) << QString();
    QTest::newRow("Enter") << int(Qt::Key_Return) << "\r";
}

// X sends a held key's repeats as a release and a press of one moment, which Qt
// does not always mark as repeats on a busy machine: such a press is no finish,
// a press a moment later is.
void TestRaceWindow::unmarkedRepeatRecordsNothing()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    Key(Qt::Key_F5);
    // Sends each event with the given timestamp in ms, so repeats can be told apart by time alone.
    const auto send = [&](QEvent::Type type, ulong time) {
        // F4 is a short-cut: it goes through the window's short-cut map.
        if (type == QEvent::KeyPress && key == Qt::Key_F4) {
            // The press goes through the short-cut override path, as a short-cut key would;
            // releases go straight to the focus widget like every other event.
            qt_sendShortcutOverrideEvent(window_->windowHandle(), time, key, Qt::NoModifier, text);
            return;
        }
        QKeyEvent event(type, key, Qt::NoModifier, text);
        event.setTimestamp(time);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
    };
    // Timeline: press at 5000; release and press together at 5700 and again at 5740; release at
    // 5750. The two presses that share a timestamp with their release are repeats, so the count
    // stays at 1.
    send(QEvent::KeyPress, 5000);
    send(QEvent::KeyRelease, 5700);
    send(QEvent::KeyPress, 5700);
    send(QEvent::KeyRelease, 5740);
    send(QEvent::KeyPress, 5740);
    send(QEvent::KeyRelease, 5750);
    QCOMPARE(window_->Race().FinishCount, 1);
    // This press comes 150 ms after the last release, not at the same moment, and counts as a new
    // finish.
    send(QEvent::KeyPress, 5900);
    QCOMPARE(window_->Race().FinishCount, 2);
}

void TestRaceWindow::clickInTimingAreaKeepsNumber_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("focusable");
    // Each entry is a widget in the timing area; focusable says whether a click gives it the
    // focus.
    QTest::newRow("read-out") << "PanelTimer" << false;
    QTest::newRow("digit") << "Digit5" << false;
    QTest::newRow("label Nr.") << "LabelNr" << false;
    QTest::newRow("label Strecke") << "LabSpeed1" << false;
    QTest::newRow("speed button") << "sbCurrSpeed" << false;
    QTest::newRow("disabled START button") << "bSTART" << false;
    // The speed field takes the focus when clicked, yet the digits typed next still join the start
    // number.
    QTest::newRow("speed field") << "eCurrSpeed" << true;
}

void TestRaceWindow::clickInTimingAreaKeepsNumber()
{
    QFETCH(QString, target);
    QFETCH(bool, focusable);
    Key(Qt::Key_F5);
    Type(QStringLiteral("12"));
    // Clicked three pixels in from the top-left corner, inside the widget.
    QTest::mouseClick(Child<QWidget>(qPrintable(target)), Qt::LeftButton, {}, QPoint(3, 3));
    if (!focusable)
        QCOMPARE(QApplication::focusWidget(), Child<QComboBox>("cbStartN"));
    Type(QStringLiteral("3"));
    Key(Qt::Key_Return);
    QCOMPARE(Numbers(), QStringList{"123"});
}

void TestRaceWindow::typingAnywhereDuringRaceRecords_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("a table row clicked") << "row";
    QTest::newRow("a start-number cell clicked") << "number cell";
    QTest::newRow("STOPP button focused") << "STOPP";
    QTest::newRow("window switched away and back") << "switch";
    QTest::newRow("table row clicked, window switched") << "row, switch";
}

// During a race the number keys and Enter belong to the start-number box,
// wherever the focus is in the window: nothing is typed into the table.
void TestRaceWindow::typingAnywhereDuringRaceRecords()
{
    QFETCH(QString, where);
    auto* startNumber = Child<QComboBox>("cbStartN");
    ProtocolTable& table = window_->Table();
    Key(Qt::Key_F5);
    for (const char* number : {"1", "2"}) {
        ticks_.Advance(1000);
        Type(QLatin1String(number));
        Key(Qt::Key_Return);
    }
    const QStringList row1 = table.RowTexts(1);
    const QStringList row2 = table.RowTexts(2);
    // Counts in-place edits of the table, which must stay at zero.
    QSignalSpy edits(&table, &ProtocolTable::CellEdited);

    if (where.startsWith(QLatin1String("row")))
        ClickCell(4, 1);
    if (where == QLatin1String("number cell"))
        ClickCell(1, 2);
    if (where != QLatin1String("STOPP") && where != QLatin1String("switch"))
        QCOMPARE(QApplication::focusWidget(), Child<QWidget>("SortGrid1"));
    if (where == QLatin1String("STOPP"))
        Child<QWidget>("bSTOP")->setFocus();
    // A second top-level widget, shown only in the switch rows, so that the main window loses
    // activation and gets it back.
    QWidget other;
    if (where.endsWith(QLatin1String("switch"))) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // Coming back to the window during a race puts the focus on the number box.
        QCOMPARE(QApplication::focusWidget(), startNumber);
    }

    ticks_.Advance(1000);
    Type(QStringLiteral("123"));
    Key(Qt::Key_Return);
    QCOMPARE(Numbers(), (QStringList{"1", "2", "123"}));
    // The rows recorded earlier stay exactly as they were.
    QCOMPARE(table.RowTexts(1), row1);
    QCOMPARE(table.RowTexts(2), row2);
    QCOMPARE(edits.count(), 0);
    QCOMPARE(QApplication::focusWidget(), startNumber);
    QVERIFY(window_->Race().IsRunning());
}

// The in-place editor opens by a double-click or F2 during a race, and by
// typing once the race is over; its changes are reported for the journal.
void TestRaceWindow::inPlaceEditOnlyByDeliberateAct()
{
    ProtocolTable& table = window_->Table();
    Key(Qt::Key_F5);
    for (const char* number : {"1", "2"}) {
        ticks_.Advance(1000);
        Type(QLatin1String(number));
        Key(Qt::Key_Return);
    }
    QSignalSpy edits(&table, &ProtocolTable::CellEdited);

    // A double-click on the number cell opens the in-place editor even during the race.
    ClickCell(1, 1, true);
    QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    // Ctrl+A selects the cell's text, so the typed digits replace it.
    QTest::keyClick(window_->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("99"));
    Key(Qt::Key_Return);
    QCOMPARE(table.GetCell(1, 1), QStringLiteral("99"));
    QCOMPARE(edits.count(), 1);

    ClickCell(1, 2);
    Key(Qt::Key_F2);
    QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    QTest::keyClick(window_->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("77"));
    Key(Qt::Key_Return);
    QCOMPARE(table.GetCell(1, 2), QStringLiteral("77"));
    QCOMPARE(edits.count(), 2);

    // A stray key in the table during the race opens no editor.
    ClickCell(1, 2);
    // Delete with the table focused opens no editor and removes no finish.
    Key(Qt::Key_Delete);
    QCOMPARE(QApplication::focusWidget(), Child<QWidget>("SortGrid1"));
    QCOMPARE(window_->Race().FinishCount, 2);

    Key(Qt::Key_F9);
    ClickCell(1, 1);
    // After the stop, a key typed on a cell opens the editor with that key as the new text, so "5"
    // replaces the old number.
    Type(QStringLiteral("5"));
    Key(Qt::Key_Return);
    QCOMPARE(table.GetCell(1, 1), QStringLiteral("5"));
    QCOMPARE(edits.count(), 3);
    QCOMPARE(table.GetCell(1, 2), QStringLiteral("77"));

    // Each edit in place is a correction of its own: Ctrl+Z takes them back, the last
    // first; the finishes themselves are no corrections.
    const QList<QStringList> undone{{"99", "77"}, {"99", "2"}, {"1", "2"}};
    for (const QStringList& cells : undone) {
        QTest::keyClick(window_->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE((QStringList{table.GetCell(1, 1), table.GetCell(1, 2)}), cells);
    }
    // Nothing is left to undo: the two finishes were never on the undo stack.
    QVERIFY(!window_->Session().CanUndo());
    QCOMPARE(window_->Race().FinishCount, 2);
}

void TestRaceWindow::enterRecordsHighlightedEntryAsItStands_data()
{
    QTest::addColumn<bool>("dropDown");
    QTest::addColumn<int>("downs");
    // downs is how many Down presses reach 123456789 in each list.
    QTest::newRow("entries offered while typing") << false << 2;
    QTest::newRow("the box's own list") << true << 1;
}

// Enter on a highlighted entry records the finish with that entry, in full:
// the five-character limit is for typing only.
void TestRaceWindow::enterRecordsHighlightedEntryAsItStands()
{
    QFETCH(bool, dropDown);
    QFETCH(int, downs);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("numbers.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Three numbers with CRLF line ends; the last has nine characters, more than can be typed.
    file.write("77\r\n1234\r\n123456789\r\n");
    file.close();
    auto* inputs = window_->findChild<RaceInputs*>();
    QString error;
    QVERIFY(inputs->LoadStartNumbers(file.fileName(), &error));
    auto* startNumber = Child<QComboBox>("cbStartN");

    Key(Qt::Key_F5);
    if (dropDown) {
        startNumber->showPopup();
        QTRY_VERIFY(startNumber->view()->isVisible());
    } else {
        Type(QStringLiteral("123"));
        // Retried because the completer's popup appears after the typing, not at once.
        QTRY_VERIFY(inputs->StartNumberCompleter()->popup()->isVisible());
    }
    for (int i = 0; i < downs; ++i)
        Key(Qt::Key_Down);
    Key(Qt::Key_Return);
    // All nine characters are recorded, though typing stops at five.
    QCOMPARE(Numbers(), QStringList{"123456789"});
    QCOMPARE(startNumber->currentText(), QString());
    // Retried because the focus comes back to the box after the popup closes.
    QTRY_COMPARE(QApplication::focusWidget(), startNumber);

    // Typing stays limited to five characters.
    Type(QStringLiteral("1234567"));
    // Seven characters typed, five kept.
    QCOMPARE(startNumber->currentText().size(), 5);
}

void TestRaceWindow::buttonFacesShowExactColours()
{
    // Sampled inside the frame, away from the caption.
    const auto faces = [](QWidget* button) {
        const QImage image = button->grab().toImage();
        // Sampled four pixels in from the top-left and from the bottom-right corner.
        return QList<QColor>{image.pixelColor(4, 4), image.pixelColor(image.width() - 5, image.height() - 5)};
    };
    const QColor green(0, 128, 0), yellow(255, 255, 0), red(255, 0, 0), black(0, 0, 0);
    // A button without a colour of its own shows the application palette's button colour.
    const QColor btnFace = QApplication::palette().color(QPalette::Button);
    QCOMPARE(faces(Child<QWidget>("bSTART")), (QList<QColor>{green, green}));
    QCOMPARE(faces(Child<QWidget>("bSTOP")), (QList<QColor>{btnFace, btnFace}));
    Key(Qt::Key_F5);
    QCOMPARE(faces(Child<QWidget>("bLAP")), (QList<QColor>{yellow, yellow}));
    QCOMPARE(faces(Child<QWidget>("bSTOP")), (QList<QColor>{red, red}));
    QCOMPARE(faces(Child<QWidget>("bSTART")), (QList<QColor>{btnFace, btnFace}));
    Key(Qt::Key_F9);
    QCOMPARE(faces(Child<QWidget>("bRESET")), (QList<QColor>{black, black}));
}

// Outside a race the start-number box is disabled and looks it, like the
// distance box beside it, with or without a list; its font stays the area's.
void TestRaceWindow::disabledNumberBoxLooksDisabledAndKeepsFont()
{
    const auto field = [](QWidget* box) {
        const QImage image = box->grab().toImage();
        // Sampled in the left part of the text field, halfway down.
        return image.pixelColor(image.width() / 4, image.height() / 2);
    };
    auto* startNumber = Child<QComboBox>("cbStartN");
    auto* distance = Child<QComboBox>("cbCurrDist");
    Key(Qt::Key_F5);
    const QColor enabled = field(startNumber);
    Key(Qt::Key_F9);
    QVERIFY(!startNumber->isEnabled());
    // The disabled box must look different from how it looked while enabled.
    QVERIFY(field(startNumber) != enabled);
    QCOMPARE(field(startNumber), field(distance));

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("numbers.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("7\r\n");
    file.close();
    QString error;
    QVERIFY(window_->findChild<RaceInputs*>()->LoadStartNumbers(file.fileName(), &error));
    // Loading a list must leave the box's bold 19-pixel font in place, on the combo box and its
    // line edit alike.
    QCOMPARE(QFontInfo(startNumber->font()).pixelSize(), 19);
    QVERIFY(startNumber->font().bold());
    QCOMPARE(QFontInfo(startNumber->lineEdit()->font()).pixelSize(), 19);
    // With a list loaded, the disabled box still matches the distance box.
    QCOMPARE(field(startNumber), field(distance));
}

// Alt+T opens the participants view to look a runner up: the number typed at
// once is its search, also when the view was left with the focus elsewhere.
void TestRaceWindow::participantsOpenWithTheSearch()
{
    Key(Qt::Key_F5);
    for (const char* typed : {"4", "7"}) {
        // Each round opens the view again with Alt+T.
        QTest::keyClick(window_->windowHandle(), Qt::Key_T, Qt::AltModifier);
        auto* participants = Child<ParticipantsWindow>("ParticipantsWindow");
        QVERIFY(participants && participants->isVisible());
        QApplication::setActiveWindow(participants);
        QVERIFY(QTest::qWaitForWindowActive(participants));
        // The first key typed in the view lands in the search field; in the second round the
        // search holds only "7", not "47".
        QTest::keyClick(participants->windowHandle(), typed[0]);
        QCOMPARE(participants->Search()->text(), QLatin1String(typed));
        // The operator goes on in the list, then closes the view.
        participants->View()->setFocus();
        participants->close();
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }
    // Digits typed into the participants view record no finishes.
    QCOMPARE(window_->Race().FinishCount, 0);
}

// Whatever Return does with a typed number, the next number typed stands alone;
// a runner the chip finished already is named beside the box with both times.
void TestRaceWindow::typedNumberNeverJoinsTheNext_data()
{
    QTest::addColumn<bool>("timeFirst");
    QTest::addColumn<bool>("finishWaiting");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("conflict");
    // Typing the chip's own code, 701, clashes with that chip's finish; 290 has no chip finish.
    QTest::newRow("the chip finished him already") << false << false << "701" << true;
    QTest::newRow("recorded") << false << false << "290" << false;
    QTest::newRow("time first: given to a finish") << true << true << "290" << false;
    QTest::newRow("time first: no finish waiting") << true << false << "290" << false;
}

void TestRaceWindow::typedNumberNeverJoinsTheNext()
{
    QFETCH(bool, timeFirst);
    QFETCH(bool, finishWaiting);
    QFETCH(QString, typed);
    QFETCH(bool, conflict);
    auto* startNumber = Child<QComboBox>("cbStartN");
    auto* hint = Child<QLabel>("CaptureLabel");
    RaceSession& session = window_->Session();
    session.SetBibCodedTransponders(true);
    Key(Qt::Key_F5);
    // The start tick anchors the chip's passing, whatever the tick count was when the test began.
    const uint32_t gun = window_->Race().StartTick;
    Passing chip;
    chip.Source = QStringLiteral("d1:3601");
    chip.Sequence = 1;
    chip.Code = QStringLiteral("701");
    // The chip finished 600000 ms, or 10 min, after the start.
    chip.Tick = gun + 600000;
    chip.Point = TimingPoint{TimingPoint::Kind::Finish, 0};
    // The clock then runs on to 700000 ms, so the typed number comes 100 s after the chip's
    // finish.
    ticks_.Advance(700000);
    // Exactly one of the offered passings must be taken.
    QCOMPARE(session.TakePassings({chip}, 10000, 2), 1);
    if (timeFirst)
        session.SetCaptureMode(CaptureMode::TimeFirst);
    if (finishWaiting)
        Key(Qt::Key_F4);
    // Row count before typing, to show that a clash adds no row.
    const int rows = window_->Table().RowCount();

    Type(typed);
    Key(Qt::Key_Return);
    // After Return the box is either empty or holds the typed number fully selected; either way
    // the next key replaces it.
    QCOMPARE(startNumber->currentText().isEmpty() || startNumber->lineEdit()->selectedText() == typed, true);
    if (conflict) {
        QCOMPARE(window_->Table().RowCount(), rows);
        // The hint names the number and both times: the chip's at 600000 ms and the typed one at
        // 700000 ms.
        QVERIFY2(hint->text().contains(QStringLiteral("Nr. 701")), qPrintable(hint->text()));
        QVERIFY2(hint->text().contains(DurationText(600000, 2)), qPrintable(hint->text()));
        QVERIFY2(hint->text().contains(DurationText(700000, 2)), qPrintable(hint->text()));
    }
    ticks_.Advance(1000);
    Type(QStringLiteral("33"));
    // "33" stands alone in the box, with nothing left over from the number before.
    QCOMPARE(startNumber->currentText(), QStringLiteral("33"));
    // The conflict stays shown until the next number is typed.
    QVERIFY(!hint->text().contains(QStringLiteral("Nr. 701")));
    // Only when number and time go together does Return record a new finish for "33".
    if (!timeFirst) {
        Key(Qt::Key_Return);
        QCOMPARE(Numbers().constLast(), QStringLiteral("33"));
    }
}

// QTEST_MAIN builds a QApplication, which the widgets need.
QTEST_MAIN(TestRaceWindow)
#include "tst_RaceWindow.moc"
