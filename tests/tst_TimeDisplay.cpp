/*
 * Drives the two-row time display widget and its date panel through their public calls, then
 * inspects the child widgets they create. Row 0 is the running clock and row 1 the finish time,
 * each with seven digits (hour, two minute, two second, tenths, hundredths) and separator labels;
 * only the clock row has unit labels. ApplyDigitColours sets background, clock-lit, dim and
 * finish-lit colours, which later ShowTime calls use to light or dim each digit. ApplyAccuracy
 * hides fraction digits and resizes the centred panel, and a paint counter checks that a clock
 * step repaints only what changed.
 */
#include "timing/gui/TimeDisplay.h"

#include "base/Colour.h"
#include "timing/gui/DatePanel.h"
#include "timing/gui/SevenSegmentDigit.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QSet>
#include <QTimer>
#include <QtTest>

#include <climits>

class tst_TimeDisplay : public QObject
{
    Q_OBJECT

private slots:
    void showTime_data();
    void showTime();
    void applyAccuracy_data();
    void applyAccuracy();
    void outOfRangeAccuracyKeepsLayout_data();
    void outOfRangeAccuracyKeepsLayout();
    void applyDigitColours();
    void clockStepRepaintsOnlyChangedDigits_data();
    void clockStepRepaintsOnlyChangedDigits();
    void datePanel();
};

namespace {
// C1 becomes the panel background, C2 the clock row's lit colour, C3 the dim colour of both rows
// and C4 the finish row's lit colour, in the order ApplyDigitColours takes them.
constexpr uint32_t C1 = 0x101010;
constexpr uint32_t C2 = Colour::clYellow;
constexpr uint32_t C3 = Colour::clDarkGrey;
constexpr uint32_t C4 = Colour::clLime;

// Labels are coloured through their palette's WindowText role, so that is where separator and unit
// colours are read.
QColor TextColour(const TimeDisplay& display, const QString& name)
{
    return display.findChild<QLabel*>(name)->palette().color(QPalette::WindowText);
}

// What a layout consists of, for comparing one layout with another.
struct Layout
{
    QRect panel;
    QList<bool> shown;
    QString fractionUnit;
    QPoint fractionUnitPos;

    // Records the panel geometry, whether each named digit and label that accuracy can hide is
    // shown, and the unit label's caption and position.
    static Layout Of(const TimeDisplay& display)
    {
        Layout layout{display.Panel()->geometry(), {}, {}, {}};
        for (const char* name : {"Digit7", "Digit8", "Digit21", "Digit22", "LabSec", "LabSec2", "Lab_100"})
            layout.shown << !display.findChild<QWidget*>(QString::fromLatin1(name))->isHidden();
        const QLabel* unit = display.findChild<QLabel*>(QStringLiteral("Lab_100"));
        layout.fractionUnit = unit->text();
        layout.fractionUnitPos = unit->pos();
        return layout;
    }
    // The defaulted comparison checks every field, so any change in geometry, visibility or
    // caption makes two layouts differ.
    bool operator==(const Layout&) const = default;
};
} // namespace

void tst_TimeDisplay::showTime_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("digits");     // figure shown by each of the seven digits
    QTest::addColumn<QString>("lit");        // 1 = lit colour, 0 = dim, per digit
    QTest::addColumn<QString>("separators"); // ":", ".", ","
    QTest::addColumn<QString>("units");      // clock row only: "Std.", "Min.", "Sek.", fraction

    // On the clock row leading zeros are dim, but the seconds ones digit and both fraction digits
    // stay lit, along with the seconds separator and the seconds and fraction units.
    QTest::newRow("clock zero") << 0 << 0 << "0000000"
                                << "0000111"
                                << "001"
                                << "0011";
    // Times are cut, not rounded, to hundredths: 9 ms shows as zero.
    QTest::newRow("clock 9 ms is zero") << 0 << 9 << "0000000"
                                        << "0000111"
                                        << "001"
                                        << "0011";
    QTest::newRow("clock 10 ms") << 0 << 10 << "0000001"
                                 << "0000111"
                                 << "001"
                                 << "0011";
    QTest::newRow("clock 10 s") << 0 << 10000 << "0001000"
                                << "0001111"
                                << "001"
                                << "0011";
    QTest::newRow("clock 1 min") << 0 << 60000 << "0010000"
                                 << "0011111"
                                 << "011"
                                 << "0111";
    // 3 723 450 ms is 1 h 2 min 3.45 s, so the digits read 1, 02, 03, 4, 5 and everything is lit.
    QTest::newRow("clock 1:02.03,45") << 0 << 3723450 << "1020345"
                                      << "1111111"
                                      << "111"
                                      << "1111";
    // The single hour digit shows 0 for 10 h, yet every digit is lit because the hours are not
    // zero.
    QTest::newRow("clock 10 h") << 0 << 36000000 << "0000000"
                                << "1111111"
                                << "111"
                                << "1111";
    // At 100 h the clock starts again from zero and looks like the zero row.
    QTest::newRow("clock 100 h wraps") << 0 << 360000000 << "0000000"
                                       << "0000111"
                                       << "001"
                                       << "0011";
    QTest::newRow("clock negative") << 0 << -1000 << "0000000"
                                    << "0000111"
                                    << "001"
                                    << "0011";
    // Unlike the clock row, a finish time of zero leaves every digit and separator dim; the finish
    // row has no unit labels, so units is empty.
    QTest::newRow("finish zero") << 1 << 0 << "0000000"
                                 << "0000000"
                                 << "000"
                                 << "";
    QTest::newRow("finish 9 ms is zero") << 1 << 9 << "0000000"
                                         << "0000000"
                                         << "000"
                                         << "";
    // A finish time of 10 ms or more lights everything from the seconds ones digit onwards.
    QTest::newRow("finish 10 ms") << 1 << 10 << "0000001"
                                  << "0000111"
                                  << "001"
                                  << "";
    QTest::newRow("finish 10 min") << 1 << 600000 << "0100000"
                                   << "0111111"
                                   << "011"
                                   << "";
    QTest::newRow("finish 1:02.03,45") << 1 << 3723450 << "1020345"
                                       << "1111111"
                                       << "111"
                                       << "";
    QTest::newRow("finish 10 h") << 1 << 36000000 << "0000000"
                                 << "1111111"
                                 << "111"
                                 << "";
    // 359 999 990 ms is 99 h 59 min 59.99 s; the hour digit shows only the 9.
    QTest::newRow("finish 99:59.59,99") << 1 << 359999990 << "9595999"
                                        << "1111111"
                                        << "111"
                                        << "";
    // INT_MIN, the most negative input, shows as an all-dim zero.
    QTest::newRow("finish most negative") << 1 << INT_MIN << "0000000"
                                          << "0000000"
                                          << "000"
                                          << "";
}

void tst_TimeDisplay::showTime()
{
    QFETCH(int, row);
    QFETCH(int, ms);
    QFETCH(QString, digits);
    QFETCH(QString, lit);
    QFETCH(QString, separators);
    QFETCH(QString, units);

    TimeDisplay display;
    display.ApplyDigitColours(C1, C2, C3, C4);
    // Light everything first, so dimming has to happen.
    display.ShowTime(row, 3723450);
    display.ShowTime(row, ms);

    // Lit digits use their row's own lit colour; dim ones use the shared dim colour.
    const QColor on = Colour::ToQColor(row == 0 ? C2 : C4);
    const QColor dim = Colour::ToQColor(C3);
    for (int i = 0; i < 7; ++i) {
        const SevenSegmentDigit* digit = display.Digit(row, i);
        // Each digit's segment pattern must be the one PatternFor gives for the expected figure.
        QCOMPARE(digit->ValueBinary(), SevenSegmentDigit::PatternFor(digits[i].digitValue()));
        QCOMPARE(digit->ColorOn(), lit[i] == u'1' ? on : dim);
    }
    const QStringList separatorNames =
        row == 0 ? QStringList{"LabHour", "LabMin", "LabSec"} : QStringList{"LabHour2", "LabMin2", "LabSec2"};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(TextColour(display, separatorNames[i]), separators[i] == u'1' ? on : dim);
    const QStringList unitNames{"Lab_Hour", "Lab_Min", "Lab_sek", "Lab_100"};
    // For the finish row units is empty, so no unit label is checked.
    for (int i = 0; i < units.size(); ++i)
        QCOMPARE(TextColour(display, unitNames[i]), units[i] == u'1' ? on : dim);

    // The other row is untouched.
    QCOMPARE(display.Digit(1 - row, 0)->ColorOn(), row == 0 ? on : Colour::ToQColor(C2));
}

void tst_TimeDisplay::applyAccuracy_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<bool>("tenths");
    QTest::addColumn<bool>("hundredths");
    QTest::addColumn<int>("panelWidth");
    QTest::addColumn<int>("panelLeft");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("unitLeft");

    // The panel is centred in the 446-pixel-wide display: (446 - 325) / 2 = 60 and (446 - 397) / 2
    // = 24 with the remainder dropped; hundredths fill the full width.
    QTest::newRow("whole seconds") << 0 << false << false << 325 << 60 << "" << 0;
    QTest::newRow("tenths") << 1 << true << false << 397 << 24 << "1/10" << 346;
    QTest::newRow("hundredths") << 2 << true << true << 446 << 0 << "1/100" << 366;
}

void tst_TimeDisplay::applyAccuracy()
{
    QFETCH(int, a);
    QFETCH(bool, tenths);
    QFETCH(bool, hundredths);
    QFETCH(int, panelWidth);
    QFETCH(int, panelLeft);
    QFETCH(QString, unit);
    QFETCH(int, unitLeft);

    TimeDisplay display;
    // From every other format too, as a cancelled preview in the settings dialog does.
    for (int from : {0, 1, 2}) {
        // Applying another format first checks that the result depends only on the last call, not
        // on the layout it starts from.
        display.ApplyAccuracy(from);
        display.ApplyAccuracy(a);

        for (int row = 0; row < 2; ++row) {
            QCOMPARE(!display.Digit(row, 5)->isHidden(), tenths);
            QCOMPARE(!display.Digit(row, 6)->isHidden(), hundredths);
        }
        QCOMPARE(!display.findChild<QLabel*>("LabSec")->isHidden(), tenths);
        QCOMPARE(!display.findChild<QLabel*>("LabSec2")->isHidden(), tenths);
        // Only the panel changes size; the display itself stays 446 by 241 in every format.
        QCOMPARE(display.Panel()->geometry(), QRect(panelLeft, 0, panelWidth, TimeDisplay::OwnerHeight));
        QCOMPARE(display.size(), QSize(446, 241));

        const QLabel* fractionUnit = display.findChild<QLabel*>("Lab_100");
        QCOMPARE(!fractionUnit->isHidden(), tenths);
        if (tenths) {
            QCOMPARE(fractionUnit->text(), unit);
            QCOMPARE(fractionUnit->x(), unitLeft);
            QCOMPARE(fractionUnit->y(), 106);
            // The whole caption fits and stays inside the panel.
            QVERIFY(fractionUnit->width() >= fractionUnit->sizeHint().width());
            QVERIFY(fractionUnit->geometry().right() < panelWidth);
        }
    }
}

void tst_TimeDisplay::outOfRangeAccuracyKeepsLayout_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("a");

    // Values outside 0 to 2, including the int extremes, must leave the previous layout exactly as
    // it was.
    QTest::newRow("3 after whole seconds") << 0 << 3;
    QTest::newRow("-1 after tenths") << 1 << -1;
    QTest::newRow("INT_MAX after hundredths") << 2 << INT_MAX;
    QTest::newRow("INT_MIN after whole seconds") << 0 << INT_MIN;
}

void tst_TimeDisplay::outOfRangeAccuracyKeepsLayout()
{
    QFETCH(int, from);
    QFETCH(int, a);

    TimeDisplay display;
    display.ApplyAccuracy(from);
    const Layout before = Layout::Of(display);
    display.ApplyAccuracy(a);
    QVERIFY(Layout::Of(display) == before);
}

void tst_TimeDisplay::applyDigitColours()
{
    TimeDisplay display;
    display.ShowTime(0, 0);
    display.ShowTime(1, 3723450);

    constexpr uint32_t c1 = 0x200000, c2 = 0x0000ff, c3 = 0x303030, c4 = 0xff0000;
    display.ApplyDigitColours(c1, c2, c3, c4);
    // Each pair holds the dim colour first and the lit colour second.
    QCOMPARE(display.ClockColours(), (std::array<uint32_t, 2>{c3, c2}));
    QCOMPARE(display.FinishColours(), (std::array<uint32_t, 2>{c3, c4}));
    // The first colour goes to the panel background.
    QCOMPARE(display.Panel()->palette().color(QPalette::Window), Colour::ToQColor(c1));
    // Every digit and label takes the clock row's lit colour until the next ShowTime.
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 7; ++i) {
            const SevenSegmentDigit* digit = display.Digit(row, i);
            QCOMPARE(digit->ColorOn(), Colour::ToQColor(c2));
            // Unlit segments and the current colour both take the background colour.
            QCOMPARE(digit->ColorOff(), Colour::ToQColor(c1));
            QCOMPARE(digit->Color(), Colour::ToQColor(c1));
        }
    }
    for (const char* name :
         {"LabHour", "LabMin", "LabSec", "LabHour2", "LabMin2", "LabSec2", "Lab_Hour", "Lab_Min", "Lab_sek", "Lab_100"})
        QCOMPARE(TextColour(display, QString::fromLatin1(name)), Colour::ToQColor(c2));

    // The next ShowTime uses the new pairs.
    display.ShowTime(0, 0);
    display.ShowTime(1, 3723450);
    // The hour digit of 0:00:00 is dim, so it takes c3; the finish row's 1:02:03.45 is fully lit
    // in c4.
    QCOMPARE(display.Digit(0, 0)->ColorOn(), Colour::ToQColor(c3));
    QCOMPARE(TextColour(display, "Lab_Hour"), Colour::ToQColor(c3));
    QCOMPARE(display.Digit(1, 0)->ColorOn(), Colour::ToQColor(c4));
    QCOMPARE(TextColour(display, "LabSec2"), Colour::ToQColor(c4));
}

namespace {
// Counts the paint events of the read-out's panel, digits and labels.
class PaintCounter : public QObject
{
public:
    // Filters the panel and all its descendants, since findChildren searches recursively by
    // default; widgets created later are not watched.
    explicit PaintCounter(QWidget* panel)
    {
        panel->installEventFilter(this);
        for (QWidget* child : panel->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    QSet<QString> painted;

protected:
    // Returning false lets each paint go ahead; the set records each widget name once, however
    // often it paints.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted.insert(watched->objectName());
        return false;
    }
};
} // namespace

void tst_TimeDisplay::clockStepRepaintsOnlyChangedDigits_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("repainted");

    QTest::newRow("hundredths") << 3723450 << 3723460 << QStringList{"Digit8"};
    // Both times show .45 because fractions are cut to hundredths, so nothing may repaint.
    QTest::newRow("same hundredth") << 3723451 << 3723459 << QStringList{};
    QTest::newRow("tenths carry") << 3723490 << 3723500 << QStringList{"Digit7", "Digit8"};
    // 1:02:03.99 to 1:02:04.00 changes the seconds ones digit and both fraction digits.
    QTest::newRow("second carry") << 3723990 << 3724000 << QStringList{"Digit6", "Digit7", "Digit8"};
    // 0:00:09.99 to 0:00:10.00 also changes the tens of seconds digit and lights it.
    QTest::newRow("ten seconds light up") << 9990 << 10000 << QStringList{"Digit5", "Digit6", "Digit7", "Digit8"};
    // Labels are transparent: the panel repaints beneath the two that change colour.
    QTest::newRow("first minute lights up")
        << 59990 << 60000
        << QStringList{"Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "LabMin", "Lab_Min", "PanelTimer"};
}

void tst_TimeDisplay::clockStepRepaintsOnlyChangedDigits()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, repainted);

    TimeDisplay display;
    display.show();
    // Paint events arrive only once the window is shown on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    display.ShowTime(0, from);
    // Lets the first ShowTime's paints finish before the counter starts watching.
    QTest::qWait(100);

    PaintCounter counter(display.Panel());
    display.ShowTime(0, to);
    const QSet<QString> expected(repainted.begin(), repainted.end());
    // With nothing expected the test can only wait and then check that the set is still empty;
    // otherwise QTRY_VERIFY polls until every expected widget has painted.
    if (expected.isEmpty())
        QTest::qWait(100);
    else
        QTRY_VERIFY(counter.painted.contains(expected));
    // One repaint pass covers every dirty widget, so nothing else is still to come.
    QCOMPARE(counter.painted, expected);
}

void tst_TimeDisplay::datePanel()
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // The date text is a two-digit day, month and year with dots, three spaces, then 24-hour hours
    // and minutes.
    QCOMPARE(DatePanel::DateText(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 30)), german), "05.03.24   14:07");
    QCOMPARE(DatePanel::DateText(QDateTime(QDate(1999, 12, 31), QTime(0, 0)), german), "31.12.99   00:00");

    DatePanel panel;
    QCOMPARE(panel.objectName(), "PanelDate");
    // A fresh panel shows "00:00", is 222 by 32 pixels and refreshes through a running 5-second
    // timer.
    QCOMPARE(panel.text(), "00:00");
    QCOMPARE(panel.size(), QSize(222, 32));
    QCOMPARE(panel.Timer()->interval(), 5000);
    QVERIFY(panel.Timer()->isActive());

    // German and whole in the panel also where the desktop speaks another language.
    const QLocale desktop;
    // Switching the default locale checks that the panel text does not follow it.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        QLocale::setDefault(locale);
        // The text is computed before and after the refresh, so a minute turning between the calls
        // does not fail the test.
        const QString before = DatePanel::DateText(QDateTime::currentDateTime(), german);
        panel.TimerDateTimer();
        const QString after = DatePanel::DateText(QDateTime::currentDateTime(), german);
        QVERIFY2(panel.text() == before || panel.text() == after, qPrintable(panel.text()));
        // The full text must fit the panel's content width in its own font.
        QVERIFY2(panel.fontMetrics().horizontalAdvance(panel.text()) <= panel.contentsRect().width(),
                 qPrintable(panel.text()));
    }
    // Restores the default locale captured before the loop, so later tests run under it again.
    QLocale::setDefault(desktop);
}

QTEST_MAIN(tst_TimeDisplay)
#include "tst_TimeDisplay.moc"
