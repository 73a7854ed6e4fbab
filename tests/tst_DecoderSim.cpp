#include "sim/RaceScript.h"
#include "sim/SimDecoder.h"
#include "sources/ChipTiming.h"
#include "sources/DecoderClient.h"
#include "timing/TickSource.h"

#include <QSet>

#include <memory>
#include <QTest>

// A race played by the simulator's two decoders and taken by two clients
// over TCP, with the connections dropped and the count restarted on the way:
// every passing comes once, and every runner's finish is the simulator's truth.
class TestDecoderSim : public QObject
{
    Q_OBJECT

private slots:
    void scriptIsARace();
    void raceThroughDropsMatchesTheTruth_data();
    void raceThroughDropsMatchesTheTruth();
};

void TestDecoderSim::scriptIsARace()
{
    RaceScriptOptions options;
    options.Runners = 2000;
    options.UnknownTransponders = 4;
    options.ReadsBeforeGun = 3;
    const RaceScript script = RaceScript::Make(options);
    QCOMPARE(script.Runners().size(), 2000);
    QCOMPARE(script.StartMat().size(), 2000);
    QVERIFY(script.FinishMat().size() >= 2000 + 4 + 3);
    QSet<QString> codes;
    for (const SimRunner& runner : script.Runners()) {
        codes.insert(runner.Transponder);
        QVERIFY(runner.FinishMs > runner.StartMs);
    }
    QCOMPARE(codes.size(), 2000);
    for (const auto* mat : {&script.StartMat(), &script.FinishMat()}) {
        for (qsizetype i = 0; i < mat->size(); ++i) {
            QCOMPARE(mat->at(i).Number, i + 1);
            QVERIFY(i == 0 || mat->at(i - 1).TimeMs <= mat->at(i).TimeMs);
            QVERIFY(mat->at(i).Hits >= 2 && mat->at(i).Hits <= 30);
        }
    }
    // The field spreads: the median runner well behind the winner, the last well behind the median.
    QList<qint64> finishes;
    for (const SimRunner& runner : script.Runners())
        finishes << runner.FinishMs;
    std::sort(finishes.begin(), finishes.end());
    QVERIFY(finishes.at(1000) > finishes.first() * 1.2);
    QVERIFY(finishes.last() > finishes.at(1000) * 1.2);
    // The same seed, the same race; the start list names every transponder.
    QCOMPARE(RaceScript::Make(options).Truth(), script.Truth());
    QVERIFY(script.StartList().startsWith("Startnummer;Nachname;Vorname;Transponder\n"));
}

void TestDecoderSim::raceThroughDropsMatchesTheTruth_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("bibCoded");
    QTest::newRow("2.0, transponder codes") << 20 << false;
    QTest::newRow("1.0 decoder, bib-coded") << 10 << true;
}

void TestDecoderSim::raceThroughDropsMatchesTheTruth()
{
    QFETCH(int, version);
    QFETCH(bool, bibCoded);
    RaceScriptOptions options;
    options.Runners = 400;
    options.DistanceMetres = 5000;
    options.Speed = 60;
    options.BibCoded = bibCoded;
    options.DuplicateShare = 0.1;
    const RaceScript script = RaceScript::Make(options);

    // The race crosses the wrap of the tick counter; the decoders' clock runs on.
    constexpr uint32_t Base = 4294000000u;
    constexpr qint64 ClockOffset = 7 * 3600000;
    constexpr qint64 GunAfter = 20000;
    ManualTickSource ticks(Base);
    qint64 elapsed = 0;
    const auto clock = [&elapsed] { return ClockOffset + elapsed; };
    SimDecoder finishMat(script.FinishMat(), clock, ClockOffset + GunAfter);
    SimDecoder startMat(script.StartMat(), clock, ClockOffset + GunAfter);
    for (SimDecoder* mat : {&finishMat, &startMat}) {
        mat->SetNewestVersion(version);
        QVERIFY(mat->Listen(0, true));
    }

    const auto client = [&](SimDecoder& mat, TimingPoint::Kind point) {
        DecoderClient::Options clientOptions;
        clientOptions.Host = QStringLiteral("127.0.0.1");
        clientOptions.Port = mat.Port();
        clientOptions.Point = TimingPoint{point, 0};
        clientOptions.PollMs = 2;
        clientOptions.ReconnectMs = 2;
        clientOptions.BatchSize = 50;
        return std::make_unique<DecoderClient>(ticks, clientOptions);
    };
    auto finishClient = client(finishMat, TimingPoint::Kind::Finish);
    auto startClient = client(startMat, TimingPoint::Kind::Start);
    QList<Passing> got;
    for (DecoderClient* c : {finishClient.get(), startClient.get()}) {
        connect(c, &PassingSource::PassingsArrived, this, [&got](const QList<Passing>& passings) { got << passings; });
        c->Open();
    }

    const qint64 last = script.FinishMat().constLast().TimeMs;
    int step = 0;
    bool restarted = false;
    for (elapsed = 0; elapsed <= GunAfter + last + 1000; elapsed += 250, ++step) {
        ticks.SetTick(Base + static_cast<uint32_t>(elapsed));
        if (step % 40 == 39) {
            finishMat.Drop();
            startMat.Drop();
        }
        QTRY_COMPARE_WITH_TIMEOUT(finishClient->Health().LastSequence, finishMat.Count(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(startClient->Health().LastSequence, startMat.Count(), 5000);
        // Halfway the start decoder is reset: noticed, nothing read twice, and on after the operator's word.
        if (!restarted && startMat.Count() > 200) {
            restarted = true;
            startMat.RestartCount();
            QTRY_VERIFY_WITH_TIMEOUT(startClient->Health().CountWentDown, 5000);
            startClient->AcceptRestart();
        }
    }
    QVERIFY(restarted);
    QVERIFY(finishMat.Connections() > 3);

    // Every passing once, none missing.
    QSet<QString> seen;
    for (const Passing& passing : std::as_const(got))
        seen.insert(QStringLiteral("%1/%2/%3").arg(passing.Source).arg(passing.Run).arg(passing.Sequence));
    QCOMPARE(seen.size(), got.size());
    QCOMPARE(got.size(), script.FinishMat().size() + script.StartMat().size());

    ParticipantList list;
    if (!bibCoded) {
        QList<Participant> participants;
        for (const SimRunner& runner : script.Runners()) {
            Participant participant;
            participant.Number = runner.Number;
            participant.Transponder = runner.Transponder;
            participants << participant;
        }
        list = ParticipantList(participants);
    }
    ChipTiming chips;
    chips.SetParticipants(list);
    chips.SetBibCoded(bibCoded);
    const uint32_t gunTick = Base + static_cast<uint32_t>(GunAfter);
    chips.SetGun(gunTick);
    for (const Passing& passing : std::as_const(got))
        chips.Take(passing);
    for (const SimRunner& runner : script.Runners()) {
        const std::optional<uint32_t> tick = chips.FinishTick(runner.Number);
        QVERIFY2(tick.has_value(), qPrintable(runner.Number));
        QCOMPARE(qint64(TickDiff(*tick, gunTick)), runner.FinishMs);
    }
    QCOMPARE(chips.UnknownReads().size(), options.UnknownTransponders);
    QCOMPARE(chips.EarlyReads().size(), options.ReadsBeforeGun);
}

QTEST_GUILESS_MAIN(TestDecoderSim)
#include "tst_DecoderSim.moc"
