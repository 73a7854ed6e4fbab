"use strict";
(function () {
  const announcer = document.body.classList.contains("announcer");
  const view = { offset: 0, q: "", category: "", contest: "", teams: false, teamOffset: 0 };
  const pageSize = 100;
  let etag = "";
  let asked = 0;
  let timer = 0;
  let shown = null;
  // Fetches that failed one after another: one alone (a file being replaced on a web host) is not worth a word.
  let failures = 0;
  // When the data last changed, on this device's clock, and the data's text then: a web host answers with the
  // same file for good when the program has stopped sending.
  let changedAt = performance.now();
  let lastText = "";
  let receivedAt = new Date();
  // A running race's data that have not changed for this long are no longer coming (the program sends at least
  // every 20 seconds while a race runs).
  const staleMs = 60000;
  // The event's contests (none in a race of one): each has its own list and places.
  let contests = [];
  const clock = { ms: 0, at: performance.now(), running: false, start: 0 };

  function el(id) { return document.getElementById(id); }
  function raceTime(ms) {
    const s = Math.floor(Math.max(0, ms) / 1000);
    const mm = String(Math.floor(s / 60) % 60).padStart(2, "0");
    return Math.floor(s / 3600) + ":" + mm + ":" + String(s % 60).padStart(2, "0");
  }
  // As the program folds for its search: without case and accents, umlauts also as "ae", "oe", "ue".
  function folds(text) {
    const lower = String(text).toLowerCase().replace(/\s+/g, " ").trim().replace(/ß/g, "ss");
    const german = lower.replace(/ä/g, "ae").replace(/ö/g, "oe").replace(/ü/g, "ue");
    const plain = t => t.normalize("NFKD").replace(/\p{Mn}/gu, "");
    return [plain(lower), plain(german)];
  }
  function matches(r, q, f) {
    if (r.number === q) return true;
    const t = folds(r.firstName + " " + r.name + " | " + r.name + " " + r.firstName + " | " + r.club);
    return t[0].includes(f[0]) || t[1].includes(f[0]) || t[1].includes(f[1]);
  }
  function span(text, cls) {
    const s = document.createElement("span");
    s.className = cls;
    s.textContent = text;
    return s;
  }
  function km(metres) { return "km " + (metres / 1000).toLocaleString("de-DE"); }
  // Gun and net time and the splits of a runner in an event of several contests.
  function times(r) {
    const contest = contests.find(c => c.name === r.contest);
    if (!contest || (!r.gun && !r.net)) return "";
    const parts = [];
    if (contest.startMat) {
      parts.push("Brutto " + (r.gun || "–"));
      parts.push("Netto " + (r.net || "–") + (r.netFromGun ? " (ohne Startmessung)" : ""));
    }
    (r.splits || []).forEach((s, i) => parts.push(km(contest.splits[i]) + " " + (s || "–")));
    return parts.join(" · ");
  }
  function item(r, withContest) {
    const li = document.createElement("li");
    li.className = "runner";
    const pending = !r.number;
    if (pending) li.classList.add("pending");
    const name = [r.firstName, r.name].filter(Boolean).join(" ");
    const shownName = pending ? "(Nummer folgt)" : name || "Nr. " + r.number;
    const placed = !!r.place;
    let time = r.clock || "";
    if (!placed && r.status && !pending) time = r.clock ? r.clock + " (" + r.status + ")" : r.status;
    li.append(span(placed ? r.place + "." : "", "place"), span(shownName, "name"), span(time, "time"));
    const sub = span([withContest ? r.contest : "", r.number && name ? "Nr. " + r.number : "", r.club,
                      r.category ? r.category + (r.categoryPlace ? " · " + r.categoryPlace + ". der AK" : "") : ""]
                     .filter(Boolean).join(" · "), "sub");
    if (r.categoryPlace === 1) sub.append(span("AK-Sieg", "flag winner"));
    if (r.unlisted) sub.append(span("nicht auf der Startliste", "flag unlisted"));
    li.append(sub);
    const more = times(r);
    if (more) li.append(span(more, "sub times"));
    return li;
  }
  // "Name, Vorname (Stnr.) Zeit", as the result lists write a team's runner.
  function member(m) {
    return [m.name, m.firstName].filter(Boolean).join(", ") + (m.number ? " (" + m.number + ")" : "") +
      (m.clock ? " " + m.clock : "");
  }
  function teamItem(t) {
    const li = document.createElement("li");
    li.className = "runner team";
    li.append(span(t.place ? t.place + "." : "", "place"), span(t.name, "name"), span(t.time || "", "time"));
    const sub = span("", "sub members");
    sub.append(...t.members.map(m => span(member(m), "member")));
    if (!t.place) sub.append(span("unvollständig", "flag incomplete"));
    li.append(sub);
    return li;
  }
  function fillTeams(groups) {
    const parts = [];
    groups.forEach(g => {
      const h = document.createElement("h3");
      h.textContent = g.title;
      const ol = document.createElement("ol");
      ol.className = "runners teams";
      ol.append(...g.teams.map(teamItem));
      parts.push(h, ol);
    });
    if (!parts.length) {
      const p = document.createElement("p");
      p.className = "empty";
      p.textContent = "Noch keine Mannschaft im Ziel";
      parts.push(p);
    }
    el("teamGroups").replaceChildren(...parts);
  }
  function fill(id, runners) {
    const list = el(id);
    // The contest is named where runners of several come together: the latest, a search.
    const withContest = contests.length > 0 && (id === "latest" || !!view.q);
    list.replaceChildren(...runners.map(r => item(r, withContest)));
    if (runners.length === 0) {
      const li = document.createElement("li");
      li.className = "empty";
      li.textContent = view.q && id === "list" ? "Nichts gefunden" : "Noch niemand";
      list.appendChild(li);
    }
  }
  // A document of all results (as a web host serves it): searched and paged here.
  function narrowed(data) {
    if (!data.complete) return data;
    const f = folds(view.q);
    const fits = r => (!view.category || r.category === view.category) && (!view.q || matches(r, view.q, f)) &&
      (view.q || !view.contest || r.contest === view.contest);
    let finishers = data.results.filter(fits);
    // A contest by its own places; those without one after them, in the order of arrival.
    if (view.contest && !view.q)
      finishers = finishers.map((r, i) => [r, i])
        .sort((a, b) => (a[0].place || Infinity) - (b[0].place || Infinity) || a[1] - b[1]).map(p => p[0]);
    const all = finishers.concat(view.q ? data.course.filter(fits) : []);
    // The teams one after another through their groups, a page of them.
    const contest = (data.contests || []).find(c => c.name === view.contest);
    const groups = (contest ? contest.teams : data.teams) || [];
    let index = 0;
    // A team's runners are their indexes in the document's results.
    const teams = groups.map(g => ({ title: g.title, teams: g.teams.filter(() => {
      const i = index++;
      return i >= view.teamOffset && i < view.teamOffset + pageSize;
    }).map(t => Object.assign({}, t, { members: t.members.map(i => data.results[i] || {}) })) }))
      .filter(g => g.teams.length);
    return Object.assign({}, data, { total: all.length, offset: view.offset,
                                     results: all.slice(view.offset, view.offset + pageSize),
                                     teams: teams, teamTotal: index });
  }
  function chooseContest(data) {
    contests = data.contests || [];
    if (contests.length && !contests.some(c => c.name === view.contest)) view.contest = contests[0].name;
    if (!contests.length) view.contest = "";
  }
  function fillSelect(select, wanted, label) {
    if (select.options.length !== wanted.length || [...select.options].map(o => o.value).join("\n") !== wanted.join("\n")) {
      const chosen = select.value;
      select.replaceChildren(...wanted.map(c => {
        const o = document.createElement("option");
        o.value = c;
        o.textContent = label(c);
        return o;
      }));
      select.value = chosen;
    }
  }
  function render(source) {
    chooseContest(source);
    const data = narrowed(source);
    const race = data.race;
    document.title = (race.name || "Live-Ergebnisse") + (announcer ? " – Sprecher" : "");
    el("race").textContent = race.name || "Live-Ergebnisse";
    const parts = [];
    if (race.start) parts.push("Start " + new Date(race.start).toLocaleTimeString("de-DE"));
    if (race.distance) parts.push((race.distance / 1000).toLocaleString("de-DE") + " km");
    parts.push({ idle: "vor dem Start", running: "läuft", stopped: "beendet" }[race.state] || "");
    el("info").textContent = parts.join(" · ");
    clock.running = race.state === "running";
    clock.start = race.start ? Date.parse(race.start) : 0;
    // A web host sends no race time: counted from the start on this device's clock.
    if (source.complete) {
      clock.ms = clock.running && clock.start ? Date.now() - clock.start : race.raceTimeMs;
      clock.at = performance.now();
    }
    fill("latest", data.latest);
    el("waiting").textContent = data.waiting
      ? data.waiting + (data.waiting === 1 ? " Zieleinlauf wartet" : " Zieleinläufe warten") + " auf die Startnummer (Nummer folgt)."
      : "";
    if (announcer) return;
    if (!data.hasTeams) view.teams = false;
    el("views").hidden = !data.hasTeams;
    el("showRunners").setAttribute("aria-pressed", String(!view.teams));
    el("showTeams").setAttribute("aria-pressed", String(view.teams));
    // A search always shows runners.
    const teams = view.teams && !view.q;
    el("teamSection").hidden = !teams;
    el("listSection").hidden = teams;
    // Until the teams come with the next answer, the teams shown so far stay.
    if (teams && data.teams) {
      fillTeams(data.teams);
      const teamCount = data.teams.reduce((n, g) => n + g.teams.length, 0);
      const lastTeam = Math.min(view.teamOffset + teamCount, data.teamTotal);
      el("teamPageInfo").textContent = data.teamTotal ? (view.teamOffset + 1) + "–" + lastTeam + " von " + data.teamTotal : "";
      el("teamPrev").disabled = view.teamOffset <= 0;
      el("teamNext").disabled = lastTeam >= data.teamTotal;
    }
    if (teams && data.teamRule) el("teamRule").textContent = data.teamRule;
    const contestSelect = el("contest");
    contestSelect.hidden = contests.length === 0;
    fillSelect(contestSelect, contests.map(c => c.name), c => c);
    contestSelect.value = view.contest;
    const contest = contests.find(c => c.name === view.contest);
    const categories = contest ? contest.categories : data.categories;
    const select = el("category");
    select.hidden = categories.length === 0 || teams;
    fillSelect(select, ["", ...categories], c => c || "Alle Klassen");
    select.value = view.category;
    el("main").classList.toggle("searching", !!view.q);
    fill("list", data.results);
    el("teamTitle").textContent = ["Mannschaftswertung", contest ? contest.name : ""].filter(Boolean).join(" · ");
    el("listTitle").textContent = view.q ? "Suche: " + view.q
      : [contest ? contest.name : "", view.category ? "Klasse " + view.category : contest ? "" : "Gesamtliste"]
        .filter(Boolean).join(" · ");
    const last = Math.min(data.offset + data.results.length, data.total);
    el("pageInfo").textContent = data.total ? (data.offset + 1) + "–" + last + " von " + data.total : "";
    el("prev").disabled = data.offset <= 0;
    el("next").disabled = last >= data.total;
  }
  function takeClock(response) {
    const header = response.headers.get("X-Race-Time-Ms");
    if (header !== null && !Number.isNaN(Number(header))) { clock.ms = Number(header); clock.at = performance.now(); }
  }
  function tick() {
    const ms = clock.running ? clock.ms + performance.now() - clock.at : clock.ms;
    el("clock").textContent = raceTime(ms);
    showStale();
  }
  // Said at the top, as long as it holds: the data shown are not the newest.
  function showStale() {
    const race = shown ? shown.race : null;
    const old = !!shown && shown.complete && race.state === "running" && performance.now() - changedAt > staleMs;
    const stale = failures >= 3 || old;
    const notice = el("stale");
    if (stale) {
      const at = race && race.at ? new Date(race.at) : receivedAt;
      notice.textContent = "Stand " + at.toLocaleTimeString("de-DE", { hour: "2-digit", minute: "2-digit" }) +
        " – keine neuen Daten";
    }
    notice.hidden = !stale;
  }
  async function poll() {
    clearTimeout(timer);
    const number = ++asked;
    let pause = 1000;
    // Relative, so that the pages work from any folder of any web host; a plain host ignores the query.
    const teams = view.teams && !view.q;
    const query = new URLSearchParams({ offset: teams ? view.teamOffset : view.offset, limit: announcer ? 0 : pageSize });
    if (teams) query.set("teams", "1");
    if (view.q) query.set("q", view.q);
    if (view.category) query.set("category", view.category);
    if (view.contest) query.set("contest", view.contest);
    try {
      const response = await fetch("results.json?" + query, {
        cache: "no-cache", headers: etag ? { "If-None-Match": etag } : {} });
      if (number !== asked) return;
      // A 404 or a broken answer while a web host replaces the file: what is shown stays until the next poll.
      if (response.status !== 200 && response.status !== 304) throw new Error(response.status);
      takeClock(response);
      if (response.status === 200) {
        const text = await response.text();
        const data = JSON.parse(text);
        if (number !== asked) return;
        if (text !== lastText) { lastText = text; changedAt = performance.now(); receivedAt = new Date(); }
        etag = response.headers.get("ETag") || "";
        shown = data;
        render(data);
      }
      failures = 0;
      el("status").textContent = "";
    } catch (e) {
      if (number === asked && ++failures >= 3) el("status").textContent = "Keine Verbindung, neuer Versuch läuft …";
    }
    if (shown && shown.complete) pause = 3000;
    if (number === asked) timer = setTimeout(poll, pause);
  }
  function changeView(change) {
    Object.assign(view, change);
    // All results are here already: no need to ask again.
    if (shown && shown.complete) { render(shown); return; }
    etag = "";
    poll();
  }
  const data = JSON.parse(el("data").textContent);
  if (data) {
    shown = data;
    clock.ms = data.race.raceTimeMs;
    render(data);
  }
  tick();
  setInterval(tick, 200);
  if (!announcer) {
    // A link may name the runner to look for ("?q=Müller").
    const linked = new URLSearchParams(location.search).get("q");
    if (linked) { el("q").value = linked; Object.assign(view, { q: linked.trim() }); if (shown) render(shown); }
    let typing = 0;
    el("q").addEventListener("input", () => {
      clearTimeout(typing);
      typing = setTimeout(() => changeView({ q: el("q").value.trim(), offset: 0 }), 300);
    });
    el("search").addEventListener("submit", e => { e.preventDefault(); changeView({ q: el("q").value.trim(), offset: 0 }); });
    el("contest").addEventListener("change",
      () => changeView({ contest: el("contest").value, category: "", offset: 0, teamOffset: 0 }));
    el("teamPrev").addEventListener("click", () => changeView({ teamOffset: Math.max(0, view.teamOffset - pageSize) }));
    el("teamNext").addEventListener("click", () => changeView({ teamOffset: view.teamOffset + pageSize }));
    el("showRunners").addEventListener("click", () => changeView({ teams: false }));
    el("showTeams").addEventListener("click", () => changeView({ teams: true }));
    el("category").addEventListener("change", () => changeView({ category: el("category").value, offset: 0 }));
    el("prev").addEventListener("click", () => changeView({ offset: Math.max(0, view.offset - pageSize) }));
    el("next").addEventListener("click", () => changeView({ offset: view.offset + pageSize }));
  }
  poll();
})();
