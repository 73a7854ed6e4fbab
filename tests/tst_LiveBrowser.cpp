#include "live/LivePages.h"
#include "live/LiveSnapshot.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The live pages in headless Chromium (skipped where no Chromium is
// installed), served from 127.0.0.1 as the program's own server serves them or
// as a web host serves the uploaded files. Chromium's window is at least 500 px
// wide: the phone's 390 px are a frame of that width.

namespace {

// Watches the page from inside and writes what it saw onto <body data-…>,
// which Chromium's dump of the page then shows: whether the connection notice
// or an empty list ever appeared, the most runners shown, and with
// data-teams="1" the team section after a click on its button, as laid out.
constexpr char CheckScript[] = R"JS("use strict";
(function () {
  const wantTeams = document.currentScript.dataset.teams === "1";
  // In a frame of a phone's width, the notes go onto the frame page's body.
  const seen = (window.top === window ? document : window.top.document).body.dataset;
  seen.notice = "";
  seen.emptied = "no";
  seen.runners = "0";
  seen.stale = "";
  function look() {
    const stale = document.getElementById("stale");
    if (stale && !stale.hidden) {
      const box = stale.getBoundingClientRect();
      seen.stale = stale.textContent;
      seen.staleInView = String(box.top >= 0 && box.top < 1 && box.bottom <= window.innerHeight && box.height > 0);
    }
    const notice = document.getElementById("status").textContent;
    if (notice) seen.notice = notice;
    const runners = document.querySelectorAll("#list li.runner").length;
    if (Number(seen.runners) > 0 && runners === 0) seen.emptied = "yes";
    seen.runners = String(Math.max(Number(seen.runners), runners));
    const button = document.getElementById("showTeams");
    if (wantTeams && !document.getElementById("views").hidden && button.getAttribute("aria-pressed") !== "true")
      button.click();
    const section = document.getElementById("teamSection");
    const teams = [...document.querySelectorAll("#teamGroups li.team")];
    if (!section.hidden && teams.length) {
      const width = document.documentElement.clientWidth;
      seen.width = String(width);
      seen.teams = teams.map(t => t.querySelector(".place").textContent + " " + t.querySelector(".name").textContent +
        " " + t.querySelector(".time").textContent + " [" +
        [...t.querySelectorAll(".member")].map(m => m.textContent).join(" | ") + "]").join(" / ");
      // Every team's sum and runners inside the screen, nothing to scroll sideways.
      seen.inside = String(teams.every(t => [...t.querySelectorAll(".time, .member")]
        .every(e => e.getBoundingClientRect().right <= width + 0.5)) &&
        document.documentElement.scrollWidth <= width);
      seen.groups = [...document.querySelectorAll("#teamGroups h3")].map(h => h.textContent).join(" / ");
      seen.listShown = String(!document.getElementById("listSection").hidden);
    }
  }
  new MutationObserver(look).observe(document.getElementById("main"),
                                     { childList: true, subtree: true, characterData: true, attributes: true });
  setInterval(look, 50);
  look();
})();
)JS";

// What a request for the data gets instead of its answer.
enum class Fault
{
    None,
    NotFound,  // 404, as a web host answers while the file is replaced
    Dropped,   // the connection closed without a word
    HalfBody,  // the connection closed halfway through the answer
};

// A web server on 127.0.0.1 that serves the live pages with the check script
// and answers the requests for the data with the faults given, one per request.
class PageServer : public QObject
{
public:
    PageServer(LiveSnapshotPtr snapshot, bool webHost, bool teams)
        : snapshot_(std::move(snapshot)), webHost_(webHost), teams_(teams)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
            }
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }

    quint16 Port() const { return server_.serverPort(); }
    QList<Fault> Faults; // for the coming requests of the data, in turn
    int DataRequests = 0;

private:
    void Read(QTcpSocket* socket)
    {
        QByteArray& request = pending_[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QByteArray target = request.split(' ').value(1);
        pending_.remove(socket);
        const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        LiveAnswer answer;
        Fault fault = Fault::None;
        if (path == "/phone") {
            answer.ContentType = "text/html; charset=utf-8";
            answer.Body = "<!DOCTYPE html><html><body style=\"margin:0\"><iframe src=\"/\" "
                          "style=\"width:390px;height:844px;border:0\"></iframe></body></html>";
        } else if (path == "/check.js") {
            answer.ContentType = "text/javascript; charset=utf-8";
            answer.Body = CheckScript;
        } else if (webHost_ && (path == "/" || path == "/results.json")) {
            answer.ContentType = path == "/" ? "text/html; charset=utf-8" : "application/json";
            answer.Body = path == "/" ? LiveStaticPage(*snapshot_, false) : LiveCompleteJson(*snapshot_);
        } else {
            answer = pages_.Answer(snapshot_, target, {}, std::chrono::steady_clock::now());
        }
        // The pages forbid frames; the phone's frame is the test's own.
        for (auto& [name, value] : answer.Headers) {
            if (name == "Content-Security-Policy")
                value.replace("; frame-ancestors 'none'", "");
        }
        if (path == "/")
            answer.Body.replace("</body>", QByteArray("<script src=\"check.js\" data-teams=\"") +
                                               (teams_ ? "1" : "0") + "\"></script></body>");
        if (path == "/results.json") {
            ++DataRequests;
            if (!Faults.isEmpty())
                fault = Faults.takeFirst();
        }
        if (fault == Fault::Dropped) {
            socket->abort();
            return;
        }
        if (fault == Fault::NotFound) {
            answer.Status = 404;
            answer.ContentType = "text/html";
            answer.Body = "<h1>Not Found</h1>";
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.Status) + " X\r\nContent-Type: " +
                          answer.ContentType + "\r\nContent-Length: " + QByteArray::number(answer.Body.size()) +
                          "\r\nConnection: close\r\n";
        if (!answer.ETag.isEmpty())
            head += "ETag: " + answer.ETag + "\r\n";
        for (const auto& [name, value] : answer.Headers)
            head += name + ": " + value + "\r\n";
        socket->write(head + "\r\n" + (fault == Fault::HalfBody ? answer.Body.left(answer.Body.size() / 2)
                                                                 : answer.Body));
        if (fault == Fault::HalfBody) {
            socket->flush();
            socket->abort();
        } else {
            socket->disconnectFromHost();
        }
    }

    LiveSnapshotPtr snapshot_;
    bool webHost_;
    bool teams_;
    QTcpServer server_;
    LivePages pages_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

// When the test races' data were taken, as the pages show it.
const QDateTime DataTime(QDate(2026, 5, 1), QTime(14, 32, 10));

// Three finishers of two clubs with a team ranking of two.
LiveSnapshotPtr Race(RaceState state = RaceState::Stopped)
{
    LiveSource source;
    source.State = state;
    source.Cells.append(QStringList{QStringLiteral("Platz"), QStringLiteral("Nr."), QStringLiteral("Zeit")});
    const QList<LiveParticipant> runners{
        {"1", "Grün-Weiß-Langenname", "Maximiliane", "Turn- und Sportverein Grün-Weiß Öhringen 1862 e.V.", "W40",
         "", {}, Gender::Female},
        {"2", "Muster", "Eva", "Turn- und Sportverein Grün-Weiß Öhringen 1862 e.V.", "W45", "", {}, Gender::Female},
        {"3", "Schmidt", "Anna", "LG Nord", "W40", "", {}, Gender::Female}};
    for (const LiveParticipant& runner : runners)
        source.Cells.append(QStringList{QString(), runner.Number, QStringLiteral("1:4%1.12,34").arg(runner.Number)});
    source.RowCount = int(source.Cells.size());
    TeamRules rules;
    rules.Counting = 2;
    source.Info = {QStringLiteral("Stadtlauf"), 10000, DataTime.toMSecsSinceEpoch(), 0, rules};
    LiveStartList list;
    list.Find = [runners](const QString& number) -> std::optional<LiveParticipant> {
        for (const LiveParticipant& runner : runners)
            if (runner.Number == number)
                return runner;
        return std::nullopt;
    };
    return MakeLiveSnapshot(source, list);
}

// The <body> attributes data-* of Chromium's dump of the page.
QHash<QString, QString> Seen(const QByteArray& dom)
{
    QHash<QString, QString> seen;
    const QString text = QString::fromUtf8(dom);
    const QRegularExpressionMatch body = QRegularExpression(QStringLiteral("<body([^>]*)>")).match(text);
    static const QRegularExpression attribute(QStringLiteral("data-([a-z-]+)=\"([^\"]*)\""));
    for (const QRegularExpressionMatch& match : attribute.globalMatch(body.captured(1))) {
        QString value = match.captured(2);
        value.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        seen.insert(match.captured(1), value);
    }
    return seen;
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class tst_LiveBrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keepsWhatItShowsWhenAFetchFails_data();
    void keepsWhatItShowsWhenAFetchFails();
    void dataThatStopComingAreToldAtTheTop_data();
    void dataThatStopComingAreToldAtTheTop();
    void teamSectionAtPhoneWidth_data();
    void teamSectionAtPhoneWidth();

private:
    // The page (`path` on the server) after `virtualMs` of the page's time; its dump's body attributes.
    QHash<QString, QString> Open(PageServer& server, const QString& path, int virtualMs);

    QString chromium_;
};

void tst_LiveBrowser::initTestCase()
{
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        chromium_ = QStandardPaths::findExecutable(QLatin1String(name));
        if (!chromium_.isEmpty())
            return;
    }
    QSKIP("Chromium is not installed");
}

QHash<QString, QString> tst_LiveBrowser::Open(PageServer& server, const QString& path, int virtualMs)
{
    QTemporaryDir profile;
    QProcess browser;
    browser.setProcessChannelMode(QProcess::SeparateChannels);
    browser.start(chromium_, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                              QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                              QStringLiteral("--user-data-dir=") + profile.path(),
                              QStringLiteral("--window-size=500,900"),
                              QStringLiteral("--virtual-time-budget=%1").arg(virtualMs), QStringLiteral("--dump-dom"),
                              QStringLiteral("http://127.0.0.1:%1%2").arg(server.Port()).arg(path)});
    // The server answers on this thread: events are handled while Chromium runs.
    if (!QTest::qWaitFor([&] { return browser.state() == QProcess::NotRunning; }, 60000)) {
        browser.kill();
        browser.waitForFinished();
        return {};
    }
    return Seen(browser.readAllStandardOutput());
}

void tst_LiveBrowser::keepsWhatItShowsWhenAFetchFails_data()
{
    QTest::addColumn<bool>("webHost");
    QTest::addColumn<QList<Fault>>("faults");
    QTest::addColumn<bool>("notice");
    // The first fetch gets the data, then fetches fail; the next get the data again.
    for (const bool webHost : {false, true}) {
        const char* where = webHost ? "web host" : "own server";
        QTest::addRow("%s, 404", where) << webHost << QList{Fault::None, Fault::NotFound} << false;
        QTest::addRow("%s, connection dropped", where) << webHost << QList{Fault::None, Fault::Dropped} << false;
        QTest::addRow("%s, half an answer", where) << webHost << QList{Fault::None, Fault::HalfBody} << false;
    }
    // A lasting failure is told, and still nothing shown goes.
    QTest::addRow("own server, gone for a while")
        << false << QList{Fault::None, Fault::Dropped, Fault::NotFound, Fault::Dropped, Fault::Dropped} << true;
}

void tst_LiveBrowser::keepsWhatItShowsWhenAFetchFails()
{
    QFETCH(bool, webHost);
    QFETCH(QList<Fault>, faults);
    QFETCH(bool, notice);
    PageServer server(Race(), webHost, false);
    server.Faults = faults;
    const QHash<QString, QString> seen = Open(server, QStringLiteral("/"), 12000);
    QVERIFY2(!seen.isEmpty(), "no dump of the page");
    QCOMPARE(seen.value("runners"), QStringLiteral("3"));
    QCOMPARE(seen.value("emptied"), QStringLiteral("no"));
    QCOMPARE(seen.value("notice").isEmpty(), !notice);
    // It asked again after the failures.
    QVERIFY2(server.DataRequests > faults.size(), qPrintable(QString::number(server.DataRequests)));
}

void tst_LiveBrowser::dataThatStopComingAreToldAtTheTop_data()
{
    QTest::addColumn<bool>("webHost");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QList<Fault>>("faults");
    QTest::addColumn<bool>("told");
    const QList<Fault> gone{Fault::None, Fault::Dropped, Fault::NotFound, Fault::Dropped, Fault::Dropped};
    // A web host serves the same file for good once the program stops sending; the program's own server answers
    // only while the program runs.
    QTest::newRow("web host, running race, same data for a minute") << true << true << QList<Fault>() << true;
    QTest::newRow("web host, race over, same data for a minute") << true << false << QList<Fault>() << false;
    QTest::newRow("own server, running race, no finish for a minute") << false << true << QList<Fault>() << false;
    QTest::newRow("web host, fetches fail") << true << false << gone << true;
    QTest::newRow("own server, fetches fail") << false << true << gone << true;
}

void tst_LiveBrowser::dataThatStopComingAreToldAtTheTop()
{
    QFETCH(bool, webHost);
    QFETCH(bool, running);
    QFETCH(QList<Fault>, faults);
    QFETCH(bool, told);
    PageServer server(Race(running ? RaceState::Running : RaceState::Stopped), webHost, false);
    server.Faults = faults;
    const QHash<QString, QString> seen = Open(server, QStringLiteral("/"), faults.isEmpty() ? 75000 : 15000);
    QVERIFY2(!seen.isEmpty(), "no dump of the page");
    QCOMPARE(seen.value("runners"), QStringLiteral("3"));
    if (!told) {
        QCOMPARE(seen.value("stale"), QString());
        return;
    }
    QCOMPARE(seen.value("stale"), QStringLiteral("Stand 14:32 – keine neuen Daten"));
    QCOMPARE(seen.value("stale-in-view"), QStringLiteral("true"));
}

void tst_LiveBrowser::teamSectionAtPhoneWidth_data()
{
    QTest::addColumn<bool>("webHost");
    QTest::newRow("own server") << false;
    QTest::newRow("web host") << true;
}

void tst_LiveBrowser::teamSectionAtPhoneWidth()
{
    QFETCH(bool, webHost);
    PageServer server(Race(), webHost, true);
    const QHash<QString, QString> seen = Open(server, QStringLiteral("/phone"), 8000);
    QVERIFY2(!seen.isEmpty(), "no dump of the page");
    QCOMPARE(seen.value("width"), QStringLiteral("390"));
    QCOMPARE(seen.value("groups"), QStringLiteral("Frauen"));
    QCOMPARE(seen.value("teams"),
             QStringLiteral("1. Turn- und Sportverein Grün-Weiß Öhringen 1862 e.V. 3:23:26 "
                            "[Grün-Weiß-Langenname, Maximiliane (1) 1:41:13 | Muster, Eva (2) 1:42:13] / "
                            " LG Nord 1:43:13 [Schmidt, Anna (3) 1:43:13]"));
    QCOMPARE(seen.value("inside"), QStringLiteral("true"));
    QCOMPARE(seen.value("list-shown"), QStringLiteral("false"));
    QCOMPARE(seen.value("notice"), QString());
}

QTEST_GUILESS_MAIN(tst_LiveBrowser)
#include "tst_LiveBrowser.moc"
