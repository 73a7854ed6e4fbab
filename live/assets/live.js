"use strict";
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
