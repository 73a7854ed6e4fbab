/*
 * Drives the race's input rows through real widgets and key events, as a user at the keyboard
 * would. Window holds the InputRows and a finish action, fired by F4 or by Enter in the
 * start-number box, which records the box's text in finishes. For each test, init builds a fresh
 * Window and a RaceInputs over its widgets, the shared RaceControl and the manual tick source. The
 * distance comes from dist_ and the chosen file from chosenFile_, so no dialog opens. Keys go
 * through KeyboardWidget, so an open list gets them just as it would for a user.
 */
#include "app/Pictures.h"
#include "protocol/ProtocolTable.h"
#include "timing/RaceControl.h"
#include "timing/gui/InputRows.h"
#include "timing/gui/RaceInputs.h"
#include "timing/TickSource.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <stdexcept>

namespace {

// The window's input rows with its finish command: F4, and Enter in the
// start-number box.
class Window : public QWidget
{
public:
    Window() : rows(new InputRows(Pictures::ButtonSize, this))
    {
        // The finish action sits on the window, so its F4 shortcut works whichever child has
        // focus. When it fires, it records the box's text, clears the edit and gives focus back to
        // the start-number box.
        mLAP = new QAction(this);
        mLAP->setShortcut(Qt::Key_F4);
        addAction(mLAP);
        connect(mLAP, &QAction::triggered, this, [this] {
            finishes << rows->cbStartN->currentText();
            rows->cbStartN->clearEditText();
            rows->cbStartN->setFocus();
        });
        // The filter sees the box's key presses before the combo box itself does, so Return and
        // Enter can be turned into a finish.
        rows->cbStartN->installEventFilter(this);
        resize(450, 70);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == rows->cbStartN && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                mLAP->trigger();
                // Returning true eats the key, so the combo box never handles this Return or Enter
                // itself.
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    InputRows* rows;
    QAction* mLAP;
    // Every recorded start number, in order. The tests check it for the exact text and for single
    // recording.
    QStringList finishes;
};

// Width of the list button the box shows.
int ListButtonWidth(QComboBox* box)
{
    // The option is built as for an editable box with all sub-controls. The tests read a width of
    // 0 as 'no list button shown' and a width above 0 as 'shown'.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box).width();
}

// Keys go where the keyboard is: to an open list, else to the focused widget.
// (Without a window manager the focus window is not handed back when a list
// closes, so the widget is named rather than left to QTest.)
QWidget* KeyboardWidget()
{
    // Inside a popup, its focus widget (such as the list view) takes the key if it has one, else
    // the popup itself.
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget();
}

void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(KeyboardWidget(), key, modifiers);
}

void Type(const QString& text)
{
    // QChar::toLatin1 gives 0 for characters outside Latin-1, so this helper only types plain text
    // such as digits.
    for (const QChar c : text)
        QTest::keyClick(KeyboardWidget(), c.toLatin1());
}

} // namespace

// The input rows driven through their widgets: the distance box and speed
// button, and the start-number box with a loaded list.
class TestSpeedAndStartNumberInputs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fillDistanceList_data();
    void fillDistanceList();
    void speed_data();
    void speed();
    void typedDistanceNotANumberKeepsSpeed();
    void distanceBoxTakesOnlyNumberCharacters();
    void distanceListCloseUpFocusesStartNumber();
    void loadedListOffersTypedPrefix();
    void enterRecordsHighlightedEntry_data();
    void enterRecordsHighlightedEntry();
    void enterWithoutHighlightRecordsOnce();
    void finishKeyActsWithListOpen();
    void emptyFileKeepsPlainField();
    void unreadableOrCancelledKeepsList();
    void atMostFiveTypedCharacters();

private:
    void StartRace(int dist);
    void LoadList(const QByteArray& bytes);
    // The completer's popup, which is not the same widget as the box's own dropped-down view().
    QAbstractItemView* Popup() const { return inputs_->StartNumberCompleter()->popup(); }

    QTemporaryDir dir_;
    // ticks_ and race_ live for the whole run, not per test. Each StartRace starts race_ again,
    // and the tick count carries over between tests unless a test sets it.
    ManualTickSource ticks_{1000};
    RaceControl race_{ticks_};
    // Race distance in metres, read through the lambda given to RaceInputs.
    int dist_ = 42195;
    QString chosenFile_;
    std::unique_ptr<Window> window_;
    InputRows* rows_ = nullptr;
    std::unique_ptr<RaceInputs> inputs_;
};

void TestSpeedAndStartNumberInputs::initTestCase()
{

    // A German locale makes numbers show with a decimal comma, as the expected "2,5" and "14,1"
    // do.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestSpeedAndStartNumberInputs::init()
{
    window_ = std::make_unique<Window>();
    rows_ = window_->rows;
    // The distance is passed as a lambda rather than a value, so a later StartRace that changes
    // dist_ is seen by RaceInputs.
    inputs_ = std::make_unique<RaceInputs>(
        rows_->cbStartN, rows_->cbCurrDist, rows_->eCurrSpeed, rows_->sbCurrSpeed, rows_->sbLoadList, race_, ticks_,
        [this] { return dist_; }, nullptr);
    // No file dialog opens. An empty chosenFile_ serves as a cancelled choice.
    inputs_->SetFileChooser([this] { return chosenFile_; });
    window_->show();
    QApplication::setActiveWindow(window_.get());
    // Focus and key events only land once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    rows_->cbStartN->setFocus();
}

void TestSpeedAndStartNumberInputs::cleanup()
{
    // inputs_ goes first, so RaceInputs, which holds the window's widget pointers, never outlives
    // them.
    inputs_.reset();
    window_.reset();
    rows_ = nullptr;
}

void TestSpeedAndStartNumberInputs::StartRace(int dist)
{
    // dist_ is set before FillDistanceList, so the list is built for the new distance.
    dist_ = dist;
    race_.Start();
    inputs_->FillDistanceList();
}

void TestSpeedAndStartNumberInputs::LoadList(const QByteArray& bytes)
{
    // The static counter gives every load in the run a new file name.
    static int count = 0;
    QFile file(dir_.filePath(QStringLiteral("list%1.txt").arg(++count)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    chosenFile_ = file.fileName();
    // Clicking the real button goes the way a user would. Other tests call sbLoadListClick
    // directly, so that its exceptions reach them.
    rows_->sbLoadList->click();
}

void TestSpeedAndStartNumberInputs::fillDistanceList_data()
{
    QTest::addColumn<int>("dist");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("shown");

    // count is how many entries the list gets, and shown is the text left in the box. With no
    // entries, at 5000 m, the box shows half the race in kilometres: 2,5.
    QTest::newRow("marathon: nine, the first chosen") << 42195 << 9 << "5";
    QTest::newRow("5000 m: none, half the race") << 5000 << 0 << "2,5";
    QTest::newRow("above 450 km: all") << 500000 << 25 << "5";
}

void TestSpeedAndStartNumberInputs::fillDistanceList()
{
    QFETCH(int, dist);
    QFETCH(int, count);
    QFETCH(QString, shown);
    // A second Start rebuilds the list rather than adding to it.
    StartRace(dist);
    StartRace(dist);
    QCOMPARE(rows_->cbCurrDist->count(), count);
    QCOMPARE(rows_->cbCurrDist->currentText(), shown);
}

void TestSpeedAndStartNumberInputs::speed_data()
{
    QTest::addColumn<uint>("startTick");
    QTest::addColumn<int>("dist");
    QTest::addColumn<int>("pick");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<QString>("expected");

    // elapsed is in milliseconds. For example, 21,097 km over 5 400 000 ms (1,5 h) gives 14,06,
    // shown as 14,1.
    QTest::newRow("21,097 picked at 1:30:00") << 1000u << 42195 << 4 << "" << 5400000 << "14,1";
    QTest::newRow("typed 10 is 10 000 m") << 1000u << 42195 << -1 << "10" << 3600000 << "10,0";
    QTest::newRow("typed 2 stays 2 km") << 1000u << 42195 << -1 << "2" << 3600000 << "2,0";
    QTest::newRow("typed over a picked entry") << 1000u << 42195 << 4 << "21" << 3600000 << "21,0";
    // 5000 m with nothing picked uses the half distance, 2,5 km. Over 900 000 ms (0,25 h) that
    // gives 10,0.
    QTest::newRow("short race, half shown") << 1000u << 5000 << -1 << "" << 900000 << "10,0";
    // 0xFFFF0000 is 65 536 ticks below the 32-bit wrap, so advancing 5 400 000 crosses it, and the
    // speed must still come out as 14,1.
    QTest::newRow("across the tick wrap") << 0xFFFF0000u << 42195 << 4 << "" << 5400000 << "14,1";
    // With no time elapsed, the speed field stays empty rather than showing a result of dividing
    // by zero.
    QTest::newRow("no time elapsed") << 1000u << 42195 << 0 << "" << 0 << "";
}

void TestSpeedAndStartNumberInputs::speed()
{
    QFETCH(uint, startTick);
    QFETCH(int, dist);
    QFETCH(int, pick);
    QFETCH(QString, typed);
    QFETCH(int, elapsed);
    QFETCH(QString, expected);
    ticks_.SetTick(startTick);
    StartRace(dist);
    if (pick >= 0)
        rows_->cbCurrDist->setCurrentIndex(pick);
    if (!typed.isEmpty()) {
        rows_->cbCurrDist->setFocus();
        // Selecting everything first makes the typed text replace the picked entry instead of
        // adding to it.
        rows_->cbCurrDist->lineEdit()->selectAll();
        QTest::keyClicks(rows_->cbCurrDist, typed);
        // This guards that the box accepted every typed character before the speed is read.
        QCOMPARE(rows_->cbCurrDist->currentText(), typed);
    }
    ticks_.Advance(elapsed);
    rows_->sbCurrSpeed->click();
    QCOMPARE(rows_->eCurrSpeed->text(), expected);
}

void TestSpeedAndStartNumberInputs::typedDistanceNotANumberKeepsSpeed()
{
    StartRace(42195);
    ticks_.Advance(3600000);
    inputs_->sbCurrSpeedClick();
    QCOMPARE(rows_->eCurrSpeed->text(), QStringLiteral("5,0"));
    // With the default list's first entry over one hour, the speed is 5,0. Text that is not a
    // number, or empty text, must throw and leave that 5,0 showing.
    for (const QString& text : {QStringLiteral("1,2,3"), QString()}) {
        rows_->cbCurrDist->setEditText(text);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, inputs_->sbCurrSpeedClick());
        QCOMPARE(rows_->eCurrSpeed->text(), QStringLiteral("5,0"));
    }
}

void TestSpeedAndStartNumberInputs::distanceBoxTakesOnlyNumberCharacters()
{
    StartRace(42195);
    QComboBox* box = rows_->cbCurrDist;
    box->setFocus();
    box->clearEditText();
    // Letters, the blank, the minus and the point are dropped, while digits and the comma are
    // kept, which gives 21,097.
    QTest::keyClicks(box, QStringLiteral("2a1 ,-0.9x7"));
    QCOMPARE(box->currentText(), QStringLiteral("21,097"));
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->currentText(), QStringLiteral("21,09"));
    // Pasted text loses the same characters, and the cursor stays after the paste.
    box->clearEditText();
    QTest::keyClicks(box, QStringLiteral("1"));
    QApplication::clipboard()->setText(QStringLiteral("x5,5 km"));
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keySequence(box, QKeySequence::Paste);
    // The pasted text is filtered to 5,5 and goes in front of the existing 1, giving 5,51. The
    // cursor ends at 3, just after the pasted part.
    QCOMPARE(box->currentText(), QStringLiteral("5,51"));
    QCOMPARE(box->lineEdit()->cursorPosition(), 3);
}

void TestSpeedAndStartNumberInputs::distanceListCloseUpFocusesStartNumber()
{
    StartRace(42195);
    rows_->cbCurrDist->setFocus();
    rows_->cbCurrDist->showPopup();
    QTRY_VERIFY(rows_->cbCurrDist->view()->isVisible());
    // One Down moves from the first entry, 5, to 10. Return takes it, closes the list and hands
    // focus to the start-number box for the next finish.
    Key(Qt::Key_Down);
    Key(Qt::Key_Return);
    QTRY_VERIFY(!rows_->cbCurrDist->view()->isVisible());
    QCOMPARE(rows_->cbCurrDist->currentText(), QStringLiteral("10"));
    QTRY_COMPARE(QApplication::focusWidget(), rows_->cbStartN);
}

void TestSpeedAndStartNumberInputs::loadedListOffersTypedPrefix()
{
    // Before any list is loaded, the box shows no list button.
    QCOMPARE(ListButtonWidth(rows_->cbStartN), 0);
    LoadList("12\r\n7\r\n100\r\n345\r\n");
    // Sorted as text, character by character, so 100 comes before 12, and 7 comes last.
    QCOMPARE(inputs_->StartNumbers(), (QStringList{"100", "12", "345", "7"}));
    QCOMPARE(rows_->cbStartN->itemText(0), QStringLiteral("100"));
    // Loading fills the list but puts no entry into the edit text.
    QCOMPARE(rows_->cbStartN->currentText(), QString());
    QVERIFY(ListButtonWidth(rows_->cbStartN) > 0);

    // Typing 1 opens the completer with the entries starting with 1: 100 and 12. Typing 2 narrows
    // this to 12.
    Type(QStringLiteral("1"));
    QTRY_VERIFY(Popup()->isVisible());
    QAbstractItemModel* offered = inputs_->StartNumberCompleter()->completionModel();
    QCOMPARE(offered->rowCount(), 2);
    QCOMPARE(offered->index(0, 0).data().toString(), QStringLiteral("100"));
    QCOMPARE(offered->index(1, 0).data().toString(), QStringLiteral("12"));
    Type(QStringLiteral("2"));
    QCOMPARE(offered->rowCount(), 1);
    QCOMPARE(rows_->cbStartN->currentText(), QStringLiteral("12"));
}

void TestSpeedAndStartNumberInputs::enterRecordsHighlightedEntry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("downs");
    QTest::addColumn<QString>("recorded");
    // Sorted, the list is 100, 12, 123456789, 7. In the completer, the first Down highlights the
    // first match. In the box's own list, the rows count on the first entry being highlighted
    // already, so two Downs reach 123456789.
    QTest::newRow("first entry offered") << "1" << 1 << "100";
    QTest::newRow("entry longer than five characters") << "1" << 3 << "123456789";
    QTest::newRow("box's own list, long entry") << "" << 2 << "123456789";
}

// Enter on a highlighted entry records the finish at once, with the entry as it
// stands in the list: the five-character limit is for typing only.
void TestSpeedAndStartNumberInputs::enterRecordsHighlightedEntry()
{
    QFETCH(QString, typed);
    QFETCH(int, downs);
    QFETCH(QString, recorded);
    LoadList("12\r\n7\r\n100\r\n123456789\r\n");
    QAbstractItemView* list = Popup();
    if (typed.isEmpty()) {
        rows_->cbStartN->showPopup();
        list = rows_->cbStartN->view();
    } else {
        Type(typed);
    }
    QTRY_VERIFY(list->isVisible());
    for (int i = 0; i < downs; ++i)
        Key(Qt::Key_Down);
    Key(Qt::Key_Return);
    // Exactly one finish is recorded, then the list closes and the box is cleared for the next
    // number.
    QCOMPARE(window_->finishes, QStringList{recorded});
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(rows_->cbStartN->currentText(), QString());
}

void TestSpeedAndStartNumberInputs::enterWithoutHighlightRecordsOnce()
{
    LoadList("12\r\n7\r\n100\r\n");
    Type(QStringLiteral("1"));
    QTRY_VERIFY(Popup()->isVisible());
    // Keypad Enter, with nothing highlighted, records the typed text itself. The QVERIFY, not
    // QTRY, checks that the popup is already closed when the key returns.
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(window_->finishes, QStringList{"1"});
    QVERIFY(!Popup()->isVisible());
    QCOMPARE(rows_->cbStartN->currentText(), QString());
}

void TestSpeedAndStartNumberInputs::finishKeyActsWithListOpen()
{
    LoadList("12\r\n7\r\n100\r\n");
    Type(QStringLiteral("7"));
    QTRY_VERIFY(Popup()->isVisible());
    // F4 reaches the window's action even while the completer popup holds the keyboard.
    Key(Qt::Key_F4);
    QCOMPARE(window_->finishes, QStringList{"7"});
    QVERIFY(!Popup()->isVisible());

    // The same with the box's own list dropped down.
    rows_->cbStartN->showPopup();
    QTRY_VERIFY(rows_->cbStartN->view()->isVisible());
    Key(Qt::Key_Down);
    Key(Qt::Key_F4);
    // Only the count is checked here, not which entry the Down highlighted.
    QCOMPARE(window_->finishes.size(), 2);
    QTRY_VERIFY(!rows_->cbStartN->view()->isVisible());

    // And with the distance list open: the focus goes back to the start-number box.
    StartRace(42195);
    rows_->cbCurrDist->showPopup();
    QTRY_VERIFY(rows_->cbCurrDist->view()->isVisible());
    Key(Qt::Key_F4);
    QCOMPARE(window_->finishes.size(), 3);
    QTRY_VERIFY(!rows_->cbCurrDist->view()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), rows_->cbStartN);
}

void TestSpeedAndStartNumberInputs::emptyFileKeepsPlainField()
{
    LoadList("12\r\n7\r\n");
    // An empty file replaces the loaded list with none. The box falls back to a plain field with
    // no button and no completions.
    LoadList("");
    QCOMPARE(rows_->cbStartN->count(), 0);
    QCOMPARE(ListButtonWidth(rows_->cbStartN), 0);
    Type(QStringLiteral("1"));
    QVERIFY(!Popup()->isVisible());
    Key(Qt::Key_Return);
    QCOMPARE(window_->finishes, QStringList{"1"});
}

void TestSpeedAndStartNumberInputs::unreadableOrCancelledKeepsList()
{
    LoadList("12\r\n7\r\n");
    // A cancelled choice does nothing and throws nothing. A missing file throws, and the message
    // names the file.
    chosenFile_ = QString();
    inputs_->sbLoadListClick();
    chosenFile_ = dir_.filePath(QStringLiteral("missing.txt"));
    try {
        inputs_->sbLoadListClick();
        QFAIL("no error");
    } catch (const std::runtime_error& error) {
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("missing.txt")));
    }
    // After both attempts, the list loaded first is still there, button included.
    QCOMPARE(rows_->cbStartN->count(), 2);
    QCOMPARE(rows_->cbStartN->itemText(1), QStringLiteral("7"));
    QVERIFY(ListButtonWidth(rows_->cbStartN) > 0);
}

void TestSpeedAndStartNumberInputs::atMostFiveTypedCharacters()
{
    // Only the first five typed characters are kept.
    Type(QStringLiteral("1234567"));
    QCOMPARE(rows_->cbStartN->currentText(), QStringLiteral("12345"));
}

QTEST_MAIN(TestSpeedAndStartNumberInputs)
#include "tst_SpeedAndStartNumberInputs.moc"
