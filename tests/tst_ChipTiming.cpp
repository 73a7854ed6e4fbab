/*
 * Tests ChipTiming, which turns decoder passings into finishes against a start list. Reads are
 * written as short strings and turned into passings measured from a gun tick just before the
 * counter wraps. The data rows check, for each read, the use Take reports and the start number it
 * names. They also check that each passing that is no finish lands in the unknown, early or raw
 * lists, and what finish tick runner 17 ends up with. A second test walks typed and chip finishes
 * of the same runner through conflicts, resolving, forgetting and clearing; a third checks which
 * codes finish nobody.
 */
#include "sources/ChipTiming.h"
#include "timing/TickSource.h"

#include <QTest>

// Lets QTest store PassingUse and QList<PassingUse> in data columns.
Q_DECLARE_METATYPE(PassingUse)

// From passing to finish: the start list's transponders, bib-coded ones, the
// minimum time, first passing counts in whatever order they come, reads before
// the gun and unknown ones listed, and runners both typed and read by chip.
class TestChipTiming : public QObject
{
    Q_OBJECT

private slots:
    void passingsBecomeFinishes_data();
    void passingsBecomeFinishes();
    void handAndChipNeverTwice();
    void ambiguousCodesFinishNobody_data();
    void ambiguousCodesFinishNobody();
};

namespace {

// 3600 s after the gun the tick has wrapped: 4294960000 + 3600000 - 4294967296 = 3592704.
constexpr uint32_t Gun = 4294960000u; // shortly before the tick counter wraps

// Runner 17 and runner 18 each carry a transponder; 19 has none, so only bib coding or a missing
// transponder list can finish 19 by code.
ParticipantList StartList()
{
    Participant a;
    a.Number = QStringLiteral("17");
    a.Transponder = QStringLiteral("ZCMBG52");
    Participant b;
    b.Number = QStringLiteral("18");
    b.Transponder = QStringLiteral("ABC1234");
    Participant c;
    c.Number = QStringLiteral("19"); // no chip
    return ParticipantList({a, b, c});
}

// "code@seconds" at the finish, "code@seconds/S" at the start mat, "code@seconds/5000" at a split.
Passing Read(const QString& step)
{
    const QStringList parts = step.split(u'@');
    const QStringList timeAndPoint = parts.at(1).split(u'/');
    Passing passing;
    passing.Source = QStringLiteral("decoder");
    passing.Code = parts.at(0);
    // Going through int32 lets negative seconds land before the gun: -5 gives Gun - 5000 by
    // unsigned wrap-around.
    passing.Tick = Gun + static_cast<uint32_t>(static_cast<int32_t>(timeAndPoint.at(0).toDouble() * 1000));
    // "S" stands for the start mat; any other suffix is parsed as a timing point and dereferenced,
    // so every suffix used in the rows must parse.
    passing.Point = timeAndPoint.size() > 1
                        ? *TimingPoint::Parse(timeAndPoint.at(1) == u"S" ? QStringLiteral("Start") : timeAndPoint.at(1))
                        : TimingPoint{TimingPoint::Kind::Finish, 0};
    return passing;
}

} // namespace

// Rows run with a 60 s minimum time; numbers holds the start number Take reports for each read,
// empty when none.
void TestChipTiming::passingsBecomeFinishes_data()
{
    QTest::addColumn<bool>("bibCoded");
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QList<PassingUse>>("uses");
    QTest::addColumn<QStringList>("numbers");
    // The finish of runner 17 in seconds after the gun at the end; -1: none.
    QTest::addColumn<double>("finish17");
    using U = PassingUse;
    QTest::newRow("start list code, any case")
        << false << QStringList{"zcmbg52@3600"} << QList<U>{U::Finish} << QStringList{"17"} << 3600.0;
    QTest::newRow("later passings kept as raw reads")
        << false << QStringList{"ZCMBG52@3600", "ZCMBG52@3601.5", "ZCMBG52@3900"}
        << QList<U>{U::Finish, U::LaterRead, U::LaterRead} << QStringList{"17", "17", "17"} << 3600.0;
    // The later-fetched 3599.2 s read is earlier than the 3600 s finish, so it replaces it and
    // 17's finish becomes 3599.2.
    QTest::newRow("earlier passing fetched late counts")
        << false << QStringList{"ZCMBG52@3600", "ABC1234@3500", "ZCMBG52@3599.2"}
        << QList<U>{U::Finish, U::Finish, U::EarlierRead} << QStringList{"17", "18", "17"} << 3599.2;
    // 30 s is under the 60 s minimum set in the test, so it is TooEarly and the 3600 s read is the
    // finish.
    QTest::newRow("within the minimum time: a crossing at the start")
        << false << QStringList{"ZCMBG52@30", "ZCMBG52@3600"} << QList<U>{U::TooEarly, U::Finish}
        << QStringList{"17", "17"} << 3600.0;
    QTest::newRow("before the gun") << false << QStringList{"ZCMBG52@-5", "ZCMBG52@3600"}
                                    << QList<U>{U::BeforeGun, U::Finish} << QStringList{"17", "17"} << 3600.0;
    // Without bib coding, code 19 matches no transponder on the list, although 19 is a start
    // number.
    QTest::newRow("unknown transponder") << false << QStringList{"QQQ9999@3600", "19@3600"}
                                         << QList<U>{U::Unknown, U::Unknown} << QStringList{"", ""} << -1.0;
    // Bib-coded: 0042 finishes 42 without its leading zeros, the list's transponder still finishes
    // 17, and XYZ is neither.
    QTest::newRow("bib-coded: the code is the number")
        << true << QStringList{"19@3600", "0042@3700", "ZCMBG52@3800", "XYZ@3900"}
        << QList<U>{U::Finish, U::Finish, U::Finish, U::Unknown} << QStringList{"19", "42", "17", ""} << 3800.0;
    QTest::newRow("without a start list's transponders: numbers are start numbers")
        << false << QStringList{"19@3600", "ZCMBG52@3700"} << QList<U>{U::Finish, U::Unknown}
        << QStringList{"19", ""} << -1.0;
    QTest::newRow("start mat and split are no finish")
        << false << QStringList{"ZCMBG52@12/S", "ZCMBG52@1800/5000", "ZCMBG52@3600"}
        << QList<U>{U::StartRead, U::SplitRead, U::Finish} << QStringList{"17", "17", "17"} << 3600.0;
}

void TestChipTiming::passingsBecomeFinishes()
{
    QFETCH(bool, bibCoded);
    QFETCH(QStringList, reads);
    QFETCH(QList<PassingUse>, uses);
    QFETCH(QStringList, numbers);
    QFETCH(double, finish17);
    ChipTiming chips;
    // The row tagged "without…" skips the start list altogether.
    if (!QTest::currentDataTag() || !QByteArray(QTest::currentDataTag()).startsWith("without"))
        chips.SetParticipants(StartList());
    chips.SetBibCoded(bibCoded);
    chips.SetMinFinishSeconds(60);
    chips.SetGun(Gun);
    int listed = 0;
    for (qsizetype i = 0; i < reads.size(); ++i) {
        QString number;
        const PassingUse use = chips.Take(Read(reads.at(i)), &number);
        QCOMPARE(use, uses.at(i));
        QCOMPARE(number, numbers.at(i));
        // Counts the passings that must show up in one of the three lists below.
        if (use != PassingUse::Finish)
            ++listed;
    }
    // Nothing is dropped: every passing that is no finish is in one of the lists.
    QCOMPARE(chips.UnknownReads().size() + chips.EarlyReads().size() + chips.RawReads().size(), listed);
    const std::optional<uint32_t> tick = chips.FinishTick(QStringLiteral("17"));
    QCOMPARE(tick.has_value(), finish17 >= 0);
    if (tick)
        QCOMPARE(TickDiff(*tick, Gun), static_cast<int32_t>(finish17 * 1000));
}

void TestChipTiming::handAndChipNeverTwice()
{
    ChipTiming chips;
    chips.SetParticipants(StartList());
    chips.SetMinFinishSeconds(60);
    // No race: every read is listed as before the gun.
    QCOMPARE(chips.Take(Read("ZCMBG52@3600")), PassingUse::BeforeGun);
    chips.SetGun(Gun);

    // Typed first, then read: the typed record stands.
    QVERIFY(!chips.TakeManual(QStringLiteral("17"), Gun + 3601000));
    QCOMPARE(chips.Take(Read("ZCMBG52@3600")), PassingUse::Conflict);
    // The flag is false here, where the typed record stands, and true in 18's case below, where
    // the chip's record stands.
    QCOMPARE(chips.Conflicts(), (QList<FinishConflict>{{"17", Gun + 3601000, false, Gun + 3600000}}));
    QCOMPARE(*chips.FinishTick(QStringLiteral("17")), Gun + 3601000);

    // Read first, then typed: the chip's record stands.
    QCOMPARE(chips.Take(Read("ABC1234@3700")), PassingUse::Finish);
    QVERIFY(chips.TakeManual(QStringLiteral("18"), Gun + 3705000));
    QCOMPARE(chips.Conflicts().size(), 2);
    QCOMPARE(chips.Conflicts().at(1), (FinishConflict{"18", Gun + 3700000, true, Gun + 3705000}));

    // One action: the other record stands instead.
    QVERIFY(chips.Resolve(QStringLiteral("17")));
    QCOMPARE(*chips.FinishTick(QStringLiteral("17")), Gun + 3600000);
    QCOMPARE(chips.Conflicts().size(), 1);
    QVERIFY(!chips.Resolve(QStringLiteral("17")));
    // The chip's finish now stands: a later read of it is a raw read.
    QCOMPARE(chips.Take(Read("ZCMBG52@3650")), PassingUse::LaterRead);

    // A deleted finish lets the next read count.
    chips.Forget(QStringLiteral("17"));
    // After Forget, the next read is taken as a fresh finish.
    QCOMPARE(chips.Take(Read("ZCMBG52@3660")), PassingUse::Finish);

    // A runner without a number typed is no conflict.
    QVERIFY(!chips.TakeManual(QString(), Gun + 4000000));
    // Clear removes both finishes and conflicts.
    chips.Clear();
    QVERIFY(!chips.FinishTick(QStringLiteral("18")).has_value());
    QVERIFY(chips.Conflicts().isEmpty());
}

void TestChipTiming::ambiguousCodesFinishNobody_data()
{
    // The start list as "number:transponder" entries.
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<bool>("bibCoded");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("number"); // empty: an unknown read
    // AAA and aaa count as one code, so runners 1 and 2 share it.
    const QStringList twoHolders{"1:AAA", "2:aaa", "3:BBB"};
    QTest::newRow("two runners, one transponder") << twoHolders << false << "AAA" << "";
    QTest::newRow("the third holder does not settle it")
        << QStringList{"1:AAA", "2:AAA", "3:AAA"} << false << "aaa" << "";
    QTest::newRow("one runner's code twice is no doubt") << QStringList{"1:AAA", "1:AAA"} << false << "AAA" << "1";
    QTest::newRow("the others' codes still count") << twoHolders << false << "BBB" << "3";
    const QStringList collision{"15:16", "16:X16", "17:017"};
    // Bib-coded, 16 is both runner 15's transponder and runner 16's number, so neither finishes.
    QTest::newRow("bib-coded: runner 15 holds 16") << collision << true << "16" << "";
    QTest::newRow("bib-coded: leading zeros collide too") << QStringList{"15:016", "16:X16"} << true << "016" << "";
    QTest::newRow("bib-coded: one's own number is no collision") << collision << true << "017" << "17";
    QTest::newRow("bib-coded: 16's own chip") << collision << true << "X16" << "16";
    QTest::newRow("without bib codes the list decides") << collision << false << "16" << "15";
    // No runner has number 99, so the list's holder 15 finishes.
    QTest::newRow("bib-coded: a number no runner has") << QStringList{"15:99"} << true << "99" << "15";
    // A code with an @ event suffix finishes nobody, bib-coded or not, although 12 is on the list.
    QTest::newRow("bib transponder of another event") << QStringList{"12:"} << true << "12@1111" << "";
    QTest::newRow("another event's code without a list's codes") << QStringList{"12:"} << false << "12@2222" << "";
}

void TestChipTiming::ambiguousCodesFinishNobody()
{
    QFETCH(QStringList, list);
    QFETCH(bool, bibCoded);
    QFETCH(QString, code);
    QFETCH(QString, number);
    QList<Participant> runners;
    for (const QString& entry : list) {
        Participant runner;
        runner.Number = entry.section(u':', 0, 0);
        // For "12:" this gives an empty transponder.
        runner.Transponder = entry.section(u':', 1);
        runners << runner;
    }
    ChipTiming chips;
    chips.SetParticipants(ParticipantList(runners));
    chips.SetBibCoded(bibCoded);
    chips.SetGun(Gun);
    Passing passing;
    passing.Source = QStringLiteral("decoder");
    passing.Code = code;
    passing.Tick = Gun + 3600000;
    QString found;
    const PassingUse use = chips.Take(passing, &found);
    QCOMPARE(found, number);
    QCOMPARE(use, number.isEmpty() ? PassingUse::Unknown : PassingUse::Finish);
    QCOMPARE(chips.UnknownReads().size(), number.isEmpty() ? 1 : 0);
    // In the collision rows, runner 15 holds the code, so this checks no finish went to it either.
    if (number.isEmpty())
        QVERIFY(chips.FinishTick(QStringLiteral("15")) == std::nullopt);
}

QTEST_GUILESS_MAIN(TestChipTiming)
#include "tst_ChipTiming.moc"
