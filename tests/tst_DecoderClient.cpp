/*
 * Runs DecoderClient against a FakeDecoder listening on a local TCP port, with a ManualTickSource
 * as the race clock that both share. Client builds options with short poll and reconnect times
 * aimed at the fake, and connects PassingsArrived to got_. Each test first sets the fake's
 * records, replies or faults, then opens the client and waits with QTRY macros. Only then does it
 * check the commands the fake logged, the passings collected and the client's Health. DecoderHub
 * is built on the same ticks to check whether a source's health raises the alarm. init resets the
 * clock and makes a new fake for every test function, and cleanup destroys it.
 */
#include "kit/FakeDecoder.h"
#include "sources/DecoderClient.h"
#include "sources/DecoderHub.h"
#include "sources/DecoderProtocol.h"
#include "timing/TickSource.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <functional>
#include <memory>

// The decoder client against a decoder that answers with the public
// description's lines: the version, the clock, fetching by number in
// batches, resuming after a drop, a reset decoder and a jumping clock.
class TestDecoderClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void agreesOnVersionAndPutsPassingsOnTheRaceClock_data();
    void agreesOnVersionAndPutsPassingsOnTheRaceClock();
    void fetchesEveryPassingOnceInBatches();
    void dropMidFetchLosesNothingAndCountsNothingTwice();
    void resumesAfterTheLastKeptPassing();
    void resumesByPassingFile_data();
    void resumesByPassingFile();
    void newCountIsTakenWithoutWaiting_data();
    void newCountIsTakenWithoutWaiting();
    void unreadableRecordIsSkippedAndTheRestGoesOn_data();
    void unreadableRecordIsSkippedAndTheRestGoesOn();
    void pushLinesAndClosingLinesAreRead();
    void readsOutsideTheRaceAreListedNotHandedOn();
    void bibTransponderOfAnotherEventMatchesNobody_data();
    void bibTransponderOfAnotherEventMatchesNobody();
    void timingModeIsShownAndStartedOnlyWhenAsked();
    void idleDecoderIsPolledAtThePollInterval();
    void clockDifferenceIsTimeOfDayAgainstThisComputer();
    void clockJumpKeepsTheOffsetUntilAccepted();
    void firstCauseOfAFaultIsKept_data();
    void firstCauseOfAFaultIsKept();
    void offsetStaysUnlessTheClockMoved_data();
    void offsetStaysUnlessTheClockMoved();
    void nonsenseReplyReconnects();
    void alarmAfterTheSetSilence_data();
    void alarmAfterTheSetSilence();

private:
    std::unique_ptr<DecoderClient> Client(int batch = 500,
                                          const std::function<void(DecoderClient::Options&)>& adjust = {});
    // Collects what the client hands on.
    void Collect(DecoderClient& client);

    // Ticks move only when a test calls SetTick or Advance, so refreshes that wait on the race
    // clock come only after an Advance.
    ManualTickSource ticks_{1000000};
    std::unique_ptr<FakeDecoder> decoder_;
    // Collects every batch in arrival order; tests check passings by their position.
    QList<Passing> got_;
};

void TestDecoderClient::init()
{
    // Tick 1,000,000 is the base of the worked numbers: with offset 4,000,000, decoder time
    // 5,000,000 ms is tick 1,000,000.
    ticks_.SetTick(1000000);
    decoder_ = std::make_unique<FakeDecoder>(ticks_);
    got_.clear();
}

void TestDecoderClient::cleanup()
{
    // Clients are locals of the test functions and are already gone here, so the fake decoder
    // outlives every client that talks to it.
    decoder_.reset();
}

std::unique_ptr<DecoderClient> TestDecoderClient::Client(int batch,
                                                         const std::function<void(DecoderClient::Options&)>& adjust)
{
    DecoderClient::Options options;
    options.Host = QStringLiteral("127.0.0.1");
    options.Port = decoder_->Port();
    options.Point = TimingPoint{TimingPoint::Kind::Finish, 0};
    // Short waits keep the tests quick; tests that need other timing change them through adjust.
    options.PollMs = 5;
    options.ReconnectMs = 5;
    options.BatchSize = batch;
    // adjust runs after the defaults, so it can override any of them, including Port.
    if (adjust)
        adjust(options);
    auto client = std::make_unique<DecoderClient>(ticks_, options);
    // Connected before the caller opens the client, so no batch arrives unseen.
    Collect(*client);
    return client;
}

void TestDecoderClient::Collect(DecoderClient& client)
{
    connect(&client, &PassingSource::PassingsArrived, this,
            [this](const QList<Passing>& passings) { got_ << passings; });
}

// Builds a record line through DecoderProtocol's own writer, with hits fixed at 5 and event 0
// unless given.
QByteArray Line(qint64 number, const QString& code, qint64 ms, qint64 eventId = 0)
{
    DecoderProtocol::Record record;
    record.Number = number;
    record.Code = code;
    record.TimeMs = ms;
    record.Hits = 5;
    record.EventId = eventId;
    return DecoderProtocol::RecordLine(record, 20, false);
}

void TestDecoderClient::agreesOnVersionAndPutsPassingsOnTheRaceClock_data()
{
    QTest::addColumn<QByteArray>("protocolReply");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("setCommand");
    QTest::addColumn<int>("loop");
    QTest::newRow("2.0 decoder, full record")
        << QByteArray("GETPROTOCOL;2.0;1.0;2.0")
        << QByteArray("1;ZCMBG52;0000-00-00;01:23:20.500;0;14;97;;0;1;2;0;;;;;Ziel;1;;D-50432") << "SETPROTOCOL;2.0"
        << 2;
    QTest::newRow("1.3 decoder, short record")
        << QByteArray("GETPROTOCOL;1.3;1.0;1.3") << QByteArray("1;ZCMBG52;0000-00-00;01:23:20.500;0;14;97")
        << "SETPROTOCOL;1.3" << 0;
    // A decoder that does not know the question is asked for the oldest version.
    QTest::newRow("decoder without GETPROTOCOL")
        << QByteArray("ERROR") << QByteArray("1;ZCMBG52;0000-00-00;01:23:20.500") << "SETPROTOCOL;1.0" << 0;
}

void TestDecoderClient::agreesOnVersionAndPutsPassingsOnTheRaceClock()
{
    QFETCH(QByteArray, protocolReply);
    QFETCH(QByteArray, record);
    QFETCH(QString, setCommand);
    decoder_->ProtocolReply = protocolReply;
    // Decoder time 01:23:20.000 (5,000,000 ms) is race tick 1,000,000; each GETTIME takes 40 ms.
    decoder_->ClockOffsetMs = 4000000;
    decoder_->ReplyDelayMs = 40;
    decoder_->Records << record;
    auto client = Client();
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1, 5000);
    // The handshake order: ask for the protocol, set the agreed version, read the clock, and only
    // then fetch.
    QCOMPARE(decoder_->Commands.mid(0, 3), (QStringList{"GETPROTOCOL", setCommand, "GETTIME"}));
    // Fetches are "first:count"; with one stored passing the first asks for number 1 alone.
    QVERIFY(decoder_->Commands.contains(QStringLiteral("1:1")));
    QCOMPARE(client->RoundTripMs(), 40);
    // The round trip halved: the decoder read its clock in the middle of it.
    QCOMPARE(client->Health().ClockOffsetMs.value_or(0), 4000000);
    const Passing& passing = got_.constFirst();
    // 01:23:20.500 is 5,000,500 ms; minus the 4,000,000 offset that gives tick 1,000,500.
    QCOMPARE(passing.Tick, uint32_t(1000500));
    QCOMPARE(passing.Code, QStringLiteral("ZCMBG52"));
    QCOMPARE(passing.Sequence, 1);
    QCOMPARE(passing.Source, client->Name());
    QCOMPARE(passing.Point.What, TimingPoint::Kind::Finish);
    // Only the full 2.0 record carries the loop field, read as 2; the shorter records give 0.
    QTEST(passing.Loop, "loop");
    QVERIFY(client->Health().Connected);
    QCOMPARE(client->Health().LastSequence, 1);
}

void TestDecoderClient::fetchesEveryPassingOnceInBatches()
{
    for (int i = 1; i <= 1234; ++i)
        decoder_->Records << Line(i, QString::number(i), 4000000 + i * 10);
    auto client = Client(500);
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1234, 10000);
    for (int i = 0; i < got_.size(); ++i)
        QCOMPARE(got_.at(i).Sequence, i + 1);
    // 1234 passings in batches of 500: 1:500, 501:500, then 1001:234, which asks only for what is
    // left.
    QVERIFY(decoder_->Commands.contains(QStringLiteral("1:500")));
    QVERIFY(decoder_->Commands.contains(QStringLiteral("501:500")));
    QVERIFY(decoder_->Commands.contains(QStringLiteral("1001:234")));
    // No tick passes here, so all 1234 passings fall in the same minute.
    QCOMPARE(client->Health().PerMinute, 1234);

    // New passings later are fetched from where the client stood.
    decoder_->Records << Line(1235, QStringLiteral("X"), 4100000);
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1235, 5000);
    // The next fetch starts right after the last one taken: 1235, one record.
    QVERIFY(decoder_->Commands.contains(QStringLiteral("1235:1")));
}

void TestDecoderClient::dropMidFetchLosesNothingAndCountsNothingTwice()
{
    for (int i = 1; i <= 300; ++i)
        decoder_->Records << Line(i, QString::number(i), 4000000 + i * 10);
    // The fake closes after 120 records, partway through the first batch of 200; sequences 1 to
    // 300, each once, show the reconnect resumed without a gap or a repeat.
    decoder_->CloseAfterRecords = 120;
    auto client = Client(200);
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 300, 10000);
    QVERIFY(decoder_->Connections >= 2);
    for (int i = 0; i < got_.size(); ++i)
        QCOMPARE(got_.at(i).Sequence, i + 1);

    // A drop between fetches: the same.
    decoder_->Drop();
    decoder_->Records << Line(301, QStringLiteral("A"), 4100000);
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 301, 5000);
    QCOMPARE(got_.constLast().Sequence, 301);
}

void TestDecoderClient::resumesAfterTheLastKeptPassing()
{
    for (int i = 1; i <= 50; ++i)
        decoder_->Records << Line(i, QString::number(i), 4000000 + i);
    auto client = Client();
    // Run 1 kept up to 40, so the first fetch asks 41:10, the ten left of 50, and never the whole
    // file.
    client->ResumeAfter(1, 40);
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 10, 5000);
    QCOMPARE(got_.constFirst().Sequence, 41);
    QVERIFY(decoder_->Commands.contains(QStringLiteral("41:10")));
    QVERIFY(!decoder_->Commands.contains(QStringLiteral("1:50")));
}

void TestDecoderClient::resumesByPassingFile_data()
{
    QTest::addColumn<int>("keptRun");
    QTest::addColumn<int>("keptSequence");
    QTest::addColumn<int>("decoderFile");
    QTest::addColumn<int>("firstSequence");
    // The kept run equals the decoder's file, so fetching goes on after 40.
    QTest::newRow("same file: after the last kept") << 3 << 40 << 3 << 41;
    // A program restarted after the decoder was reset: the new file from its first passing, none skipped.
    QTest::newRow("new file: from its first") << 3 << 40 << 4 << 1;
    // A journal from before files were told (run 0) keeps its passings; the decoder's file is read whole.
    QTest::newRow("journal without file: from the first") << 0 << 40 << 1 << 1;
    // Sequence 0 means nothing is kept: fetching starts at 1 whatever the file.
    QTest::newRow("nothing kept: from the first") << 0 << 0 << 7 << 1;
}

void TestDecoderClient::resumesByPassingFile()
{
    QFETCH(int, keptRun);
    QFETCH(int, keptSequence);
    QFETCH(int, decoderFile);
    QFETCH(int, firstSequence);
    decoder_->File = decoderFile;
    for (int i = 1; i <= 84; ++i)
        decoder_->Records << Line(i, QString::number(i), 4000000 + i);
    auto client = Client();
    client->ResumeAfter(keptRun, keptSequence);
    client->Open();
    // Expected count from the first sequence: 44 when resuming at 41, all 84 from 1.
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 84 - firstSequence + 1, 5000);
    QCOMPARE(got_.constFirst().Sequence, firstSequence);
    // Every passing carries the decoder's file number as its run.
    QCOMPARE(got_.constFirst().Run, decoderFile);
    QCOMPARE(got_.constLast().Sequence, 84);
    QCOMPARE(client->Health().Run, decoderFile);
}

void TestDecoderClient::newCountIsTakenWithoutWaiting_data()
{
    QTest::addColumn<bool>("tellsFile");
    QTest::addColumn<bool>("fileInPassings");
    QTest::addColumn<bool>("newNumber");
    QTest::addColumn<int>("newRun");
    // Columns: the decoder reports a file at all, puts it in the passing lines, and gives the new
    // file a new number.
    QTest::newRow("decoder names its new file") << true << true << true << 2;
    QTest::newRow("file named in the status only") << true << false << true << 2;
    // The file number never changes, yet the count falling from 20 to 1 still starts run 2.
    QTest::newRow("status names the same file throughout") << true << false << false << 2;
    // Without file numbers the fall in the count is noticed, but the run stays 1.
    QTest::newRow("older decoder: the count goes down") << false << false << false << 1;
}

// A reset in the race (timing mode off and on, a new file) never stops the chip timing.
void TestDecoderClient::newCountIsTakenWithoutWaiting()
{
    QFETCH(bool, tellsFile);
    QFETCH(bool, fileInPassings);
    QFETCH(bool, newNumber);
    QFETCH(int, newRun);
    decoder_->TellsFile = tellsFile;
    decoder_->FileInPassings = fileInPassings;
    for (int i = 1; i <= 20; ++i)
        decoder_->Records << Line(i, QString::number(i), 4000000 + i);
    auto client = Client();
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 20, 5000);

    decoder_->NewFile(newNumber);
    // The record list is replaced by one numbered from 1 again, as after a reset.
    decoder_->Records = {Line(1, QStringLiteral("N1"), 4000100), Line(2, QStringLiteral("N2"), 4000200)};
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 22, 5000);
    QCOMPARE(got_.at(20).Run, newRun);
    QCOMPARE(got_.at(20).Sequence, 1);
    QCOMPARE(got_.at(20).Code, QStringLiteral("N1"));
    QCOMPARE(got_.at(21).Sequence, 2);
    const SourceHealth health = client->Health();
    QVERIFY(health.CountWentDown);
    QVERIFY2(health.Notice.startsWith(QStringLiteral("Decoder zurückgesetzt: neue Durchgangsdatei")),
             qPrintable(health.Notice));

    // The notice is the operator's to see; passings go on whatever he does.
    client->AcknowledgeNotices();
    // Acknowledging clears the flag but not the run; passings keep coming under run 2.
    QVERIFY(!client->Health().CountWentDown);
    decoder_->Records << Line(3, QStringLiteral("N3"), 4000300);
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 23, 5000);
    QCOMPARE(got_.constLast().Run, newRun);
    // The reset is handled on the same connection, with no reconnect.
    QCOMPARE(decoder_->Connections, 1);
}

void TestDecoderClient::unreadableRecordIsSkippedAndTheRestGoesOn_data()
{
    QTest::addColumn<QByteArray>("third");     // passing 3 as the decoder writes it; empty: a good one
    QTest::addColumn<QByteArray>("answerAt3"); // the decoder's answer where passing 3 should come
    QTest::addColumn<bool>("closingLine");
    QTest::addColumn<int>("taken");
    QTest::addColumn<QString>("skippedText"); // empty: none skipped
    const QByteArray good;
    // Six decimals are cut to milliseconds, not rejected, so all five are taken.
    QTest::newRow("six decimals") << QByteArray("3;C3;0000-00-00;01:06:40.893944;0;5") << good << false << 5
                                  << QString();
    QTest::newRow("six decimals, closing line")
        << QByteArray("3;C3;0000-00-00;01:06:40.893944;0;5") << good << true << 5 << QString();
    QTest::newRow("no such hour") << QByteArray("3;C3;0000-00-00;25:61:61.000;0;5") << good << false << 4
                                  << "3;C3;0000-00-00;25:61:61.000;0;5";
    QTest::newRow("no such hour, closing line")
        << QByteArray("3;C3;0000-00-00;25:61:61.000;0;5") << good << true << 4 << "3;C3;0000-00-00;25:61:61.000;0;5";
    QTest::newRow("ERROR") << good << QByteArray("ERROR") << false << 4 << "ERROR";
    // An overlong line is kept with a "Zeile über 4 KB: " prefix and its start.
    QTest::newRow("line over 4 KB") << QByteArray("3;C3;0000-00-00;01:06:40.000;0;5;") + QByteArray(5000, 'x') << good
                                    << false << 4 << "Zeile über 4 KB: 3;C3;";
    QTest::newRow("line over 4 KB, closing line")
        << QByteArray("3;C3;") + QByteArray(9000, 'y') << good << true << 4 << "Zeile über 4 KB: 3;C3;";
    // Control characters are shown as '?' in the kept text.
    QTest::newRow("control characters") << QByteArray("3;\x01\x02;x") << good << false << 4 << "3;??;x";
}

// Nothing the decoder writes stops the fetching: a record that cannot be read is
// skipped, counted, kept for the operator with an alarm; the next is fetched.
void TestDecoderClient::unreadableRecordIsSkippedAndTheRestGoesOn()
{
    QFETCH(QByteArray, third);
    QFETCH(QByteArray, answerAt3);
    QFETCH(bool, closingLine);
    QFETCH(int, taken);
    QFETCH(QString, skippedText);
    decoder_->ClosingEmptyLine = closingLine;
    for (int i = 1; i <= 5; ++i)
        decoder_->Records << Line(i, QStringLiteral("C%1").arg(i), 4000000 + i * 1000);
    if (!third.isEmpty())
        decoder_->Records[2] = third;
    if (!answerAt3.isEmpty())
        decoder_->AnswerAt.insert(3, answerAt3);
    auto client = Client();
    client->Open();
    // Waiting for sequence 5 first means the third has already been read or skipped before the
    // passings are counted.
    QTRY_COMPARE_WITH_TIMEOUT(client->Health().LastSequence, 5, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), taken, 5000);
    QList<qint64> numbers;
    for (const Passing& passing : std::as_const(got_))
        numbers << passing.Sequence;
    // When the third is skipped, it must not appear among the passings.
    QVERIFY(!numbers.contains(3) || skippedText.isEmpty());
    QCOMPARE(numbers.constLast(), 5);
    QCOMPARE(decoder_->Connections, 1);
    const SourceHealth health = client->Health();
    DecoderHub hub(ticks_);
    if (skippedText.isEmpty()) {
        QCOMPARE(health.Skipped, 0);
        // Read to the millisecond by truncation: 4,000,893 against 4,001,000.
        QCOMPARE(TickDiff(got_.at(2).Tick, got_.at(0).Tick), -107);
        QVERIFY(!hub.Alarm(*client, ticks_.GetTickCount()));
        return;
    }
    QCOMPARE(health.Skipped, 1);
    QCOMPARE(health.SkippedUnseen, 1);
    QCOMPARE(health.SkippedReads.size(), 1);
    QCOMPARE(health.SkippedReads.constFirst().Sequence, 3);
    QVERIFY2(health.SkippedReads.constFirst().Text.startsWith(skippedText),
             qPrintable(health.SkippedReads.constFirst().Text));
    // The kept text is capped at 140 characters even for a 9000-byte line.
    QVERIFY(health.SkippedReads.constFirst().Text.size() <= 140);
    // An unseen skip raises the alarm; acknowledging clears only the unseen count, and the total
    // stays 1.
    QVERIFY(hub.Alarm(*client, ticks_.GetTickCount()));
    client->AcknowledgeNotices();
    QCOMPARE(client->Health().SkippedUnseen, 0);
    QCOMPARE(client->Health().Skipped, 1);
    QVERIFY(!hub.Alarm(*client, ticks_.GetTickCount()));

    // Later passings come as ever.
    decoder_->Records << Line(6, QStringLiteral("C6"), 4010000);
    QTRY_COMPARE_WITH_TIMEOUT(got_.constLast().Sequence, 6, 5000);
    QCOMPARE(client->Health().Skipped, 1);
}

// Push lines between answers and the empty line closing an answer; a fetch
// beyond the stored passings ("ONLY n") is asked again, never a reconnect.
void TestDecoderClient::pushLinesAndClosingLinesAreRead()
{
    decoder_->ClosingEmptyLine = true;
    // A "#P;" push line between answers must not be taken as an answer or a passing; no sequence
    // 99 may appear.
    decoder_->PushLine = "#P;" + Line(99, QStringLiteral("PUSH"), 4000000);
    for (int i = 1; i <= 1234; ++i)
        decoder_->Records << Line(i, QString::number(i), 4000000 + i * 10);
    auto client = Client(500);
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1234, 10000);
    for (int i = 0; i < got_.size(); ++i)
        QCOMPARE(got_.at(i).Sequence, i + 1);

    // The decoder lost passings it counted: it says what it has.
    decoder_->AnswerAt.insert(1235, "ONLY 1234");
    decoder_->Records << Line(1235, QStringLiteral("L"), 4100000);
    QTRY_VERIFY_WITH_TIMEOUT(decoder_->AnswerAt.isEmpty(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1235, 5000);
    QCOMPARE(got_.constLast().Code, QStringLiteral("L"));
    // The short answer is neither a skip nor a reason to reconnect.
    QCOMPARE(client->Health().Skipped, 0);
    QCOMPARE(decoder_->Connections, 1);
}

// A clock set wrong makes reads of the future or the distant past: listed, never passings.
void TestDecoderClient::readsOutsideTheRaceAreListedNotHandedOn()
{
    constexpr qint64 Day = 86400000;
    decoder_->ClockOffsetMs = 3 * Day;
    // The tick 1,000,000 base plus the three-day offset.
    const qint64 now = 1000000 + 3 * Day; // the decoder's clock at the start
    // A is a minute before the start and B a second before; FUTURE carries a far calendar date,
    // HOUR is an hour ahead and OLD two days back.
    decoder_->Records << Line(1, QStringLiteral("A"), now - 60000)
                      << QByteArray("2;FUTURE;2099-05-01;10:00:00.000;0;5;90;;0;1;0;0;;;;;Box;1;;0")
                      << Line(3, QStringLiteral("HOUR"), now + 3600000) << Line(4, QStringLiteral("OLD"), now - 2 * Day)
                      << Line(5, QStringLiteral("B"), now - 1000);
    auto client = Client();
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(client->Health().LastSequence, 5, 5000);
    QCOMPARE(got_.size(), 2);
    QCOMPARE(got_.at(0).Code, QStringLiteral("A"));
    QCOMPARE(got_.at(1).Code, QStringLiteral("B"));
    const SourceHealth health = client->Health();
    // The three bad reads are listed in sequence order.
    QCOMPARE(health.Implausible, 3);
    QCOMPARE(health.ImplausibleReads.size(), 3);
    QCOMPARE(health.ImplausibleReads.at(0).Sequence, 2);
    // The listed text gives date, time and code.
    QVERIFY2(health.ImplausibleReads.at(0).Text.contains(QStringLiteral("2099-05-01 10:00:00.000 FUTURE")),
             qPrintable(health.ImplausibleReads.at(0).Text));
    QVERIFY(health.ImplausibleReads.at(1).Text.endsWith(QStringLiteral("HOUR")));
    QVERIFY(health.ImplausibleReads.at(2).Text.endsWith(QStringLiteral("OLD")));
    QCOMPARE(health.Skipped, 0);
}

void TestDecoderClient::bibTransponderOfAnotherEventMatchesNobody_data()
{
    QTest::addColumn<qint64>("ourEvent");
    QTest::addColumn<qint64>("readEvent");
    QTest::addColumn<QString>("code");
    // The event is appended to the code only when both our event and the transponder's are set and
    // they differ.
    QTest::newRow("our event") << qint64(1111) << qint64(1111) << "12";
    QTest::newRow("another event") << qint64(1111) << qint64(2222) << "12@2222";
    QTest::newRow("transponder without event") << qint64(1111) << qint64(0) << "12";
    QTest::newRow("no event set") << qint64(0) << qint64(2222) << "12";
}

void TestDecoderClient::bibTransponderOfAnotherEventMatchesNobody()
{
    QFETCH(qint64, ourEvent);
    QFETCH(qint64, readEvent);
    decoder_->Records << Line(1, QStringLiteral("12"), 4000000, readEvent);
    auto client = Client(500, [&](DecoderClient::Options& options) { options.EventId = ourEvent; });
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1, 5000);
    QTEST(got_.constFirst().Code, "code");
}

// Not storing passings is shown and raises the alarm; timing mode starts on the operator's word only.
void TestDecoderClient::timingModeIsShownAndStartedOnlyWhenAsked()
{
    decoder_->TimingMode = false;
    // A 50 ms refresh, so each Advance of 100 ticks brings a status poll.
    auto client = Client(500, [](DecoderClient::Options& options) { options.TimeRefreshMs = 50; });
    client->Open();
    QTRY_VERIFY_WITH_TIMEOUT(client->Health().TimingMode.has_value(), 5000);
    QCOMPARE(*client->Health().TimingMode, false);
    DecoderHub hub(ticks_);
    // A decoder that is not storing passings raises the alarm.
    QVERIFY(hub.Alarm(*client, ticks_.GetTickCount()));
    // Refreshes come and go: the client itself never starts it.
    ticks_.Advance(100);
    QTRY_VERIFY_WITH_TIMEOUT(decoder_->Commands.count(QStringLiteral("GETSTATUS")) >= 2, 5000);
    QVERIFY(!decoder_->Commands.contains(QStringLiteral("STARTOPERATION")));

    client->StartTiming();
    QTRY_COMPARE_WITH_TIMEOUT(client->Health().TimingMode.value_or(false), true, 5000);
    // Exactly one STARTOPERATION, sent on the operator's call only.
    QCOMPARE(decoder_->Commands.count(QStringLiteral("STARTOPERATION")), 1);
    QVERIFY(!hub.Alarm(*client, ticks_.GetTickCount()));
    // The timing mode is read on each status poll: switched off at the decoder, it is seen.
    decoder_->TimingMode = false;
    ticks_.Advance(100);
    QTRY_COMPARE_WITH_TIMEOUT(client->Health().TimingMode.value_or(true), false, 5000);
}

// An idle decoder is asked once a poll, not in a chain of immediate re-asks.
void TestDecoderClient::idleDecoderIsPolledAtThePollInterval()
{
    decoder_->Records << Line(1, QStringLiteral("A"), 4000000);
    auto client = Client(500, [](DecoderClient::Options& options) { options.PollMs = 100; });
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1, 5000);
    const qsizetype before = decoder_->Commands.size();
    QElapsedTimer elapsed;
    elapsed.start();
    QTest::qWait(600);
    const qsizetype asked = decoder_->Commands.size() - before;
    // About one question a poll (100 ms); never thousands.
    QVERIFY2(asked <= elapsed.elapsed() / 100 + 2, qPrintable(QString::number(asked)));
    QVERIFY2(asked >= 2, qPrintable(QString::number(asked)));
}

void TestDecoderClient::clockDifferenceIsTimeOfDayAgainstThisComputer()
{
    // The decoder's clock reads 01:40:00.000 at tick 1,000,000; this computer's 01:39:59.688.
    decoder_->ClockOffsetMs = 5000000;
    auto client =
        Client(500, [](DecoderClient::Options& options) { options.LocalTime = [] { return QTime(1, 39, 59, 688); }; });
    client->Open();
    QTRY_VERIFY_WITH_TIMEOUT(client->Health().ClockDifferenceMs.has_value(), 5000);
    QCOMPARE(*client->Health().ClockDifferenceMs, 312);
    // Around midnight the difference stays small.
    auto late =
        Client(500, [](DecoderClient::Options& options) { options.LocalTime = [] { return QTime(23, 59, 59, 900); }; });
    // 86,400,000 − 1,000,000 + 50 + 1,000,000 = 86,400,050 ms, which is 00:00:00.050; against
    // 23:59:59.900 the difference is 150 ms, not almost a day.
    decoder_->ClockOffsetMs = 86400000 - 1000000 + 50; // 00:00:00.050 of the next day
    late->Open();
    QTRY_VERIFY_WITH_TIMEOUT(late->Health().ClockDifferenceMs.has_value(), 5000);
    QCOMPARE(*late->Health().ClockDifferenceMs, 150);
}

// A clock that stood still or was set anew never moves the passings' times by itself.
void TestDecoderClient::clockJumpKeepsTheOffsetUntilAccepted()
{
    auto client = Client();
    client->Open();
    QTRY_VERIFY_WITH_TIMEOUT(client->Health().ClockOffsetMs.has_value(), 5000);
    QVERIFY(!client->Health().ClockJumped);
    const qint64 before = *client->Health().ClockOffsetMs;

    // A refresh with the clock where it was: no jump.
    ticks_.Advance(11000);
    QTRY_VERIFY_WITH_TIMEOUT(decoder_->Commands.count(QStringLiteral("GETTIME")) == 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(decoder_->Commands.count(QStringLiteral("GETSTATUS")) == 2, 5000);
    QVERIFY(!client->Health().ClockJumped);

    // The decoder's clock stood still for 52 s.
    decoder_->ClockOffsetMs -= 52000;
    ticks_.Advance(11000);
    QTRY_VERIFY_WITH_TIMEOUT(client->Health().ClockJumped, 5000);
    QCOMPARE(*client->Health().ClockOffsetMs, before);
    QCOMPARE(client->Health().ClockJumpMs, -52000);
    DecoderHub hub(ticks_);
    QVERIFY(hub.Alarm(*client, ticks_.GetTickCount()));
    // A passing read meanwhile keeps the old offset: its time is the decoder's stamp on the old line.
    decoder_->Records << Line(1, QStringLiteral("A"), before + 960000);
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1, 5000);
    QCOMPARE(got_.constFirst().Tick, uint32_t(960000));

    client->AcceptClockJump();
    QVERIFY(!client->Health().ClockJumped);
    // Accepting adopts the new offset; the next passing then maps by before − 52,000 to tick
    // 1,010,000.
    QCOMPARE(*client->Health().ClockOffsetMs, before - 52000);
    decoder_->Records << Line(2, QStringLiteral("B"), before - 52000 + 1010000);
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 2, 5000);
    QCOMPARE(got_.at(1).Tick, uint32_t(1010000));
}

void TestDecoderClient::firstCauseOfAFaultIsKept_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("silent");
    QTest::newRow("nonsense reply") << "nonsense"
                                    << "Unerwartete Antwort: PASSINGS;many" << false;
    QTest::newRow("no answer") << "mute"
                               << "keine Antwort" << true;
    QTest::newRow("refused") << "refused"
                             << "Verbindung abgelehnt" << false;
}

// The drop that follows a fault never hides its cause; silence is not a lost connection.
void TestDecoderClient::firstCauseOfAFaultIsKept()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QFETCH(bool, silent);
    quint16 port = decoder_->Port();
    // A port taken and released at once, so the connection is refused.
    if (fault == QStringLiteral("refused")) {
        // A port that was just free: nobody listens on it.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
        closed.close();
    }
    decoder_->Records << Line(1, QStringLiteral("A"), 4000000);
    auto client = Client(500, [&](DecoderClient::Options& options) {
        options.Port = port;
        // A minute before reconnecting keeps a reconnect from replacing the error; a 300 ms reply
        // timeout lets the mute case fail quickly.
        options.ReconnectMs = 60000;
        options.ReplyTimeoutMs = 300;
    });
    if (fault != QStringLiteral("refused")) {
        client->Open();
        QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1, 5000);
        if (fault == QStringLiteral("nonsense"))
            decoder_->NextReplyInstead = "PASSINGS;many";
        else
            decoder_->Mute = true;
    } else {
        client->Open();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!client->Health().Error.isEmpty(), 5000);
    // Gives a following drop time to overwrite the error, if it were going to.
    QTest::qWait(50);
    const SourceHealth health = client->Health();
    QCOMPARE(health.Error, error);
    // Only the case with no answer counts as silent.
    QCOMPARE(health.Silent, silent);
    QVERIFY(!health.Connected);
}

void TestDecoderClient::nonsenseReplyReconnects()
{
    decoder_->Records << Line(1, QStringLiteral("A"), 4000000);
    auto client = Client();
    // Set after Client but before Open; the handshake reads it on connecting.
    decoder_->ProtocolReply = "GETPROTOCOL;2.0";
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1, 5000);
    // The next reply is nonsense; the client reconnects, hence two connections, and still fetches
    // passing 2.
    decoder_->NextReplyInstead = "PASSINGS;many";
    decoder_->Records << Line(2, QStringLiteral("B"), 4000001);
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 2, 5000);
    QCOMPARE(decoder_->Connections, 2);
    QCOMPARE(got_.at(1).Sequence, 2);
}

namespace {
// A source that only tells its health.
class QuietSource : public PassingSource
{
public:
    // Set by the test and returned unchanged by Health.
    SourceHealth State;
    QString Name() const override { return QStringLiteral("still:3601"); }
    TimingPoint Point() const override { return {}; }
    void ResumeAfter(int, qint64) override {}
    void Open() override {}
    void Close() override {}
    SourceHealth Health() const override { return State; }
    void AcceptRestart() override {}
    void AcceptClockJump() override {}
};
} // namespace

void TestDecoderClient::offsetStaysUnlessTheClockMoved_data()
{
    QTest::addColumn<int>("lateMs");  // the refresh's reply read this late
    QTest::addColumn<int>("driftMs"); // the decoder's clock moved on by this
    QTest::addColumn<int>("changeMs");
    // A late reply alone leaves the offset where it is.
    QTest::newRow("reply read late") << 40 << 0 << 0;
    QTest::newRow("clock drifted") << 0 << 30 << 30;
    // The late reply leaves room for the offset between 20 and 60 ms on: it moves no further than needed.
    QTest::newRow("clock drifted beyond a late reply") << 40 << 60 << 20;
}

// The passings' ticks follow the offset: it must not move with the client's own delays.
void TestDecoderClient::offsetStaysUnlessTheClockMoved()
{
    QFETCH(int, lateMs);
    QFETCH(int, driftMs);
    QFETCH(int, changeMs);
    // Decoder time 5,003,000 ms.
    decoder_->Records = {Line(1, QStringLiteral("A1"), 5003000)};
    auto client = Client();
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1, 5000);
    const qint64 before = *client->Health().ClockOffsetMs;
    QCOMPARE(before, decoder_->ClockOffsetMs);
    const uint32_t firstTick = got_.first().Tick;

    decoder_->ReplyLateMs = lateMs;
    decoder_->ClockOffsetMs += driftMs;
    // Eleven seconds of ticks bring a refresh; waiting for the second GETSTATUS means its reply
    // has been handled.
    ticks_.Advance(11000);
    QTRY_VERIFY_WITH_TIMEOUT(decoder_->Commands.count(QStringLiteral("GETSTATUS")) >= 2, 5000);
    QCOMPARE(*client->Health().ClockOffsetMs, before + changeMs);
    QVERIFY(!client->Health().ClockJumped);
    // A passing fetched again on a fresh connection lands where it did.
    if (changeMs == 0) {
        // Resume from nothing and drop the connection: passing A is fetched again and must land on
        // the same tick.
        client->ResumeAfter(0, 0);
        decoder_->ReplyLateMs = 0;
        decoder_->Drop();
        QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 2, 5000);
        QCOMPARE(got_.at(1).Tick, firstTick);
    }
}

void TestDecoderClient::alarmAfterTheSetSilence_data()
{
    QTest::addColumn<int>("alarmSeconds"); // 0: the default
    QTest::addColumn<int>("startAgoMs");
    QTest::addColumn<int>("readAgoMs"); // -1: never read, the silence counts from the start
    QTest::addColumn<bool>("alarm");
    // The alarm comes at exactly the limit: 59,999 ms of silence is quiet, 60,000 ms alarms.
    QTest::newRow("default, read 59 s ago") << 0 << 200000 << 59999 << false;
    QTest::newRow("default, read 60 s ago") << 0 << 200000 << 60000 << true;
    QTest::newRow("30 s, read 29 s ago") << 30 << 200000 << 29999 << false;
    QTest::newRow("30 s, read 30 s ago") << 30 << 200000 << 30000 << true;
    QTest::newRow("120 s, read 100 s ago") << 120 << 200000 << 100000 << false;
    // Never read: the silence counts from the start, 90 s against a 120 s limit.
    QTest::newRow("120 s, never read, started 90 s ago") << 120 << 90000 << -1 << false;
    QTest::newRow("120 s, never read, started 120 s ago") << 120 << 120000 << -1 << true;
}

void TestDecoderClient::alarmAfterTheSetSilence()
{
    QFETCH(int, alarmSeconds);
    QFETCH(int, startAgoMs);
    QFETCH(int, readAgoMs);
    QFETCH(bool, alarm);
    DecoderHub hub(ticks_);
    if (alarmSeconds > 0)
        hub.SetAlarmSeconds(alarmSeconds);
    // The tick before the Advance is passed to Alarm as the start, so the start lies startAgoMs
    // back.
    const uint32_t start = ticks_.GetTickCount();
    ticks_.Advance(uint32_t(startAgoMs));
    QuietSource source;
    source.State.Connected = true;
    if (readAgoMs >= 0)
        source.State.LastReadTick = ticks_.GetTickCount() - uint32_t(readAgoMs);
    QCOMPARE(hub.Alarm(source, start), alarm);
}

QTEST_GUILESS_MAIN(TestDecoderClient)
#include "tst_DecoderClient.moc"
