/*
 * Tests the JSON event file: converting an Event to JSON and back, saving and loading through real
 * files, the messages for files that are no event, and the limits on contests, waves and shared
 * start numbers. EventFileText builds files of any size from per-contest and per-wave callbacks,
 * and FullEvent sets every field worth checking. Failing cases check only that the error contains
 * a key fragment. Errors from loading a path must also name the file.
 */
#include "event/EventFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {
// An event file of `contests` contests, each with `waves` waves; the contest's
// start numbers come from `numbers(c)`, its waves' from `waveNumbers(w)`.
QByteArray EventFileText(int contests, int waves, const std::function<QString(int)>& numbers,
                         const std::function<QString(int)>& waveNumbers = {})
{
    // Keys with nothing to say are left out, so that a file of many contests stays small.
    const auto selection = [](const QString& numbers) {
        // An empty selection adds no key at all; a nonempty one ends in a comma so the next key
        // can follow.
        return numbers.isEmpty() ? QString() : QStringLiteral(R"("numbers":"%1",)").arg(numbers);
    };
    // The header carries the format tag and version 1; contests follow with a comma before every
    // one but the first.
    QByteArray json = R"({"format":"taktora-event","version":1,"contests":[)";
    for (int c = 0; c < contests; ++c) {
        // Contest c is named L(c+1), so the first contest is L1.
        json += QStringLiteral(R"(%1{"name":"L%2",%3"waves":[)")
                    .arg(c ? QStringLiteral(",") : QString())
                    .arg(c + 1)
                    .arg(selection(numbers(c)))
                    .toUtf8();
        // Wave w is named W(w+1) and fires w minutes in: W1 at 0 ms, W3 at 120000 ms.
        for (int w = 0; w < waves; ++w)
            json += QStringLiteral(R"(%1{"name":"W%2",%3"gunMs":%4})")
                        .arg(w ? QStringLiteral(",") : QString())
                        .arg(w + 1)
                        .arg(selection(waveNumbers ? waveNumbers(w) : QString()))
                        .arg(w * 60000)
                        .toUtf8();
        json += "]}";
    }
    // Closes the contests array and the outer object.
    return json + "]}";
}

// Covers every field: a name with typographic quotes, a net-ranked contest selected by two values
// and two ranges, and three waves with a negative gun, a planned gun and no gun. It also has three
// split points and a second contest with one default wave.
Event FullEvent()
{
    Event event;
    event.Name = QStringLiteral("Volkslauf „Rund um den See“");
    event.Window = StartWindow{90, 5400};
    Contest half;
    half.Name = QStringLiteral("Halbmarathon");
    half.Metres = 21097;
    half.Rank = RankBy::Net;
    half.Runners.Values = {QStringLiteral("HM"), QStringLiteral("Halbmarathon")};
    half.Runners.Ranges = {{1, 999}, {5000, 5000}};
    Wave first;
    first.Name = QStringLiteral("Welle A");
    first.Runners.Ranges = {{1, 99}};
    first.GunMs = -250; // corrected to before the key press
    Wave second;
    second.Name = QStringLiteral("Welle B");
    second.GunMs = 5 * 60 * 1000;
    second.Planned = true;
    Wave third;
    third.Name = QStringLiteral("Welle C");
    half.Waves = {first, second, third};
    half.Points = {{5000, 0, 0, 0}, {10000, 0, 150, 420}, {16000, 10000, 150, 420}};
    Contest kids;
    kids.Name = QStringLiteral("Bambini");
    kids.Metres = 400;
    kids.Waves = {Wave()};
    event.Contests = {half, kids};
    return event;
}
} // namespace

class tst_EventFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void badFile_data();
    void badFile();
    void loadedGunsArePlanned();
    void unreadableFile();
    void eventFileWithinLimits_data();
    void eventFileWithinLimits();
};

void tst_EventFile::roundTrip()
{
    const Event event = FullEvent();
    // Both indented and compact JSON must read back equal to the event.
    for (const bool compact : {false, true}) {
        const std::optional<Event> back = EventFromJson(EventToJson(event, compact));
        QVERIFY(back);
        QCOMPARE(*back, event);
    }
    // The default event must survive the round trip and still be recognised as the default.
    const std::optional<Event> plain = EventFromJson(EventToJson(Event::Default()));
    QVERIFY(plain);
    QVERIFY(plain->IsDefault());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lauf.json"));
    QString error;
    // Saved and loaded through a real file, only points, runners and window are compared. Loading
    // marks guns as planned, so the whole event would differ in its first wave.
    QVERIFY(SaveEventFile(event, path, &error));
    const std::optional<Event> loaded = LoadEventFile(path, &error);
    QVERIFY2(loaded, qPrintable(error));
    QCOMPARE(loaded->Contests.at(0).Points, event.Contests.at(0).Points);
    QCOMPARE(loaded->Contests.at(0).Runners, event.Contests.at(0).Runners);
    QCOMPARE(loaded->Window, event.Window);
}

void tst_EventFile::badFile_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("says");

    // A valid format tag and version, so the rows built on it fail on their contest content
    // instead.
    const QByteArray head = R"({"format":"taktora-event","version":1,)";
    QTest::newRow("not JSON") << QByteArray("Startnummer;Name\n1;Muster") << "kein gültiges JSON";
    QTest::newRow("an array") << QByteArray("[]") << "keine Veranstaltung";
    QTest::newRow("another program's JSON") << QByteArray(R"({"contests":[]})") << "keine Veranstaltung";
    // A version above 1 is refused with a message naming that version.
    QTest::newRow("newer version") << QByteArray(R"({"format":"taktora-event","version":2})") << "Version 2";
    QTest::newRow("no contest") << head + R"("contests":[]})" << "keinen Wettbewerb";
    QTest::newRow("contest without waves") << head + R"("contests":[{"name":"10 km"}]})" << "keine Startwelle";
    QTest::newRow("two contests, one without name")
        << head + R"("contests":[{"name":"A","waves":[{}]},{"waves":[{}]}]})" << "Wettbewerb 2 hat keinen Namen";
    // A range running backwards is refused, and the message quotes it.
    QTest::newRow("bad number range") << head + R"("contests":[{"waves":[{"numbers":"100-1"}]}]})" << "100-1";
    QTest::newRow("rank by something else") << head + R"("contests":[{"rankBy":"chip","waves":[{}]}]})" << "chip";
    QTest::newRow("negative distance") << head + R"("contests":[{"metres":-5,"waves":[{}]}]})" << "Strecke";
    // Gun times must be whole milliseconds.
    QTest::newRow("fractional gun") << head + R"("contests":[{"waves":[{"gunMs":1.5}]}]})" << "Startschuss";
    QTest::newRow("point without distance") << head + R"("contests":[{"waves":[{}],"points":[{}]}]})"
                                            << "Zwischenzeitpunkt";
    // A minimum pace of 400 s above a maximum of 200 s is refused.
    QTest::newRow("slowest pace faster than fastest")
        << head + R"("contests":[{"waves":[{}],"points":[{"metres":10000,"minPaceSeconds":400,"maxPaceSeconds":200}]}]})"
        << "Zwischenzeitpunkt";
    // A text where the start window expects a number is refused.
    QTest::newRow("start window as text") << head + R"("startWindow":{"afterSeconds":"1h"},"contests":[{"waves":[{}]}]})"
                                          << "Startfenster";
}

void tst_EventFile::badFile()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, says);

    QString error;
    // Refusal means no event, plus an error text that contains the row's fragment.
    QVERIFY(!EventFromJson(json, &error));
    QVERIFY2(error.contains(says), qPrintable(error));
}

void tst_EventFile::loadedGunsArePlanned()
{
    // A file saved during last year's race names the guns fired then: for a new race they are plans.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lauf.json"));
    QVERIFY(SaveEventFile(FullEvent(), path));
    const std::optional<Event> loaded = LoadEventFile(path);
    QVERIFY(loaded);
    // Wave A keeps its -250 ms but is now planned. B was already planned and stays so, and C still
    // has no gun.
    const QList<Wave>& waves = loaded->Contests.at(0).Waves;
    QCOMPARE(waves.at(0).GunMs, std::optional<qint64>(-250));
    QVERIFY(waves.at(0).Planned);
    QVERIFY(waves.at(1).Planned);
    QVERIFY(!waves.at(2).GunMs);
}

void tst_EventFile::unreadableFile()
{
    QTemporaryDir dir;
    QString error;
    // A missing file fails, and the error names the file.
    QVERIFY(!LoadEventFile(dir.filePath(QStringLiteral("fehlt.json")), &error));
    QVERIFY(error.contains(QStringLiteral("fehlt.json")));
    const QString bad = dir.filePath(QStringLiteral("kaputt.json"));
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file breaks off mid-object, so the error must name both the file and JSON.
    file.write("{\"format\":\"taktora-event\",");
    file.close();
    QVERIFY(!LoadEventFile(bad, &error));
    QVERIFY2(error.contains(QStringLiteral("kaputt.json")) && error.contains(QStringLiteral("JSON")), qPrintable(error));
    // Saving into folders that do not exist fails with a non-empty error.
    QVERIFY(!SaveEventFile(FullEvent(), dir.filePath(QStringLiteral("kein/Ordner/lauf.json")), &error));
    QVERIFY(!error.isEmpty());
}

// The macro needs only the class declaration, so the two slots defined after it still run.
QTEST_GUILESS_MAIN(tst_EventFile)
#include "tst_EventFile.moc"

void tst_EventFile::eventFileWithinLimits_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("says"); // empty: the file loads

    // own gives contest c the numbers c*1000+1 to c*1000+999, so contests never overlap: contest 2
    // gets 2001-2999.
    const auto own = [](int c) { return QStringLiteral("%1-%2").arg(c * 1000 + 1).arg(c * 1000 + 999); };
    const auto none = [](int) { return QString(); };
    // 200 contests of 5 waves make 1000 waves, the most allowed; 10 contests of 100 waves reach
    // the per-contest cap.
    QTest::newRow("largest event allowed") << EventFileText(200, 5, own) << QString();
    QTest::newRow("most waves a contest may have") << EventFileText(10, 100, own) << QString();
    // 20 contests of 60 waves make 1200 waves in all, above the total limit of 1000.
    QTest::newRow("1,200 waves in all") << EventFileText(20, 60, own) << "höchstens 1000";
    // 60,000 contests kept the window busy for minutes.
    QTest::newRow("60,000 contests") << EventFileText(60000, 1, none) << "höchstens 200";
    // One contest over the limit of 200 is refused.
    QTest::newRow("201 contests") << EventFileText(201, 1, own) << "höchstens 200";
    // One wave over the per-contest limit of 100 is refused.
    QTest::newRow("101 waves") << EventFileText(1, 101, none) << "höchstens 100 Startwellen";
    // 1-100 and 75-80 share 75-80, and only that shared part is named; 200 is free.
    QTest::newRow("contests claim the same numbers")
        << EventFileText(2, 1, [](int c) { return c == 0 ? QStringLiteral("1-100") : QStringLiteral("75-80, 200"); })
        << "Die Startnummern 75-80 gehören zu „L1“ und zu „L2“";
    // L3's 450-460 lies inside L1's 1-500 even though L2 stands between them, so the check is not
    // limited to neighbours.
    QTest::newRow("a later contest reaches into an earlier range") << EventFileText(3, 1, [](int c) {
        return QStringList{"1-500", "600-700", "450-460"}.at(c);
    }) << "Die Startnummern 450-460 gehören zu „L1“ und zu „L3“";
    // W1's 1-50 and W2's 50-99 share only 50; the message names both waves together with their
    // contest.
    QTest::newRow("waves of a contest claim the same numbers")
        << EventFileText(1, 2, none, [](int w) { return w == 0 ? QStringLiteral("1-50") : QStringLiteral("50-99"); })
        << "Die Startnummern 50 gehören zu „W1“ („L1“) und zu „W2“ („L1“)";
    // 1-74 and 75-80 touch without sharing a number, so the file loads.
    QTest::newRow("ranges that only touch")
        << EventFileText(2, 1, [](int c) { return c == 0 ? QStringLiteral("1-74") : QStringLiteral("75-80"); })
        << QString();
    // Values clash regardless of case and trailing blanks: "10km" and "10KM " are the same, and
    // the message quotes the trimmed "10KM".
    QTest::newRow("the same value in two contests")
        << QByteArray(R"({"format":"taktora-event","version":1,"contests":[)"
                      R"({"name":"A","values":["10km"],"waves":[{}]},{"name":"B","values":["10KM "],"waves":[{}]}]})")
        << "Der Wert „10KM“ gehört zu „A“ und zu „B“";
}

void tst_EventFile::eventFileWithinLimits()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, says);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lauf.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The whole buffer must be written, or the load below would test a truncated file.
    QCOMPARE(file.write(json), json.size());
    file.close();
    // Every generated file, including the 60000-contest one, must stay below 4 MiB.
    QVERIFY(json.size() < 4 * 1024 * 1024);

    QString error;
    QElapsedTimer timer;
    timer.start();
    const std::optional<Event> event = LoadEventFile(path, &error);
    // The load time is only logged, not checked.
    qInfo("%lld bytes read in %lld ms", qint64(json.size()), timer.elapsed());
    if (says.isEmpty()) {
        QVERIFY2(event, qPrintable(error));
        // A file that loads must also raise no problem from EventProblem.
        QVERIFY(EventProblem(*event).isEmpty());
        return;
    }
    QVERIFY(!event);
    QVERIFY2(error.contains(says), qPrintable(error));
    // Load errors must name the file they came from.
    QVERIFY(error.contains(QStringLiteral("lauf.json")));
}
