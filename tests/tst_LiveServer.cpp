/*
 * Tests for the live results server and what feeds it: snapshots built from a race session, a
 * publisher that coalesces sources, JSON and HTML pages, search folding, ranking within contests,
 * and the server's HTTP handling and connection limits. init gives each test a fresh RaceSession
 * driven by a manual tick source. Race fills that session with finishes and turns it into a
 * snapshot, and Serve starts a server on a free loopback port with that snapshot. Most tests then
 * talk to the server over real sockets through Exchange and Parse. Each data-driven test pairs a
 * `_data` function, which lists its rows, with a body run once per row.
 */
#include "live/LivePages.h"
#include "live/LivePublisher.h"
#include "live/LiveServer.h"
#include "live/LiveSnapshot.h"
#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "timing/DurationText.h"
#include "timing/TickSource.h"
#include "kit/HttpExchange.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {
// A connection from `from` that says nothing.
std::unique_ptr<QTcpSocket> Idle(const char* from, quint16 port)
{
    // The socket is bound to `from` before connecting, so the server sees the connection come from
    // that loopback address. The result of waitForConnected is ignored, so callers check the state
    // themselves.
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(QLatin1String(from)));
    socket->connectToHost(QHostAddress::LocalHost, port);
    socket->waitForConnected(2000);
    return socket;
}

// Whether the server closed `socket` within `ms`.
bool ClosedByServer(QTcpSocket& socket, int ms = 2000)
{
    // Returns at once if the socket is already unconnected. Otherwise it blocks for up to `ms`
    // waiting for the disconnect.
    return socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(ms);
}

// Builds a complete GET request for `target`. Each line in `more` must end in CRLF. The
// Connection: close header asks the server to end the connection after its answer.
QByteArray Get(const QByteArray& target, const QByteArray& more = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more + "Connection: close\r\n\r\n";
}

// A start list in memory.
LiveStartList StartListOf(const QList<LiveParticipant>& runners)
{
    // The list is held by a shared_ptr so that both callables share one copy, and it lives as long
    // as any copy of the returned start list.
    auto list = std::make_shared<QList<LiveParticipant>>(runners);
    // Looks a number up by a linear scan and returns the first runner with that number, or nullopt
    // if none matches.
    return {[list](const QString& number) -> std::optional<LiveParticipant> {
                for (const LiveParticipant& runner : *list)
                    if (runner.Number == number)
                        return runner;
                return std::nullopt;
            },
            [list] { return *list; }};
}

// Markup, quotes, an ampersand and a non-ASCII letter in one text, to test escaping in HTML, in
// JSON and in JSON embedded in HTML.
const QString Hostile = QStringLiteral("<script>alert(\"x\")</script> & Ö");
} // namespace

// Every private slot is run by QtTest as a test function. Each `_data` slot supplies the rows for
// the slot of the same name without the suffix.
class tst_LiveServer : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function.
    void init();
    // Runs after each test function.
    void cleanup();
    void snapshotFollowsTheProtocol();
    void publisherBuildsTheLatest();
    void answers_data();
    void answers();
    void headHasNoBody();
    void notModifiedUntilTheSnapshotChanges();
    void jsonShapeAndPaging();
    void searchFindsRunnersOnTheCourse();
    void searchFolds_data();
    void searchFolds();
    void pagesGetTimesAsListsShowThem();
    void contestsArePlacedByTheirOwnRule();
    void hostileTextsAreEscaped();
    void keepAliveAnswersInOrder();
    void misbehavingClientsDoNotBlock();
    void connectionsAreBounded();
    void eachAddressHasAShare();
    void hostMustNameThisComputer_data();
    void hostMustNameThisComputer();
    void halfClosedRequestsAreAnswered_data();
    void halfClosedRequestsAreAnswered();
    void lastAnswersReachClientsThatSendMore_data();
    void lastAnswersReachClientsThatSendMore();
    void takenPortIsReported();

private:
    // A race of `finishes` finishers numbered 1, 2, ...; runner 2 has a hostile name.
    LiveSnapshotPtr Race(int finishes, const LiveStartList& startList = {});
    // Listens on port 0 so that the system picks a free port; tests read it back with Port(). The
    // race has `finishes` finishers, the same as Race builds.
    void Serve(LiveServer::Limits limits = {}, int finishes = 3);

    // The tick counter starts at 1000 and moves only when a test calls Advance, so every race time
    // below is exact.
    ManualTickSource ticks_{1000};
    std::unique_ptr<RaceSession> session_;
    std::unique_ptr<LiveServer> server_;
};

void tst_LiveServer::init()
{
    // A fresh session on the shared tick source, so no finishes carry over from the previous test.
    session_ = std::make_unique<RaceSession>(ticks_);
}

void tst_LiveServer::cleanup()
{
    // The server is destroyed before the session, the reverse of the order in which a test creates
    // them.
    server_.reset();
    session_.reset();
}

LiveSnapshotPtr tst_LiveServer::Race(int finishes, const LiveStartList& startList)
{
    // The start is taken at the current tick. Each finish then comes 1000 ticks after the one
    // before it, so with the counter at 1000 the third finish is at race time 3000 ms.
    session_->Start();
    for (int i = 1; i <= finishes; ++i) {
        ticks_.Advance(1000);
        session_->Finish(QString::number(i), 10000, 2);
    }
    // The info pairs the wall time 1700000000000 ms with the current tick. From these two values
    // the snapshot can work out the wall time of the start.
    return MakeLiveSnapshot(*session_, {QStringLiteral("Stadtlauf"), 10000, 1700000000000, ticks_.GetTickCount()},
                            startList);
}

void tst_LiveServer::Serve(LiveServer::Limits limits, int finishes)
{
    server_ = std::make_unique<LiveServer>(limits);
    QString error;
    // On failure QVERIFY2 returns only from Serve and prints the error from Listen.
    QVERIFY2(server_->Listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
    server_->SetSnapshot(Race(finishes));
}

void tst_LiveServer::snapshotFollowsTheProtocol()
{
    // Runners 4 and 5 never finish. Runner 5 carries a status of its own, and runners 1, 3 and 5
    // share the category M40.
    const LiveStartList list = StartListOf({{"1", "Muster", "Max", "LG Nord", "M40", ""},
                                            {"2", "Beispiel", "Eva", "TV Süd", "W30", ""},
                                            {"3", "Probe", "Otto", "", "M40", ""},
                                            {"4", "Später", "Ida", "", "W30", ""},
                                            {"5", "Krank", "Udo", "", "M40", "n. a."}});
    LiveSnapshotPtr snapshot = Race(3, list);
    QCOMPARE(snapshot->Finishers.size(), 3);
    QCOMPARE(snapshot->Finishers[2].Place, 3);
    QCOMPARE(snapshot->Finishers[2].Name, QStringLiteral("Probe"));
    // Runners 1 and 3 both finished in M40, so runner 3 is second there. Runner 2 is alone in W30
    // and first.
    QCOMPARE(snapshot->Finishers[2].CategoryPlace, 2); // second of M40
    QCOMPARE(snapshot->Finishers[1].CategoryPlace, 1);
    QCOMPARE(snapshot->Finishers[0].Time, session_->Table().GetCell(2, 1));
    QCOMPARE(snapshot->Categories, QStringList({"M40", "W30"}));
    // Runners 4 and 5 are on the list but never finished.
    QCOMPARE(snapshot->OnTheCourse.size(), 2);
    QCOMPARE(snapshot->OnTheCourse[1].Status, QStringLiteral("n. a."));
    QCOMPARE(snapshot->State, RaceState::Running);
    // The snapshot's wall time was taken at tick 4000 and the start was at tick 1000, so the start
    // lies 3000 ms before 1700000000000.
    QCOMPARE(snapshot->StartWallMs, 1700000000000 - 3000);
    // After the stop the start stays where it was, however late the snapshot.
    ticks_.Advance(500);
    session_->Stop();
    ticks_.Advance(60000);
    // This snapshot pairs a wall time 60500 ms later with the tick at that moment. The start it
    // derives must still be the same.
    const LiveSnapshotPtr stopped =
        MakeLiveSnapshot(*session_, {QString(), 0, 1700000000000 + 60500, ticks_.GetTickCount()}, list);
    QCOMPARE(stopped->StartWallMs, 1700000000000 - 3000);
    // The race stopped at race time 3000 + 500 = 3500 ms, so asking an hour later still gives
    // 3500.
    QCOMPARE(stopped->RaceMsAt(std::chrono::steady_clock::now() + std::chrono::hours(1)), 3500);

    // A corrected number shows corrected, with the other runner's fields, in a newer snapshot.
    QSignalSpy changed(session_.get(), &RaceSession::Changed);
    // Changes the number of the first finish from 1 to 4. The spy checks that the edit raises
    // Changed, and the next snapshot must carry a higher Version.
    session_->Table().setData(session_->Table().index(0, 1), QStringLiteral("4"));
    QVERIFY(!changed.isEmpty());
    const LiveSnapshotPtr corrected = MakeLiveSnapshot(*session_, {}, list);
    QVERIFY(corrected->Version > snapshot->Version);
    QCOMPARE(corrected->Finishers[0].Number, QStringLiteral("4"));
    QCOMPARE(corrected->Finishers[0].Name, QStringLiteral("Später"));
    // Runner 1 no longer has a finish, so it is back on the course.
    QCOMPARE(corrected->OnTheCourse[0].Number, QStringLiteral("1"));

    // Without a start list the protocol alone; a fresh protocol has no finisher.
    session_->Reset();
    // No start list is passed here, only the session.
    QVERIFY(MakeLiveSnapshot(*session_, {})->Finishers.isEmpty());
}

void tst_LiveServer::publisherBuildsTheLatest()
{
    // Race(3) is called only to fill the session; its snapshot is thrown away.
    Race(3);
    LivePublisher publisher;
    QSignalSpy built(&publisher, &LivePublisher::Built);
    // Sources come faster than snapshots are built: none is built twice, the latest always.
    for (int distance = 1; distance <= 20; ++distance)
        publisher.Publish(TakeLiveSource(*session_, {QString(), distance, 0, ticks_.GetTickCount()}), {});
    QTRY_VERIFY(!built.isEmpty() &&
                built.constLast().at(0).value<LiveSnapshotPtr>()->Distance == 20);
    // Waits a little longer, so that a third build, if there were one, would show up in the count.
    QTest::qWait(50);
    // The first source is built at once. The rest arrive while that build runs, and only the last
    // of them, distance 20, is built next.
    QCOMPARE(built.size(), 2); // the first, then the latest
    QCOMPARE(built.constLast().at(0).value<LiveSnapshotPtr>()->Distance, 20);
    QCOMPARE(built.constLast().at(0).value<LiveSnapshotPtr>()->Finishers.size(), 3);
}

void tst_LiveServer::answers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");

    // Each row gives a raw request, the status it must get and the Content-Type of the answer.
    // Every answer, error answers included, must have one.
    QTest::newRow("results page") << Get("/") << 200 << QByteArray("text/html; charset=utf-8");
    QTest::newRow("announcer page") << Get("/sprecher") << 200 << QByteArray("text/html; charset=utf-8");
    QTest::newRow("data") << Get("/results.json?offset=0&limit=5")
                          << 200 << QByteArray("application/json; charset=utf-8");
    QTest::newRow("script") << Get("/live.js") << 200 << QByteArray("text/javascript; charset=utf-8");
    QTest::newRow("unknown page") << Get("/admin") << 404 << QByteArray("text/plain; charset=utf-8");
    // A target that climbs out of the root is answered like any unknown page.
    QTest::newRow("no paths outside") << Get("/../etc/passwd") << 404 << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("POST") << QByteArray("POST /results.json HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << 405
                          << QByteArray("text/plain; charset=utf-8");
    // Every method other than GET and HEAD gets 405.
    for (const char* method : {"PUT", "DELETE", "OPTIONS", "TRACE", "CONNECT", "PATCH"})
        QTest::newRow(method) << QByteArray(method) + " / HTTP/1.1\r\n\r\n" << 405
                              << QByteArray("text/plain; charset=utf-8");
    // A GET that announces a body, by length or as chunks, is refused with 413.
    QTest::newRow("GET with a body") << QByteArray("GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhallo") << 413
                                     << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("chunked body") << QByteArray("GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
                                  << 413 << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("garbage") << QByteArray("\x01\x02\xff garbage\r\n\r\n") << 400
                             << QByteArray("text/plain; charset=utf-8");
    // A target in absolute form is rejected as a bad request, not looked up.
    QTest::newRow("absolute target") << QByteArray("GET http://evil/ HTTP/1.1\r\n\r\n") << 400
                                     << QByteArray("text/plain; charset=utf-8");
    // One header of 9000 bytes, a flood of 100 small headers and a target of 9000 bytes are each
    // answered with 431.
    QTest::newRow("huge header") << Get("/", "X-Big: " + QByteArray(9000, 'a') + "\r\n") << 431
                                 << QByteArray("text/plain; charset=utf-8");
    QByteArray many;
    for (int i = 0; i < 100; ++i)
        many += "X-" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("many headers") << Get("/", many) << 431 << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("huge target") << Get("/results.json?q=" + QByteArray(9000, 'x')) << 431
                                 << QByteArray("text/plain; charset=utf-8");
}

void tst_LiveServer::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    Serve();
    // Port() is read from the listening server, and Exchange returns the raw bytes of the reply.
    const Reply reply = Parse(Exchange(server_->Port(), request));
    QCOMPARE(reply.Status, status);
    QCOMPARE(reply.Headers.value("content-type"), contentType);
    // Content-Length must match the body that was actually sent, for error answers as well as
    // pages.
    QCOMPARE(reply.Body.size(), reply.Headers.value("content-length").toLongLong());
    if (status == 405)
        QCOMPARE(reply.Headers.value("allow"), QByteArray("GET, HEAD"));
    if (status == 200)
        QVERIFY(reply.Headers.value("content-security-policy").startsWith("default-src 'none'"));
    // The race goes on untouched, whatever was asked.
    QCOMPARE(session_->Table().RowCount(), 4);
}

void tst_LiveServer::headHasNoBody()
{
    Serve();
    const Reply get = Parse(Exchange(server_->Port(), Get("/")));
    // The same page asked for by HEAD: same status, length and ETag as the GET, but no body.
    const QByteArray raw = Exchange(server_->Port(), "HEAD / HTTP/1.1\r\nConnection: close\r\n\r\n");
    const Reply head = Parse(raw);
    QCOMPARE(head.Status, 200);
    QCOMPARE(head.Headers.value("content-length").toLongLong(), get.Body.size());
    // The raw reply must end right after the blank line, so no body bytes follow the head.
    QVERIFY(raw.endsWith("\r\n\r\n"));
    QCOMPARE(head.Headers.value("etag"), get.Headers.value("etag"));
}

void tst_LiveServer::notModifiedUntilTheSnapshotChanges()
{
    Serve();
    const quint16 port = server_->Port();
    // The ETag check is run on the data, on the results page and on the announcer page.
    for (const QByteArray& target : {QByteArray("/results.json?limit=5"), QByteArray("/"), QByteArray("/sprecher")}) {
        const Reply first = Parse(Exchange(port, Get(target)));
        const QByteArray tag = first.Headers.value("etag");
        QVERIFY(!tag.isEmpty());
        // The list of tags in If-None-Match holds another tag first, so the server must look
        // through the whole list, not just its first entry.
        const QByteArray raw = Exchange(port, Get(target, "If-None-Match: \"other\", " + tag + "\r\n"));
        const Reply again = Parse(raw);
        QCOMPARE(again.Status, 304);
        QVERIFY(raw.endsWith("\r\n\r\n"));
        // Even a 304 carries the race time header, so a client that stays on the cached page can
        // still keep its clock in step.
        QVERIFY(again.Headers.contains("x-race-time-ms"));
    }
    const QByteArray tag = Parse(Exchange(port, Get("/results.json"))).Headers.value("etag");
    ticks_.Advance(1000);
    // A new finish and a new snapshot make the old tag stale.
    session_->Finish(QStringLiteral("77"), 10000, 2);
    server_->SetSnapshot(MakeLiveSnapshot(*session_, {}));
    const Reply changed = Parse(Exchange(port, Get("/results.json", "If-None-Match: " + tag + "\r\n")));
    QCOMPARE(changed.Status, 200);
    QVERIFY(changed.Headers.value("etag") != tag);
    // The newest finish comes first in "latest".
    QCOMPARE(QJsonDocument::fromJson(changed.Body)["latest"][0]["number"].toString(), QStringLiteral("77"));
}

void tst_LiveServer::jsonShapeAndPaging()
{
    server_ = std::make_unique<LiveServer>();
    QString error;
    QVERIFY(server_->Listen(QHostAddress::LocalHost, 0, &error));
    // 250 finishers, enough to need more than one page.
    server_->SetSnapshot(Race(250));
    const auto page = [this](const QByteArray& query) {
        const Reply reply = Parse(Exchange(server_->Port(), Get("/results.json" + query)));
        QJsonParseError parseError;
        const QJsonDocument json = QJsonDocument::fromJson(reply.Body, &parseError);
        // QCOMPARE returns from the enclosing function when it fails. The lambda that returns a
        // QJsonObject cannot hold a bare return, so the check runs in a lambda of its own that
        // returns void.
        [&] { QCOMPARE(parseError.error, QJsonParseError::NoError); }();
        return json.object();
    };
    const QJsonObject first = page("");
    QCOMPARE(first["race"]["name"].toString(), QStringLiteral("Stadtlauf"));
    QCOMPARE(first["race"]["distance"].toInt(), 10000);
    QCOMPARE(first["race"]["state"].toString(), QStringLiteral("running"));
    // The start text is the snapshot's wall time minus the race time, written as an ISO date and
    // time.
    QVERIFY(first["race"]["start"].toString().startsWith(QStringLiteral("2023-11-14T")));
    QCOMPARE(first["total"].toInt(), 250);
    QCOMPARE(first["results"].toArray().size(), LivePages::DefaultLimit);
    QCOMPARE(first["latest"].toArray().size(), LivePages::LatestCount);
    // 250 finishers, and the newest of them placed 250th, heads the "latest" list.
    QCOMPARE(first["latest"][0]["place"].toInt(), 250); // newest first
    const QJsonObject runner = first["results"][0].toObject();
    for (const char* key : {"place", "number", "name", "firstName", "club", "category", "categoryPlace", "time",
                            "status"})
        QVERIFY2(runner.contains(QLatin1String(key)), key);
    QCOMPARE(runner["status"].toString(), QStringLiteral("im Ziel"));
    QCOMPARE(runner["time"].toString(), session_->Table().GetCell(2, 1));

    // Offset 200 of 250 leaves only places 201 to 250, so there are 50 results, not 100.
    const QJsonObject last = page("?offset=200&limit=100");
    QCOMPARE(last["results"].toArray().size(), 50);
    QCOMPARE(last["results"][0]["place"].toInt(), 201);
    // A limit above the cap is cut to MaxLimit, or to the 250 there are if that is fewer.
    QCOMPARE(page("?limit=5000")["results"].toArray().size(), LivePages::MaxLimit < 250 ? LivePages::MaxLimit : 250);
    // Negative paging values give an empty page, not an error.
    QCOMPARE(page("?limit=-3&offset=-9")["results"].toArray().size(), 0);
    // A limit that is not a number falls back to the default.
    QCOMPARE(page("?limit=abc")["results"].toArray().size(), LivePages::DefaultLimit);
    QCOMPARE(page("?offset=9999")["results"].toArray().size(), 0);
}

void tst_LiveServer::searchFindsRunnersOnTheCourse()
{
    // Runners 1 and 2 finish in Race(2). Runner 8 is also named Müller… and is still on the
    // course, and runner 9 has a status of its own.
    const LiveStartList list = StartListOf({{"1", "Muster", "Max", "LG Süd", "M40", ""},
                                            {"2", "Müller", "Eva", "", "W30", ""},
                                            {"8", "Müllermann", "Jo", "", "M40", ""},
                                            {"9", "Krank", "Udo", "", "M40", "n. a."}});
    server_ = std::make_unique<LiveServer>();
    QString error;
    QVERIFY(server_->Listen(QHostAddress::LocalHost, 0, &error));
    server_->SetSnapshot(Race(2, list));
    const auto results = [this](const QByteArray& query) {
        return QJsonDocument::fromJson(Parse(Exchange(server_->Port(), Get("/results.json?" + query))).Body)["results"]
            .toArray();
    };
    // The percent-encoded query "müller" matches runner 2 and runner 8. The finisher comes first,
    // then the runner on the course, who has no place.
    const QJsonArray byName = results("q=m%C3%BCller");
    QCOMPARE(byName.size(), 2);
    QCOMPARE(byName[0]["status"].toString(), QStringLiteral("im Ziel"));
    QCOMPARE(byName[1]["number"].toString(), QStringLiteral("8"));
    QCOMPARE(byName[1]["status"].toString(), QStringLiteral("noch unterwegs"));
    QVERIFY(byName[1]["place"].isNull());
    QCOMPARE(results("q=9").at(0)["status"].toString(), QStringLiteral("n. a."));
    // The plus sign stands for a space, and both words must match one runner.
    QCOMPARE(results("q=Eva+M%C3%BCller").size(), 1);
    // Typed without umlauts, either way, and by club.
    QCOMPARE(results("q=mueller").size(), 2);
    QCOMPARE(results("q=MULLER").size(), 2);
    QCOMPARE(results("q=lg+sued").at(0)["number"].toString(), QStringLiteral("1"));
    // Runner 8 and runner 9 are in M40 too, but a category filter lists finishers only, so only
    // runner 1 is left, first in M40.
    QCOMPARE(results("category=M40").size(), 1); // finishers only
    QCOMPARE(results("category=M40").at(0)["categoryPlace"].toInt(), 1);
    QCOMPARE(results("q=nobody").size(), 0);
}

void tst_LiveServer::searchFolds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("found");
    // Each row gives a text, a query, and whether the query must be found in the text once both
    // are folded.
    QTest::newRow("umlaut as two letters") << "Müller" << "mueller" << true;
    QTest::newRow("umlaut as its letter") << "Müller" << "muller" << true;
    QTest::newRow("umlaut typed") << "Müller" << "MÜLL" << true;
    QTest::newRow("written with ue, typed with ü") << "Mueller" << "müller" << true;
    QTest::newRow("sharp s") << "Straße" << "strasse" << true;
    QTest::newRow("accents") << "José Ñúñez" << "jose nunez" << true;
    // Doubled and trimmed blanks must not stop a match.
    QTest::newRow("blanks") << "Anna  Lena" << " anna lena " << true;
    QTest::newRow("other letter") << "Müller" << "miller" << false;
    // The query's "ue" must not match the text's plain "u" followed by a different letter.
    QTest::newRow("umlaut is no plain vowel's pair") << "Muster" << "mueser" << false;
}

void tst_LiveServer::searchFolds()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(bool, found);
    // Text and query go through the same folding, and then a substring test decides the match.
    QCOMPARE(FoldedContains(FoldForSearch(text), FoldForSearch(query)), found);
}

void tst_LiveServer::pagesGetTimesAsListsShowThem()
{
    const LiveStartList list = StartListOf({{"1", "Muster", "Max", "", "M40", ""}, {"3", "Zu", "Spät", "", "", ""}});
    session_->Start();
    // The first finish is 2010 ms after the start.
    ticks_.Advance(2010);
    session_->Finish(QStringLiteral("1"), 10000, 2);
    ticks_.Advance(500);
    // Number 99 is not on the start list, so it is shown as unlisted.
    session_->Finish(QStringLiteral("99"), 10000, 2);
    // More finishes waiting for their numbers than the newest list holds.
    for (int i = 0; i < LivePages::LatestCount + 2; ++i) {
        ticks_.Advance(100);
        session_->Finish(QString(), 10000, 2);
    }
    // Wall time and tick 0 in the info, so only the race times matter here.
    const LiveSnapshotPtr snapshot = MakeLiveSnapshot(*session_, {QStringLiteral("Lauf"), 10000, 0, 0}, list);
    // Offset 0, limit 100, no search text and no category.
    const QJsonObject data = QJsonDocument::fromJson(LiveResultsJson(*snapshot, 0, 100, {}, {})).object();
    // Rounded up to the whole second, as the result lists publish it.
    QCOMPARE(data["results"][0]["clock"].toString(), QStringLiteral("0:00:03"));
    QCOMPARE(data["results"][0]["time"].toString(), session_->Table().GetCell(2, 1));
    QVERIFY(!data["results"][0]["unlisted"].toBool());
    QVERIFY(data["results"][1]["unlisted"].toBool());
    // The finishes without a number are counted, never shown in place of the named ones.
    const QJsonArray latest = data["latest"].toArray();
    // Only the two numbered finishes, 1 and 99, are shown in "latest".
    QCOMPARE(latest.size(), 2);
    QCOMPARE(latest[0]["number"].toString(), QStringLiteral("99"));
    QCOMPARE(data["waiting"].toInt(), LivePages::LatestCount + 2);
    // Finishes 1 and 99 plus the LatestCount + 2 without a number.
    QCOMPARE(data["total"].toInt(), LivePages::LatestCount + 4);

    // All of it in one document for a web host: finishers and runners on the course.
    const QJsonObject complete = QJsonDocument::fromJson(LiveCompleteJson(*snapshot)).object();
    QVERIFY(complete["complete"].toBool());
    QCOMPARE(complete["results"].toArray().size(), LivePages::LatestCount + 4);
    // Runner 3 is on the list without a finish, so it is the one runner on the course.
    QCOMPARE(complete["course"].toArray().size(), 1);
    QCOMPARE(complete["course"][0]["number"].toString(), QStringLiteral("3"));
    QCOMPARE(complete["latest"], data["latest"]);
    // Its pages read the data beside them, wherever they are put.
    const QByteArray page = LiveStaticPage(*snapshot, false);
    QVERIFY(page.contains("src=\"live.js\""));
    QVERIFY(page.contains("href=\"live.css\""));
    // No attribute value begins with a slash, so no link points at the root of a host.
    QVERIFY(!page.contains("\"/"));
    // The script asks for its data by a relative address, so it finds the file beside the page
    // wherever the files are placed.
    QVERIFY(LivePageAsset(QStringLiteral("live.js")).contains("\"results.json?\""));
}

// Two contests with guns ten minutes apart: a half marathon ranked by the gun
// with a split at km 10, and a 10 km ranked by the start mat.
void tst_LiveServer::contestsArePlacedByTheirOwnRule()
{
    // Each contest gets its own range of numbers and a single wave. The 10 km gun goes 10 minutes
    // after the half marathon's.
    constexpr qint64 Minute = 60 * 1000;
    Event event;
    Contest half;
    half.Name = QStringLiteral("Halbmarathon");
    half.Metres = 21097;
    // Numbers 1 to 99 run the half marathon.
    half.Runners.Ranges = {{1, 99}};
    half.Waves = {Wave()};
    half.Waves[0].GunMs = 0;
    // The half marathon has one timing point, a split at 10000 m.
    half.Points = {IntermediatePoint{10000, 0, 0, 0}};
    Contest ten;
    ten.Name = QStringLiteral("10 km");
    ten.Metres = 10000;
    ten.Rank = RankBy::Net;
    // Numbers 100 to 199 run the 10 km.
    ten.Runners.Ranges = {{100, 199}};
    ten.Waves = {Wave()};
    ten.Waves[0].GunMs = 10 * Minute;
    event.Contests = {half, ten};

    // Protocol rows in the order of arrival; 101 comes twice, its second finish gets no place.
    const QList<QPair<QString, qint64>> arrivals{{"101", 50 * Minute}, {"102", 51 * Minute}, {"103", 52 * Minute},
                                                 {"1", 60 * Minute},   {"2", 65 * Minute},   {"101", 70 * Minute}};
    LiveSource source;
    source.Info = {QStringLiteral("Stadtlauf"), 0, 0, 0};
    // The protocol's first row is a header, so the first arrival lands on row 1.
    source.Cells.append(QStringList{QStringLiteral("Platz"), QStringLiteral("Nr."), QStringLiteral("Zeit")});
    QList<FinishAt> finishes;
    for (const auto& [number, ms] : arrivals) {
        // The row given to each finish is the size of the table before its row is added.
        finishes.append({int(source.Cells.size()), number, ms});
        source.Cells.append(QStringList{QString(), number, ClockText(ms, 2)});
    }
    // RowCount includes the header row.
    source.RowCount = int(source.Cells.size());
    // Start-mat reads for 101 at 10:30 and 102 at 12:00; 103 has none. Runner 1 has a split read
    // at 25 minutes, and runner 2 has no read at all.
    const QList<RunnerRead> reads{{QStringLiteral("101"), {TimingPoint::Kind::Start, 0}, 10 * Minute + 30000},
                                  {QStringLiteral("102"), {TimingPoint::Kind::Start, 0}, 12 * Minute},
                                  {QStringLiteral("1"), {TimingPoint::Kind::Split, 10000}, 25 * Minute}};
    // ComputeTimes is given an empty participant list.
    source.Times = std::make_shared<const EventTimes>(ComputeTimes(event, ParticipantList(), finishes, reads));
    const LiveStartList list = StartListOf({{"1", "Eins", "Anna", "", "W40", ""},
                                            {"2", "Zwei", "Berta", "", "W40", ""},
                                            {"101", "Müller", "Carl", "", "M30", ""},
                                            {"102", "Vier", "Dora", "", "M30", ""},
                                            {"103", "Fünf", "Emil", "", "W40", ""}});
    const LiveSnapshotPtr snapshot = MakeLiveSnapshot(source, list);

    // 102 started later and is first by the mat; 103 has no start read: the gun stands in, flagged.
    const QJsonObject tenKm =
        QJsonDocument::fromJson(LiveResultsJson(*snapshot, 0, 100, {}, {}, QStringLiteral("10 km"))).object();
    const QJsonArray results = tenKm["results"].toArray();
    // Three placed finishers plus the second finish of 101, which has no place.
    QCOMPARE(results.size(), 4);
    const QList<std::tuple<QString, int, int, QString, QString, bool>> expected{
        {"102", 1, 1, "0:41:00", "0:39:00", false},
        {"101", 2, 2, "0:40:00", "0:39:30", false},
        {"103", 3, 1, "0:42:00", "0:42:00", true}};
    for (int i = 0; i < expected.size(); ++i) {
        const auto& [number, place, categoryPlace, gun, net, fromGun] = expected[i];
        QCOMPARE(results[i]["number"].toString(), number);
        QCOMPARE(results[i]["contest"].toString(), QStringLiteral("10 km"));
        QCOMPARE(results[i]["place"].toInt(), place);
        QCOMPARE(results[i]["categoryPlace"].toInt(), categoryPlace);
        QCOMPARE(results[i]["gun"].toString(), gun);
        QCOMPARE(results[i]["net"].toString(), net);
        // In a contest ranked by the mat, the shown clock is the net time.
        QCOMPARE(results[i]["clock"].toString(), net);
        QCOMPARE(results[i]["netFromGun"].toBool(), fromGun);
    }
    QCOMPARE(results[3]["number"].toString(), QStringLiteral("101"));
    QVERIFY(results[3]["place"].isNull());

    // By the gun; the split missed at km 10 is shown as missing.
    const QJsonObject halfMarathon =
        QJsonDocument::fromJson(LiveResultsJson(*snapshot, 0, 100, {}, {}, QStringLiteral("Halbmarathon"))).object();
    const QJsonArray halfResults = halfMarathon["results"].toArray();
    QCOMPARE(halfResults.size(), 2);
    QCOMPARE(halfResults[0]["number"].toString(), QStringLiteral("1"));
    QCOMPARE(halfResults[0]["place"].toInt(), 1);
    QCOMPARE(halfResults[0]["categoryPlace"].toInt(), 1);
    // The half marathon's gun is at 0, so runner 1's finish at 60 minutes gives 1:00:00, and its
    // split read gives 0:25:00.
    QCOMPARE(halfResults[0]["clock"].toString(), QStringLiteral("1:00:00"));
    QCOMPARE(halfResults[0]["splits"].toArray(), QJsonArray{QStringLiteral("0:25:00")});
    QCOMPARE(halfResults[1]["categoryPlace"].toInt(), 2);
    // Runner 2 has no read at km 10, so its split is null. It is second in W40 behind runner 1.
    QCOMPARE(halfResults[1]["splits"].toArray(), QJsonArray{QJsonValue()});

    const QJsonArray contests = tenKm["contests"].toArray();
    QCOMPARE(contests.size(), 2);
    QCOMPARE(contests[0]["name"].toString(), QStringLiteral("Halbmarathon"));
    QCOMPARE(contests[0]["rank"].toString(), QStringLiteral("gun"));
    QCOMPARE(contests[0]["splits"].toArray(), QJsonArray{10000});
    QVERIFY(!contests[0]["startMat"].toBool());
    QCOMPARE(contests[1]["rank"].toString(), QStringLiteral("net"));
    QCOMPARE(contests[1]["distance"].toInt(), 10000);
    QVERIFY(contests[1]["startMat"].toBool());
    // The categories of the 10 km come from its own runners, sorted.
    QCOMPARE(contests[1]["categories"].toArray(), QJsonArray({QStringLiteral("M30"), QStringLiteral("W40")}));

    // A search looks through every contest, whichever is chosen.
    const QJsonObject found =
        QJsonDocument::fromJson(LiveResultsJson(*snapshot, 0, 100, QStringLiteral("mueller"), {},
                                                QStringLiteral("Halbmarathon")))
            .object();
    // The query "mueller" matches both finishes of 101, which ran the 10 km, even though the half
    // marathon was chosen.
    QCOMPARE(found["total"].toInt(), 2);
    QCOMPARE(found["results"][0]["contest"].toString(), QStringLiteral("10 km"));
    // The document for a web host carries the contests too.
    QCOMPARE(QJsonDocument::fromJson(LiveCompleteJson(*snapshot)).object()["contests"].toArray(), contests);

    // Without the event's times the data stay those of one race.
    source.Times.reset();
    const QJsonObject plain =
        QJsonDocument::fromJson(LiveResultsJson(*MakeLiveSnapshot(source, list), 0, 100, {}, {})).object();
    QVERIFY(!plain.contains("contests"));
    QVERIFY(!plain["results"][0].toObject().contains("contest"));
    // Without contests the results keep the order of the protocol, where 101 arrived first.
    QCOMPARE(plain["results"][0]["number"].toString(), QStringLiteral("101"));
}

void tst_LiveServer::hostileTextsAreEscaped()
{
    server_ = std::make_unique<LiveServer>();
    QString error;
    QVERIFY(server_->Listen(QHostAddress::LocalHost, 0, &error));
    // Runner 2 carries the hostile text in every field.
    const LiveStartList list = StartListOf({{"2", Hostile, Hostile, Hostile, Hostile, ""}});
    // Race(2) is called only to fill the session; its snapshot is replaced by the next line's,
    // whose race name tries to close the title element.
    Race(2);
    server_->SetSnapshot(MakeLiveSnapshot(*session_, {QStringLiteral("</title><script>x()</script>"), 0, 0}, list));
    for (const QByteArray& target : {QByteArray("/"), QByteArray("/sprecher")}) {
        const QByteArray body = Parse(Exchange(server_->Port(), Get(target))).Body;
        // Only the page's own script elements.
        QCOMPARE(body.count("<script"), 2);
        QVERIFY(!body.contains("<script>alert"));
        QVERIFY(body.contains("&lt;/title&gt;&lt;script&gt;"));
        QVERIFY(body.contains("\\u003cscript\\u003ealert"));
        // The embedded data reads back as the very text.
        const qsizetype from = body.indexOf("id=\"data\">") + 10;
        const QJsonDocument data = QJsonDocument::fromJson(body.mid(from, body.indexOf("</script>", from) - from));
        QCOMPARE(data["latest"][0]["name"].toString(), Hostile);
    }
    const Reply json = Parse(Exchange(server_->Port(), Get("/results.json")));
    // In JSON the texts come back just as given, without HTML escaping.
    QCOMPARE(QJsonDocument::fromJson(json.Body)["results"][1]["club"].toString(), Hostile);
    QCOMPARE(QJsonDocument::fromJson(json.Body)["race"]["name"].toString(), QStringLiteral("</title><script>x()</script>"));
}

void tst_LiveServer::keepAliveAnswersInOrder()
{
    Serve();
    // Three pipelined requests. Only the last one asks to close, so the server must answer all
    // three on one connection and in order.
    const QByteArray two = "GET /results.json?limit=1 HTTP/1.1\r\n\r\nHEAD /nix HTTP/1.1\r\n\r\n"
                           "GET /sprecher HTTP/1.1\r\nConnection: close\r\n\r\n";
    const Reply first = Parse(Exchange(server_->Port(), two));
    QCOMPARE(first.Status, 200);
    QCOMPARE(first.Headers.value("connection"), QByteArray("keep-alive"));
    const Reply second = Parse(first.Rest);
    QCOMPARE(second.Status, 404);
    // The answer to HEAD has no body: the next answer follows its head.
    const Reply third = Parse(first.Rest.mid(first.Rest.indexOf("\r\n\r\n") + 4));
    QCOMPARE(third.Status, 200);
    // The third reply is the announcer page, so its body holds that page's text.
    QVERIFY(third.Body.contains("announcer"));
}

void tst_LiveServer::misbehavingClientsDoNotBlock()
{
    LiveServer::Limits limits;
    // Each connection gets 400 ms to finish a request before the server drops it.
    limits.RequestTimeoutMs = 400;
    Serve(limits);
    const quint16 port = server_->Port();
    std::vector<std::unique_ptr<QTcpSocket>> bad;
    // 60 stalled clients, 15 of each of the four kinds chosen by i % 4.
    for (int i = 0; i < 60; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket->waitForConnected(2000));
        switch (i % 4) {
        case 0: break; // says nothing
        case 1: socket->write("GET / HTTP/1.1\r\nHost: x\r\n"); break; // never ends its request
        case 2: socket->write(QByteArray(64 * 1024, 'Z')); break;       // garbage without end
        case 3: socket->write("GET /results.json?limit=1000 HTTP/1.1\r\n\r\n"); break; // never reads
        }
        socket->flush();
        bad.push_back(std::move(socket));
    }
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(Parse(Exchange(port, Get("/results.json"))).Status, 200);
    // A proper request must still be answered within 1000 ms while all 60 stall.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // Each of them is closed once its time is up.
    QTRY_COMPARE_WITH_TIMEOUT(server_->ConnectionCount(), 0, 3000);
}

void tst_LiveServer::connectionsAreBounded()
{
    LiveServer::Limits limits;
    limits.MaxConnections = 4;
    Serve(limits);
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < 4; ++i) {
        open.push_back(std::make_unique<QTcpSocket>());
        open.back()->connectToHost(QHostAddress::LocalHost, server_->Port());
        QVERIFY(open.back()->waitForConnected(2000));
    }
    // The server must have taken all four idle connections before the fifth is tried.
    QTRY_COMPARE(server_->ConnectionCount(), 4);
    // One more is closed at once, without an answer.
    QCOMPARE(Exchange(server_->Port(), Get("/"), 2000), QByteArray());
    open.clear();
    // Once the four idle sockets are closed, the server's count drops to 0 and a new client is
    // served again.
    QTRY_COMPARE(server_->ConnectionCount(), 0);
    QCOMPARE(Parse(Exchange(server_->Port(), Get("/"))).Status, 200);
}

void tst_LiveServer::eachAddressHasAShare()
{
    LiveServer::Limits limits;
    limits.MaxConnections = 6;
    limits.MaxPerAddress = 3;
    Serve(limits);
    const quint16 port = server_->Port();
    // One address holds no more than its share; the rest are closed at once.
    std::vector<std::unique_ptr<QTcpSocket>> greedy;
    for (int i = 0; i < 8; ++i)
        greedy.push_back(Idle("127.0.0.2", port));
    const auto closed = [&greedy] {
        return std::count_if(greedy.begin(), greedy.end(), [](const std::unique_ptr<QTcpSocket>& socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        });
    };
    QTRY_COMPARE(closed(), 5);
    QCOMPARE(server_->ConnectionCount(), 3);
    // A fourth address still finds a free place, since 3 of the 6 are in use.
    QCOMPARE(Parse(Exchange(port, Get("/results.json"), 5000, {QHostAddress("127.0.0.3")})).Status, 200);
    QTRY_COMPARE(server_->ConnectionCount(), 3); // the server has seen that client go

    // Many addresses fill every place: a newcomer from yet another address
    // is served, and the quietest connection of the address that holds the
    // most gives way, however many it holds.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    // Three more addresses bring the total to the maximum of 6.
    for (const char* from : {"127.0.0.4", "127.0.0.5", "127.0.0.6"})
        crowd.push_back(Idle(from, port));
    QTRY_COMPARE(server_->ConnectionCount(), 6);
    std::vector<QTcpSocket*> held;
    for (auto& socket : greedy) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            held.push_back(socket.get());
    }
    QCOMPARE(held.size(), size_t(3));
    // Starting a request makes these two connections more recent than held[0], so held[0] is the
    // quietest of the three.
    held[1]->write("GET / HTTP/1.1\r\n"); // the other two stay quiet longer
    held[2]->write("GET / HTTP/1.1\r\n");
    QVERIFY(held[1]->waitForBytesWritten(1000) && held[2]->waitForBytesWritten(1000));
    QTest::qWait(50);
    // A connection from a new address is served although all 6 places are taken. The address
    // holding 3 gives up its quietest connection.
    QCOMPARE(Parse(Exchange(port, Get("/results.json"), 5000, {QHostAddress("127.0.0.7")})).Status, 200);
    QVERIFY(ClosedByServer(*held[0]));
    QCOMPARE(held[1]->state(), QAbstractSocket::ConnectedState);
    for (auto& socket : crowd)
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
}

void tst_LiveServer::hostMustNameThisComputer_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");

    // The computer's own name, so that rows can test it alone, in capitals and under .local.
    const QByteArray name = QHostInfo::localHostName().toUtf8();
    QTest::newRow("address") << QByteArray("Host: 127.0.0.1\r\n") << 200;
    QTest::newRow("address and port") << QByteArray("Host: 127.0.0.1:8080\r\n") << 200;
    QTest::newRow("localhost") << QByteArray("Host: localhost:8080\r\n") << 200;
    QTest::newRow("localhost, capitals and final dot") << QByteArray("Host: LocalHost.\r\n") << 200;
    QTest::newRow("host name") << "Host: " + name + "\r\n" << 200;
    QTest::newRow("host name in .local") << "Host: " + name.toUpper() + ".local:8080\r\n" << 200;
    // A request without any Host header is still served.
    QTest::newRow("none (a simple tool)") << QByteArray() << 200;
    // Every address of this computer's interfaces is accepted as Host. The scope id is dropped and
    // IPv6 addresses are put in brackets, as they appear in the header.
    for (const QHostAddress& own : QNetworkInterface::allAddresses()) {
        const bool v6 = own.protocol() == QAbstractSocket::IPv6Protocol;
        QHostAddress bare = own;
        bare.setScopeId(QString());
        const QByteArray literal = (v6 ? "[" + bare.toString() + "]" : bare.toString()).toLatin1();
        QTest::addRow("own %s", literal.constData()) << "Host: " + literal + ":8080\r\n" << 200;
    }

    // Names and addresses that are not this computer's get 421, even when they contain a local
    // name or address, as the rows below show.
    QTest::newRow("other name") << QByteArray("Host: evil.example\r\n") << 421;
    QTest::newRow("other name and port") << QByteArray("Host: rebind.evil.example:8080\r\n") << 421;
    QTest::newRow("localhost as a subdomain") << QByteArray("Host: localhost.evil.example\r\n") << 421;
    QTest::newRow("address in a name") << QByteArray("Host: 127.0.0.1.nip.io\r\n") << 421;
    QTest::newRow("name within .local") << "Host: x" + name + ".local\r\n" << 421;
    QTest::newRow("other address") << QByteArray("Host: 192.0.2.7\r\n") << 421;
    QTest::newRow("other IPv6 address") << QByteArray("Host: [2001:db8::7]:8080\r\n") << 421;
    QTest::newRow("port not a number") << QByteArray("Host: localhost:http\r\n") << 421;
    QTest::newRow("IPv6 without its bracket") << QByteArray("Host: [::1\r\n") << 421;
    QTest::newRow("empty") << QByteArray("Host: \r\n") << 421;
    // Two Host headers are a malformed request: 400, not 421.
    QTest::newRow("two hosts") << QByteArray("Host: 127.0.0.1\r\nHost: evil.example\r\n") << 400;
}

void tst_LiveServer::hostMustNameThisComputer()
{
    QFETCH(QByteArray, headers);
    QFETCH(int, status);
    Serve();
    for (const QByteArray& target : {QByteArray("/results.json"), QByteArray("/")}) {
        const Reply reply =
            Parse(Exchange(server_->Port(), "GET " + target + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n"));
        QCOMPARE(reply.Status, status);
        if (status != 200) {
            // A refused request must not leak race data and must close the connection.
            QVERIFY(!reply.Body.contains("Stadtlauf"));
            QCOMPARE(reply.Headers.value("connection"), QByteArray("close"));
        }
    }
}

void tst_LiveServer::halfClosedRequestsAreAnswered_data()
{
    QTest::addColumn<QByteArray>("requests");
    QTest::addColumn<QList<int>>("statuses");

    const QByteArray host = "Host: 127.0.0.1\r\n";
    // Each row gives the bytes sent and the statuses expected in order. An empty list means no
    // answer at all.
    QTest::newRow("keep-alive, large answer") << "GET /results.json?limit=1000 HTTP/1.1\r\n" + host + "\r\n"
                                              << QList<int>{200};
    QTest::newRow("connection close") << Get("/") << QList<int>{200};
    QTest::newRow("HTTP/1.0") << QByteArray("GET /sprecher HTTP/1.0\r\n\r\n") << QList<int>{200};
    QTest::newRow("three in a row") << "GET /results.json?limit=1 HTTP/1.1\r\n" + host + "\r\nGET /nix HTTP/1.1\r\n" +
                                           host + "\r\nGET /sprecher HTTP/1.1\r\n" + host + "\r\n"
                                    << QList<int>{200, 404, 200};
    QTest::newRow("refused") << QByteArray("DELETE / HTTP/1.1\r\n\r\n") << QList<int>{405};
    // A request that never ends gets no answer once the client stops sending.
    QTest::newRow("unfinished") << QByteArray("GET / HTTP/1.1\r\n") << QList<int>{};
}

void tst_LiveServer::halfClosedRequestsAreAnswered()
{
    QFETCH(QByteArray, requests);
    QFETCH(QList<int>, statuses);
    // 2000 finishers, so the answer to limit=1000 is large.
    Serve({}, 2000);
    QElapsedTimer timer;
    timer.start();
    // The options passed to Exchange here differ from the defaults only in the second field.
    QByteArray raw = Exchange(server_->Port(), requests, 5000, {QHostAddress(), true});
    // The server closes after the answers, without waiting for a timeout.
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    // Each reply is parsed off the front of the remaining bytes, and its body must have the
    // announced length.
    for (const int status : statuses) {
        const Reply reply = Parse(raw);
        QCOMPARE(reply.Status, status);
        QCOMPARE(reply.Body.size(), reply.Headers.value("content-length").toLongLong());
        raw = reply.Rest;
    }
    // Nothing may follow the last expected reply.
    QCOMPARE(raw, QByteArray());
}

void tst_LiveServer::lastAnswersReachClientsThatSendMore_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    // More than the network buffers take: the client is still sending when the answer comes.
    const QByteArray more(16 * 1024 * 1024, 'm');
    QTest::newRow("huge header") << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Huge: " + more + "\r\n\r\n" << 431;
    // The announced length 16777216 is exactly 16 × 1024 × 1024, the size of the filler that
    // follows.
    QTest::newRow("refused body") << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16777216\r\n\r\n" + more
                                  << 413;
    QTest::newRow("more after the last request") << Get("/") + more << 200;
}

// The server closes after its last answer while the client is still sending:
// the answer must reach it all the same.
void tst_LiveServer::lastAnswersReachClientsThatSendMore()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    Serve();
    QElapsedTimer timer;
    timer.start();
    // The options passed to Exchange here differ from the defaults only in the third field.
    const Reply reply = Parse(Exchange(server_->Port(), request, 5000, {QHostAddress(), false, true}));
    QCOMPARE(reply.Status, status);
    QCOMPARE(reply.Body.size(), reply.Headers.value("content-length").toLongLong());
    // The answer must arrive well before Exchange's 5000 ms run out.
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
}

void tst_LiveServer::takenPortIsReported()
{
    QTcpServer other;
    // Port 0 gives this server a free port, which the live server then tries to take as well.
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    LiveServer server;
    QString error;
    // Listening on a port already in use must fail and report why.
    QVERIFY(!server.Listen(QHostAddress::LocalHost, other.serverPort(), &error));
    // The error text is German and must name the port that was taken.
    QVERIFY(error.contains(QStringLiteral("belegt")));
    QVERIFY(error.contains(QString::number(other.serverPort())));
    QVERIFY(!server.IsListening());
}

// Runs the tests without a GUI application. The moc include is needed because the test class with
// Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(tst_LiveServer)
#include "tst_LiveServer.moc"
