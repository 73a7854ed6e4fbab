#include "app/MainWindow.h"
#include "kit/TestPorts.h"
#include "timing/TickSource.h"

#include <QComboBox>
#include <QFrame>
#include <QTest>

// The decoders' panel under the protocol: it takes its room below, never from
// the read-out and the start-number row above it.
class TestDecoderPanel : public QObject
{
    Q_OBJECT

private slots:
    void panelLeavesTheTimingAreaWhole();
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

QTEST_MAIN(TestDecoderPanel)
#include "tst_DecoderPanel.moc"
