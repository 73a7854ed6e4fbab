#include "kit/TestPorts.h"
#include "settings/Settings.h"
#include "sources/FinishInput.h"
#include "timing/TickSource.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <memory>

// The keyboard and the ZIEL button as a source of finishes: each finish a
// passing of its own, at the press that recorded it, not when a busy window
// got to it.
class TestFinishInput : public QObject
{
    Q_OBJECT

private slots:
    void finishAtThePress_data();
    void finishAtThePress();
    void heldKeyWithoutItsMarkIsNoSecondFinish();

private:
    static constexpr uint32_t Handled = 100000;
    static constexpr quint64 Stamp = 5000;
};

void TestFinishInput::finishAtThePress_data()
{
    QTest::addColumn<QString>("press"); // "F4", "Enter", "A" or "Maus"
    QTest::addColumn<int>("takenAfterMs"); // from the press's handling to the finish
    QTest::addColumn<bool>("atPress");     // else: at the finish's handling
    QTest::newRow("F4") << "F4" << 0 << true;
    QTest::newRow("Enter") << "Enter" << 0 << true;
    QTest::newRow("mouse press on the button") << "Maus" << 0 << true;
    QTest::newRow("a letter records nothing") << "A" << 0 << false;
    QTest::newRow("a press of an earlier event") << "F4" << 60 << false;
}

void TestFinishInput::finishAtThePress()
{
    QFETCH(QString, press);
    QFETCH(int, takenAfterMs);
    QFETCH(bool, atPress);
    ManualTickSource ticks(Handled);
    const Settings settings;
    FinishInput input(ticks, NoSerialPorts(), settings, {});
    // A release handled at once teaches the input clock.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    release.setTimestamp(Stamp);
    input.NoteInputTime(&release);
    // The press 100 ms later, handled 40 ms after that by a busy window.
    ticks.SetTick(Handled + 140);
    std::unique_ptr<QInputEvent> event;
    if (press == QLatin1String("Maus")) {
        event = std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                                              Qt::LeftButton, Qt::NoModifier);
    } else {
        const int key = press == QLatin1String("F4") ? Qt::Key_F4
                        : press == QLatin1String("Enter") ? Qt::Key_Return
                                                          : Qt::Key_A;
        event = std::make_unique<QKeyEvent>(QEvent::KeyPress, key, Qt::NoModifier);
    }
    event->setTimestamp(Stamp + 100);
    QVERIFY(!input.IsUnmarkedRepeat(event.get()));
    input.NoteInputTime(event.get());
    ticks.Advance(takenAfterMs);

    const Passing finish = input.TakeFinish(QStringLiteral("17"));
    QCOMPARE(finish.Tick, atPress ? Handled + 100 : ticks.GetTickCount());
    QCOMPARE(finish.Code, QStringLiteral("17"));
    QCOMPARE(finish.Source, FinishInput::KeysName);
    QCOMPARE(finish.Sequence, 1);
    QCOMPARE(finish.Point.What, TimingPoint::Kind::Finish);
    // The press is used up: the next finish without one is at its handling, and numbered on.
    ticks.Advance(1000);
    const Passing next = input.TakeFinish(QString());
    QCOMPARE(next.Tick, ticks.GetTickCount());
    QCOMPARE(next.Sequence, 2);
}

void TestFinishInput::heldKeyWithoutItsMarkIsNoSecondFinish()
{
    ManualTickSource ticks(Handled);
    const Settings settings;
    FinishInput input(ticks, NoSerialPorts(), settings, {});
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F4, Qt::NoModifier);
    release.setTimestamp(Stamp);
    QVERIFY(!input.IsUnmarkedRepeat(&release));
    // Pressed in the millisecond of its own release: a repeat, also as the short-cut.
    for (const QEvent::Type type : {QEvent::ShortcutOverride, QEvent::KeyPress}) {
        QKeyEvent again(type, Qt::Key_F4, Qt::NoModifier);
        again.setTimestamp(Stamp);
        QVERIFY(input.IsUnmarkedRepeat(&again));
    }
    // A new press a moment later, and other keys, are none.
    QKeyEvent later(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
    later.setTimestamp(Stamp + 1);
    QVERIFY(!input.IsUnmarkedRepeat(&later));
    QKeyEvent letterRelease(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    letterRelease.setTimestamp(Stamp + 2);
    input.IsUnmarkedRepeat(&letterRelease);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    letter.setTimestamp(Stamp + 2);
    QVERIFY(!input.IsUnmarkedRepeat(&letter));
}

QTEST_GUILESS_MAIN(TestFinishInput)
#include "tst_FinishInput.moc"
