/*
 * Feeds ParticipantReader byte arrays and files, then checks what lands in a ParticipantImport:
 * the participants, the number list, counts of rows without a number and of doubled numbers,
 * shared and colliding transponders, and the German summary and error texts. Each test makes a
 * fresh import and error string, calls Parse or Load, and compares fields. On a refusal the import
 * must stay as it was before the call. AgeClass and CategoryLess are checked on their own, with a
 * fixed race year.
 */
#include "base/Cp1252.h"
#include "startlist/AgeClass.h"
#include "startlist/ParticipantImport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
// Byte-order mark and text as a spreadsheet's "Unicode text" has them.
QByteArray Utf16Le(const QString& text)
{
    // Puts two bytes per UTF-16 code unit, straight from the string's buffer, after the byte-order
    // mark.
    return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}
} // namespace

class TestParticipantImport : public QObject
{
    Q_OBJECT

private slots:
    void readsTables_data();
    void readsTables();
    void readsFieldValues_data();
    void readsFieldValues();
    void countsRowsWithoutNumberAndDuplicates();
    void namesAmbiguousTransponders_data();
    void namesAmbiguousTransponders();
    void plainListLoadsAsBefore();
    void refusesWhatIsNoStartList_data();
    void refusesWhatIsNoStartList();
    void refusesHostileFiles();
    void readsTheLargestList_data();
    void readsTheLargestList();
    void ageClasses_data();
    void ageClasses();
    void ordersCategories();
    void readsTransponders_data();
    void readsTransponders();
    void readsContests_data();
    void readsContests();
};

void TestParticipantImport::readsTables_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QString>("club");
    QTest::addColumn<int>("birthYear");

    // Every row describes the same runner, number 17, with a different encoding, separator and
    // header language; Parse gets no hint about either, so it must detect both from the bytes
    // alone.
    QTest::newRow("registration platform: Windows-1252, semicolons")
        << EncodeCp1252(u"Startnummer;Nachname;Vorname;Verein;Geschlecht;Jahrgang\r\n"
                        u"17;Müßig;Jörg;LG Süd;M;1981\r\n")
        << QStringLiteral("Müßig") << QStringLiteral("LG Süd") << 1981;
    QTest::newRow("English headers, UTF-8 with byte-order mark, commas")
        << QByteArray("\xEF\xBB\xBF"
                      "Bib,Last name,First name,Club,Gender,Year of birth\n"
                      "17,Müßig,Jörg,LG Süd,male,1981\n")
        << QStringLiteral("Müßig") << QStringLiteral("LG Süd") << 1981;
    // Columns are found by their header, not by position: the E-Mail column is ignored, a full
    // birth date gives the year, and Team and Sex count as club and gender.
    QTest::newRow("tabs, other order, unknown columns, birth date")
        << QByteArray("E-Mail\tGeburtsdatum\tNr.\tName\tVorname\tTeam\tSex\n"
                      "a@b.de\t03.04.1981\t17\tM\xC3\xBC\xC3\x9F"
                      "ig\tJ\xC3\xB6rg\tLG S\xC3\xBC"
                      "d\tM\n")
        << QStringLiteral("Müßig") << QStringLiteral("LG Süd") << 1981;
    // Inside a quoted cell a doubled quote reads as one quote, and the separator stays part of the
    // text.
    QTest::newRow("quoted cells with separators and quotes")
        << QByteArray("\"StNr\";\"Name\";\"Vorname\";\"Verein\";\"G\";\"JG\"\n"
                      "\"17\";\"M\xC3\xBC\xC3\x9F"
                      "ig\";\"J\xC3\xB6rg\";\"LG \"\"S\xC3\xBC"
                      "d\"\"; Abt. 2\";\"M\";\"1981\"\n")
        << QStringLiteral("Müßig") << QStringLiteral("LG \"Süd\"; Abt. 2") << 1981;
    // Spreadsheets write a cell with Alt+Enter in it over two lines, quoted.
    QTest::newRow("line break inside a quoted cell")
        << EncodeCp1252(u"Nr;Name;Vorname;Verein;G;JG\r\n17;Müßig;Jörg;\"LG Süd\r\n\"\"Abt. 2\"\"\";M;1981\r\n")
        << QStringLiteral("Müßig") << QStringLiteral("LG Süd \"Abt. 2\"") << 1981;
    // The same table in UTF-16 with tabs: the byte-order mark alone tells Parse how to read it.
    QTest::newRow("UTF-16 with byte-order mark (spreadsheet's Unicode text)")
        << Utf16Le(QStringLiteral(u"Nr\tName\tVorname\tVerein\tG\tJG\r\n17\tMüßig\tJörg\tLG Süd\tM\t1981\r\n"))
        << QStringLiteral("Müßig") << QStringLiteral("LG Süd") << 1981;
}

void TestParticipantImport::readsTables()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, lastName);
    QFETCH(QString, club);
    QFETCH(int, birthYear);
    ParticipantImport read;
    QString error;
    QVERIFY2(ParticipantReader::Parse(bytes, &read, &error), qPrintable(error));
    QVERIFY(read.IsTable);
    QCOMPARE(read.Participants.All().size(), 1);
    // Find trims what it is given, so " 17 " finds the runner stored as 17.
    const Participant* runner = read.Participants.Find(QStringLiteral(" 17 "));
    QVERIFY(runner);
    QCOMPARE(runner->LastName, lastName);
    QCOMPARE(runner->FirstName, QStringLiteral("Jörg"));
    QCOMPARE(runner->Club, club);
    QCOMPARE(runner->Sex, Gender::Male);
    QCOMPARE(runner->BirthYear, birthYear);
    // A table also fills Numbers, the same list a plain file of numbers gives.
    QCOMPARE(read.Numbers, QStringList{"17"});
}

void TestParticipantImport::readsFieldValues_data()
{
    QTest::addColumn<QString>("sex");
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("expectedSex");
    QTest::addColumn<int>("expectedYear");
    // Sex words are read in German and English, by initial or in full; the year comes from a plain
    // year, an ISO date or a US date.
    QTest::newRow("W and year") << "W" << "1990" << int(Gender::Female) << 1990;
    QTest::newRow("F and ISO date") << "F" << "1990-05-01" << int(Gender::Female) << 1990;
    QTest::newRow("weiblich") << "weiblich" << "" << int(Gender::Female) << 0;
    QTest::newRow("Female, US date") << "Female" << "05/01/1990" << int(Gender::Female) << 1990;
    QTest::newRow("männlich") << "männlich" << "1990" << int(Gender::Male) << 1990;
    QTest::newRow("D") << "D" << "1990" << int(Gender::Diverse) << 1990;
    QTest::newRow("blank fields") << "" << "" << int(Gender::Unknown) << 0;
    // A two-digit year is not placed in a century: 90 gives 0, like a blank field, and an unknown
    // sex word gives Unknown.
    QTest::newRow("unknown word, two-digit year") << "?" << "90" << int(Gender::Unknown) << 0;
}

void TestParticipantImport::readsFieldValues()
{
    QFETCH(QString, sex);
    QFETCH(QString, year);
    QFETCH(int, expectedSex);
    QFETCH(int, expectedYear);
    ParticipantImport read;
    QString error;
    // Only the sex and year cells vary; number 5 keeps the row from counting as one without a
    // number.
    QVERIFY(ParticipantReader::Parse(QStringLiteral("Nr;G;Jahrgang\n5;%1;%2\n").arg(sex, year).toUtf8(), &read, &error));
    QCOMPARE(int(read.Participants.All().constFirst().Sex), expectedSex);
    QCOMPARE(read.Participants.All().constFirst().BirthYear, expectedYear);
}

void TestParticipantImport::countsRowsWithoutNumberAndDuplicates()
{
    ParticipantImport read;
    QString error;
    // Rows: 1 Alt, one without a number, 2 Zwei, then 1, 2 and 1 again. The empty line is skipped
    // and is not counted as a row without a number, so the result is 2 participants, 1 without a
    // number, and each doubled number listed once even though 1 repeats twice.
    QVERIFY(ParticipantReader::Parse("Nr;Name;AK\n1;Alt;M40\n;Ohne;\n2;Zwei\n1;Doppelt\n\n2;Auch\n1;Nochmal\n", &read,
                                     &error));
    QCOMPARE(read.Participants.All().size(), 2);
    QCOMPARE(read.RowsWithoutNumber, 1);
    QCOMPARE(read.DuplicateNumbers, (QStringList{"1", "2"}));
    // The first row of a doubled number counts; a short row just lacks its last fields.
    QCOMPARE(read.Participants.Find("1")->LastName, QStringLiteral("Alt"));
    QCOMPARE(read.Participants.Find("1")->Category, QStringLiteral("M40"));
    QCOMPARE(read.Participants.Find("2")->Category, QString());
    // The summary counts distinct doubled numbers, 2 here, not the 3 extra rows.
    QCOMPARE(read.Summary(), QStringLiteral("2 Teilnehmer, 1 ohne Startnummer, 2 doppelte Startnummern (1, 2)"));
}

void TestParticipantImport::namesAmbiguousTransponders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("shared");
    QTest::addColumn<QStringList>("collisions");
    QTest::addColumn<QString>("summaryEnd");
    // Runner 16 holding transponder 16, his own number, is neither shared nor a collision; with
    // nothing ambiguous, the summary ends after the duplicate count.
    QTest::newRow("none") << QByteArray("Nr;Transponder\n1;AB\n2;CD\n16;16\n") << QStringList() << QStringList()
                          << "0 doppelte Startnummern";
    // Codes are compared trimmed and without regard to case, shown upper-case, with the holders'
    // numbers in row order: ab, AB and " Ab " are one transponder, AB, for 1, 3 and 4.
    QTest::newRow("one transponder, three runners, any case")
        << QByteArray("Nr;Chip\n1;ab\n2;CD\n3;AB\n4; Ab \n") << QStringList{"AB (Nr. 1, 3, 4)"} << QStringList()
        << "; 1 Transponder mehrfach vergeben, ihre Lesungen zählen für niemanden: AB (Nr. 1, 3, 4)";
    // Runner 15's transponder 16 is runner 16's start number, so a reading of 16 could mean either
    // runner; X16 and 0017 raise nothing.
    QTest::newRow("runner 15 holds 16")
        << QByteArray("Nr;Transponder\n15;16\n16;X16\n17;0017\n") << QStringList() << QStringList{"16 bei Nr. 15"}
        << "; 1 Transponder gleich der Startnummer eines anderen Läufers, mit Startnummer-Transpondern mehrdeutig: "
           "16 bei Nr. 15";
    // Transponder 16 is shared by 15 and 7 and is also runner 16's number; 16's transponder 7 is
    // runner 7's number. That makes three collisions, and the expected list is in text order, not
    // row order.
    QTest::newRow("both at once")
        << QByteArray("Nr;Transponder\n15;16\n16;7\n7;16\n") << QStringList{"16 (Nr. 15, 7)"}
        << QStringList{"16 bei Nr. 15", "16 bei Nr. 7", "7 bei Nr. 16"}
        << "16 (Nr. 15, 7); 3 Transponder gleich der Startnummer eines anderen Läufers, mit "
           "Startnummer-Transpondern mehrdeutig: 16 bei Nr. 15; 16 bei Nr. 7; 7 bei Nr. 16";
}

void TestParticipantImport::namesAmbiguousTransponders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, shared);
    QFETCH(QStringList, collisions);
    QFETCH(QString, summaryEnd);
    ParticipantImport read;
    QString error;
    QVERIFY2(ParticipantReader::Parse(bytes, &read, &error), qPrintable(error));
    QCOMPARE(read.SharedTransponders, shared);
    QCOMPARE(read.TransponderCollisions, collisions);
    // Only the end is compared, because the summary opens with the participant and duplicate
    // counts.
    QVERIFY2(read.Summary().endsWith(summaryEnd), qPrintable(read.Summary()));
}

void TestParticipantImport::plainListLoadsAsBefore()
{
    ParticipantImport read;
    QString error;
    // Bare numbers make no table and no participants. Numbers keeps each line, the empty one as an
    // empty string, sorted as text, so 100 comes before 12 and 7.
    QVERIFY(ParticipantReader::Parse("12\r\n7\r\n\r\n100", &read, &error));
    QVERIFY(!read.IsTable);
    QVERIFY(read.Participants.IsEmpty());
    QCOMPARE(read.Numbers, (QStringList{"", "100", "12", "7"}));
}

void TestParticipantImport::refusesWhatIsNoStartList_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // Binary bytes are refused as no text file.
    QTest::newRow("binary") << QByteArray("PK\x03\x04\x00\x00\x14\x00", 8) << "keine Textdatei";
    QTest::newRow("broken quote") << QByteArray("Nr;Name\n1;\"Meier\n2;Schulze\n") << "Zeile 2";
    QTest::newRow("broken quote after a cell over two lines")
        << QByteArray("Nr;Name\n1;\"Alt\nNeu\"\n2;\"Meier\n3;Schulze\n") << "Zeile 4";
    QTest::newRow("no number column") << QByteArray("Name;Vorname\nMeier;Eva\n") << "Startnummer";
    // A single 10 MB line is refused and named by its line number.
    QTest::newRow("a line of 10 MB") << (QByteArray("Nr;Name\n1;") + QByteArray(10 * 1024 * 1024, 'x'))
                                     << "Zeile 2";
    QByteArray rows("Nr\n");
    // MaxRows + 1 data rows below the header, one more than readsTheLargestList accepts.
    for (int i = 0; i < ParticipantReader::MaxRows + 1; ++i)
        rows += "1\n";
    QTest::newRow("too many rows") << rows << "Zeilen";
}

void TestParticipantImport::refusesWhatIsNoStartList()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    ParticipantImport read;
    // Numbers seeded before the call must survive every refusal.
    read.Numbers = QStringList{"kept"};
    QString error;
    QVERIFY(!ParticipantReader::Parse(bytes, &read, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(read.Numbers, QStringList{"kept"});
}

void TestParticipantImport::refusesHostileFiles()
{
    QTemporaryDir dir;
    ParticipantImport read;
    QString error;
    const QString fifo = dir.filePath(QStringLiteral("fifo.txt"));
    // mkfifo makes a named pipe at the path; Load refuses it as no file.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!ParticipantReader::Load(fifo, &read, &error));
    QVERIFY2(error.contains(QLatin1String("keine Datei")), qPrintable(error));

    QFile big(dir.filePath(QStringLiteral("big.csv")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // Resizing writes no data, yet Load refuses the 100 MB file by its size.
    QVERIFY(big.resize(100 * 1024 * 1024)); // sparse: quick to make
    big.close();
    QVERIFY(!ParticipantReader::Load(big.fileName(), &read, &error));
    QVERIFY2(error.contains(QStringLiteral("zu groß")), qPrintable(error));

    // The same import and error string are reused: each Load sets its own message.
    QVERIFY(!ParticipantReader::Load(dir.filePath(QStringLiteral("missing.csv")), &read, &error));
    QVERIFY2(error.contains(QLatin1String("nicht gefunden")), qPrintable(error));
}

// As many participants as a start list may have, below its header; and as many
// lines of a plain list. Cells over several lines do not count twice.
void TestParticipantImport::readsTheLargestList_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("numbers");
    QByteArray table("Nr;Name;Verein\r\n");
    QByteArray plain;
    // Every thousandth row puts a line break inside its quoted club. The table then has more lines
    // than MaxRows plus the header and must still pass, so the limit counts records, not lines.
    for (int i = 1; i <= ParticipantReader::MaxRows; ++i) {
        table += QByteArray::number(i) + (i % 1000 == 0 ? ";Lang;\"LG\r\nSüd\"\r\n" : ";Kurz;\r\n");
        plain += QByteArray::number(i) + "\n";
    }
    QTest::newRow("table") << table << int(ParticipantReader::MaxRows);
    // The plain list has no header, so MaxRows lines is exactly the limit.
    QTest::newRow("plain list") << plain << int(ParticipantReader::MaxRows);
}

void TestParticipantImport::readsTheLargestList()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, numbers);
    ParticipantImport read;
    QString error;
    QVERIFY2(ParticipantReader::Parse(bytes, &read, &error), qPrintable(error));
    QCOMPARE(read.Numbers.size(), numbers);
    // Row 5000 is a multiple of 1000, so its club held the line break; the CRLF inside the cell
    // reads back as one space.
    if (read.IsTable)
        QCOMPARE(read.Participants.Find(QStringLiteral("5000"))->Club, QStringLiteral("LG Süd"));
}

void TestParticipantImport::ageClasses_data()
{
    QTest::addColumn<int>("sex");
    QTest::addColumn<int>("birthYear");
    QTest::addColumn<QString>("expected");
    // Race year 2026.
    QTest::newRow("girl of 5: U8") << int(Gender::Female) << 2021 << "WU8";
    QTest::newRow("boy of 7: U8") << int(Gender::Male) << 2019 << "MU8";
    QTest::newRow("boy of 8: U10") << int(Gender::Male) << 2018 << "MU10";
    QTest::newRow("girl of 13: U14") << int(Gender::Female) << 2013 << "WU14";
    QTest::newRow("girl of 14: U16") << int(Gender::Female) << 2012 << "WU16";
    QTest::newRow("man of 19: U20") << int(Gender::Male) << 2007 << "MU20";
    // From age 20 to 29 the class is HK. From 30, masters classes go in five-year steps, rounded
    // down: 34 is M30 and 81 is M80.
    QTest::newRow("man of 20: main class") << int(Gender::Male) << 2006 << "MHK";
    QTest::newRow("woman of 29: main class") << int(Gender::Female) << 1997 << "WHK";
    QTest::newRow("woman of 30") << int(Gender::Female) << 1996 << "W30";
    QTest::newRow("man of 34") << int(Gender::Male) << 1992 << "M30";
    QTest::newRow("man of 35") << int(Gender::Male) << 1991 << "M35";
    QTest::newRow("man of 81") << int(Gender::Male) << 1945 << "M80";
    // Only female and male get a class; a birth year of 0 or an age of 0 gives an empty string.
    QTest::newRow("diverse: none") << int(Gender::Diverse) << 1980 << "";
    QTest::newRow("no sex: none") << int(Gender::Unknown) << 1980 << "";
    QTest::newRow("no year: none") << int(Gender::Male) << 0 << "";
    QTest::newRow("born in the race's year: none") << int(Gender::Male) << 2026 << "";
}

void TestParticipantImport::ageClasses()
{
    QFETCH(int, sex);
    QFETCH(int, birthYear);
    QFETCH(QString, expected);
    QCOMPARE(AgeClass(Gender(sex), birthYear, 2026), expected);
}

void TestParticipantImport::ordersCategories()
{
    QStringList names{"M35", "Staffel", "WHK", "M30", "MU10", "W30", "MHK", "MU8", "M100", "WU20"};
    // Women come before men. Within each sex the youth classes come first by age, then HK, then
    // masters by their number, so M100 follows M35; a name of no known shape, such as Staffel,
    // comes last.
    std::sort(names.begin(), names.end(), CategoryLess);
    QCOMPARE(names, (QStringList{"WU20", "WHK", "W30", "MU8", "MU10", "MHK", "M30", "M35", "M100", "Staffel"}));
}

void TestParticipantImport::readsTransponders_data()
{
    QTest::addColumn<QString>("header");
    QTest::newRow("Transponder") << "Transponder";
    QTest::newRow("CHIP") << "CHIP";
    QTest::newRow("Chip-ID") << "Chip-ID";
    QTest::newRow("tag") << "tag";
}

void TestParticipantImport::readsTransponders()
{
    QFETCH(QString, header);
    ParticipantImport read;
    QString error;
    // Header names are matched without regard to case, with several accepted. The cell is trimmed,
    // and an empty cell leaves the transponder empty.
    QVERIFY2(ParticipantReader::Parse(QStringLiteral("Nr;Name;%1\n5;Kurz; ZCMBG52 \n6;Lang;\n").arg(header).toUtf8(),
                                      &read, &error),
             qPrintable(error));
    QCOMPARE(read.Participants.Find(QStringLiteral("5"))->Transponder, QStringLiteral("ZCMBG52"));
    QCOMPARE(read.Participants.Find(QStringLiteral("6"))->Transponder, QString());
    // Columns records the field's own name whichever header named it.
    QVERIFY(read.Columns.contains(QStringLiteral("Transponder")));
}

void TestParticipantImport::readsContests_data()
{
    QTest::addColumn<QString>("header");
    QTest::newRow("Wettbewerb") << "Wettbewerb";
    QTest::newRow("Strecke") << "Strecke";
    QTest::newRow("Contest") << "Contest";
    QTest::newRow("DISTANCE") << "DISTANCE";
}

void TestParticipantImport::readsContests()
{
    QFETCH(QString, header);
    ParticipantImport read;
    QString error;
    // The same rules as for transponders: several header names, any case, and trimmed values.
    QVERIFY2(ParticipantReader::Parse(QStringLiteral("Nr;Name;%1\n5;Kurz; 10 km \n6;Lang;\n").arg(header).toUtf8(),
                                      &read, &error),
             qPrintable(error));
    QCOMPARE(read.Participants.Find(QStringLiteral("5"))->Contest, QStringLiteral("10 km"));
    QCOMPARE(read.Participants.Find(QStringLiteral("6"))->Contest, QString());
    // Columns names the contest field Wettbewerb for every accepted header.
    QVERIFY(read.Columns.contains(QStringLiteral("Wettbewerb")));
}

QTEST_GUILESS_MAIN(TestParticipantImport)
#include "tst_ParticipantImport.moc"
