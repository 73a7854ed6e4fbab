#include "app/MainWindow.h"
#include "kit/TestPorts.h"
#include "session/RaceSession.h"
#include "sources/DecoderHub.h"
#include "timing/TickSource.h"

#include <QComboBox>
#include <QAbstractButton>
#include <QFrame>
#include <QTest>

// The decoders' panel under the protocol: it takes its room below, never from
// the read-out and the start-number row above it.
class TestDecoderPanel : public QObject
{
    Q_OBJECT

private slots:
    void panelLeavesTheTimingAreaWhole();
    void chipFinishesCountOnTheFinishButton();
};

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

    window.Config().Decoders = {QStringLiteral("127.0.0.1:1,Ziel"), QStringLiteral("127.0.0.1:2,Start")};
    window.ApplyDecoders();
    QTRY_VERIFY(panel->isVisible());
    QTRY_COMPARE(display->height(), displayHeight);
    QVERIFY(number->mapTo(&window, QPoint(0, 0)).y() >= display->mapTo(&window, QPoint(0, display->height())).y());

    // Without decoders the window may be as small as before.
    window.Config().Decoders.clear();
    window.ApplyDecoders();
    QTRY_VERIFY(!panel->isVisible());
    QCOMPARE(window.minimumHeight(), 426);
}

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
    ticks.Advance(60000);
    Passing passing;
    passing.Source = QStringLiteral("127.0.0.1:1");
    passing.Sequence = 1;
    passing.Code = QStringLiteral("17");
    passing.Tick = 30000;
    emit hub->PassingsArrived({passing});
    QCOMPARE(window.Session().Finishes().size(), 1);
    QCOMPARE(finish->text(), QStringLiteral("ZIEL 2"));
}

QTEST_MAIN(TestDecoderPanel)
#include "tst_DecoderPanel.moc"
