/*
 * Checks the seven-segment digit widget by rendering it to an image and sampling the colour at the
 * centre of each segment's shape. Data rows pair each value with the bit pattern the widget must
 * report and draw. Values outside 0 to 9 are expected to fall back to the pattern of 0. A separate
 * test sets properties by name and counts redraw requests, so that setting an unchanged value
 * costs no repaint.
 */
#include "timing/gui/SevenSegmentDigit.h"

#include <QImage>
#include <QtTest>

#include <climits>

class tst_SevenSegmentDigit : public QObject
{
    Q_OBJECT

private slots:
    void showsValue_data();
    void showsValue();
    void cornerLightsOnlyFromPattern();
    void redrawsOnlyOnChange_data();
    void redrawsOnlyOnChange();
};

namespace {
const QColor On(255, 0, 0);
const QColor Off(0, 0, 255);
const QColor Background(0, 0, 0);

// Takes the plain average of the polygon's vertices and truncates it to pixel coordinates; for a
// rectangle at (0,0), (10,0), (10,4), (0,4) it samples pixel (5,2). The three colours are far
// apart, so one pixel tells On, Off and Background apart.
QColor ColourAt(const QImage& image, const QPolygonF& shape)
{
    QPointF centre;
    for (const QPointF& point : shape)
        centre += point;
    centre /= shape.size();
    return image.pixelColor(int(centre.x()), int(centre.y()));
}

void CheckSegments(SevenSegmentDigit& digit, int pattern)
{
    const QImage image = digit.grab().toImage();
    // Walks the eight masks 1, 2, 4 up to 128; with pattern 80, which is 64 plus 16, segments 16
    // and 64 must be On and the other six Off.
    for (int segment = 1; segment <= 128; segment <<= 1) {
        const QColor expected = (pattern & segment) ? On : Off;
        QVERIFY2(ColourAt(image, digit.SegmentShape(segment)) == expected,
                 qPrintable(QStringLiteral("segment %1 at %2x%3").arg(segment).arg(digit.width()).arg(digit.height())));
    }
    // The holes between the bars show the background.
    QCOMPARE(image.pixelColor(digit.width() / 2, digit.height() / 4), Background);
    QCOMPARE(image.pixelColor(digit.width() / 2, digit.height() * 3 / 4), Background);
}
} // namespace

void tst_SevenSegmentDigit::showsValue_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("pattern");

    // Indexed by value; none of these patterns exceeds 127, so bit 128 stays Off for every figure.
    const int patterns[] = {125, 80, 55, 87, 90, 79, 111, 81, 127, 95};
    for (int value = 0; value <= 9; ++value)
        QTest::addRow("%d", value) << value << patterns[value];
    QTest::newRow("-1 shows 0") << -1 << 125;
    QTest::newRow("10 shows 0") << 10 << 125;
    QTest::newRow("INT_MIN shows 0") << INT_MIN << 125;
    QTest::newRow("INT_MAX shows 0") << INT_MAX << 125;
}

void tst_SevenSegmentDigit::showsValue()
{
    QFETCH(int, value);
    QFETCH(int, pattern);

    SevenSegmentDigit digit;
    digit.SetColorOn(On);
    digit.SetColorOff(Off);
    digit.SetColor(Background);
    // Start from a figure other than the expected one, so the value really changes it.
    digit.SetValue(pattern == 127 ? 1 : 8);
    digit.SetValue(value);
    QCOMPARE(digit.Value(), value);
    QCOMPARE(digit.ValueBinary(), pattern);

    // The second size is twice the first, so the segment shapes must follow the widget's size
    // rather than fixed pixels.
    for (const QSize size : {QSize(45, 89), QSize(90, 178)}) {
        digit.resize(size);
        CheckSegments(digit, pattern);
    }
}

void tst_SevenSegmentDigit::cornerLightsOnlyFromPattern()
{
    SevenSegmentDigit digit;
    QCOMPARE(digit.ValueBinary(), 125); // the figure "0" before any value is set
    digit.SetColorOn(On);
    digit.SetColorOff(Off);
    digit.SetColor(Background);
    // 255 also sets bit 128, which no value from the table turns on.
    digit.SetValueBinary(255);
    CheckSegments(digit, 255);
}

void tst_SevenSegmentDigit::redrawsOnlyOnChange_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::addColumn<bool>("redraws");

    QTest::newRow("Value") << QByteArray("Value") << QVariant(3) << QVariant(7) << true;
    // -1 and 10 both show pattern 125, so the second set changes nothing visible and must not ask
    // for a redraw.
    QTest::newRow("Value, same figure") << QByteArray("Value") << QVariant(-1) << QVariant(10) << false;
    QTest::newRow("ColorOn") << QByteArray("ColorOn") << QVariant(QColor(Qt::red)) << QVariant(QColor(Qt::blue))
                             << true;
    QTest::newRow("ColorOff") << QByteArray("ColorOff") << QVariant(QColor(Qt::red)) << QVariant(QColor(Qt::blue))
                              << true;
    QTest::newRow("Color") << QByteArray("Color") << QVariant(QColor(Qt::red)) << QVariant(QColor(Qt::blue)) << true;
    QTest::newRow("Thickness") << QByteArray("Thickness") << QVariant(6) << QVariant(8) << true;
    QTest::newRow("Separation") << QByteArray("Separation") << QVariant(2) << QVariant(3) << true;
    QTest::newRow("ValueBinary") << QByteArray("ValueBinary") << QVariant(127) << QVariant(255) << true;
}

void tst_SevenSegmentDigit::redrawsOnlyOnChange()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    QFETCH(bool, redraws);

    SevenSegmentDigit digit;
    QVERIFY(digit.setProperty(property, first));
    const int before = digit.RedrawRequests();
    // Setting the same value twice must leave the count unchanged; the second, different value
    // then adds exactly one request when the row expects a redraw.
    QVERIFY(digit.setProperty(property, first));
    QCOMPARE(digit.RedrawRequests(), before);
    QVERIFY(digit.setProperty(property, second));
    QCOMPARE(digit.property(property), second);
    QCOMPARE(digit.RedrawRequests(), before + (redraws ? 1 : 0));
}

QTEST_MAIN(tst_SevenSegmentDigit)
#include "tst_SevenSegmentDigit.moc"
