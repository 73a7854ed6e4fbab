/*
 * Checks the distance helpers: the intermediate distances offered for a race length, half a
 * distance as kilometre text, typed kilometre text turned into metres, the speed text of an
 * intermediate time, and the character filter of the distance box. Each check is data-driven: a
 * _data slot adds rows, and the matching slot fetches one row and compares a single call's result.
 * initTestCase sets the default locale for the whole run, so every row that passes no locale of
 * its own depends on German formatting.
 */
#include "timing/DistanceSteps.h"

#include <QTest>

#include <stdexcept>

// The intermediate-distance list, the typed distance, the speed text and the
// character filter of the distance box, in the German locale unless a row says otherwise.
class TestDistanceSteps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void distanceList_data();
    void distanceList();
    void halfDistance_data();
    void halfDistance();
    void typedDistance_data();
    void typedDistance();
    void typedDistanceNotANumber_data();
    void typedDistanceNotANumber();
    void speedText_data();
    void speedText();
    void keyFilter_data();
    void keyFilter();

private:
    QLocale german_{QLocale::German, QLocale::Germany};
};

void TestDistanceSteps::initTestCase()
{
    // Set before any data row runs, so calls that take no locale use the German comma decimal
    // separator, as expected strings like "21,097" assume.
    QLocale::setDefault(german_);
}

void TestDistanceSteps::distanceList_data()
{
    QTest::addColumn<int>("dist");
    QTest::addColumn<QStringList>("expected");

    // The full list of steps as kilometre text, where each row expects a prefix of it. A step is
    // listed only when it is strictly below the race distance in metres. So 42195 keeps the nine
    // steps up to "40", and 21097 drops its own "21,097" and keeps four.
    const QStringList all{"5",      "10",  "15",  "20",  "21,097", "25",     "30", "35",  "40",
                          "42,195", "50",  "60",  "70",  "80",     "84,39",  "90", "100", "150",
                          "200",    "250", "300", "350", "400",    "421,95", "450"};
    QTest::newRow("marathon") << 42195 << all.mid(0, 9);
    QTest::newRow("half marathon stops before its own step") << 21097 << all.mid(0, 4);
    // 5001 m lies above the first step of 5000 m, so that step is listed; at exactly 5000 m,
    // equality does not count and the list is empty.
    QTest::newRow("one metre above the first step") << 5001 << QStringList{"5"};
    QTest::newRow("first step itself") << 5000 << QStringList();
    QTest::newRow("short race") << 3000 << QStringList();
    // 450000 equals the last step, so the first 24 steps are kept and "450" is dropped; one metre
    // more keeps all 25.
    QTest::newRow("last step itself") << 450000 << all.mid(0, 24);
    QTest::newRow("above the last step") << 450001 << all;
}

void TestDistanceSteps::distanceList()
{
    QFETCH(int, dist);
    QFETCH(QStringList, expected);
    QCOMPARE(DistanceList(dist), expected);
}

void TestDistanceSteps::halfDistance_data()
{
    QTest::addColumn<int>("dist");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    // Half the metres, shown in km with as many decimals as needed: 5000 m gives 2,5, 4219 m gives
    // 2,1095, 1 m gives 0,0005, and 0 m gives a bare 0.
    QTest::newRow("5000 m") << 5000 << "de_DE"
                            << "2,5";
    QTest::newRow("odd metres") << 4219 << "de_DE"
                                << "2,1095";
    QTest::newRow("one metre") << 1 << "de_DE"
                               << "0,0005";
    QTest::newRow("no distance") << 0 << "de_DE"
                                 << "0";
    // Here the locale is passed in, so the separator follows en_US and not the German default.
    QTest::newRow("English separator") << 5000 << "en_US"
                                       << "2.5";
}

void TestDistanceSteps::halfDistance()
{
    QFETCH(int, dist);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(HalfDistanceText(dist, QLocale(locale)), expected);
}

void TestDistanceSteps::typedDistance_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("metres");

    // Kilometre text with the German comma becomes metres. Either side of the comma may be empty:
    // ",5" gives 500 and "5," gives 5000.
    QTest::newRow("whole km") << "10" << 10000.0;
    QTest::newRow("listed form") << "21,097" << 21097.0;
    QTest::newRow("fraction only") << ",5" << 500.0;
    QTest::newRow("separator last") << "5," << 5000.0;
    // Metres are rounded half to even. 0,0005 km is 0.5 m and goes to 0. 0,0015 km is 1.5 m and
    // goes to 2. 1,0005 km is 1000.5 m and goes to 1000. 0,0025 km is 2.5 m and goes to 2.
    // Anything past a tie, like 0,00051 km = 0.51 m, goes up to 1.
    QTest::newRow("below half a metre") << "0,0004" << 0.0;
    QTest::newRow("half to even, down") << "0,0005" << 0.0;
    QTest::newRow("half to even, up") << "0,0015" << 2.0;
    QTest::newRow("half to even, large") << "1,0005" << 1000.0;
    QTest::newRow("half to even, decimal tie") << "0,0025" << 2.0;
    QTest::newRow("above half a metre") << "0,00051" << 1.0;
    // The result is a double, so 9999999999 km, about 10^13 metres, comes back exactly where a
    // 32-bit int would overflow.
    QTest::newRow("far beyond 32 bits") << "9999999999" << 9999999999000.0;
}

void TestDistanceSteps::typedDistance()
{
    QFETCH(QString, text);
    QFETCH(double, metres);
    QCOMPARE(TypedDistanceMetres(text), metres);
}

void TestDistanceSteps::typedDistanceNotANumber_data()
{
    QTest::addColumn<QString>("text");

    // Each text must throw std::runtime_error quoting the input. "1.000" fails because the German
    // group separator is refused, nan and inf are refused, and 400 nines exceed the range of a
    // double.
    QTest::newRow("empty") << "";
    QTest::newRow("two separators") << "1,2,3";
    QTest::newRow("separator alone") << ",";
    QTest::newRow("group separator") << "1.000";
    QTest::newRow("letters") << "abc";
    QTest::newRow("not a number") << "nan";
    QTest::newRow("infinity") << "inf";
    QTest::newRow("overflow") << QString(400, QLatin1Char('9'));
}

void TestDistanceSteps::typedDistanceNotANumber()
{
    QFETCH(QString, text);
    try {
        TypedDistanceMetres(text);
        // Reached only if the call returned, which counts as a failure; passing needs the exact
        // message below.
        QFAIL("no error");
    } catch (const std::runtime_error& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("'%1' is not a valid floating point value").arg(text));
    }
}

void TestDistanceSteps::speedText_data()
{
    QTest::addColumn<double>("metres");
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("expected");

    // Speed in km/h with one decimal. 21.097 km in 1.5 h is 14.06, shown as 14,1. 42.195 km in
    // 2:10 h is 19.47, shown as 19,5.
    QTest::newRow("half marathon at 1:30:00") << 21097.0 << 5400000 << "14,1";
    QTest::newRow("marathon at 2:10:00") << 42195.0 << 7800000 << "19,5";
    QTest::newRow("whole number keeps its decimal") << 10000.0 << 3600000 << "10,0";
    // 14.25 km/h is an exact half tenth and rounds up to 14,3.
    QTest::newRow("half a tenth rounds up") << 14250.0 << 3600000 << "14,3";
    // 5 km in one second is 18000 km/h, written without the German thousands point.
    QTest::newRow("no group separator") << 5000.0 << 1000 << "18000,0";
    // With no elapsed time, the speed text is empty.
    QTest::newRow("no time elapsed") << 21097.0 << 0 << "";
}

void TestDistanceSteps::speedText()
{
    QFETCH(double, metres);
    QFETCH(int, ms);
    QFETCH(QString, expected);
    QCOMPARE(IntermediateSpeedText(metres, ms), expected);
}

void TestDistanceSteps::keyFilter_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("digits and separator pass") << "de_DE"
                                               << "21,097"
                                               << "21,097";
    // Only ASCII digits and the locale's decimal separator pass. Minus, blank and letters are
    // removed, leaving 21,097.
    QTest::newRow("letters, blank, minus dropped") << "de_DE"
                                                   << "-2 1a,0b9x7"
                                                   << "21,097";
    QTest::newRow("other separator dropped") << "de_DE"
                                             << "21.097"
                                             << "21097";
    QTest::newRow("control characters dropped") << "de_DE" << QString("1\r\n\t2\x1b") << "12";
    // An Arabic-Indic three and a full-width two are Unicode digits but are still dropped, so only
    // ASCII 0-9 count.
    QTest::newRow("digits of other scripts dropped") << "de_DE" << QString::fromUtf8("1\u0663\uff12") << "1";
    QTest::newRow("English separator") << "en_US"
                                       << "21,097.5"
                                       << "21097.5";
}

void TestDistanceSteps::keyFilter()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QLocale loc(locale);
    // The whole-string filter, as used on pasted text, and the per-key check below must keep
    // exactly the same characters.
    QCOMPARE(FilterDistanceText(text, loc), expected);
    // Typed one by one, the same characters are taken; backspace is taken as well.
    QString typed;
    for (const QChar c : text) {
        if (DistanceCharAccepted(c, loc))
            typed += c;
    }
    QCOMPARE(typed, expected);
    // Character 8 is backspace; the per-key check must let it through, or the box could not be
    // edited.
    QVERIFY(DistanceCharAccepted(QChar(8), loc));
}

// No widgets are used, so the test runs under a core application without a GUI.
QTEST_GUILESS_MAIN(TestDistanceSteps)
#include "tst_DistanceSteps.moc"
