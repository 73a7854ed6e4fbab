#include "journal/RaceJournal.h"
#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "timing/TickSource.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Chip finishes through the race session: into the protocol in time order,
// journaled first and back after a crash, never twice with a typed finish.
class TestChipSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void init();
    void finishesInTimeOrderWhateverTheArrival();
    void passingsComeBackAfterACrash_data();
    void passingsComeBackAfterACrash();
    void typedAndReadNeverTwice();
    void passingsOfALowerFileAreTaken();
    void chipFinishTakenOutCountsAgain_data();
    void chipFinishTakenOutCountsAgain();
    void undoTakesBackTheCorrectionOnly_data();
    void undoTakesBackTheCorrectionOnly();

private:
    QStringList Numbers(const RaceSession& session) const;
    Passing Read(const QString& code, int32_t afterGunMs, qint64 sequence, const QString& source = "d1:3601");
    // Typed 704 and a finish without number, chip 701 and 702, the correction, chip 703, and Ctrl+Z after it.
    void CorrectAmidChipFinishes(RaceSession& session, const QString& correction);
    // Every row's texts, finish and chip finish.
    static QStringList State(const RaceSession& session);

    static constexpr int Dist = 10000;
    static constexpr int Acc = 2;
    static constexpr uint32_t Gun = 1000000;
    std::unique_ptr<QTemporaryDir> dir_;
    ManualTickSource ticks_{Gun};
};

void TestChipSession::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    ticks_.SetTick(Gun);
}

QStringList TestChipSession::Numbers(const RaceSession& session) const
{
    QStringList numbers;
    for (const FinishRecord& finish : session.Finishes())
        numbers << finish.StartNumber;
    return numbers;
}

Passing TestChipSession::Read(const QString& code, int32_t afterGunMs, qint64 sequence, const QString& source)
{
    Passing passing;
    passing.Source = source;
    passing.Sequence = sequence;
    passing.Code = code;
    passing.Tick = Gun + static_cast<uint32_t>(afterGunMs);
    passing.Point = TimingPoint{TimingPoint::Kind::Finish, 0};
    passing.Hits = 7;
    return passing;
}

void TestChipSession::CorrectAmidChipFinishes(RaceSession& session, const QString& correction)
{
    session.SetBibCodedTransponders(true);
    ticks_.SetTick(Gun);
    QVERIFY(session.Start());
    ticks_.SetTick(Gun + 1000000);
    QVERIFY(session.Finish(QStringLiteral("704"), Dist, Acc) > 0);
    ticks_.SetTick(Gun + 1010000);
    QVERIFY(session.Finish(QString(), Dist, Acc) > 0);
    QCOMPARE(session.TakePassings({Read("701", 900000, 1), Read("702", 950000, 2)}, Dist, Acc), 2);
    QVERIFY(!session.CanUndo());
    const QStringList words = correction.split(u' ');
    const QString what = words.value(0);
    const int row = words.value(1).toInt();
    if (what == u"delete") {
        QVERIFY(session.DeleteRow(row, Dist, Acc));
    } else if (what == u"insert") {
        QVERIFY(session.InsertFinish(960000, QStringLiteral("705"), Dist, Acc) > 0);
    } else if (what == u"up" || what == u"down") {
        QVERIFY(session.ShiftNumbers(row, what == u"down"));
    } else if (what == u"edit") {
        ProtocolTable& table = session.Table();
        const int col = words.value(2).toInt();
        QVERIFY(table.setData(table.index(row - table.FixedRows(), col), QStringLiteral("714")));
    } else if (what == u"resolve") {
        // 701 typed although the chip finished him: a conflict, then the typed time taken.
        QCOMPARE(session.Finish(QStringLiteral("701"), Dist, Acc), 0);
        QVERIFY(session.ResolveConflict(QStringLiteral("701"), Dist, Acc));
        QCOMPARE(TickDiff(session.Chips().FinishTick(QStringLiteral("701")).value(), Gun), 1010000);
    }
    const QStringList corrected = State(session);
    QCOMPARE(session.TakePassings({Read("703", 920000, 3)}, Dist, Acc), 1);
    if (!correction.isEmpty()) {
        QVERIFY(State(session) != corrected);
        QVERIFY(session.Undo(Dist, Acc));
    }
    // The finishes the chip delivered are no corrections: nothing is left to undo.
    QVERIFY(!session.CanUndo());
    QVERIFY(!session.Undo(Dist, Acc));
}

QStringList TestChipSession::State(const RaceSession& session)
{
    QStringList state;
    for (int row = 1; row < session.Table().RowCount(); ++row)
        state << session.Table().RowTexts(row).join(u'|');
    for (const FinishRecord& finish : session.Finishes())
        state << QStringLiteral("%1@%2").arg(finish.StartNumber).arg(TickDiff(finish.Tick, Gun));
    for (const char* number : {"701", "702", "703", "704", "705", "714"}) {
        const std::optional<uint32_t> tick = session.Chips().FinishTick(QLatin1String(number));
        state << QStringLiteral("chip %1: %2").arg(QLatin1String(number), tick ? QString::number(*tick) : "-");
    }
    return state;
}

// Rows: 701 and 702 by chip, 704 typed, one typed without a number; then chip
// 703 goes in before rows the correction touched. Its undo must leave the race
// as if the correction had never been made.
void TestChipSession::undoTakesBackTheCorrectionOnly_data()
{
    QTest::addColumn<QString>("correction");
    QTest::newRow("nothing corrected") << "";
    QTest::newRow("typed row deleted") << "delete 3";
    QTest::newRow("chip row deleted") << "delete 2";
    QTest::newRow("first row deleted") << "delete 1";
    QTest::newRow("finish inserted") << "insert";
    QTest::newRow("numbers shifted up") << "up 2";
    QTest::newRow("numbers shifted down") << "down 2";
    QTest::newRow("number edited in place") << "edit 3 1";
    QTest::newRow("number given in place") << "edit 4 1";
    QTest::newRow("speed edited in place") << "edit 2 4";
    QTest::newRow("conflict resolved") << "resolve";
}

void TestChipSession::undoTakesBackTheCorrectionOnly()
{
    QFETCH(QString, correction);
    RaceSession untouched(ticks_);
    CorrectAmidChipFinishes(untouched, QString());
    RaceSession corrected(ticks_);
    CorrectAmidChipFinishes(corrected, correction);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(State(corrected), State(untouched));
    QCOMPARE(Numbers(untouched), (QStringList{"701", "703", "702", "704", ""}));
}

void TestChipSession::finishesInTimeOrderWhateverTheArrival()
{
    RaceSession session(ticks_);
    session.SetBibCodedTransponders(true);
    session.SetMinFinishSeconds(60);
    QSignalSpy listed(&session, &RaceSession::ChipReadsChanged);
    // Before the gun: listed, no row.
    QCOMPARE(session.TakePassings({Read("5", -1000, 1)}, Dist, Acc), 0);
    QVERIFY(session.Start());
    ticks_.Advance(2000000);
    // Two decoders, fetched late and out of order; a crossing at the start; a second read of 17.
    QCOMPARE(session.TakePassings({Read("17", 1900000, 2), Read("18", 1950000, 3), Read("19", 30000, 4)}, Dist, Acc),
             2);
    QCOMPARE(session.TakePassings({Read("20", 1800000, 1, "d2:3601"), Read("17", 1900900, 2, "d2:3601")}, Dist, Acc),
             1);
    QCOMPARE(Numbers(session), (QStringList{"20", "17", "18"}));
    QCOMPARE(session.Table().RowTexts(1).mid(0, 3), (QStringList{"1.", "20", "30.00,00"}));
    QCOMPARE(session.Table().RowTexts(3).value(0), QStringLiteral("3."));
    // An earlier passing of 17 from the second decoder came after the first: it counts.
    QCOMPARE(session.TakePassings({Read("17", 1899500, 3, "d2:3601")}, Dist, Acc), 1);
    QCOMPARE(Numbers(session), (QStringList{"20", "17", "18"}));
    QCOMPARE(TickDiff(session.Finishes().at(1).Tick, Gun), 1899500);
    QVERIFY(!listed.isEmpty());
    QCOMPARE(session.LastPassing(QStringLiteral("d1:3601")), (std::pair<int, qint64>(0, 4)));
    QCOMPARE(session.LastPassing(QStringLiteral("d2:3601")), (std::pair<int, qint64>(0, 3)));
    QCOMPARE(session.Chips().EarlyReads().size(), 2); // before the gun, and within the minimum time

    // A chip finish is no correction of the operator's: Ctrl+Z leaves it, also the earlier read's.
    QVERIFY(!session.CanUndo());
    QVERIFY(!session.Undo(Dist, Acc));
    QCOMPARE(Numbers(session), (QStringList{"20", "17", "18"}));
    QCOMPARE(TickDiff(session.Finishes().at(1).Tick, Gun), 1899500);
}

void TestChipSession::passingsComeBackAfterACrash_data()
{
    // Whether the crash came between the passing's record and its row's.
    QTest::addColumn<bool>("rowLost");
    QTest::newRow("after the row") << false;
    QTest::newRow("between passing and row") << true;
}

void TestChipSession::passingsComeBackAfterACrash()
{
    QFETCH(bool, rowLost);
    const QString path = dir_->filePath(QStringLiteral("race.journal"));
    QStringList before;
    {
        RaceSession session(ticks_);
        session.SetBibCodedTransponders(true);
        QCOMPARE(session.ClaimJournal(path), JournalFound::Clean);
        session.TakeUpJournal(false);
        QVERIFY(session.Start());
        ticks_.Advance(4000000);
        session.TakePassings({Read("7", 3000000, 1), Read("8", 3100000, 2), Read("X9", 3200000, 3)}, Dist, Acc);
        ticks_.Advance(1000);
        QVERIFY(session.Finish(QStringLiteral("33"), Dist, Acc) > 0);
        if (rowLost)
            session.Journal()->Passings({Read("9", 3300000, 4)}); // the journal has it, the protocol not yet
        else
            session.TakePassings({Read("9", 3300000, 4)}, Dist, Acc);
        QVERIFY(session.Journal()->WaitWritten());
        before = Numbers(session);
    } // a crash: no exit save

    if (rowLost) {
        // A crash again before the restored finish went in: it is still owed to the protocol.
        RaceSession early(ticks_);
        early.SetBibCodedTransponders(true);
        QCOMPARE(early.ClaimJournal(path), JournalFound::Unfinished);
        early.TakeUpJournal(true);
        QVERIFY(early.Journal()->WaitWritten());
    }

    QStringList afterFirst;
    {
        RaceSession next(ticks_);
        next.SetBibCodedTransponders(true);
        QCOMPARE(next.ClaimJournal(path), JournalFound::Unfinished);
        next.TakeUpJournal(true);
        QCOMPARE(next.LastPassing(QStringLiteral("d1:3601")), (std::pair<int, qint64>(0, 4)));
        QCOMPARE(next.Passings().size(), 4);
        next.TakePassings({}, Dist, Acc);
        QCOMPARE(Numbers(next), (QStringList{"7", "8", "9", "33"}));
        if (!rowLost)
            QCOMPARE(Numbers(next), before);
        // Passings fetched again by mistake change nothing; the next one goes in.
        next.TakePassings({Read("8", 3100000, 2)}, Dist, Acc);
        next.TakePassings({Read("10", 3400000, 5)}, Dist, Acc);
        QCOMPARE(Numbers(next), (QStringList{"7", "8", "9", "10", "33"}));
        QCOMPARE(next.Chips().UnknownReads().size(), 1);

        // A second crash keeps all of it: the new journal started with every passing.
        QVERIFY(next.Journal()->WaitWritten());
        afterFirst = Numbers(next);
    }
    RaceSession third(ticks_);
    third.SetBibCodedTransponders(true);
    QCOMPARE(third.ClaimJournal(path), JournalFound::Unfinished);
    third.TakeUpJournal(true);
    third.TakePassings({}, Dist, Acc);
    QCOMPARE(Numbers(third), afterFirst);
    QCOMPARE(third.LastPassing(QStringLiteral("d1:3601")), (std::pair<int, qint64>(0, 5)));
}

void TestChipSession::typedAndReadNeverTwice()
{
    RaceSession session(ticks_);
    session.SetBibCodedTransponders(true);
    QVERIFY(session.Start());
    ticks_.Advance(3600000);
    QVERIFY(session.Finish(QStringLiteral("17"), Dist, Acc) > 0);
    // The chip read 17 a second earlier: the typed finish stands, the read waits as a conflict.
    QCOMPARE(session.TakePassings({Read("17", 3599000, 1)}, Dist, Acc), 0);
    QCOMPARE(Numbers(session), QStringList{"17"});
    QCOMPARE(session.Chips().Conflicts().size(), 1);

    // Read first, typed later: the typed finish is not recorded.
    session.TakePassings({Read("18", 3600500, 2)}, Dist, Acc);
    ticks_.Advance(2000);
    QCOMPARE(session.Finish(QStringLiteral("18"), Dist, Acc), 0);
    QCOMPARE(Numbers(session), (QStringList{"17", "18"}));
    QCOMPARE(session.Chips().Conflicts().size(), 2);

    // One action takes the chip's time for 17.
    QVERIFY(session.ResolveConflict(QStringLiteral("17"), Dist, Acc));
    QCOMPARE(Numbers(session), (QStringList{"17", "18"}));
    QCOMPARE(TickDiff(session.Finishes().at(0).Tick, Gun), 3599000);
    QCOMPARE(session.Chips().Conflicts().size(), 1);
    QVERIFY(!session.ResolveConflict(QStringLiteral("17"), Dist, Acc));
    // And the typed time for 18.
    QVERIFY(session.ResolveConflict(QStringLiteral("18"), Dist, Acc));
    QCOMPARE(TickDiff(session.Finishes().at(1).Tick, Gun), 3602000);
    QVERIFY(session.Chips().Conflicts().isEmpty());
}

void TestChipSession::passingsOfALowerFileAreTaken()
{
    RaceSession session(ticks_);
    session.SetBibCodedTransponders(true);
    QVERIFY(session.Start());
    ticks_.Advance(2000000);
    const auto inFile = [this](const QString& code, int32_t ms, qint64 sequence, int file) {
        Passing passing = Read(code, ms, sequence);
        passing.Run = file;
        return passing;
    };
    QCOMPARE(session.TakePassings({inFile("5", 1500000, 1, 3), inFile("6", 1600000, 2, 3)}, Dist, Acc), 2);
    // The decoder was swapped for one whose passing file has a lower number: its passings are new ones.
    QCOMPARE(session.TakePassings({inFile("7", 1700000, 1, 1), inFile("8", 1800000, 2, 1)}, Dist, Acc), 2);
    QCOMPARE(session.LastPassing(QStringLiteral("d1:3601")), (std::pair<int, qint64>(1, 2)));
    // Fetched again after a reconnect: nothing counts twice, not even as a further read.
    const qsizetype kept = session.Passings().size();
    QCOMPARE(session.TakePassings({inFile("6", 1600000, 2, 3), inFile("8", 1800000, 2, 1)}, Dist, Acc), 0);
    QCOMPARE(session.Passings().size(), kept);
    QCOMPARE(Numbers(session), (QStringList{"5", "6", "7", "8"}));
}

void TestChipSession::chipFinishTakenOutCountsAgain_data()
{
    // The row's deletion undone (the finish stands again) and the row deleted once more.
    QTest::addColumn<bool>("byUndo");
    QTest::addColumn<bool>("crash");  // and then the program crashed and its race was restored
    QTest::newRow("deleted") << false << false;
    QTest::newRow("undone") << true << false;
    QTest::newRow("deleted, restored") << false << true;
    QTest::newRow("undone, restored") << true << true;
}

void TestChipSession::chipFinishTakenOutCountsAgain()
{
    QFETCH(bool, byUndo);
    QFETCH(bool, crash);
    const QString path = dir_->filePath(QStringLiteral("race.journal"));
    auto session = std::make_unique<RaceSession>(ticks_);
    session->SetBibCodedTransponders(true);
    QCOMPARE(session->ClaimJournal(path), JournalFound::Clean);
    session->TakeUpJournal(false);
    QVERIFY(session->Start());
    ticks_.Advance(4000000);
    QCOMPARE(session->TakePassings({Read("7", 3000000, 1), Read("8", 3100000, 2)}, Dist, Acc), 2);
    // A stray read of 8 (the runner walked over the mat): taken out.
    QVERIFY(session->DeleteRow(2, Dist, Acc));
    if (byUndo) {
        QVERIFY(session->Undo(Dist, Acc));
        QCOMPARE(Numbers(*session), (QStringList{"7", "8"}));
        QCOMPARE(session->TakePassings({Read("8", 3150000, 1, "d2:3601")}, Dist, Acc), 0);
        QVERIFY(session->DeleteRow(2, Dist, Acc));
    }
    QCOMPARE(Numbers(*session), QStringList{"7"});
    if (crash) {
        QVERIFY(session->Journal()->WaitWritten());
        session = std::make_unique<RaceSession>(ticks_);
        session->SetBibCodedTransponders(true);
        QCOMPARE(session->ClaimJournal(path), JournalFound::Unfinished);
        session->TakeUpJournal(true);
        QCOMPARE(session->TakePassings({}, Dist, Acc), 0);
        QCOMPARE(Numbers(*session), QStringList{"7"});
    }

    // The runner's real finish counts; typed afterwards, it is a conflict.
    QCOMPARE(session->TakePassings({Read("8", 3200000, 3)}, Dist, Acc), 1);
    QCOMPARE(Numbers(*session), (QStringList{"7", "8"}));
    QCOMPARE(TickDiff(session->Finishes().at(1).Tick, Gun), 3200000);
    QCOMPARE(session->Finish(QStringLiteral("8"), Dist, Acc), 0);
    QCOMPARE(session->Chips().Conflicts().size(), 1);
    // Deleted, the next passing counts in its place.
    QVERIFY(session->DeleteRow(2, Dist, Acc));
    QCOMPARE(session->TakePassings({Read("8", 3300000, 4)}, Dist, Acc), 1);
    QCOMPARE(TickDiff(session->Finishes().at(1).Tick, Gun), 3300000);

    if (!byUndo && !crash) {
        // The deletion undone brings its finish back beside the chip's later one, which
        // stays (no correction of the operator's); no further read adds a row.
        QVERIFY(session->Undo(Dist, Acc));
        QCOMPARE(Numbers(*session), (QStringList{"7", "8", "8"}));
        QCOMPARE(TickDiff(session->Finishes().at(1).Tick, Gun), 3200000);
        QCOMPARE(TickDiff(session->Finishes().at(2).Tick, Gun), 3300000);
        QCOMPARE(session->TakePassings({Read("8", 3400000, 5)}, Dist, Acc), 0);
        QCOMPARE(Numbers(*session), (QStringList{"7", "8", "8"}));
    }

    // A crash now brings back the same protocol, and the chip's state with it.
    const QStringList before = Numbers(*session);
    QVERIFY(session->Journal()->WaitWritten());
    session = std::make_unique<RaceSession>(ticks_);
    session->SetBibCodedTransponders(true);
    QCOMPARE(session->ClaimJournal(path), JournalFound::Unfinished);
    session->TakeUpJournal(true);
    QCOMPARE(session->TakePassings({Read("8", 3500000, 6)}, Dist, Acc), 0);
    QCOMPARE(Numbers(*session), before);
    QCOMPARE(session->Finish(QStringLiteral("7"), Dist, Acc), 0);
}

QTEST_GUILESS_MAIN(TestChipSession)
#include "tst_ChipSession.moc"
