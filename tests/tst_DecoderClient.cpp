#include "kit/FakeDecoder.h"
#include "sources/DecoderClient.h"
#include "sources/DecoderHub.h"
#include "sources/DecoderProtocol.h"
#include "timing/TickSource.h"

#include <QSignalSpy>
#include <QTest>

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
    void countGoingDownStopsUntilAccepted();
    void clockJumpIsNoticed();
    void offsetStaysUnlessTheClockMoved_data();
    void offsetStaysUnlessTheClockMoved();
    void nonsenseReplyReconnects();
    void alarmAfterTheSetSilence_data();
    void alarmAfterTheSetSilence();

private:
    std::unique_ptr<DecoderClient> Client(int batch = 500);
    // Collects what the client hands on.
    void Collect(DecoderClient& client);

    ManualTickSource ticks_{1000000};
    std::unique_ptr<FakeDecoder> decoder_;
    QList<Passing> got_;
};

void TestDecoderClient::init()
{
    ticks_.SetTick(1000000);
    decoder_ = std::make_unique<FakeDecoder>(ticks_);
    got_.clear();
}

void TestDecoderClient::cleanup()
{
    decoder_.reset();
}

std::unique_ptr<DecoderClient> TestDecoderClient::Client(int batch)
{
    DecoderClient::Options options;
    options.Host = QStringLiteral("127.0.0.1");
    options.Port = decoder_->Port();
    options.Point = TimingPoint{TimingPoint::Kind::Finish, 0};
    options.PollMs = 5;
    options.ReconnectMs = 5;
    options.BatchSize = batch;
    auto client = std::make_unique<DecoderClient>(ticks_, options);
    Collect(*client);
    return client;
}

void TestDecoderClient::Collect(DecoderClient& client)
{
    connect(&client, &PassingSource::PassingsArrived, this,
            [this](const QList<Passing>& passings) { got_ << passings; });
}

QByteArray Line(qint64 number, const QString& code, qint64 ms)
{
    DecoderProtocol::Record record;
    record.Number = number;
    record.Code = code;
    record.TimeMs = ms;
    record.Hits = 5;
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
    QCOMPARE(decoder_->Commands.mid(0, 3), (QStringList{"GETPROTOCOL", setCommand, "GETTIME"}));
    QVERIFY(decoder_->Commands.contains(QStringLiteral("1:1")));
    QCOMPARE(client->RoundTripMs(), 40);
    // The round trip halved: the decoder read its clock in the middle of it.
    QCOMPARE(client->Health().ClockOffsetMs.value_or(0), 4000000);
    const Passing& passing = got_.constFirst();
    QCOMPARE(passing.Tick, uint32_t(1000500));
    QCOMPARE(passing.Code, QStringLiteral("ZCMBG52"));
    QCOMPARE(passing.Sequence, 1);
    QCOMPARE(passing.Source, client->Name());
    QCOMPARE(passing.Point.What, TimingPoint::Kind::Finish);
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
    QVERIFY(decoder_->Commands.contains(QStringLiteral("1:500")));
    QVERIFY(decoder_->Commands.contains(QStringLiteral("501:500")));
    QVERIFY(decoder_->Commands.contains(QStringLiteral("1001:234")));
    QCOMPARE(client->Health().PerMinute, 1234);

    // New passings later are fetched from where the client stood.
    decoder_->Records << Line(1235, QStringLiteral("X"), 4100000);
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1235, 5000);
    QVERIFY(decoder_->Commands.contains(QStringLiteral("1235:1")));
}

void TestDecoderClient::dropMidFetchLosesNothingAndCountsNothingTwice()
{
    for (int i = 1; i <= 300; ++i)
        decoder_->Records << Line(i, QString::number(i), 4000000 + i * 10);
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
    client->ResumeAfter(0, 40);
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 10, 5000);
    QCOMPARE(got_.constFirst().Sequence, 41);
    QVERIFY(decoder_->Commands.contains(QStringLiteral("41:10")));
    QVERIFY(!decoder_->Commands.contains(QStringLiteral("1:50")));
}

void TestDecoderClient::countGoingDownStopsUntilAccepted()
{
    for (int i = 1; i <= 20; ++i)
        decoder_->Records << Line(i, QString::number(i), 4000000 + i);
    auto client = Client();
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 20, 5000);

    // The decoder was reset: a new count from 1.
    decoder_->Records = {Line(1, QStringLiteral("N1"), 10), Line(2, QStringLiteral("N2"), 20)};
    QSignalSpy health(client.get(), &PassingSource::HealthChanged);
    QTRY_VERIFY_WITH_TIMEOUT(client->Health().CountWentDown, 5000);
    const qsizetype asked = decoder_->Commands.size();
    QTRY_VERIFY_WITH_TIMEOUT(decoder_->Commands.size() > asked + 3, 5000);
    QCOMPARE(got_.size(), 20);
    QVERIFY(!decoder_->Commands.contains(QStringLiteral("1:2")));
    QVERIFY(!health.isEmpty());

    client->AcceptRestart();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 22, 5000);
    QCOMPARE(got_.at(20).Run, 1);
    QCOMPARE(got_.at(20).Sequence, 1);
    QCOMPARE(got_.at(20).Code, QStringLiteral("N1"));
    QVERIFY(!client->Health().CountWentDown);
}

void TestDecoderClient::clockJumpIsNoticed()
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

    decoder_->ClockOffsetMs += 3600000; // someone set the decoder's clock an hour on
    ticks_.Advance(11000);
    QTRY_VERIFY_WITH_TIMEOUT(client->Health().ClockJumped, 5000);
    QCOMPARE(*client->Health().ClockOffsetMs, before + 3600000);
    client->AcceptClockJump();
    QVERIFY(!client->Health().ClockJumped);
}

void TestDecoderClient::nonsenseReplyReconnects()
{
    decoder_->Records << Line(1, QStringLiteral("A"), 4000000);
    auto client = Client();
    decoder_->ProtocolReply = "GETPROTOCOL;2.0";
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1, 5000);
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
    decoder_->Records = {Line(1, QStringLiteral("A1"), 5003000)};
    auto client = Client();
    client->Open();
    QTRY_COMPARE_WITH_TIMEOUT(got_.size(), 1, 5000);
    const qint64 before = *client->Health().ClockOffsetMs;
    QCOMPARE(before, decoder_->ClockOffsetMs);
    const uint32_t firstTick = got_.first().Tick;

    decoder_->ReplyLateMs = lateMs;
    decoder_->ClockOffsetMs += driftMs;
    ticks_.Advance(11000);
    QTRY_VERIFY_WITH_TIMEOUT(decoder_->Commands.count(QStringLiteral("GETSTATUS")) >= 2, 5000);
    QCOMPARE(*client->Health().ClockOffsetMs, before + changeMs);
    QVERIFY(!client->Health().ClockJumped);
    // A passing fetched again on a fresh connection lands where it did.
    if (changeMs == 0) {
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
    QTest::newRow("default, read 59 s ago") << 0 << 200000 << 59999 << false;
    QTest::newRow("default, read 60 s ago") << 0 << 200000 << 60000 << true;
    QTest::newRow("30 s, read 29 s ago") << 30 << 200000 << 29999 << false;
    QTest::newRow("30 s, read 30 s ago") << 30 << 200000 << 30000 << true;
    QTest::newRow("120 s, read 100 s ago") << 120 << 200000 << 100000 << false;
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
