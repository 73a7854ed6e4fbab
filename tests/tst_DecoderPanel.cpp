/*
 * Checks the main window's decoder panel through its public configuration and apply calls, using a
 * manual tick source so time moves only when a test calls Advance. Each test builds a MainWindow,
 * fills Config().Decoders or UnreadDecoders, and calls ApplyDecoders. It then finds child widgets
 * by object name to check layout, labels and buttons. Passings either arrive from a FakeDecoder
 * listening on loopback or are injected by emitting DecoderHub::PassingsArrived directly, so the
 * session's finish and conflict bookkeeping is checked through the window.
 */
#include "app/MainWindow.h"
#include "kit/FakeDecoder.h"
#include "kit/TestPorts.h"
#include "session/RaceSession.h"
#include "sources/DecoderHub.h"
#include "sources/PassingSource.h"
#include "timing/DurationText.h"
#include "timing/TickSource.h"

#include <QComboBox>
#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QTcpServer>
#include <QTest>
#include <QTime>

// The decoders' panel under the protocol: it takes its room below, never from
// the read-out and the start-number row above it.
class TestDecoderPanel : public QObject
{
    Q_OBJECT

private slots:
    void panelLeavesTheTimingAreaWhole();
    void smallestWindowShowsEveryRow_data();
    void smallestWindowShowsEveryRow();
    void chipFinishesCountOnTheFinishButton();
    void conflictPickedIsTheOneResolved();
    void decoderNotTimingIsShownAndStartedByTheButton();
    void clockShownAsDifferenceToThisComputer();
    void unreadSettingsEntryIsNamedAsPlainText();
};

namespace {
// Builds the host:port,point text for a FakeDecoder: the loopback host, the port it listens on and
// the finish point, the same form DecoderAddress::Parse reads in the protocol tests.
QString Address(const FakeDecoder& decoder)
{
    return QStringLiteral("127.0.0.1:%1,Ziel").arg(decoder.Port());
}
} // namespace

// Records the read-out height with no decoders, then checks that showing the panel keeps that
// height and keeps the start-number combo below the read-out. Removing the decoders again must
// hide the panel and give back the window's first minimum height.
void TestDecoderPanel::panelLeavesTheTimingAreaWhole()
{
    ManualTickSource ticks(1000);
    MainWindow window(ticks, NoSerialPorts(), QString());
    window.resize(800, 426);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* display = window.findChild<QWidget*>(QStringLiteral("PanelTimerOwner"));
    auto* number = window.findChild<QComboBox*>(QStringLiteral("cbStartN"));
    auto* panel = window.findChild<QFrame*>(QStringLiteral("DecoderPanel"));
    QVERIFY(display && number && panel);
    const int displayHeight = display->height();

    // Ports 1 and 2 have no decoder behind them, so the panel has to appear from the configuration
    // alone, not from a working connection.
    window.Config().Decoders = {QStringLiteral("127.0.0.1:1,Ziel"), QStringLiteral("127.0.0.1:2,Start")};
    window.ApplyDecoders();
    QTRY_VERIFY(panel->isVisible());
    // QTRY_COMPARE polls the event loop, since the relayout after ApplyDecoders may only finish
    // once pending events are processed.
    QTRY_COMPARE(display->height(), displayHeight);
    // Both points are mapped into window coordinates, so widgets in different nested layouts are
    // compared on one axis: the combo's top edge must not lie above the read-out's bottom edge.
    QVERIFY(number->mapTo(&window, QPoint(0, 0)).y() >= display->mapTo(&window, QPoint(0, display->height())).y());

    // Without decoders the window may be as small as before.
    window.Config().Decoders.clear();
    window.ApplyDecoders();
    QTRY_VERIFY(!panel->isVisible());
    // Compared with the 426 the window was resized to at the start, the height the window had
    // before any decoder was applied.
    QCOMPARE(window.minimumHeight(), 426);
}

// Crosses web server off or on, zero to two decoders, and an unread settings entry absent or
// present, giving 2 × 3 × 2 = 12 rows, each named by its three values.
void TestDecoderPanel::smallestWindowShowsEveryRow_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<int>("decoders");
    QTest::addColumn<bool>("unread");
    for (const bool live : {false, true}) {
        for (const int decoders : {0, 1, 2}) {
            for (const bool unread : {false, true}) {
                QTest::addRow("live %d, %d decoders, unread entry %d", live, decoders, unread)
                    << live << decoders << unread;
            }
        }
    }
}

void TestDecoderPanel::smallestWindowShowsEveryRow()
{
    QFETCH(bool, live);
    QFETCH(int, decoders);
    QFETCH(bool, unread);
    ManualTickSource ticks(1000);
    MainWindow window(ticks, NoSerialPorts(), QString());
    window.resize(800, 426);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* display = window.findChild<QWidget*>(QStringLiteral("PanelTimerOwner"));
    auto* number = window.findChild<QComboBox*>(QStringLiteral("cbStartN"));
    auto* start = window.findChild<QWidget*>(QStringLiteral("bSTART"));
    QVERIFY(display && number && start);
    const int displayHeight = display->height();

    if (live) {
        // listen without a port lets the system pick a free one; closing the probe right away
        // leaves that number free for ApplyWeb to bind.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        window.Config().WebPort = probe.serverPort();
        probe.close();
        window.Config().Web = 1;
        window.ApplyWeb();
    }
    for (int i = 1; i <= decoders; ++i)
        window.Config().Decoders << QStringLiteral("127.0.0.1:%1,Ziel").arg(i);
    if (unread)
        window.Config().UnreadDecoders.insert(decoders + 1, QStringLiteral("kein Decoder"));
    window.ApplyDecoders();
    // The operator makes the window as small as it goes.
    window.resize(800, 1);
    // The short wait lets the resize be processed before QTRY starts polling the read-out height.
    QTest::qWait(50);
    QTRY_COMPARE(display->height(), displayHeight);
    // Top edge of a widget in window coordinates, used for both the read-out and the rows below
    // it.
    const auto top = [&window](const QWidget* widget) { return widget->mapTo(&window, QPoint(0, 0)).y(); };
    QVERIFY2(
        top(number) >= top(display) + display->height(),
        qPrintable(
            QStringLiteral("Nr. at %1, read-out ends at %2").arg(top(number)).arg(top(display) + display->height())));
    // START is the lowest row checked; its bottom edge must still fit inside the clamped window
    // height.
    QVERIFY2(
        top(start) + start->height() <= window.height(),
        qPrintable(QStringLiteral("START ends at %1 of %2").arg(top(start) + start->height()).arg(window.height())));
}

// With bib-coded transponders, a chip code of "17" is taken as start number 17. A single passing
// after the start must add one finish, and the finish button's label, which shows the next finish
// count, must step from 1 to 2.
void TestDecoderPanel::chipFinishesCountOnTheFinishButton()
{
    ManualTickSource ticks(1000);
    MainWindow window(ticks, NoSerialPorts(), QString());
    window.Session().SetBibCodedTransponders(true);
    window.Config().Decoders = {QStringLiteral("127.0.0.1:1,Ziel")};
    window.ApplyDecoders();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.mStartClick();
    auto* finish = window.findChild<QAbstractButton*>(QStringLiteral("bLAP"));
    auto* hub = window.findChild<DecoderHub*>();
    QVERIFY(finish && hub);
    QCOMPARE(finish->text(), QStringLiteral("ZIEL 1"));
    // The clock moves 60000 ms past the start click, and the passing's tick 30000 lies between the
    // initial tick 1000 and that time.
    ticks.Advance(60000);
    Passing passing;
    passing.Source = QStringLiteral("127.0.0.1:1");
    passing.Sequence = 1;
    passing.Code = QStringLiteral("17");
    passing.Tick = 30000;
    // No QTRY follows, so the window must handle the signal before emit returns.
    emit hub->PassingsArrived({passing});
    QCOMPARE(window.Session().Finishes().size(), 1);
    QCOMPARE(finish->text(), QStringLiteral("ZIEL 2"));
}

// Each conflict names its runner and both times; the button acts on the one picked, not on the first.
void TestDecoderPanel::conflictPickedIsTheOneResolved()
{
    ManualTickSource ticks(1000);
    MainWindow window(ticks, NoSerialPorts(), QString());
    window.Config().Decoders = {QStringLiteral("127.0.0.1:1,Ziel")};
    window.ApplyDecoders();
    window.Session().SetBibCodedTransponders(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.mStartClick();
    const uint32_t gun = window.Session().Race().StartTick;
    auto* hub = window.findChild<DecoderHub*>();
    auto* conflicts = window.findChild<QComboBox*>(QStringLiteral("cbConflicts"));
    auto* resolve = window.findChild<QAbstractButton*>(QStringLiteral("bResolveConflict"));
    QVERIFY(hub && conflicts && resolve);
    // Injects one chip passing from the configured decoder, afterGun ms after the recorded start
    // tick, with its own sequence number.
    const auto read = [&](const char* code, uint32_t afterGun, qint64 sequence) {
        Passing passing;
        passing.Source = QStringLiteral("127.0.0.1:1");
        passing.Sequence = sequence;
        passing.Code = QString::fromLatin1(code);
        passing.Tick = gun + afterGun;
        emit hub->PassingsArrived({passing});
    };
    ticks.Advance(600000);
    window.Session().Finish(QStringLiteral("17"), 42195, 2);
    read("17", 599000, 1);
    ticks.Advance(2000);
    window.Session().Finish(QStringLiteral("18"), 42195, 2);
    read("18", 601500, 2);
    // Two conflicts are expected, one for each number whose hand and chip times differ.
    QTRY_COMPARE(conflicts->count(), 2);
    // The clock advanced 600000 + 2000 ms from the start click before 18's hand finish, so its
    // standing hand time is 602000 and its chip time is 601500.
    const QString standing = DurationText(602000, 2).trimmed();
    const QString other = DurationText(601500, 2).trimmed();
    QCOMPARE(conflicts->itemText(1), QStringLiteral("Nr. 18: Hand %1, Chip %2").arg(standing, other));

    // Selects 18's entry at index 1, so the button must act on the picked item rather than on
    // index 0.
    conflicts->setCurrentIndex(1);
    QTest::mouseClick(resolve, Qt::LeftButton);
    QCOMPARE(window.Session().Chips().Conflicts().size(), 1);
    QCOMPARE(window.Session().Chips().Conflicts().constFirst().Number, QStringLiteral("17"));
    // Resolving 18 keeps its chip finish at gun + 601500, and that chip time is what TickDiff
    // returns here.
    QCOMPARE(TickDiff(*window.Session().Chips().FinishTick(QStringLiteral("18")), gun), 601500);
    QCOMPARE(conflicts->count(), 1);
    QVERIFY(conflicts->itemText(0).startsWith(QStringLiteral("Nr. 17: ")));
}

// The decoder stores nothing outside timing mode: red until the operator starts it, never started by itself.
void TestDecoderPanel::decoderNotTimingIsShownAndStartedByTheButton()
{
    ManualTickSource ticks(1000000);
    FakeDecoder decoder(ticks);
    decoder.TimingMode = false;
    MainWindow window(ticks, NoSerialPorts(), QString());
    window.Config().Sound = false;
    window.Config().Decoders = {Address(decoder)};
    window.ApplyDecoders();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* lines = window.findChild<QLabel*>(QStringLiteral("DecoderLines"));
    auto* start = window.findChild<QAbstractButton*>(QStringLiteral("bStartTiming"));
    QVERIFY(lines && start);
    // The long timeout covers the real TCP connect and status exchange with the fake decoder,
    // which the manual tick source does not speed up.
    QTRY_VERIFY_WITH_TIMEOUT(lines->text().contains(QStringLiteral("nicht im Zeitmessmodus")), 5000);
    QVERIFY(lines->text().contains(QStringLiteral("#ff4040")));
    QVERIFY(start->isVisible());
    QVERIFY(!decoder.Commands.contains(QStringLiteral("STARTOPERATION")));

    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!lines->text().contains(QStringLiteral("nicht im Zeitmessmodus")), 5000);
    QCOMPARE(decoder.Commands.count(QStringLiteral("STARTOPERATION")), 1);
    QVERIFY(!start->isVisible());
}

// The fake decoder's time of day is set 5 s ahead of this computer's, and the status line must
// report that difference after connecting.
void TestDecoderPanel::clockShownAsDifferenceToThisComputer()
{
    ManualTickSource ticks(1000000);
    FakeDecoder decoder(ticks);
    // The decoder's time of day 5 s ahead of this computer's at the start (the manual tick stands still,
    // so it falls behind by the time the test takes).
    decoder.ClockOffsetMs = QTime::currentTime().msecsSinceStartOfDay() + 5000 - 1000000;
    MainWindow window(ticks, NoSerialPorts(), QString());
    window.Config().Decoders = {Address(decoder)};
    window.ApplyDecoders();
    auto* lines = window.findChild<QLabel*>(QStringLiteral("DecoderLines"));
    QVERIFY(lines);
    QTRY_VERIFY_WITH_TIMEOUT(lines->text().contains(QStringLiteral("verbunden")), 5000);
    // Either "+4," or "+5," passes: the manual tick is frozen while wall time runs on during the
    // connect, so the reported offset falls from 5 s. The comma is the decimal separator in the
    // label.
    QVERIFY2(lines->text().contains(QStringLiteral("Uhr +4,")) || lines->text().contains(QStringLiteral("Uhr +5,")),
             qPrintable(lines->text()));
}

// An unread settings entry with markup in its text must be named as "Decoder2" with the text
// escaped as &lt; and &gt;, never raw, so the rich-text label shows it as plain text.
void TestDecoderPanel::unreadSettingsEntryIsNamedAsPlainText()
{
    ManualTickSource ticks(1000);
    MainWindow window(ticks, NoSerialPorts(), QString());
    window.Config().UnreadDecoders.insert(2, QStringLiteral("<img src=file:///dev/zero>"));
    window.ApplyDecoders();
    auto* panel = window.findChild<QFrame*>(QStringLiteral("DecoderPanel"));
    auto* lines = window.findChild<QLabel*>(QStringLiteral("DecoderLines"));
    QVERIFY(panel && lines);
    // isVisibleTo is used because the window is never shown; it checks that the unread entry alone
    // is enough to make the panel part of the layout.
    QVERIFY(panel->isVisibleTo(&window));
    QVERIFY2(lines->text().contains(QStringLiteral("Decoder2 nicht lesbar")), qPrintable(lines->text()));
    QVERIFY(lines->text().contains(QStringLiteral("&lt;img src=file:///dev/zero&gt;")));
    QVERIFY(!lines->text().contains(QStringLiteral("<img")));
}

// QTEST_MAIN builds a QApplication, which the widget tests need.
QTEST_MAIN(TestDecoderPanel)
#include "tst_DecoderPanel.moc"
