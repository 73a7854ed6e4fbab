/*
 * Checks the journal's line format: each record is encoded as one text line ending in a tab and a
 * CRC-32 checksum, and decoding must give back an equal record or reject the line. The helpers in
 * the unnamed namespace build records whose tick and wall time sit at the edges of their ranges, a
 * small race of four records, and lines signed with a correct checksum around wrong content. The
 * tests cover the checksum itself, round trips with awkward texts, damaged single lines, and whole
 * journals. Damage is forgiven only at the end of a journal, never before a good record. A last
 * test checks that the writer's limit check and the reader agree on counts just at and just beyond
 * the limit.
 */
#include "journal/JournalRecord.h"

#include <QTest>

#include <limits>

namespace {

// Texts that break naive line or field formats.
const QStringList NastyTexts = {QString(),
                                QStringLiteral("\t"),
                                QStringLiteral("a\tb\nc\r\nd"),
                                QStringLiteral("\\"),
                                QStringLiteral("ends with \\"),
                                QStringLiteral("\\t is not a tab"),
                                QStringLiteral("\\\\n"),
                                QStringLiteral("Müller Straße €"),
                                QStringLiteral("🏃 → 🏁"),
                                QString(QChar(0)) + QStringLiteral("nul"),
                                QStringLiteral("   "),
                                QStringLiteral("1,2;3\"4'")};

// A line with a correct checksum, whatever its content.
QByteArray Signed(const QByteArray& content)
{
    // Pads the checksum to eight lowercase hex digits after a tab, so a CRC of 0x1a2b is written
    // as "00001a2b". This lets the rejection tests reach the content checks instead of failing on
    // the checksum.
    return content + '\t' + QByteArray::number(JournalCrc32(content), 16).rightJustified(8, '0');
}

// The tick is the largest 32-bit value, so each record built from this helper tests the top of the
// tick's range.
JournalRecord Timed(JournalRecordType type)
{
    JournalRecord record;
    record.Type = type;
    record.Tick = 0xFFFFFFFFu;
    record.WallMs = 1735689600123;
    return record;
}

// Each encoded record already ends in its own line feed (roundTrip checks this), so plain
// concatenation gives a journal of one line per record.
QByteArray Lines(const QList<JournalRecord>& records)
{
    QByteArray bytes;
    for (const JournalRecord& record : records)
        bytes += EncodeJournalRecord(record);
    return bytes;
}

// Four records: header, start, finish and heartbeat. Other tests take the finish at index 2 on its
// own, and compare what was read against a fresh call.
QList<JournalRecord> Race()
{
    JournalRecord header = Timed(JournalRecordType::Header);
    header.Version = JournalVersion;
    header.BootId = QStringLiteral("boot");
    JournalRecord finish = Timed(JournalRecordType::Finish);
    finish.FinishCount = 1;
    finish.Row = 1;
    finish.RowCount = 2;
    finish.Texts = QStringList{"1.", "17", "0,05", "0,00", ""};
    return {header, Timed(JournalRecordType::Start), finish, Timed(JournalRecordType::Heartbeat)};
}

} // namespace

class TestJournalRecord : public QObject
{
    Q_OBJECT

private slots:
    void crcIsStandard();
    void roundTrip_data();
    void roundTrip();
    void damagedLineRejected_data();
    void damagedLineRejected();
    void tornTail_data();
    void tornTail();
    void damageBeforeGoodRecordIsError();
    void writerAndReaderAgreeOnLimits_data();
    void writerAndReaderAgreeOnLimits();
};

void TestJournalRecord::crcIsStandard()
{
    // The nine ASCII digits give the well-known check value of the standard CRC-32, so a line
    // signed here is signed exactly as elsewhere.
    QCOMPARE(JournalCrc32("123456789"), 0xCBF43926u);
    QCOMPARE(JournalCrc32(""), 0u);
}

void TestJournalRecord::roundTrip_data()
{
    QTest::addColumn<JournalRecord>("record");

    // These types carry only tick and wall time. The row name prints each type's value with %c, so
    // the enum's values are single characters.
    for (JournalRecordType type : {JournalRecordType::Start, JournalRecordType::Stop, JournalRecordType::Reset,
                                   JournalRecordType::Heartbeat, JournalRecordType::CleanShutdown})
        QTest::addRow("type %c", char(type)) << Timed(type);

    JournalRecord header = Timed(JournalRecordType::Header);
    header.Version = JournalVersion;
    // A tab and a line feed in the boot id must be escaped, or they would split the field or the
    // line.
    header.BootId = QStringLiteral("4b1c-\t\n");
    header.WallMs = -5;
    header.Tick = 0;
    QTest::newRow("header, tick 0, wall before 1970") << header;

    JournalRecord finish = Timed(JournalRecordType::Finish);
    finish.FinishCount = 12;
    finish.Row = 12;
    finish.RowCount = 13;
    finish.Texts = NastyTexts;
    QTest::newRow("finish with nasty texts") << finish;
    finish.Texts.clear();
    QTest::newRow("finish without texts") << finish;

    for (qsizetype i = 0; i < NastyTexts.size(); ++i) {
        JournalRecord edit = Timed(JournalRecordType::CellEdited);
        edit.Col = 1;
        edit.Row = int(i);
        edit.Text = NastyTexts.at(i);
        QTest::addRow("edit, text %d", int(i)) << edit;
    }

    JournalRecord snapshot = Timed(JournalRecordType::Snapshot);
    snapshot.Table.RowCount = 3;
    snapshot.Table.ColCount = 2;
    snapshot.Table.FixedRows = 1;
    // The table holds more rows and columns of cells than RowCount and ColCount, as well as an
    // empty row, and a round trip must keep all of them.
    snapshot.Table.Cells = {{"Platz", "Nr.", "beyond the area"}, {}, NastyTexts, {"", ""}, {"row beyond"}};
    snapshot.Table.ColFormats = {FontSetting{255, 16777215, true, false, true}, FontSetting{}};
    snapshot.Table.RowFormats = {FontSetting{0xFFFFFFFFu, 0, false, true, false}};
    snapshot.Table.ColumnFontsFirst = true;
    snapshot.Table.UserSettings = NastyTexts;
    QTest::newRow("snapshot with cells beyond the area") << snapshot;

    JournalRecord empty = Timed(JournalRecordType::Snapshot);
    empty.Table.RowCount = 1;
    empty.Table.ColCount = 1;
    empty.Table.FixedRows = 0;
    QTest::newRow("snapshot of an empty table without fixed row") << empty;

    JournalRecord race = Timed(JournalRecordType::Race);
    // The values sit just below the 32-bit limit, which the row name calls across the wrap.
    race.Race = {RaceState::Stopped, 0xFFFFFF00u, 5, 300, 4, 1000};
    QTest::newRow("race state across the wrap") << race;

    JournalRecord finishes = Timed(JournalRecordType::Finishes);
    finishes.Finishes = {{0xFFFFFFF0u, QString()}, {12, QStringLiteral("7\t\\ä")}};
    QTest::newRow("finish records with empty and nasty numbers") << finishes;
    QTest::newRow("no finish records") << Timed(JournalRecordType::Finishes);

    JournalRecord rows = Timed(JournalRecordType::Rows);
    rows.Row = 2;
    rows.RowCount = 5;
    rows.Col = 1;
    rows.Race = {RaceState::Running, 100, 900, 100, 200, 3};
    rows.Cells = {{"2.", "", "1,00"}, {}, {"4.", "9\n"}};
    rows.Finishes = {{300, QStringLiteral("8")}, {900, QString()}};
    QTest::newRow("correction: rows and finishes from a row on") << rows;

    JournalRecord startList = Timed(JournalRecordType::StartList);
    startList.StartNumbers = NastyTexts;
    QTest::newRow("start list of numbers only, empty and nasty ones") << startList;
    startList.StartNumbers = {"7", "12"};
    // The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
    // an int before it is negated.
    startList.Participants = {{"12", "Müller\t", "Anna\nBerta", "LG\tNord", Gender::Female, 1984, "W40", "04A1\tB7"},
                              {"7", "", "", "", Gender::Unknown, 0, "", ""},
                              {"\t7", "D", "E", "F", Gender::Diverse, -2147483647 - 1, "M\r", ""}};
    for (int i = 0; i < NastyTexts.size(); ++i)
        startList.Participants.append({NastyTexts.at(i), NastyTexts.at(i), NastyTexts.at(i), NastyTexts.at(i),
                                       Gender::Male, 2147483647, NastyTexts.at(i), NastyTexts.at(i)});
    QTest::newRow("start list with names") << startList;
    QTest::newRow("no start list") << Timed(JournalRecordType::StartList);
    // The contests are set only after the rows above have been streamed, so those rows keep
    // testing participants without contests.
    startList.Participants[0].Contest = QStringLiteral("Halbmarathon");
    startList.Participants[2].Contest = QStringLiteral("10\tkm\n");
    QTest::newRow("start list with the runners' contests") << startList;
    JournalRecord event = Timed(JournalRecordType::Event);
    // The JSON's own backslash escapes must come back unchanged next to the real tab, line feed
    // and backslash.
    event.Text = QStringLiteral("{\"name\":\"Lauf\\t\\n\",\"contests\":[]}\t\n\r\\");
    QTest::newRow("event") << event;
    JournalRecord passing = Timed(JournalRecordType::Passing);
    passing.Read = {QStringLiteral("192.168.0.17:3601"), 2, 40001, 0xFFFFFFF0u, QStringLiteral("ZC\tMB\nG52"),
                    TimingPoint{TimingPoint::Kind::Finish, 0}, 30, 97, 8};
    QTest::newRow("decoder passing, nasty code, tick before the wrap") << passing;
    passing.Read.Point = TimingPoint{TimingPoint::Kind::Split, 21097};
    passing.Read.Hits = 0;
    QTest::newRow("decoder passing at a split") << passing;
    passing.Read.Point = TimingPoint{TimingPoint::Kind::Start, 0};
    QTest::newRow("decoder passing at the start") << passing;
}

void TestJournalRecord::roundTrip()
{
    QFETCH(JournalRecord, record);
    // Exactly one line feed, and only at the end, proves that any line feed inside a text was
    // escaped.
    const QByteArray line = EncodeJournalRecord(record);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    // The decoder takes the line without its line feed, the same way the journal reader splits
    // lines.
    const std::optional<JournalRecord> decoded = DecodeJournalRecord(line.chopped(1));
    QVERIFY(decoded);
    QVERIFY(*decoded == record);
}

void TestJournalRecord::damagedLineRejected_data()
{
    QTest::addColumn<QByteArray>("line");

    // The finish record from Race(), without its line feed, is the base for the damaged lines
    // below.
    const QByteArray good = EncodeJournalRecord(Race().at(2)).chopped(1);
    QByteArray flipped = good;
    // Flipping the lowest bit of one early byte changes the content but not its shape, so only the
    // checksum can catch it.
    flipped[5] = char(flipped[5] ^ 0x01);
    QTest::newRow("bit flipped") << flipped;
    // Seven hex digits instead of eight must fail, not be read as a shorter number.
    QTest::newRow("checksum cut short") << good.chopped(1);
    // The line is cut at its last tab, which leaves the content with no checksum at all.
    QTest::newRow("no checksum") << good.first(good.lastIndexOf('\t'));
    QTest::newRow("empty line") << QByteArray();
    QTest::newRow("only zero bytes") << QByteArray(40, '\0');

    // Checksum right, content wrong.
    QTest::newRow("unknown type") << Signed("X\t1\t2");
    QTest::newRow("two letters") << Signed("SS\t1\t2");
    QTest::newRow("missing wall time") << Signed("S\t1");
    QTest::newRow("field too many") << Signed("S\t1\t2\t3");
    QTest::newRow("tick with sign") << Signed("S\t+1\t2");
    // One more than the largest 32-bit value, so the tick has to be range-checked and not just
    // parsed.
    QTest::newRow("tick beyond 32 bits") << Signed("S\t4294967296\t2");
    QTest::newRow("number with space") << Signed("E\t1\t2\t 1\t1\tx");
    QTest::newRow("unknown escape") << Signed("E\t1\t2\t1\t1\ta\\qb");
    QTest::newRow("escape at the end") << Signed("E\t1\t2\t1\t1\tab\\");
    QTest::newRow("invalid UTF-8") << Signed("E\t1\t2\t1\t1\t\xff\xfe");
    QTest::newRow("finish number 0") << Signed("F\t1\t2\t0\t0\t1");
    QTest::newRow("row beyond the limit") << Signed("E\t1\t2\t1\t1000001\tx");
    QTest::newRow("race state 3") << Signed("U\t1\t2\t3\t0\t0\t0\t0\t0");
    QTest::newRow("finish records beyond their fields") << Signed("K\t1\t2\t3\t5\tx");
    // A correction line must carry its finish records, as the rows test in roundTrip_data does.
    QTest::newRow("correction without its finishes") << Signed("W\t1\t2\t1\t2\t0\t1\t0\t0\t0\t0\t0\t0");
    QTest::newRow("snapshot count beyond its fields") << Signed("T\t1\t2\t2\t5\t1\t0\t0\t0\t0\t1000");
    QTest::newRow("snapshot fixed row without a row below") << Signed("T\t1\t2\t1\t5\t1\t0\t0\t0\t0\t0");
    QTest::newRow("snapshot format with four parts") << Signed("T\t1\t2\t2\t5\t1\t0\t0\t1\t0,0,0,0\t0\t0");
    QTest::newRow("snapshot format flag 2") << Signed("T\t1\t2\t2\t5\t1\t0\t0\t1\t0,0,2,0,0\t0\t0");
    QTest::newRow("snapshot negative count") << Signed("T\t1\t2\t2\t5\t1\t0\t-1\t0\t0\t0");
    QTest::newRow("start list: runner without all seven fields") << Signed("L\t1\t2\t0\t1\t7\tA\tB\tC\t1\t1980");
    QTest::newRow("start list: sex 4") << Signed("L\t1\t2\t0\t1\t7\tA\tB\tC\t4\t1980\tM");
    QTest::newRow("start list: numbers beyond their fields") << Signed("L\t1\t2\t3\t7\t0");
    QTest::newRow("start list: contests of fewer runners")
        << Signed("L\t1\t2\t0\t2\t7\tA\tB\tC\t1\t1980\tM\t\t8\tD\tE\tF\t1\t1980\tM\t\tHM");
    QTest::newRow("event without its text") << Signed("V\t1\t2");
}

void TestJournalRecord::damagedLineRejected()
{
    QFETCH(QByteArray, line);
    QVERIFY(!DecodeJournalRecord(line));
}

// A crash while a record was written leaves a cut-off or garbled end; it is
// dropped and everything before it counts.
void TestJournalRecord::tornTail_data()
{
    // dropped is how many trailing lines the reader discards and counts in DroppedLines.
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<int>("dropped");

    const QByteArray next = EncodeJournalRecord(Timed(JournalRecordType::Stop));
    QTest::newRow("nothing torn") << QByteArray() << 0;
    QTest::newRow("record without its line feed") << next.chopped(1) << 1;
    QTest::newRow("half a record") << next.first(next.size() / 2) << 1;
    // Turning the Stop record's type letter into that of a Start keeps the line complete, but its
    // checksum no longer matches.
    QTest::newRow("complete line, bad checksum") << QByteArray(next).replace("P\t", "S\t") << 1;
    // The 4096 zero bytes hold no line feed, so they form a single dropped line.
    QTest::newRow("zero bytes of an unwritten block") << QByteArray(4096, '\0') << 1;
    // A garbled full line followed by a torn one are both at the end, so two lines are dropped and
    // the read still succeeds.
    QTest::newRow("garbled line and a torn one") << QByteArray("garbage\n") + next.chopped(3) << 2;
}

void TestJournalRecord::tornTail()
{
    QFETCH(QByteArray, tail);
    QFETCH(int, dropped);
    JournalRecords read;
    QString error;
    // The reader succeeds and returns exactly the four good records; the torn tail only adds to
    // DroppedLines.
    QVERIFY(ReadJournalRecords(Lines(Race()) + tail, &read, &error));
    QCOMPARE(read.Records, Race());
    QCOMPARE(read.DroppedLines, dropped);
}

void TestJournalRecord::damageBeforeGoodRecordIsError()
{
    QByteArray bytes = Lines(Race());
    // The offset of the first byte of the second line, which holds the Start record.
    const qsizetype secondLine = bytes.indexOf('\n') + 1;
    bytes[secondLine + 3] = char(bytes[secondLine + 3] ^ 0x10); // in the Start record's tick

    JournalRecords read;
    QString error;
    // Damage followed by a good record fails the whole read instead of dropping lines, and the
    // error names the line counting from 1.
    QVERIFY(!ReadJournalRecords(bytes, &read, &error));
    QCOMPARE(error, QStringLiteral("Das Journal ist in Zeile 2 beschädigt."));
    // On failure no partial list of records is handed back.
    QVERIFY(read.Records.isEmpty());
}

void TestJournalRecord::writerAndReaderAgreeOnLimits_data()
{
    QTest::addColumn<JournalRecord>("record");
    QTest::addColumn<bool>("held");
    // Each limited field is tried exactly at JournalMaxCount, which must be held, and one above
    // it, which must not.
    for (const int count : {JournalMaxCount, JournalMaxCount + 1}) {
        const bool held = count == JournalMaxCount;
        const QByteArray limit = held ? "at the limit" : "beyond the limit";
        JournalRecord snapshot = Timed(JournalRecordType::Snapshot);
        snapshot.Table.ColCount = count;
        QTest::newRow("column count " + limit) << snapshot << held;
        snapshot = Timed(JournalRecordType::Snapshot);
        snapshot.Table.RowCount = count;
        QTest::newRow("row count " + limit) << snapshot << held;
        // The finish record from Race() already has texts, so only its counts are pushed to the
        // limit.
        JournalRecord finish = Race().at(2);
        finish.FinishCount = count;
        finish.Row = count;
        finish.RowCount = count;
        QTest::newRow("finish " + limit) << finish << held;
        JournalRecord edit = Timed(JournalRecordType::CellEdited);
        edit.Col = count;
        QTest::newRow("edited column " + limit) << edit << held;
        JournalRecord passing = Timed(JournalRecordType::Passing);
        passing.Read = {QStringLiteral("d"), count, 1, 0, QStringLiteral("c"), TimingPoint(), 0, 0, 0};
        QTest::newRow("passing's run " + limit) << passing << held;
    }
    JournalRecord passing = Timed(JournalRecordType::Passing);
    passing.Read = {QStringLiteral("d"), 0, 0, 0, QStringLiteral("c"), TimingPoint(), 0, 0, 0};
    // A passing numbered 0 is refused.
    QTest::newRow("passing number 0") << passing << false;
    // One past the largest int: the writer must refuse the same values that the reader cannot
    // take.
    passing.Read.Sequence = qint64(std::numeric_limits<int>::max()) + 1;
    QTest::newRow("passing number beyond the reader") << passing << false;
}

// The writer leaves out exactly the records that the reader would reject.
void TestJournalRecord::writerAndReaderAgreeOnLimits()
{
    QFETCH(JournalRecord, record);
    QFETCH(bool, held);
    QCOMPARE(JournalCanHold(record), held);
    // The encoder still writes records that JournalCanHold refuses, and decoding them must fail
    // exactly in those cases.
    QCOMPARE(DecodeJournalRecord(EncodeJournalRecord(record).chopped(1)).has_value(), held);
}

QTEST_GUILESS_MAIN(TestJournalRecord)
#include "tst_JournalRecord.moc"
