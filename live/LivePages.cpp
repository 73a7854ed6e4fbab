#include "live/LivePages.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {
// The pages' script and style sheet, served by the program itself.
constexpr char Script[] = R"JS("use strict";
(function () {
  const announcer = document.body.classList.contains("announcer");
  const view = { offset: 0, q: "", category: "" };
  const pageSize = 100;
  let etag = "";
  let asked = 0;
  let timer = 0;
  const clock = { ms: 0, at: performance.now(), running: false };

  function el(id) { return document.getElementById(id); }
  function fullName(r) { return [r.firstName, r.name].filter(Boolean).join(" "); }
  function raceTime(ms) {
    const s = Math.floor(ms / 1000);
    const mm = String(Math.floor(s / 60) % 60).padStart(2, "0");
    return Math.floor(s / 3600) + ":" + mm + ":" + String(s % 60).padStart(2, "0");
  }
  function row(cells) {
    const tr = document.createElement("tr");
    for (const c of cells) {
      const td = document.createElement("td");
      td.textContent = c[0];
      if (c[1]) td.className = c[1];
      tr.appendChild(td);
    }
    return tr;
  }
  function runnerCells(r) {
    const time = r.place ? r.time : r.status;
    return [[r.place ? r.place + "." : "", "num"], [r.number, "num"], [fullName(r)], [r.club],
            [r.category], [r.categoryPlace ? r.categoryPlace + "." : "", "num"],
            [r.status && r.status !== "im Ziel" && r.place ? time + " (" + r.status + ")" : time, "num"]];
  }
  function fill(id, runners) {
    const body = el(id);
    body.replaceChildren(...runners.map(r => row(runnerCells(r))));
    if (runners.length === 0) body.appendChild(row([["Noch niemand", "empty"]]));
  }
  function render(data) {
    const race = data.race;
    document.title = (race.name || "Live-Ergebnisse") + (announcer ? " – Sprecher" : "");
    el("race").textContent = race.name || "Live-Ergebnisse";
    const parts = [];
    if (race.start) parts.push("Start " + new Date(race.start).toLocaleTimeString("de-DE"));
    if (race.distance) parts.push((race.distance / 1000).toLocaleString("de-DE") + " km");
    parts.push({ idle: "vor dem Start", running: "läuft", stopped: "beendet" }[race.state] || "");
    el("info").textContent = parts.join(" · ");
    clock.running = race.state === "running";
    fill("latest", data.latest);
    if (announcer) return;
    const select = el("category");
    const wanted = ["", ...data.categories];
    if ([...select.options].map(o => o.value).join("\n") !== wanted.join("\n")) {
      const chosen = select.value;
      select.replaceChildren(...wanted.map(c => {
        const o = document.createElement("option");
        o.value = c;
        o.textContent = c || "Alle Klassen";
        return o;
      }));
      select.value = chosen;
    }
    fill("list", data.results);
    el("listTitle").textContent = view.q ? "Suche" : view.category ? "Klasse " + view.category : "Gesamtliste";
    const last = Math.min(data.offset + data.results.length, data.total);
    el("pageInfo").textContent = data.total ? (data.offset + 1) + "–" + last + " von " + data.total : "";
    el("prev").disabled = data.offset <= 0;
    el("next").disabled = last >= data.total;
  }
  function takeClock(response) {
    const ms = Number(response.headers.get("X-Race-Time-Ms"));
    if (!Number.isNaN(ms)) { clock.ms = ms; clock.at = performance.now(); }
  }
  function tick() {
    const ms = clock.running ? clock.ms + performance.now() - clock.at : clock.ms;
    el("clock").textContent = raceTime(ms);
  }
  async function poll() {
    clearTimeout(timer);
    const number = ++asked;
    const query = new URLSearchParams({ offset: view.offset, limit: announcer ? 0 : pageSize });
    if (view.q) query.set("q", view.q);
    if (view.category) query.set("category", view.category);
    try {
      const response = await fetch("/results.json?" + query, {
        cache: "no-store", headers: etag ? { "If-None-Match": etag } : {} });
      if (number !== asked) return;
      takeClock(response);
      if (response.status === 200) {
        const data = await response.json();
        if (number !== asked) return;
        etag = response.headers.get("ETag") || "";
        render(data);
      }
      el("status").textContent = "";
    } catch (e) {
      if (number === asked) el("status").textContent = "Keine Verbindung zum Zeitnahme-Computer, neuer Versuch läuft …";
    }
    if (number === asked) timer = setTimeout(poll, 1000);
  }
  function changeView(change) {
    Object.assign(view, change);
    etag = "";
    poll();
  }
  const data = JSON.parse(el("data").textContent);
  clock.ms = data.race.raceTimeMs;
  render(data);
  tick();
  setInterval(tick, 200);
  if (!announcer) {
    let typing = 0;
    el("q").addEventListener("input", () => {
      clearTimeout(typing);
      typing = setTimeout(() => changeView({ q: el("q").value.trim(), offset: 0 }), 300);
    });
    el("search").addEventListener("submit", e => { e.preventDefault(); changeView({ q: el("q").value.trim(), offset: 0 }); });
    el("category").addEventListener("change", () => changeView({ category: el("category").value, offset: 0 }));
    el("prev").addEventListener("click", () => changeView({ offset: Math.max(0, view.offset - pageSize) }));
    el("next").addEventListener("click", () => changeView({ offset: view.offset + pageSize }));
  }
  poll();
})();
)JS";

constexpr char Style[] = R"CSS(* { box-sizing: border-box; }
body { margin: 0; font-family: "Liberation Sans", Arial, sans-serif; background: #f4f4f4; color: #111; }
header { background: #14325c; color: #fff; padding: 0.6em 1em; display: flex; flex-wrap: wrap; align-items: baseline; gap: 0.3em 1.2em; }
h1 { margin: 0; font-size: 1.4em; }
h2 { font-size: 1.1em; margin: 1em 0 0.4em; }
#clock { font-variant-numeric: tabular-nums; font-weight: bold; font-size: 1.4em; margin-left: auto; }
main { padding: 0 0.6em 1em; max-width: 70em; margin: 0 auto; }
form { display: flex; flex-wrap: wrap; gap: 0.5em; margin-top: 0.8em; }
input, select, button { font: inherit; padding: 0.4em; }
input { flex: 1 1 12em; }
table { width: 100%; border-collapse: collapse; background: #fff; }
th, td { text-align: left; padding: 0.3em 0.4em; border-bottom: 1px solid #ddd; }
th { background: #e4e8ee; }
.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.empty { color: #777; }
nav { display: flex; gap: 1em; align-items: center; margin-top: 0.6em; }
#status { color: #a00; }
@media (max-width: 40em) { .wide { display: none; } }
body.announcer { background: #000; color: #fff; }
body.announcer header { background: #000; font-size: 2.2vw; }
body.announcer #clock { font-size: 3.5em; color: #ff0; }
body.announcer main { max-width: none; }
body.announcer table { background: #000; font-size: max(1.4em, 2.6vw); }
body.announcer th { background: #222; color: #ccc; }
body.announcer td { border-bottom: 1px solid #333; }
body.announcer tr:first-child td { color: #7f7; }
)CSS";

constexpr char SecurityPolicy[] = "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                                  "img-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

QString StateName(RaceState state)
{
    switch (state) {
    case RaceState::Running:
        return QStringLiteral("running");
    case RaceState::Stopped:
        return QStringLiteral("stopped");
    case RaceState::Idle:
        break;
    }
    return QStringLiteral("idle");
}

QJsonObject RunnerJson(const LiveRunner& runner)
{
    return {{QStringLiteral("place"), runner.Place > 0 ? QJsonValue(runner.Place) : QJsonValue()},
            {QStringLiteral("number"), runner.Number},
            {QStringLiteral("name"), runner.Name},
            {QStringLiteral("firstName"), runner.FirstName},
            {QStringLiteral("club"), runner.Club},
            {QStringLiteral("category"), runner.Category},
            {QStringLiteral("categoryPlace"), runner.CategoryPlace > 0 ? QJsonValue(runner.CategoryPlace) : QJsonValue()},
            {QStringLiteral("time"), runner.Time},
            {QStringLiteral("status"), !runner.Status.isEmpty() ? runner.Status
                                       : runner.Place > 0       ? QStringLiteral("im Ziel")
                                                                : QStringLiteral("noch unterwegs")}};
}

bool Matches(const LiveRunner& runner, const QString& search)
{
    if (runner.Number == search)
        return true;
    for (const QString* field : {&runner.Name, &runner.FirstName})
        if (field->contains(search, Qt::CaseInsensitive))
            return true;
    return (runner.FirstName + u' ' + runner.Name).contains(search, Qt::CaseInsensitive);
}

// JSON inside a page's script element: no "<" may end the element early.
QByteArray ForScriptElement(QByteArray json)
{
    return json.replace('<', "\\u003c").replace('>', "\\u003e").replace('&', "\\u0026");
}

QByteArray Page(const LiveSnapshot& snapshot, bool announcer, const QByteArray& data)
{
    const QString title = snapshot.RaceName.isEmpty() ? QStringLiteral("Live-Ergebnisse") : snapshot.RaceName;
    const QString columns = QStringLiteral("<thead><tr><th class=\"num\">Platz</th><th class=\"num\">Nr.</th>"
                                           "<th>Name</th><th>Verein</th><th>AK</th><th class=\"num\">AK-Pl.</th>"
                                           "<th class=\"num\">Zeit</th></tr></thead>");
    QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">"
                                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                                  "<title>%1</title><link rel=\"stylesheet\" href=\"/live.css\"></head>\n")
                       .arg(title.toHtmlEscaped());
    page += QStringLiteral("<body class=\"%1\"><header><h1 id=\"race\">%2</h1><div id=\"info\"></div>"
                           "<div id=\"clock\"></div></header>\n<main>")
                .arg(announcer ? QStringLiteral("announcer") : QStringLiteral("results"), title.toHtmlEscaped());
    if (!announcer)
        page += QStringLiteral("<form id=\"search\"><input id=\"q\" type=\"search\" placeholder=\"Startnummer oder "
                               "Name suchen\" aria-label=\"Suche\" maxlength=\"100\"><select id=\"category\" "
                               "aria-label=\"Klasse\"></select></form>");
    page += QStringLiteral("<h2>Zuletzt im Ziel</h2><table>%1<tbody id=\"latest\"></tbody></table>").arg(columns);
    if (!announcer)
        page += QStringLiteral("<h2 id=\"listTitle\">Gesamtliste</h2><table>%1<tbody id=\"list\"></tbody></table>"
                               "<nav><button id=\"prev\" type=\"button\">Zurück</button><span id=\"pageInfo\"></span>"
                               "<button id=\"next\" type=\"button\">Weiter</button></nav>")
                    .arg(columns);
    page += QStringLiteral("<p id=\"status\"></p><noscript>Diese Seite braucht JavaScript, um sich selbst zu "
                           "aktualisieren.</noscript></main>\n<script type=\"application/json\" id=\"data\">");
    return page.toUtf8() + ForScriptElement(data) + "</script><script src=\"/live.js\"></script></body></html>\n";
}

QString QueryValue(const QUrlQuery& query, const QString& key)
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

int IntValue(const QUrlQuery& query, const QString& key, int fallback, int max)
{
    bool ok = false;
    const int value = QueryValue(query, key).toInt(&ok);
    return ok ? std::clamp(value, 0, max) : fallback;
}
} // namespace

QByteArray LiveResultsJson(const LiveSnapshot& snapshot, int offset, int limit, const QString& search,
                           const QString& category)
{
    QJsonObject race{{QStringLiteral("name"), snapshot.RaceName},
                     {QStringLiteral("start"),
                      snapshot.StartWallMs > 0
                          ? QJsonValue(QDateTime::fromMSecsSinceEpoch(snapshot.StartWallMs).toString(Qt::ISODateWithMs))
                          : QJsonValue()},
                     {QStringLiteral("distance"), snapshot.Distance},
                     {QStringLiteral("state"), StateName(snapshot.State)},
                     {QStringLiteral("raceTimeMs"), snapshot.RaceMs}};
    QJsonArray latest;
    for (qsizetype i = snapshot.Finishers.size() - 1; i >= 0 && latest.size() < LivePages::LatestCount; --i)
        latest.append(RunnerJson(snapshot.Finishers[i]));

    // Only a search reaches the runners still on the course.
    QJsonArray results;
    int total = 0;
    const auto take = [&](const LiveRunner& runner) {
        if (total >= offset && results.size() < limit)
            results.append(RunnerJson(runner));
        ++total;
    };
    for (const LiveRunner& runner : snapshot.Finishers) {
        if ((category.isEmpty() || runner.Category == category) && (search.isEmpty() || Matches(runner, search)))
            take(runner);
    }
    if (!search.isEmpty()) {
        for (const LiveRunner& runner : snapshot.OnTheCourse) {
            if ((category.isEmpty() || runner.Category == category) && Matches(runner, search))
                take(runner);
        }
    }
    const QJsonObject data{{QStringLiteral("race"), race},
                           {QStringLiteral("total"), total},
                           {QStringLiteral("offset"), offset},
                           {QStringLiteral("limit"), limit},
                           {QStringLiteral("categories"), QJsonArray::fromStringList(snapshot.Categories)},
                           {QStringLiteral("latest"), latest},
                           {QStringLiteral("results"), results}};
    return QJsonDocument(data).toJson(QJsonDocument::Compact);
}

LivePages::LivePages() : instance_(QByteArray::number(QRandomGenerator::global()->generate(), 36)) {}

QByteArray LivePages::ETagOf(const LiveSnapshot& snapshot) const
{
    return "W/\"" + instance_ + '-' + QByteArray::number(snapshot.Version) + '"';
}

LiveAnswer LivePages::Answer(const LiveSnapshotPtr& snapshot, const QByteArray& target,
                             const QByteArray& ifNoneMatch, std::chrono::steady_clock::time_point now)
{
    const qsizetype queryAt = target.indexOf('?');
    const QByteArray path = queryAt < 0 ? target : target.left(queryAt);
    LiveAnswer answer;
    answer.Headers = {{"Cache-Control", "no-cache"},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Referrer-Policy", "no-referrer"},
                      {"Content-Security-Policy", SecurityPolicy}};
    if (path == "/live.js" || path == "/live.css") {
        answer.ContentType = path == "/live.js" ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8";
        answer.Body = path == "/live.js" ? QByteArray(Script) : QByteArray(Style);
        answer.ETag = "\"" + instance_ + "-static\"";
    } else if (path == "/" || path == "/sprecher" || path == "/results.json") {
        if (!snapshot) {
            answer.Status = 503;
            answer.ContentType = "text/plain; charset=utf-8";
            answer.Body = QStringLiteral("Die Ergebnisse sind noch nicht bereit.\n").toUtf8();
            return answer;
        }
        answer.Headers.append(qMakePair(QByteArray("X-Race-Time-Ms"), QByteArray::number(snapshot->RaceMsAt(now))));
        answer.ETag = ETagOf(*snapshot);
        if (cachedVersion_ != snapshot->Version) {
            cache_.clear();
            cachedVersion_ = snapshot->Version;
        }
        // Bounded: a client that makes up queries only empties the cache.
        if (cache_.size() > 200)
            cache_.clear();
        auto cached = cache_.constFind(target);
        if (cached == cache_.constEnd()) {
            LiveAnswer fresh;
            if (path == "/results.json") {
                QString text = QString::fromUtf8(target.mid(queryAt + 1));
                const QUrlQuery query(queryAt < 0 ? QString() : text.replace(u'+', QStringLiteral("%20")));
                fresh.ContentType = "application/json; charset=utf-8";
                fresh.Body = LiveResultsJson(*snapshot, IntValue(query, QStringLiteral("offset"), 0, INT_MAX),
                                             IntValue(query, QStringLiteral("limit"), DefaultLimit, MaxLimit),
                                             QueryValue(query, QStringLiteral("q")).trimmed(),
                                             QueryValue(query, QStringLiteral("category")));
            } else {
                const bool announcer = path == "/sprecher";
                fresh.ContentType = "text/html; charset=utf-8";
                fresh.Body = Page(*snapshot, announcer,
                                  LiveResultsJson(*snapshot, 0, announcer ? 0 : DefaultLimit, QString(), QString()));
            }
            cached = cache_.insert(target, fresh);
        }
        answer.ContentType = cached->ContentType;
        answer.Body = cached->Body;
    } else {
        answer.Status = 404;
        answer.ContentType = "text/plain; charset=utf-8";
        answer.Body = QStringLiteral("Diese Seite gibt es nicht.\n").toUtf8();
        return answer;
    }
    for (const QByteArray& tag : ifNoneMatch.split(',')) {
        if (tag.trimmed() == answer.ETag || tag.trimmed() == "*") {
            answer.Status = 304;
            answer.Body.clear();
            break;
        }
    }
    return answer;
}
