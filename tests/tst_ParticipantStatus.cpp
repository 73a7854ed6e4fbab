/*
 * Checks that participant status marks on a RaceSession pass through its race journal. A journal
 * record encodes and decodes unchanged. A session dropped without its exit save leaves a journal
 * the next session restores the marks from. Restoring, resetting and marking before the start each
 * leave the expected marks. Each test uses its own journal path under one temporary folder and
 * waits for the journal to be written before reading it back.
 */
#include "journal/JournalRecovery.h"
#include "journal/RaceJournal.h"
#include "session/RaceSession.h"
#include "timing/TickSource.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestParticipantStatus : public QObject
{
    Q_OBJECT

private slots:
    void recordRoundTrips();
    void marksSurviveACrash();
    void freshJournalKeepsTheMarks();
    void resetClearsTheMarks();
    void marksAloneAreWorthRestoring();

private:
    // Shared by all tests; each puts its journal in its own subfolder so no test finds another's.
    QTemporaryDir folder_;
};

void TestParticipantStatus::recordRoundTrips()
{
    JournalRecord record;
    record.Type = JournalRecordType::ParticipantStatus;
    record.Tick = 5;
    record.WallMs = 6;
    // A number with a tab in it must still decode equal.
    record.Number = QStringLiteral("12\tb");
    record.Status = int(ParticipantStatus::Dsq);
    const QByteArray line = EncodeJournalRecord(record);
    // Decode is given the line without the last byte Encode ends it with.
    QCOMPARE(DecodeJournalRecord(QByteArrayView(line).chopped(1)), std::optional<JournalRecord>(record));
    // A status beyond the known ones is damage.
    record.Status = JournalMaxStatus + 1;
    // JournalMaxStatus is the highest status Decode accepts.
    QVERIFY(!DecodeJournalRecord(QByteArrayView(EncodeJournalRecord(record)).chopped(1)));
}

// The session goes without its exit save, as in a crash: the next start
// restores the marks with the race.
void TestParticipantStatus::marksSurviveACrash()
{
    const QString journal = folder_.filePath(QStringLiteral("crash/race.journal"));
    ManualTickSource ticks(1000);
    {
        RaceSession session(ticks);
        // A new path is Clean; TakeUpJournal(false) starts afresh instead of restoring.
        QCOMPARE(session.ClaimJournal(journal), JournalFound::Clean);
        session.TakeUpJournal(false);
        session.SetStatus(QStringLiteral("8"), ParticipantStatus::Dns);
        session.Start();
        ticks.Advance(60000);
        session.Finish(QStringLiteral("7"), 42195, 2);
        // " 7 " is trimmed, so the mark lands on runner 7.
        session.SetStatus(QStringLiteral(" 7 "), ParticipantStatus::Dsq);
        session.SetStatus(QStringLiteral("9"), ParticipantStatus::Dnf);
        // Setting None removes the mark: 8 is absent from the restored map.
        session.SetStatus(QStringLiteral("8"), ParticipantStatus::None);
        // The journal must be on disk before the session goes out of scope with no exit save.
        QVERIFY(session.Journal()->WaitWritten());
    }
    RaceSession restored(ticks);
    // A journal with no end reads as Unfinished; TakeUpJournal(true) restores its race and marks.
    QCOMPARE(restored.ClaimJournal(journal), JournalFound::Unfinished);
    restored.TakeUpJournal(true);
    const QMap<QString, ParticipantStatus> expected{{"7", ParticipantStatus::Dsq}, {"9", ParticipantStatus::Dnf}};
    QCOMPARE(restored.Statuses(), expected);
    QCOMPARE(restored.Status(QStringLiteral("7")), ParticipantStatus::Dsq);
    QCOMPARE(restored.Race().FinishCount, 1);
}

// The restored run's own journal starts with the marks: a second crash keeps them too.
void TestParticipantStatus::freshJournalKeepsTheMarks()
{
    const QString journal = folder_.filePath(QStringLiteral("fresh/race.journal"));
    ManualTickSource ticks(1000);
    {
        RaceSession session(ticks);
        session.ClaimJournal(journal);
        session.TakeUpJournal(false);
        session.Start();
        session.SetStatus(QStringLiteral("3"), ParticipantStatus::Dnf);
        QVERIFY(session.Journal()->WaitWritten());
    }
    {
        RaceSession second(ticks);
        QCOMPARE(second.ClaimJournal(journal), JournalFound::Unfinished);
        second.TakeUpJournal(true);
        // The second session never sets a mark itself, so the mark read back must be the one it
        // wrote into its new journal while restoring.
        QVERIFY(second.Journal()->WaitWritten());
    }
    JournalRecovery recovery;
    QVERIFY(recovery.Read(journal));
    QCOMPARE(recovery.Statuses(), (QMap<QString, int>{{"3", int(ParticipantStatus::Dnf)}}));
}

void TestParticipantStatus::resetClearsTheMarks()
{
    const QString journal = folder_.filePath(QStringLiteral("reset/race.journal"));
    ManualTickSource ticks(1000);
    RaceSession session(ticks);
    session.ClaimJournal(journal);
    session.TakeUpJournal(false);
    session.Start();
    session.SetStatus(QStringLiteral("3"), ParticipantStatus::Dnf);
    session.Stop();
    // Reset needs the stopped session and clears the marks at once.
    QVERIFY(session.Reset());
    QVERIFY(session.Statuses().isEmpty());
    session.SetStatus(QStringLiteral("4"), ParticipantStatus::Dns);
    QVERIFY(session.Journal()->WaitWritten());
    JournalRecovery recovery;
    QVERIFY(recovery.Read(journal));
    // The journal after Reset holds only later marks: 3's DNF is gone and 4's DNS remains.
    QCOMPARE(recovery.Statuses(), (QMap<QString, int>{{"4", int(ParticipantStatus::Dns)}}));
}

// Marks set before the gun are all the journal holds; they are still offered.
void TestParticipantStatus::marksAloneAreWorthRestoring()
{
    const QString journal = folder_.filePath(QStringLiteral("before/race.journal"));
    ManualTickSource ticks(1000);
    {
        RaceSession session(ticks);
        session.ClaimJournal(journal);
        session.TakeUpJournal(false);
        session.SetStatus(QStringLiteral("11"), ParticipantStatus::Dns);
        QVERIFY(session.Journal()->WaitWritten());
    }
    RaceSession next(ticks);
    // No start, only a mark, yet the journal counts as Unfinished.
    QCOMPARE(next.ClaimJournal(journal), JournalFound::Unfinished);
}

QTEST_GUILESS_MAIN(TestParticipantStatus)
#include "tst_ParticipantStatus.moc"
