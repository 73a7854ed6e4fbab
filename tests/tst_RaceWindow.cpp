#include "app/FDlgYesNo.h"
#include "app/MainWindow.h"
#include "protocol/ProtocolTable.h"
#include "protocol/ProtocolView.h"
#include "timing/RaceButton.h"
#include "timing/SevenSegmentDigit.h"
#include "timing/TickSource.h"
#include "TestPorts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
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
    void init();
    void cleanup();
    void initialState();
    void keyboardRace();
    void finishKeysDoNothingWhileIdle();
    void buttonsActOnPress();
    void resetCancelledThenConfirmed();
    void newRowScrollsIntoView();

private:
    struct Seen
    {
        QString question, yes, cancel, focused;
    };
    // Answers the next confirmation dialog and records what it showed.
    void AnswerNextDialog(bool yes, Seen* seen);
    template <typename T> T* Child(const char* name) { return window_->findChild<T*>(QLatin1String(name)); }
    void CheckButtons(QList<bool> enabled, QList<ButtonFace> faces);

    ManualTickSource ticks_{500000};
    std::unique_ptr<MainWindow> window_;
};

void TestRaceWindow::init()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    window_ = std::make_unique<MainWindow>(ticks_, NoSerialPorts(), QString());
    window_->show();
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void TestRaceWindow::cleanup()
{
    window_.reset();
}

void TestRaceWindow::AnswerNextDialog(bool yes, Seen* seen)
{
    QTimer::singleShot(0, this, [yes, seen] {
        auto* dialog = qobject_cast<FDlgYesNo*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        seen->question = dialog->Question();
        seen->yes = dialog->OKBtn->text();
        seen->cancel = dialog->CancelBtn->text();
        seen->focused = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
        if (yes)
            QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
}

void TestRaceWindow::CheckButtons(QList<bool> enabled, QList<ButtonFace> faces)
{
    const char* buttons[] = {"bSTART", "bLAP", "bSTOP", "bRESET"};
    const QAction* actions[] = {window_->mStart, window_->mLAP, window_->mStop, window_->mReset};
    for (int i = 0; i < 4; ++i) {
        auto* button = Child<RaceButton>(buttons[i]);
        QVERIFY2(button->isEnabled() == enabled[i], buttons[i]);
        QVERIFY2(actions[i]->isEnabled() == enabled[i], buttons[i]);
        QVERIFY2(button->Face() == faces[i], buttons[i]);
    }
}

void TestRaceWindow::initialState()
{
    using F = ButtonFace;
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
    QCOMPARE(keys, (QStringList{"F5", "F4", "F9"}));
}

void TestRaceWindow::keyboardRace()
{
    using F = ButtonFace;
    auto* startNumber = Child<QComboBox>("cbStartN");
    auto* grid = Child<ProtocolView>("SortGrid1");
    ProtocolTable& table = window_->Table();

    QTest::keyClick(window_.get(), Qt::Key_F5);
    CheckButtons({false, true, true, false}, {F::BtnFace, F::Yellow, F::Red, F::BtnFace});
    QVERIFY(!Child<QToolButton>("bCFG")->isEnabled());
    QVERIFY(startNumber->isEnabled());
    QCOMPARE(window_->focusWidget(), startNumber);
    QCOMPARE(Child<RaceButton>("bLAP")->text(), QStringLiteral("ZIEL 1"));
    for (const char* name : {"sbLoadList", "sbWord", "sbExcel", "sbHTML"})
        QVERIFY2(!Child<QToolButton>(name)->isEnabled(), name);

    // Start number typed, Enter: row 1 fills the empty data row.
    ticks_.Advance(7800000);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("123456"));
    QCOMPARE(startNumber->currentText(), QStringLiteral("12345")); // at most five characters
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(table.RowCount(), 2);
    QCOMPARE(table.RowTexts(1), (QStringList{"1.", "12345", "2:10.00,00", "0,00", "19,5"}));
    QCOMPARE(Child<RaceButton>("bLAP")->text(), QStringLiteral("ZIEL 2"));
    QCOMPARE(startNumber->currentText(), QString());
    QCOMPARE(window_->focusWidget(), startNumber);
    QCOMPARE(grid->CurrentCell(), QPoint(4, 1));
    QVERIFY(!Child<QToolButton>("sbSave")->isEnabled());
    auto* finishRow = window_->findChild<SevenSegmentDigit*>(QStringLiteral("Digit13"));
    QCOMPARE(finishRow->Value(), 2); // 2:10.00,00 on the finish row

    // F4 with an empty box: a row without a start number, the table grows.
    ticks_.Advance(1500);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
    QCOMPARE(table.RowCount(), 3);
    QCOMPARE(table.RowTexts(2), (QStringList{"2.", "", "2:10.01,50", "1,50", "19,5"}));
    QVERIFY(table.Modified());
    QVERIFY(Child<QToolButton>("sbSave")->isEnabled());
    QVERIFY(Child<QToolButton>("sbPrint")->isEnabled());
    QCOMPARE(grid->CurrentCell(), QPoint(4, 2));
    QCOMPARE(grid->AnchorCell(), QPoint(0, 2));

    // F9 stops: final time on the clock row, zero on the finish row, focus on RESET.
    ticks_.Advance(500);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
    CheckButtons({false, false, false, true}, {F::BtnFace, F::BtnFace, F::BtnFace, F::Black});
    QCOMPARE(Child<RaceButton>("bLAP")->text(), QStringLiteral("ZIEL"));
    QCOMPARE(window_->focusWidget(), Child<RaceButton>("bRESET"));
    QVERIFY(!startNumber->isEnabled());
    for (const char* name : {"sbLoadList", "sbWord", "sbExcel", "sbHTML"})
        QVERIFY2(Child<QToolButton>(name)->isEnabled(), name);
    QVERIFY(!Child<QToolButton>("bCFG")->isEnabled());
    QCOMPARE(window_->findChild<SevenSegmentDigit*>(QStringLiteral("Digit2"))->Value(), 2);
    QCOMPARE(window_->findChild<SevenSegmentDigit*>(QStringLiteral("Digit6"))->Value(), 2);
    QCOMPARE(finishRow->Value(), 0);
    QCOMPARE(table.RowCount(), 3);
    QCOMPARE(window_->Race().FinishCount, 2);
}

void TestRaceWindow::finishKeysDoNothingWhileIdle()
{
    auto* startNumber = Child<QComboBox>("cbStartN");
    QTest::keyClick(window_.get(), Qt::Key_F4);
    QTest::keyClick(window_.get(), Qt::Key_F9);
    QTest::mousePress(Child<RaceButton>("bLAP"), Qt::LeftButton);
    QTest::keyClick(startNumber, Qt::Key_Return);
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
    const uint32_t pressTick = ticks_.GetTickCount() + 2000;
    ticks_.SetTick(pressTick);
    QTest::mousePress(lap, Qt::RightButton); // any mouse button
    ticks_.Advance(700);                     // the release comes later and must not count
    QTest::mouseRelease(lap, Qt::RightButton);
    QCOMPARE(window_->Race().FinishCount, 1);
    QCOMPARE(window_->Race().LapTick, pressTick);
    QCOMPARE(window_->Table().GetCell(2, 1), QStringLiteral("2,00"));

    // STOPP also answers the keyboard when it has the focus; ZIEL does not.
    lap->setEnabled(true);
    lap->setFocus();
    QTest::keyClick(lap, Qt::Key_Space);
    QCOMPARE(window_->Race().FinishCount, 1);
    auto* stop = Child<RaceButton>("bSTOP");
    stop->setFocus();
    QTest::keyClick(stop, Qt::Key_Return);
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
    const uint32_t startTick = window_->Race().StartTick;

    Seen seen;
    AnswerNextDialog(false, &seen);
    QTest::keyClick(Child<RaceButton>("bRESET"), Qt::Key_Space);
    QCOMPARE(seen.question, QStringLiteral("Protokoll wird gelöscht!"));
    QCOMPARE(seen.yes, QStringLiteral("OK"));
    QCOMPARE(seen.cancel, QStringLiteral("Abbrechen"));
    QCOMPARE(seen.focused, QStringLiteral("CancelBtn"));
    QCOMPARE(window_->Race().State(), RaceState::Stopped);
    QCOMPARE(window_->Table().RowCount(), 3);
    QCOMPARE(window_->ConfirmDialog().OKBtn->text(), QStringLiteral("Ja"));
    QCOMPARE(window_->ConfirmDialog().CancelBtn->text(), QStringLiteral("Nine"));

    AnswerNextDialog(true, &seen);
    QTest::mousePress(Child<RaceButton>("bRESET"), Qt::LeftButton);
    QCOMPARE(seen.yes, QStringLiteral("OK"));
    CheckButtons({true, false, false, false}, {F::Green, F::BtnFace, F::BtnFace, F::BtnFace});
    QCOMPARE(window_->Race().StopTick, startTick);
    QCOMPARE(window_->Table().RowCount(), 2);
    QCOMPARE(window_->Table().RowTexts(0), (QStringList{"Platz", "Nr.", "Zeit", "Split", "Km/h"}));
    QCOMPARE(window_->Table().RowTexts(1), (QStringList{"", "", "", "", ""}));
    QVERIFY(!window_->Table().Modified());
    QVERIFY(!Child<QToolButton>("sbSave")->isEnabled());
    QVERIFY(Child<QToolButton>("bCFG")->isEnabled());
    QCOMPARE(window_->focusWidget(), Child<RaceButton>("bSTART"));
    QCOMPARE(window_->ConfirmDialog().CancelBtn->text(), QStringLiteral("Nine"));
    // The exports stay as Stop left them.
    QVERIFY(Child<QToolButton>("sbHTML")->isEnabled());
    for (const char* name : {"Digit6", "Digit8", "Digit19"})
        QVERIFY2(window_->findChild<SevenSegmentDigit*>(QLatin1String(name))->Value() == 0, name);
}

void TestRaceWindow::newRowScrollsIntoView()
{
    auto* grid = Child<ProtocolView>("SortGrid1");
    QTest::keyClick(window_.get(), Qt::Key_F5);
    const int finishes = 40;
    for (int i = 0; i < finishes; ++i) {
        ticks_.Advance(1000);
        QTest::keyClick(window_.get(), Qt::Key_F4);
    }
    const int visible = grid->VisibleRowCount();
    QVERIFY(visible < finishes);
    QCOMPARE(grid->TopRow(), finishes - visible + 1);
    QCOMPARE(grid->CurrentCell(), QPoint(4, finishes));
    QCOMPARE(Child<RaceButton>("bLAP")->text(), QStringLiteral("ZIEL 41"));
}

QTEST_MAIN(TestRaceWindow)
#include "tst_RaceWindow.moc"
