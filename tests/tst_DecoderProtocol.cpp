/*
 * Checks the DecoderProtocol parsers that turn decoder lines into values: times of day, replies to
 * commands, passing records per protocol version, timing points and decoder addresses. Most tests
 * are data-driven, with each _data table listing inputs and expected results. Sentinels in those
 * tables mark input that must be refused: -1 for times, ok false for records, an empty host for
 * addresses. RecordLine output is parsed back by ParseRecord, so writer and reader are checked
 * against each other. Times and addresses are also round-tripped through their text forms.
 */
#include "sources/DecoderHub.h"
#include "sources/DecoderProtocol.h"
#include "sources/Passing.h"

#include <QTest>

using namespace DecoderProtocol;

// The decoder's replies read from lines as the public protocol description
// shows them, and the records the simulator writes read back.
class TestDecoderProtocol : public QObject
{
    Q_OBJECT

private slots:
    void times_data();
    void times();
    void replies();
    void records_data();
    void records();
    void eventIds_data();
    void eventIds();
    void writtenRecordsReadBack_data();
    void writtenRecordsReadBack();
    void timingPoints_data();
    void timingPoints();
    void addresses_data();
    void addresses();
};

// Milliseconds in one day, 24 × 3600 × 1000; a date adds this once per whole day to a parsed time.
constexpr qint64 DayMs = 86400000;

// Dates are day counts. "0000-00-01" adds one day, and "0001-01-02" gives DayMs + 1 for
// 00:00:00.001, so 0001-01-01 is day 0. A single decimal is tenths ("01.5" gives 1500 ms). Hour
// 24, second 60, impossible calendar days, seven decimals, signs and an empty date are refused.
void TestDecoderProtocol::times_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<qint64>("ms"); // -1: refused
    QTest::newRow("no GPS, first day") << "0000-00-00"
                                       << "00:02:12.942" << qint64(132942);
    QTest::newRow("no GPS, second day") << "0000-00-01"
                                        << "00:00:00.000" << DayMs;
    QTest::newRow("one decimal") << "0000-00-00"
                                 << "00:00:01.5" << qint64(1500);
    QTest::newRow("no decimals") << "0000-00-00"
                                 << "01:00:00" << qint64(3600000);
    QTest::newRow("GPS date") << "0001-01-02"
                              << "00:00:00.001" << DayMs + 1;
    QTest::newRow("no such day") << "2024-02-30"
                                 << "10:00:00.000" << qint64(-1);
    QTest::newRow("hour 24") << "0000-00-00"
                             << "24:00:00.000" << qint64(-1);
    QTest::newRow("second 60") << "0000-00-00"
                               << "00:00:60.000" << qint64(-1);
    // Some decoders write micro-seconds: read to the millisecond by truncation.
    QTest::newRow("four decimals") << "0000-00-00"
                                   << "00:00:01.1239" << qint64(1123);
    // -2 marks a calendar-date row: only the time of day is checked, since the day count is not
    // spelled out here.
    QTest::newRow("six decimals") << "2026-12-13"
                                  << "23:51:49.893944" << qint64(-2);
    QTest::newRow("seven decimals") << "0000-00-00"
                                    << "00:00:01.1234567" << qint64(-1);
    QTest::newRow("sign in the decimals") << "0000-00-00"
                                          << "00:00:01.-12" << qint64(-1);
    QTest::newRow("hour 25") << "0000-00-00"
                             << "25:61:61.000" << qint64(-1);
    QTest::newRow("not a time") << "0000-00-00"
                                << "abc" << qint64(-1);
    QTest::newRow("no date") << ""
                             << "00:00:01.000" << qint64(-1);
}

void TestDecoderProtocol::times()
{
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(qint64, ms);
    const std::optional<qint64> parsed = ParseTime(date, time);
    // .893944 truncated to the millisecond gives ((23 × 60 + 51) × 60 + 49) × 1000 + 893 =
    // 85909893 as the time of day.
    if (ms == -2) // a calendar date: its time of day is what counts here
        QCOMPARE(parsed.value_or(0) % DayMs, ((23 * 60 + 51) * 60 + 49) * 1000 + 893);
    else
        QCOMPARE(parsed.value_or(-1), ms);
    // Only no-GPS dates are round-tripped. DateText(ms, false) must give back the row's date (e.g.
    // DayMs gives "0000-00-01"), and DateText with TimeText must parse back to the same ms.
    if (ms >= 0 && date.startsWith(QLatin1String("0000"))) {
        QCOMPARE(DateText(ms, false), date);
        QCOMPARE(ParseTime(DateText(ms, false), TimeText(ms)).value_or(-1), ms);
    }
}

// Version replies come back as ten times the version number, so "2.0" is 20 and "1.6" is 16,
// trailing CR LF included. PASSINGS takes any letter case and an optional second count, and
// refuses negatives and non-numbers. ONLY needs its number and must start the line.
void TestDecoderProtocol::replies()
{
    QCOMPARE(ParseSetProtocol(u"SETPROTOCOL;2.0").value_or(0), 20);
    QCOMPARE(ParseSetProtocol(u"SETPROTOCOL;1.6\r\n").value_or(0), 16);
    QVERIFY(!ParseSetProtocol(u"SETPROTOCOL;x").has_value());
    QCOMPARE(ParseGetProtocol(u"GETPROTOCOL;1.6;1.0;1.6").value_or(0), 16);
    QCOMPARE(ParseGetProtocol(u"GETPROTOCOL;2.0").value_or(0), 20);
    QVERIFY(!ParseGetProtocol(u"PASSINGS;3").has_value());
    QCOMPARE(ParseGetTime(u"GETTIME;0000-00-00;00:02:12.942").value_or(-1), 132942);
    QVERIFY(!ParseGetTime(u"GETTIME;0000-00-00").has_value());
    QCOMPARE(ParsePassings(u"PASSINGS;1"), (Count{1, std::nullopt}));
    QCOMPARE(ParsePassings(u"passings;0"), (Count{0, std::nullopt}));
    QCOMPARE(ParsePassings(u"PASSINGS;84;2"), (Count{84, 2}));
    QVERIFY(!ParsePassings(u"PASSINGS;84;x").has_value());
    QVERIFY(!ParsePassings(u"PASSINGS;-4").has_value());
    QVERIFY(!ParsePassings(u"1;1234;0000-00-00;00:00:01.000").has_value());
    QCOMPARE(ParseOnly(u"ONLY 12").value_or(-1), 12);
    QCOMPARE(ParseOnly(u"ONLY 0\r\n").value_or(-1), 0);
    QVERIFY(!ParseOnly(u"ONLY").has_value());
    QVERIFY(!ParseOnly(u"1;ONLY 3").has_value());

    // In GETSTATUS the time comes first, then the power flag (field 3). Field 5 set to 1 means
    // timing mode, and field 6 is read as File. A 0 in field 5 gives no File, and a line that ends
    // after the power flag reads as not timing.
    const std::optional<Status> status = ParseStatus(u"GETSTATUS;0000-00-00;00:05:00.000;1;11110000;1;3;0;0;0;0;0");
    QVERIFY(status.has_value());
    QCOMPARE(status->TimeMs, 300000);
    QVERIFY(status->HasPower);
    QVERIFY(status->TimingMode);
    QCOMPARE(status->File.value_or(-1), 3);
    const std::optional<Status> stopped = ParseStatus(u"GETSTATUS;0000-00-00;00:05:00.000;1;11110000;0");
    QVERIFY(stopped && !stopped->TimingMode && !stopped->File);
    const std::optional<Status> onBattery = ParseStatus(u"GETSTATUS;0000-00-00;00:05:00.000;0");
    QVERIFY(onBattery && !onBattery->HasPower && !onBattery->TimingMode);
    QVERIFY(!ParseStatus(u"GETSTATUS;yesterday").has_value());
}

// version is the protocol number times ten. In the full 2.0 rows, hits are field 5, RSSI field 6
// and the loop field 10, counting from 0, e.g. 2 in the first row and 1 in the second.
// 10:50:00.477 on 0001-01-01 adds no day, giving 39000477.
void TestDecoderProtocol::records_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("code");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("hits");
    QTest::addColumn<int>("rssi");
    QTest::addColumn<int>("loop");
    QTest::newRow("full 2.0 record") << "1;ZCMBG52;0000-00-00;00:05:12.345;0;14;97;;0;1;2;0;;;;;Ziel-Box;1;;D-50432"
                                     << 20 << true << qint64(1) << "ZCMBG52" << qint64(312345) << 14 << 97 << 2;
    QTest::newRow("full record, GPS date")
        << "7750;50001;0001-01-01;10:50:00.477;0;72;31;;1;1;1;;16731;2,9;17;;Box;177;;0" << 20 << true << qint64(7750)
        << "50001" << qint64(39000477) << 72 << 31 << 1;
    // 9 × 3600000 + 30 × 60000 + 1500 = 34201500; fields the line lacks read as 0.
    QTest::newRow("oldest: number, code, date, time")
        << "3;1234;0000-00-00;09:30:01.5" << 10 << true << qint64(3) << "1234" << qint64(34201500) << 0 << 0 << 0;
    QTest::newRow("1.0 with event and hits")
        << "12;305;0000-00-01;00:00:04.020;0;7" << 10 << true << qint64(12) << "305" << DayMs + 4020 << 7 << 0 << 0;
    // Before 1.6 the optional fields have no place holder: no loop is read from them.
    QTest::newRow("1.4 with active fields") << "5;ABC;0000-00-00;00:00:10.000;0;3;25;1;1;4" << 14 << true << qint64(5)
                                            << "ABC" << qint64(10000) << 3 << 25 << 0;
    // Blanks around fields and a trailing CR LF are dropped before the fields are read.
    QTest::newRow("blanks and CR LF") << " 9 ; 77 ;0000-00-00;00:00:01.000\r\n"
                                      << 20 << true << qint64(9) << "77" << qint64(1000) << 0 << 0 << 0;
    // Each row from here is refused: fewer than four fields, number 0, an empty code, a reply
    // line, and minute 61.
    QTest::newRow("too few fields") << "4;1234;0000-00-00" << 20 << false << qint64(0) << "" << qint64(0) << 0 << 0
                                    << 0;
    QTest::newRow("number 0") << "0;1234;0000-00-00;00:00:01.000" << 20 << false << qint64(0) << "" << qint64(0) << 0
                              << 0 << 0;
    QTest::newRow("no code") << "4;;0000-00-00;00:00:01.000" << 20 << false << qint64(0) << "" << qint64(0) << 0 << 0
                             << 0;
    QTest::newRow("a reply, not a record")
        << "PASSINGS;12" << 20 << false << qint64(0) << "" << qint64(0) << 0 << 0 << 0;
    QTest::newRow("bad time") << "4;1234;0000-00-00;00:61:01.000" << 20 << false << qint64(0) << "" << qint64(0) << 0
                              << 0 << 0;
}

// QTEST compares against the column of the same name in the current row; refused rows only check
// that nothing was returned.
void TestDecoderProtocol::records()
{
    QFETCH(QString, line);
    QFETCH(int, version);
    QFETCH(bool, ok);
    const std::optional<Record> record = ParseRecord(line, version);
    QCOMPARE(record.has_value(), ok);
    if (!ok)
        return;
    QTEST(record->Number, "number");
    QTEST(record->Code, "code");
    QTEST(record->TimeMs, "ms");
    QTEST(record->Hits, "hits");
    QTEST(record->Rssi, "rssi");
    QTEST(record->Loop, "loop");
}

// The event id is field 4 in both 1.0 and 2.0 lines. A missing or non-numeric field gives 0 while
// the record itself is still accepted.
void TestDecoderProtocol::eventIds_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("version");
    QTest::addColumn<qint64>("eventId");
    QTest::newRow("2.0, event 1111") << "1;12;0000-00-00;00:05:12.345;1111;14;97;;0;1;2;0;;;;;Box;1;;0" << 20
                                     << qint64(1111);
    QTest::newRow("2.0, none") << "1;12;0000-00-00;00:05:12.345;0;14;97;;0;1;2;0;;;;;Box;1;;0" << 20 << qint64(0);
    QTest::newRow("1.0, event 2222") << "1;12;0000-00-00;00:05:12.345;2222;7" << 10 << qint64(2222);
    QTest::newRow("oldest, no field") << "1;12;0000-00-00;00:05:12.345" << 10 << qint64(0);
    QTest::newRow("not a number") << "1;12;0000-00-00;00:05:12.345;abc;7" << 10 << qint64(0);
}

// Writes a fresh record carrying only the parsed event id and reads it back, so RecordLine must
// put the id where ParseRecord looks for it in each version, including 0.
void TestDecoderProtocol::eventIds()
{
    QFETCH(QString, line);
    QFETCH(int, version);
    const std::optional<Record> record = ParseRecord(line, version);
    QVERIFY(record.has_value());
    QTEST(record->EventId, "eventId");
    Record written;
    written.Number = 5;
    written.Code = QStringLiteral("12");
    written.EventId = record->EventId;
    QCOMPARE(ParseRecord(QString::fromLatin1(RecordLine(written, version, false)), version)->EventId, record->EventId);
}

void TestDecoderProtocol::writtenRecordsReadBack_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("withGps");
    QTest::newRow("2.0 without GPS") << 20 << false;
    QTest::newRow("2.0 with GPS") << 20 << true;
    QTest::newRow("1.6") << 16 << false;
    QTest::newRow("1.1") << 11 << false;
    QTest::newRow("1.0") << 10 << true;
}

// The time is 2 days (739000 with GPS) plus 3 × 3600000 + 59 × 60000 + 59999 = 14399999 ms, the
// last millisecond before 04:00, so the day carry and all three decimals are exercised. RSSI reads
// back only from 1.1, and loop and box name only from 1.6; older versions give 0 or an empty
// string.
void TestDecoderProtocol::writtenRecordsReadBack()
{
    QFETCH(int, version);
    QFETCH(bool, withGps);
    Record record;
    record.Number = 40001;
    record.Code = QStringLiteral("TK0815");
    record.TimeMs = (withGps ? 739000 * DayMs : 2 * DayMs) + 3 * 3600000 + 59 * 60000 + 59999;
    record.Hits = 23;
    record.Rssi = 88;
    record.Loop = 1;
    record.Channel = 3;
    record.BoxName = QStringLiteral("Ziel");
    const std::optional<Record> back = ParseRecord(QString::fromUtf8(RecordLine(record, version, withGps)), version);
    QVERIFY(back.has_value());
    QCOMPARE(back->Number, record.Number);
    QCOMPARE(back->Code, record.Code);
    QCOMPARE(back->TimeMs, record.TimeMs);
    QCOMPARE(back->Hits, record.Hits);
    QCOMPARE(back->Rssi, version >= 11 ? record.Rssi : 0);
    QCOMPARE(back->Loop, version >= 16 ? record.Loop : 0);
    QCOMPARE(back->BoxName, version >= 16 ? record.BoxName : QString());
}

// Text() gives the normal form: "start" becomes "Start", blanks are trimmed, "Finish" becomes
// "Ziel", and a positive metre count stays as written. 0, negatives and other words are refused.
void TestDecoderProtocol::timingPoints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("normal");
    QTest::newRow("start") << "start" << true << "Start";
    QTest::newRow("Ziel") << " Ziel " << true << "Ziel";
    QTest::newRow("finish in English") << "Finish" << true << "Ziel";
    QTest::newRow("half marathon") << "21097" << true << "21097";
    QTest::newRow("zero metres") << "0" << false << "";
    QTest::newRow("negative") << "-5" << false << "";
    QTest::newRow("word") << "Wende" << false << "";
}

void TestDecoderProtocol::timingPoints()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    const std::optional<TimingPoint> point = TimingPoint::Parse(text);
    QCOMPARE(point.has_value(), ok);
    if (ok)
        QTEST(point->Text(), "normal");
}

// The port defaults to 3601 when left out, IPv6 brackets are dropped from the host, and the timing
// point is required. Ports past 65535, non-numeric ports, blanks in the host, an empty host and
// unknown points are refused.
void TestDecoderProtocol::addresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("point");
    QTest::newRow("address, port, finish") << "192.168.0.10:3601,Ziel" << "192.168.0.10" << 3601 << "Ziel";
    QTest::newRow("name without port") << "zeit-2,Start" << "zeit-2" << 3601 << "Start";
    QTest::newRow("split point") << "matte5:4000,21097" << "matte5" << 4000 << "21097";
    QTest::newRow("IPv6 in brackets") << "[fe80::1]:3602,Ziel" << "fe80::1" << 3602 << "Ziel";
    QTest::newRow("no point") << "192.168.0.10:3601" << "" << 0 << "";
    QTest::newRow("port beyond range") << "a:70000,Ziel" << "" << 0 << "";
    QTest::newRow("port not a number") << "a:x,Ziel" << "" << 0 << "";
    QTest::newRow("unknown point") << "a:3601,Wende" << "" << 0 << "";
    QTest::newRow("blank in host") << "a b:3601,Ziel" << "" << 0 << "";
    QTest::newRow("no host") << ":3601,Ziel" << "" << 0 << "";
}

void TestDecoderProtocol::addresses()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    const std::optional<DecoderAddress> address = DecoderAddress::Parse(text);
    QCOMPARE(address.has_value(), !host.isEmpty());
    if (!address)
        return;
    QCOMPARE(address->Host, host);
    // Converted to int to match the column type that QTEST compares against.
    QTEST(int(address->Port), "port");
    QTEST(address->Point.Text(), "point");
    // Text() must parse back to the same text, so the written form of an address is stable.
    QCOMPARE(DecoderAddress::Parse(address->Text())->Text(), address->Text());
}

// QTEST_GUILESS_MAIN runs with a QCoreApplication, enough here since only parsers are called.
QTEST_GUILESS_MAIN(TestDecoderProtocol)
#include "tst_DecoderProtocol.moc"
