/*
 * Checks that reading a race journal never crashes and always ends in either a result or an error
 * message, whatever damage the bytes carry. `ValidLines` builds one intact journal that uses every
 * record type; each fuzz round damages a copy in one of several ways and reads it back with
 * `JournalRecovery`. Every result that is read is then restored into a `ProtocolTable`, and its
 * size and finish count are compared with what the recovery reports. At the end the test demands
 * that both outcomes occurred often, which shows that the damage got past the checksums.
 */
#include "journal/JournalRecovery.h"

#include "journal/JournalRecord.h"
#include "protocol/ProtocolTable.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The wall time moves with the tick, so the records of one journal stay in a consistent time
// order.
JournalRecord Record(JournalRecordType type, uint32_t tick)
{
    JournalRecord record;
    record.Type = type;
    record.Tick = tick;
    record.WallMs = 1767268800000 + tick;
    return record;
}

// A journal that uses every kind of record: a race, an edit, a reset, a load
// with cells beyond the area and a second race.
QList<QByteArray> ValidLines()
{
    QList<JournalRecord> records;
    JournalRecord header = Record(JournalRecordType::Header, 100);
    header.Version = JournalVersion;
    header.BootId = QStringLiteral("boot");
    records << header;
    JournalRecord snapshot = Record(JournalRecordType::Snapshot, 100);
    snapshot.Table.Cells = {{"Platz", "Nr.", "Zeit", "Split", "Km/h"}};
    snapshot.Table.ColFormats.resize(5);
    snapshot.Table.RowFormats.resize(2);
    records << snapshot << Record(JournalRecordType::Race, 100) << Record(JournalRecordType::Start, 200);
    for (int place = 1; place <= 3; ++place) {
        JournalRecord finish = Record(JournalRecordType::Finish, 200 + 1000 * place);
        finish.FinishCount = finish.Row = place;
        // The table grows one row per finish and never drops below two rows: places 1, 2 and 3
        // give 2, 3 and 4 rows.
        finish.RowCount = std::max(2, place + 1);
        // A tab inside the number cell and a backslash in the edited text require field escaping,
        // because raw tabs separate the fields of an encoded line.
        finish.Texts = {QString::number(place) + ".", "n\t" + QString::number(place), "0,0" + QString::number(place),
                        "0,00", "9,9"};
        records << finish << Record(JournalRecordType::Heartbeat, 250 + 1000 * place);
    }
    JournalRecord edit = Record(JournalRecordType::CellEdited, 4000);
    edit.Col = 1;
    edit.Row = 2;
    edit.Text = QStringLiteral("neu\\n");
    records << edit << Record(JournalRecordType::Stop, 5000) << Record(JournalRecordType::Reset, 6000);
    JournalRecord loaded = Record(JournalRecordType::Snapshot, 7000);
    loaded.Table.RowCount = 3;
    loaded.Table.ColCount = 3;
    // The loaded table is 3 by 3 but brings a fourth cell and a fourth row, so recovery has to
    // deal with cells outside its area.
    loaded.Table.Cells = {{"A", "B", "C", "beyond"}, {"1", "2"}, {"x", "y", "z"}, {"row beyond"}};
    loaded.Table.UserSettings = {"u"};
    loaded.Table.RowFormats = {FontSetting{1, 2, true, false, true}};
    // After the reset and the load, a new start and one finish follow, so a correct read ends with
    // a running race and a count of 1.
    records << loaded << Record(JournalRecordType::Start, 8000);
    JournalRecord finish = Record(JournalRecordType::Finish, 9000);
    finish.FinishCount = finish.Row = 1;
    finish.RowCount = 3;
    finish.Texts = {"1.", "", "0,80", "0,00", ""};
    records << finish << Record(JournalRecordType::Heartbeat, 9500);

    QList<QByteArray> lines;
    for (const JournalRecord& record : records)
        lines << EncodeJournalRecord(record);
    return lines;
}

// Builds a line that passes its check: the content, a tab, the CRC32 as eight zero-padded hex
// digits, and a newline.
QByteArray Signed(const QByteArray& content)
{
    return content + '\t' + QByteArray::number(JournalCrc32(content), 16).rightJustified(8, '0') + '\n';
}

} // namespace

class TestJournalFuzz : public QObject
{
    Q_OBJECT

private slots:
    void validJournalReads();
    void damagedJournalsNeverCrash();
};

void TestJournalFuzz::validJournalReads()
{
    JournalRecovery recovery;
    QString error;
    QVERIFY2(recovery.ReadBytes(ValidLines().join(), &error), qPrintable(error));
    QCOMPARE(recovery.State(), RaceState::Running);
    QCOMPARE(recovery.FinishCount(), 1);
}

// Random bytes, truncations, bit flips and records that pass their checksum
// but make no sense: every read ends with a result or an error, and every
// result restores into a table. TAKTORA_FUZZ_ROUNDS sets a longer run.
void TestJournalFuzz::damagedJournalsNeverCrash()
{
    const QList<QByteArray> valid = ValidLines();
    // Empty, zero, negative and non-numeric values, numbers at and just past the 32-bit and 64-bit
    // limits, and escape starts, used for field replacement.
    const QByteArray fieldValues[] = {"",
                                      "0",
                                      "1",
                                      "-1",
                                      "2",
                                      "999999",
                                      "1000000",
                                      "1000001",
                                      "4294967295",
                                      "4294967296",
                                      "x",
                                      "\\",
                                      "\\t",
                                      "0,0,0,0,0",
                                      "9223372036854775807",
                                      "-9223372036854775808"};
    const QByteArray pieces[] = {"\n", "\t", "\\", QByteArray(1, '\0'), "\xff", "\r\n", "F\t1\t2\t"};

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("race.journal"));
    // A fixed seed makes every run damage the journal the same way, so a failing round can be
    // reproduced.
    QRandomGenerator random(20260101);
    const int rounds = qEnvironmentVariableIntValue("TAKTORA_FUZZ_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("TAKTORA_FUZZ_ROUNDS")
                           : 3000;
    int results = 0;
    int errors = 0;
    for (int round = 0; round < rounds; ++round) {
        QList<QByteArray> lines = valid;
        QByteArray bytes;
        // Rounds cycle through five kinds; kinds 3 and 4 both fall into the default branch, so two
        // fifths of all rounds are byte edits.
        switch (round % 5) {
        case 0: // random bytes, sometimes cut into lines
            bytes.resize(random.bounded(400));
            for (char& byte : bytes)
                byte = random.bounded(8) == 0 ? '\n' : char(random.bounded(256));
            break;
        case 1: { // a field replaced, checksum made to fit
            const int victim = random.bounded(int(lines.size()));
            // The newline is chopped off and the last field, the old checksum, is dropped before
            // one field is replaced and the line is signed again with `Signed`.
            QList<QByteArray> fields = lines[victim].chopped(1).split('\t');
            fields.removeLast();
            const int field = random.bounded(int(fields.size()));
            fields[field] = fieldValues[random.bounded(int(std::size(fieldValues)))];
            lines[victim] = Signed(fields.join('\t'));
            bytes = lines.join();
            break;
        }
        case 2: // lines dropped, doubled or swapped
            for (int edit = 1 + random.bounded(3); edit > 0; --edit) {
                const int a = random.bounded(int(lines.size()));
                const int b = random.bounded(int(lines.size()));
                switch (random.bounded(3)) {
                case 0:
                    lines.removeAt(a);
                    break;
                case 1:
                    lines.insert(a, lines.at(b));
                    break;
                default:
                    lines.swapItemsAt(a, b);
                }
                // `bounded` needs a positive upper limit, so edits stop once every line has been
                // removed.
                if (lines.isEmpty())
                    break;
            }
            bytes = lines.join();
            break;
        default: // bit flips, cuts and inserted pieces
            bytes = lines.join();
            // The loop also stops on empty bytes for the same reason: a truncation at position 0
            // leaves nothing to pick a position from.
            for (int edit = 1 + random.bounded(4); edit > 0 && !bytes.isEmpty(); --edit) {
                const int pos = random.bounded(int(bytes.size()));
                switch (random.bounded(3)) {
                case 0:
                    bytes[pos] = char(bytes[pos] ^ (1 << random.bounded(8)));
                    break;
                case 1:
                    bytes.truncate(pos);
                    break;
                default:
                    bytes.insert(pos, pieces[random.bounded(int(std::size(pieces)))]);
                }
            }
        }

        JournalRecovery recovery;
        QString error;
        bool read = false;
        // Every hundredth round goes through a real file, to cover `Read` as well; since 100 is a
        // multiple of 5, those rounds always carry random bytes.
        if (round % 100 == 0) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            file.close();
            read = recovery.Read(path, &error);
        } else {
            read = recovery.ReadBytes(bytes, &error);
        }
        if (!read) {
            // A failed read must explain itself; an empty message would count as a silent failure.
            QVERIFY(!error.isEmpty());
            ++errors;
            continue;
        }
        ++results;
        ProtocolTable table;
        recovery.RestoreTable(table);
        QCOMPARE(table.RowCount(), recovery.Table().RowCount);
        QCOMPARE(table.ColCount(), recovery.Table().ColCount);
        // Any restored table must keep at least one row below its fixed rows.
        QVERIFY(table.FixedRows() < table.RowCount());
        // The wall time is shifted right by one bit so that it stays non-negative as a qint64;
        // whatever tick and time are asked for, the race must report the same finish count as the
        // recovery.
        const JournalRace race = recovery.RaceAt(random.generate(), qint64(random.generate64() >> 1), "other");
        QCOMPARE(race.FinishCount, recovery.FinishCount());
    }
    // Both outcomes were reached, so the damage went past the checksums.
    QVERIFY(results > rounds / 10);
    // With the default 3000 rounds, each outcome has to occur more than 300 times.
    QVERIFY(errors > rounds / 10);
}

QTEST_GUILESS_MAIN(TestJournalFuzz)
#include "tst_JournalFuzz.moc"
