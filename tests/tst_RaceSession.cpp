#include "journal/JournalRecovery.h"
#include "journal/RaceJournal.h"
#include "protocol/ProtocolFile.h"
#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "timing/TickSource.h"
#include "kit/WriteFaultFolder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The race session's own rules: numbers typed after the finishes, the
// corrections with their undo, the number checks, and that the journal brings
// all of it back after a crash.
class TestRaceSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void init();
    void cleanup();
    void timeFirstGivesNumbersInArrivalOrder();
    void numberWithTimeIgnoresNothing();
    void corrections_data();
    void corrections();
    void undoPutsBackEveryCorrection();
    void insertBeforeStartOrAfterNowIsRefused();
    void loadedRowsWithoutTicks();
    void loadAfterARaceHasNoTicks();
    void numberChecks();
    void crashKeepsCorrectionsAndNumbers();
    void crashKeepsTheStartList();
    void olderJournalWithoutFinishTicks();
    void exitSaveKeepsTheRaceItReplaces();

private:
    // Starts a race and records finishes at these race times (ms), with these numbers.
    void Race(const QList<int32_t>& times, const QStringList& numbers);
    QList<QStringList> Rows() const;

    static constexpr int Dist = 10000;
    static constexpr int Acc = 2;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ManualTickSource> ticks_;
    std::unique_ptr<RaceSession> session_;
};

void TestRaceSession::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    ticks_ = std::make_unique<ManualTickSource>(100000);
    session_ = std::make_unique<RaceSession>(*ticks_);
}

void TestRaceSession::cleanup()
{
    session_.reset();
}

void TestRaceSession::Race(const QList<int32_t>& times, const QStringList& numbers)
{
    QVERIFY(session_->Start());
    int32_t at = 0;
    for (int i = 0; i < times.size(); ++i) {
        ticks_->Advance(times[i] - at);
        at = times[i];
        QVERIFY(session_->Finish(numbers.value(i), Dist, Acc) > 0);
    }
}

QList<QStringList> TestRaceSession::Rows() const
{
    QList<QStringList> rows;
    for (int row = 1; row < session_->Table().RowCount(); ++row)
        rows << session_->Table().RowTexts(row);
    return rows;
}

void TestRaceSession::timeFirstGivesNumbersInArrivalOrder()
{
    session_->SetCaptureMode(CaptureMode::TimeFirst);
    // The typed number is not taken with the time.
    Race({60000, 61000, 62000}, {"7", "8", "9"});
    QCOMPARE(session_->Table().GetCell(1, 1), QString());
    QCOMPARE(session_->WaitingForNumber(), 3);
    QVERIFY(session_->Controls().NumberInput);

    int row = 0;
    QCOMPARE(session_->EnterNumber(QStringLiteral("17"), Dist, Acc, std::nullopt, &row), NumberEntry::Assigned);
    QCOMPARE(row, 1);
    QCOMPARE(session_->EnterNumber(QStringLiteral("18"), Dist, Acc, std::nullopt, &row), NumberEntry::Assigned);
    QCOMPARE(row, 2);
    QCOMPARE(session_->WaitingForNumber(), 1);
    QCOMPARE(session_->Race().FinishCount, 3); // Enter recorded no finish
    // After Stop the numbers still go in; then none waits and the number is refused, not lost.
    QVERIFY(session_->Stop());
    QVERIFY(session_->Controls().NumberInput);
    QCOMPARE(session_->EnterNumber(QStringLiteral("19"), Dist, Acc, std::nullopt, &row), NumberEntry::Assigned);
    QCOMPARE(row, 3);
    QVERIFY(!session_->Controls().NumberInput);
    QCOMPARE(session_->EnterNumber(QStringLiteral("20"), Dist, Acc, std::nullopt, &row), NumberEntry::NoneWaiting);
    QCOMPARE(Rows(), (QList<QStringList>{{"1.", "17", "1.00,00", "0,00", "600,0"},
                                         {"2.", "18", "1.01,00", "1,00", "590,2"},
                                         {"3.", "19", "1.02,00", "2,00", "580,6"}}));
    // A number typed in place fills a waiting row as well.
    QCOMPARE(session_->Finishes().at(2).StartNumber, QStringLiteral("19"));
}

void TestRaceSession::numberWithTimeIgnoresNothing()
{
    Race({1000}, {"5"});
    int row = 0;
    QCOMPARE(session_->EnterNumber(QStringLiteral("6"), Dist, Acc, std::nullopt, &row), NumberEntry::Recorded);
    QCOMPARE(row, 2);
    QCOMPARE(session_->Table().GetCell(1, 2), QStringLiteral("6"));
    QCOMPARE(session_->WaitingForNumber(), 0);
    QVERIFY(session_->Stop());
    QCOMPARE(session_->EnterNumber(QStringLiteral("7"), Dist, Acc, std::nullopt, &row), NumberEntry::Refused);
}

// Four finishes at 1:00, 1:01, 1:05 and 1:10; one correction; the rows after it.
void TestRaceSession::corrections_data()
{
    QTest::addColumn<QString>("correction");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::newRow("delete a middle row: places move up, gaps stay")
        << "delete 2"
        << QList<QStringList>{{"1.", "1", "1.00,00", "0,00", "600,0"},
                              {"2.", "3", "1.05,00", "5,00", "553,8"},
                              {"3.", "4", "1.10,00", "10,00", "514,3"}};
    QTest::newRow("delete the first: gaps from the first that remains")
        << "delete 1"
        << QList<QStringList>{{"1.", "2", "1.01,00", "0,00", "590,2"},
                              {"2.", "3", "1.05,00", "4,00", "553,8"},
                              {"3.", "4", "1.10,00", "9,00", "514,3"}};
    QTest::newRow("insert in time order")
        << "insert 63000 99"
        << QList<QStringList>{{"1.", "1", "1.00,00", "0,00", "600,0"},  {"2.", "2", "1.01,00", "1,00", "590,2"},
                              {"3.", "99", "1.03,00", "3,00", "571,4"}, {"4.", "3", "1.05,00", "5,00", "553,8"},
                              {"5.", "4", "1.10,00", "10,00", "514,3"}};
    QTest::newRow("insert before the first: new gaps")
        << "insert 59000 98"
        << QList<QStringList>{{"1.", "98", "59,00", "0,00", "610,2"},  {"2.", "1", "1.00,00", "1,00", "600,0"},
                              {"3.", "2", "1.01,00", "2,00", "590,2"}, {"4.", "3", "1.05,00", "6,00", "553,8"},
                              {"5.", "4", "1.10,00", "11,00", "514,3"}};
    QTest::newRow("numbers down from row 2 (a number was skipped)")
        << "down 2"
        << QList<QStringList>{{"1.", "1", "1.00,00", "0,00", "600,0"},
                              {"2.", "", "1.01,00", "1,00", "590,2"},
                              {"3.", "2", "1.05,00", "5,00", "553,8"},
                              {"4.", "3", "1.10,00", "10,00", "514,3"}};
    QTest::newRow("numbers up from row 2 (a number typed twice)")
        << "up 2"
        << QList<QStringList>{{"1.", "1", "1.00,00", "0,00", "600,0"},
                              {"2.", "3", "1.01,00", "1,00", "590,2"},
                              {"3.", "4", "1.05,00", "5,00", "553,8"},
                              {"4.", "", "1.10,00", "10,00", "514,3"}};
}

void TestRaceSession::corrections()
{
    QFETCH(QString, correction);
    QFETCH(QList<QStringList>, rows);
    // The last number is left out, so that a shift down has room.
    const bool down = correction.startsWith(QStringLiteral("down"));
    Race({60000, 61000, 65000, 70000}, {"1", "2", "3", down ? "" : "4"});
    const QStringList words = correction.split(QLatin1Char(' '));
    if (words[0] == QStringLiteral("delete")) {
        QVERIFY(session_->DeleteRow(words[1].toInt(), Dist, Acc));
    } else if (words[0] == QStringLiteral("insert")) {
        QVERIFY(session_->InsertFinish(words[1].toInt(), words[2], Dist, Acc) > 0);
    } else {
        QVERIFY(session_->ShiftNumbers(words[1].toInt(), down));
    }
    if (down)
        rows[3][1] = QStringLiteral("3");
    QCOMPARE(Rows(), rows);
    // The finish records follow the rows.
    QCOMPARE(session_->Finishes().size(), rows.size());
    QCOMPARE(session_->Race().FinishCount, rows.size());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(session_->Finishes().at(i).StartNumber, rows[i][1]);
    // The next finish goes on after them.
    ticks_->Advance(5000);
    const int next = session_->Finish(QStringLiteral("50"), Dist, Acc);
    QCOMPARE(next, rows.size() + 1);
    QCOMPARE(session_->Table().GetCell(0, next), QString::number(next) + QLatin1Char('.'));
}

void TestRaceSession::undoPutsBackEveryCorrection()
{
    Race({60000, 61000, 65000}, {"1", "2", ""});
    const QList<QStringList> before = Rows();
    const QList<FinishRecord> finishes = session_->Finishes();
    QVERIFY(session_->DeleteRow(1, Dist, Acc));
    QVERIFY(session_->InsertFinish(59000, QStringLiteral("9"), Dist, Acc) > 0);
    QVERIFY(session_->ShiftNumbers(1, true));
    QVERIFY(session_->ShiftNumbers(2, false));
    QVERIFY(session_->DeleteRow(2, Dist, Acc));
    for (int i = 0; i < 5; ++i)
        QVERIFY(session_->Undo(Dist, Acc));
    QVERIFY(!session_->CanUndo());
    QCOMPARE(Rows(), before);
    QCOMPARE(session_->Finishes(), finishes);
    QCOMPARE(session_->Race().FirstFinishTick, finishes.first().Tick);
}

void TestRaceSession::insertBeforeStartOrAfterNowIsRefused()
{
    Race({60000}, {"1"});
    QCOMPARE(session_->InsertFinish(-1, QString(), Dist, Acc), 0);
    QCOMPARE(session_->InsertFinish(60001, QString(), Dist, Acc), 0); // later than the running race time
    QVERIFY(!session_->ShiftNumbers(1, true));                        // the last row's number would go
    QCOMPARE(Rows().size(), 1);
    QVERIFY(!session_->CanUndo());
}

// A loaded protocol has texts and no ticks: deleting and inserting renumber the
// places and keep every other text.
void TestRaceSession::loadedRowsWithoutTicks()
{
    ProtocolTable& table = session_->Table();
    table.SetRowCount(4);
    table.SetRowTexts(1, {"1.", "11", "1.00,00", "0,00", "x"});
    table.SetRowTexts(2, {"2.", "12", "1.02,00", "2,00", "y"});
    table.SetRowTexts(3, {"3.", "13", "1.04,00", "4,00", "z"});
    QVERIFY(session_->DeleteRow(1, Dist, Acc));
    QCOMPARE(Rows(), (QList<QStringList>{{"1.", "12", "1.02,00", "2,00", "y"},
                                         {"2.", "13", "1.04,00", "4,00", "z"}}));
    QCOMPARE(session_->InsertFinish(63000, QStringLiteral("20"), Dist, Acc), 2);
    QCOMPARE(Rows().at(1), (QStringList{"2.", "20", "1.03,00", "1,00", "571,4"}));
    QCOMPARE(Rows().at(2), (QStringList{"3.", "13", "1.04,00", "4,00", "z"}));
    QVERIFY(session_->Undo(Dist, Acc));
    QVERIFY(session_->Undo(Dist, Acc));
    QCOMPARE(Rows().at(0), (QStringList{"1.", "11", "1.00,00", "0,00", "x"}));
    QCOMPARE(Rows().size(), 3);
}

// A protocol loaded after a stopped race replaces its finishes: corrections
// there treat its rows as rows without ticks.
void TestRaceSession::loadAfterARaceHasNoTicks()
{
    Race({60000, 61000}, {"1", "2"});
    QVERIFY(session_->Stop());
    const QString file = dir_->filePath(QStringLiteral("loaded.txt"));
    {
        RaceSession other(*ticks_);
        other.Start();
        for (const char* number : {"7", "8", "9"}) {
            ticks_->Advance(2000);
            other.Finish(QString::fromLatin1(number), Dist, Acc);
        }
        QVERIFY(SaveProtocolFile(other.Table(), file));
    }
    std::optional<ProtocolFileContent> content = ReadProtocolFile(file);
    QVERIFY(content);
    QVERIFY(session_->LoadProtocol(std::move(*content)));
    QVERIFY(session_->Finishes().isEmpty());
    QVERIFY(session_->DeleteRow(1, Dist, Acc));
    QCOMPARE(Rows(), (QList<QStringList>{{"1.", "8", "4,00", "2,00", "9000,0"}, {"2.", "9", "6,00", "4,00", "6000,0"}}));
    QCOMPARE(session_->InsertFinish(5000, QStringLiteral("5"), Dist, Acc), 2);
    QCOMPARE(Rows().at(1), (QStringList{"2.", "5", "5,00", "1,00", "7200,0"}));
}

void TestRaceSession::numberChecks()
{
    Race({1000, 2000, 3000}, {"5", "6", "5"});
    const ProtocolTable& table = session_->Table();
    const auto remark = [&](int row) { return table.data(table.index(row - 1, 1), Qt::ToolTipRole).toString(); };
    QVERIFY(remark(1).contains(QStringLiteral("mehrfach")));
    QVERIFY(remark(3).contains(QStringLiteral("mehrfach")));
    QVERIFY(remark(2).isEmpty());
    QVERIFY(table.data(table.index(0, 1), Qt::BackgroundRole).isValid());
    session_->SetKnownNumbers({"5", "7"});
    QVERIFY(remark(2).contains(QStringLiteral("nicht in der Startnummernliste")));
    // A correction that takes the second 5 away ends its mark.
    QVERIFY(session_->DeleteRow(3, Dist, Acc));
    QVERIFY(remark(1).isEmpty());
    QCOMPARE(session_->NumberProblems(),
             QStringList{QStringLiteral("Nr. 6 steht nicht in der Startnummernliste (Platz 2.)")});
    // Marks are shown only: the protocol file has no trace of them.
    const QString file = dir_->filePath(QStringLiteral("p.txt"));
    QVERIFY(SaveProtocolFile(table, file));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(!saved.readAll().contains("Startnummernliste"));
}

// Every correction and every number given later reaches the journal: a crash
// brings back the protocol as corrected, with the finishes' ticks.
void TestRaceSession::crashKeepsCorrectionsAndNumbers()
{
    const QString path = dir_->filePath(QStringLiteral("race.journal"));
    QCOMPARE(session_->ClaimJournal(path), JournalFound::Clean);
    session_->TakeUpJournal(false);
    session_->SetCaptureMode(CaptureMode::TimeFirst);
    Race({60000, 61000, 65000, 70000, 71000}, {});
    int row = 0;
    for (const QString number : {"1", "2", "3", "4"})
        session_->EnterNumber(number, Dist, Acc, std::nullopt, &row);
    QVERIFY(session_->DeleteRow(2, Dist, Acc));
    QVERIFY(session_->InsertFinish(62500, QStringLiteral("9"), Dist, Acc) > 0);
    QVERIFY(session_->ShiftNumbers(3, true));
    QVERIFY(session_->InsertFinish(58000, QString(), Dist, Acc) > 0);
    QVERIFY(session_->Undo(Dist, Acc));
    session_->Table().setData(session_->Table().index(0, 1), QStringLiteral("1a"));
    QVERIFY(session_->Journal()->WaitWritten());
    const QList<QStringList> rows = Rows();
    const QList<FinishRecord> finishes = session_->Finishes();
    const RaceControl race = session_->Race();
    session_.reset(); // a crash: no exit save, no clean end

    RaceSession next(*ticks_);
    QCOMPARE(next.ClaimJournal(path), JournalFound::Unfinished);
    next.TakeUpJournal(true);
    QList<QStringList> restored;
    for (int r = 1; r < next.Table().RowCount(); ++r)
        restored << next.Table().RowTexts(r);
    QCOMPARE(restored, rows);
    QCOMPARE(next.Finishes(), finishes);
    QCOMPARE(next.Race().FinishCount, race.FinishCount);
    QCOMPARE(next.Race().FirstFinishTick, race.FirstFinishTick);
    QCOMPARE(next.WaitingForNumber(), 1);
    // The restored race goes on: the next finish after the last.
    ticks_->Advance(1000);
    QCOMPARE(next.Finish(QStringLiteral("10"), Dist, Acc), race.FinishCount + 1);
}

// The start list is part of what a crash keeps: the restored race has the
// names, clubs and categories and checks its numbers against the list again,
// also after a second crash, which finds the restored run's fresh journal.
void TestRaceSession::crashKeepsTheStartList()
{
    const QString path = dir_->filePath(QStringLiteral("race.journal"));
    QCOMPARE(session_->ClaimJournal(path), JournalFound::Clean);
    session_->TakeUpJournal(false);
    const ParticipantList runners({{"7", "Läufer", "Anna", "LG Nord", Gender::Female, 1984, "W40", ""},
                                   {"12", "Muster", "Max", QString(), Gender::Male, 1990, QString(), QString()}});
    session_->SetStartList(runners.Numbers(), runners);
    Race({60000, 61000}, {"7", "99"});
    session_->SetStatus(QStringLiteral("12"), ParticipantStatus::Dns);
    QVERIFY(session_->Journal()->WaitWritten());
    const QStringList problems = session_->NumberProblems();
    QCOMPARE(problems.size(), 1);
    session_.reset(); // a crash

    for (int crash = 1; crash <= 2; ++crash) {
        RaceSession next(*ticks_);
        QCOMPARE(next.ClaimJournal(path), JournalFound::Unfinished);
        next.TakeUpJournal(true);
        QCOMPARE(next.StartNumbers(), runners.Numbers());
        QCOMPARE(next.Participants().All(), runners.All());
        QVERIFY(next.Participants().Find(QStringLiteral("7")));
        QCOMPARE(next.NumberProblems(), problems);
        QCOMPARE(next.Status(QStringLiteral("12")), ParticipantStatus::Dns);
        QVERIFY(next.Journal()->WaitWritten());
    }
}

// A journal of the version before finish records took over a running race
// with a snapshot only: the protocol's times stand in for the ticks.
void TestRaceSession::olderJournalWithoutFinishTicks()
{
    const QString path = dir_->filePath(QStringLiteral("race.journal"));
    {
        RaceJournal journal(*ticks_, path);
        RaceSession old(*ticks_);
        old.Start();
        ticks_->Advance(61500);
        old.Finish(QStringLiteral("1"), Dist, Acc);
        journal.Begin(old.Table(), RaceJournal::RaceOf(old.Race())); // no finish records
        QVERIFY(journal.WaitWritten());
    }
    QCOMPARE(session_->ClaimJournal(path), JournalFound::Unfinished);
    session_->TakeUpJournal(true);
    QCOMPARE(session_->Finishes().size(), 1);
    QCOMPARE(TickDiff(session_->Finishes().at(0).Tick, session_->Race().StartTick), 61500);
    // Nor did it hold a start list.
    QVERIFY(session_->StartNumbers().isEmpty());
    QVERIFY(session_->Participants().IsEmpty());
    QVERIFY(session_->DeleteRow(1, Dist, Acc));
    QCOMPARE(session_->Race().FinishCount, 0);
}

// A race timed and saved at exit, then a start only to print and an exit
// without a race: yesterday's race stays beside today's empty exit save. The
// last five differing saves are kept, the newest as ".1"; an unchanged save
// keeps no copy, and a save that fails changes no file.
void TestRaceSession::exitSaveKeepsTheRaceItReplaces()
{
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
    const QString name = session_->ExitProtocolName();
    const auto bytes = [](const QString& file) {
        QFile read(file);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    };
    const auto exitSave = [this](int finishes) {
        session_ = std::make_unique<RaceSession>(*ticks_);
        QList<int32_t> times;
        for (int i = 1; i <= finishes; ++i)
            times << 60000 * i;
        if (finishes > 0)
            Race(times, {});
        QString error;
        return session_->SaveAtExit(&error);
    };

    QVERIFY(exitSave(3));
    const QByteArray race = bytes(name);
    QVERIFY(exitSave(0));
    const QByteArray empty = bytes(name);
    QVERIFY(empty != race);
    QCOMPARE(bytes(QStringLiteral("tst_RaceSession.1.txt")), race);
    QVERIFY(exitSave(0));
    QVERIFY(exitSave(0));
    QCOMPARE(bytes(name), empty);
    QCOMPARE(bytes(QStringLiteral("tst_RaceSession.1.txt")), race);
    QVERIFY(!QFileInfo::exists(QStringLiteral("tst_RaceSession.2.txt")));

    QList<QByteArray> saved{race, empty};
    for (int finishes = 1; finishes <= 5; ++finishes) {
        QVERIFY(exitSave(finishes));
        saved << bytes(name);
    }
    for (int n = 1; n <= 5; ++n)
        QCOMPARE(bytes(QStringLiteral("tst_RaceSession.%1.txt").arg(n)), saved.at(saved.size() - 1 - n));
    QCOMPARE(QDir::current().entryList(QDir::Files).size(), 6);

    // The disk is full: the save fails and every file stays.
    WriteFaultFolder full(WriteFaultFolder::SizeLimit);
    full.Arm();
    const bool savedWhenFull = exitSave(40);
    full.Disarm();
    QVERIFY(!savedWhenFull);
    QCOMPARE(bytes(name), saved.constLast());
    QCOMPARE(QDir::current().entryList(QDir::Files).size(), 6);
    for (int n = 1; n <= 5; ++n)
        QCOMPARE(bytes(QStringLiteral("tst_RaceSession.%1.txt").arg(n)), saved.at(saved.size() - 1 - n));
}

QTEST_GUILESS_MAIN(TestRaceSession)
#include "tst_RaceSession.moc"
