#pragma once

#include "live/LivePages.h"
#include "live/LiveSnapshot.h"

#include <QDateTime>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// The live pages in headless Chromium, served from 127.0.0.1 as the
// program's own server serves them or as a web host serves the uploaded files.

// Watches the page from inside and writes what it saw onto <body data-…>,
// which Chromium's dump of the page then shows: whether the connection notice
// or an empty list ever appeared, the most runners shown, and with
// data-teams="1" the team section after a click on its button, as laid out.
inline constexpr char CheckScript[] = R"JS("use strict";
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
inline const QDateTime DataTime(QDate(2026, 5, 1), QTime(14, 32, 10));

// Three finishers of two clubs with a team ranking of two.
inline LiveSnapshotPtr Race(RaceState state = RaceState::Stopped)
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
inline QHash<QString, QString> Seen(const QByteArray& dom)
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

// Chromium's program, or empty where none is installed.
inline QString FindChromium()
{
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// The page (`path` on the server) after `virtualMs` of the page's time; its dump's body attributes.
inline QHash<QString, QString> OpenInChromium(const QString& chromium, PageServer& server, const QString& path,
                                              int virtualMs)
{
    QTemporaryDir profile;
    QProcess browser;
    browser.setProcessChannelMode(QProcess::SeparateChannels);
    browser.start(chromium, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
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

Q_DECLARE_METATYPE(Fault)
