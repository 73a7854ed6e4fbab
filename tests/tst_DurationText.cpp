/*
 * Checks the text forms of times. DurationText writes a millisecond count with zero, one or two
 * decimals, PlaceText writes a rank, TrimLeadingZeros shortens a zero-padded time, and
 * ParseDuration reads typed or protocol times. The expected texts use a colon after hours, a point
 * after minutes and a comma before the fraction. parseDuration also feeds DurationText's
 * two-decimal output back into ParseDuration, so a change to either function's format must keep
 * the two matching.
 */
#include "timing/DurationText.h"

#include <QTest>

#include <limits>

class TestDurationText : public QObject
{
    Q_OBJECT

private slots:
    void durationText_data();
    void durationText();
    void placeText_data();
    void placeText();
    void trimLeadingZeros_data();
    void trimLeadingZeros();
    void parseDuration_data();
    void parseDuration();
};

void TestDurationText::durationText_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("acc0");
    QTest::addColumn<QString>("acc1");
    QTest::addColumn<QString>("acc2");

    QTest::newRow("zero") << 0 << "0"
                          << "0,0"
                          << "0,00";
    // Digits are cut, never rounded. 5 ms is below a hundredth and vanishes, and 999 ms gives 0,9
    // and 0,99 rather than carrying to 1.
    QTest::newRow("5 ms dropped") << 5 << "0"
                                  << "0,0"
                                  << "0,00";
    QTest::newRow("50 ms") << 50 << "0"
                           << "0,0"
                           << "0,05";
    QTest::newRow("999 ms no carry") << 999 << "0"
                                     << "0,9"
                                     << "0,99";
    QTest::newRow("1.234 s") << 1234 << "1"
                             << "1,2"
                             << "1,23";
    // Only leading zeros go; the zero inside 10 stays.
    QTest::newRow("ten seconds keep inner zero") << 10000 << "10"
                                                 << "10,0"
                                                 << "10,00";
    QTest::newRow("59.999 s") << 59999 << "59"
                              << "59,9"
                              << "59,99";
    // From one minute on, minutes stand before a point and seconds always take two digits.
    QTest::newRow("one minute") << 60000 << "1.00"
                                << "1.00,0"
                                << "1.00,00";
    QTest::newRow("61.234 s") << 61234 << "1.01"
                              << "1.01,2"
                              << "1.01,23";
    QTest::newRow("ten minutes") << 600000 << "10.00"
                                 << "10.00,0"
                                 << "10.00,00";
    QTest::newRow("just below an hour") << 3599999 << "59.59"
                                        << "59.59,9"
                                        << "59.59,99";
    // From one hour on, hours stand before a colon and minutes take two digits.
    QTest::newRow("one hour") << 3600000 << "1:00.00"
                              << "1:00.00,0"
                              << "1:00.00,00";
    // 3723456 ms is 1 h (3600000) + 2 min (120000) + 3 s (3000) + 456 ms, so 1:02.03 followed by 4
    // or 45.
    QTest::newRow("1:02.03,456") << 3723456 << "1:02.03"
                                 << "1:02.03,4"
                                 << "1:02.03,45";
    QTest::newRow("ten hours") << 36000000 << "10:00.00"
                               << "10:00.00,0"
                               << "10:00.00,00";
    QTest::newRow("just below 100 h") << 359999999 << "99:59.59"
                                      << "99:59.59,9"
                                      << "99:59.59,99";
    // Hours wrap at 100: 360000000 ms is exactly 100 h and shows as if zero.
    QTest::newRow("100 h wraps") << 360000000 << "0"
                                 << "0,0"
                                 << "0,00";
    QTest::newRow("100 h 1 s wraps") << 360001000 << "1"
                                     << "1,0"
                                     << "1,00";
    // 362345678 − 360000000 leaves 2345678 ms, which is 39 min and 5.678 s, giving 39.05,67.
    QTest::newRow("beyond 100 h") << 362345678 << "39.05"
                                  << "39.05,6"
                                  << "39.05,67";
    // 2147483647 ms is 596 h (2145600000) plus 1883647 ms. 596 wraps to 96, and the rest is 31 min
    // 23.647 s, giving 96:31.23,64.
    QTest::newRow("largest int") << 2147483647 << "96:31.23"
                                 << "96:31.23,6"
                                 << "96:31.23,64";
}

void TestDurationText::durationText()
{
    QFETCH(int, ms);
    QFETCH(QString, acc0);
    QFETCH(QString, acc1);
    QFETCH(QString, acc2);
    QCOMPARE(DurationText(ms, 0), acc0);
    QCOMPARE(DurationText(ms, 1), acc1);
    QCOMPARE(DurationText(ms, 2), acc2);
    // A hand-edited accuracy above 2 reads as hundredths.
    QCOMPARE(DurationText(ms, 7), acc2);
}

void TestDurationText::placeText_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<QString>("text");
    // A place is its plain decimal number followed by a point, with no grouping; zero and the sign
    // are kept.
    QTest::newRow("first") << 1 << "1.";
    QTest::newRow("inner zero") << 10 << "10.";
    QTest::newRow("large race") << 40000 << "40000.";
    QTest::newRow("largest") << std::numeric_limits<int>::max() << "2147483647.";
    QTest::newRow("zero") << 0 << "0.";
    QTest::newRow("negative") << -3 << "-3.";
}

void TestDurationText::placeText()
{
    QFETCH(int, place);
    QFETCH(QString, text);
    QCOMPARE(PlaceText(place), text);
}

void TestDurationText::trimLeadingZeros_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << ""
                           << "";
    // Leading zeros and separators are removed, but at most seven characters. "00:00.00,00" loses
    // "00:00.0" and keeps "0,00".
    QTest::newRow("all zeros capped at seven") << "00:00.00,00"
                                               << "0,00";
    // Trimming stops at the first nonzero digit: "00:0" goes and "1.00,00" stays.
    QTest::newRow("stops at first non-zero digit") << "00:01.00,00"
                                                   << "1.00,00";
    QTest::newRow("nothing to trim") << "12:34.56,78"
                                     << "12:34.56,78";
    // Separators alone also count toward the seven, so ":.,:.,:.," keeps its last two characters.
    QTest::newRow("only separators") << ":.,:.,:.,"
                                     << ".,";
    // A text of zeros only, shorter than the cap, trims to empty.
    QTest::newRow("shorter than the cap") << "000"
                                          << "";
}

void TestDurationText::trimLeadingZeros()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TrimLeadingZeros(text), expected);
}

// What the operator types for a missed finish, and the protocol's own time texts.
void TestDurationText::parseDuration_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms");
    // 2 h 10 min is 7800000 ms. Fields read from the right: fraction, then seconds, then minutes,
    // then hours.
    QTest::newRow("protocol text, hundredths") << "2:10.00,00" << 7800000;
    QTest::newRow("minutes and seconds") << "9.44,3" << 584300;
    QTest::newRow("seconds only") << "44,30" << 44300;
    // Colons between all fields also work: 2 h + 9 min + 44 s = 7784000 ms.
    QTest::newRow("typed with colons") << "2:09:44" << 7784000;
    // Three decimals are read as milliseconds.
    QTest::newRow("thousandths") << "1,005" << 1005;
    // A leading minutes field may exceed 59: 130 min is 7800000 ms.
    QTest::newRow("long race, many minutes") << "130.00" << 7800000;
    QTest::newRow("spaces around") << " 1.00,5 " << 60500;
    // Refused: empty text, letters, 60 seconds, 60 minutes after an hour, four fields, an empty or
    // four-digit fraction, a sign, and junk. The expected -1 stands for no value.
    for (const char* bad : {"", "abc", "1.60", "1:60.00", "1:2:3:4", "1,", "1,2345", "-5", "1.2.3,x"})
        QTest::newRow(bad) << bad << -1;
}

void TestDurationText::parseDuration()
{
    QFETCH(QString, text);
    QFETCH(int, ms);
    const std::optional<int32_t> parsed = ParseDuration(text);
    // value_or(-1) turns a refused text into -1 so it can be compared with the row.
    QCOMPARE(parsed.value_or(-1), ms);
    // What DurationText writes reads back.
    if (ms >= 0)
        QCOMPARE(ParseDuration(DurationText(ms, 2)), std::optional<int32_t>(ms / 10 * 10));
}

// No application object is created, as these functions need none.
QTEST_APPLESS_MAIN(TestDurationText)
#include "tst_DurationText.moc"
