/*
 * Builds the HTTP answers of the live results pages from a LiveSnapshot. These are the
 * results.json data (one page of finishers, filtered by contest, category or search, with an
 * optional team ranking), a complete JSON document, HTML pages that carry their first data inside
 * a frame taken from the resources, and the static script and style. LivePages::Answer routes a
 * request target by its path and adds the security headers. It keeps built bodies per full target
 * for one snapshot version, and tags each answer with a weak ETag made of a per-instance random
 * token and that version. When the client's If-None-Match holds that tag, it answers 304 with no
 * body.
 */
#include "live/LivePages.h"

#include "timing/DurationText.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {
// The pages' script, style sheet and page frame, kept as files among the resources.
QByteArray Asset(const QString& name)
{
    // A resource that cannot be opened yields an empty array, which callers serve as it is.
    QFile file(QStringLiteral(":/live/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Scripts, styles, fetches and images may come only from the pages' own origin, and no other site
// may frame the pages. Answer sends this header with every answer, including the 404 and 503 ones.
constexpr char SecurityPolicy[] = "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                                  "img-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// Idle breaks out to the return after the switch, so any value the switch does not name also reads
// "idle".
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
    // A place of zero or less becomes null. The status falls back to "im Ziel" when the runner has
    // a place and to "noch unterwegs" when not. For example, Place 0 with an empty Status gives
    // null and "noch unterwegs".
    return {{QStringLiteral("place"), runner.Place > 0 ? QJsonValue(runner.Place) : QJsonValue()},
            {QStringLiteral("number"), runner.Number},
            {QStringLiteral("name"), runner.Name},
            {QStringLiteral("firstName"), runner.FirstName},
            {QStringLiteral("club"), runner.Club},
            {QStringLiteral("category"), runner.Category},
            {QStringLiteral("categoryPlace"), runner.CategoryPlace > 0 ? QJsonValue(runner.CategoryPlace) : QJsonValue()},
            {QStringLiteral("time"), runner.Time},
            {QStringLiteral("clock"), runner.Clock},
            {QStringLiteral("unlisted"), runner.Unlisted},
            {QStringLiteral("status"), !runner.Status.isEmpty() ? runner.Status
                                       : runner.Place > 0       ? QStringLiteral("im Ziel")
                                                                : QStringLiteral("noch unterwegs")}};
}

// A negative time means none and becomes null.
QJsonValue ClockJson(qint64 ms)
{
    return ms >= 0 ? QJsonValue(ClockText(UpToWholeSeconds(ms), 0)) : QJsonValue();
}

// The contest fields are added only when the snapshot has contests. Splits gives one entry per
// split, in order, and null for a negative one.
QJsonObject RunnerJson(const LiveRunner& runner, bool contests)
{
    QJsonObject json = RunnerJson(runner);
    // The default event's data stay as they were.
    if (!contests)
        return json;
    json.insert(QStringLiteral("contest"), runner.Contest);
    json.insert(QStringLiteral("gun"), ClockJson(runner.GunMs));
    json.insert(QStringLiteral("net"), ClockJson(runner.NetMs));
    json.insert(QStringLiteral("netFromGun"), runner.NetFromGun);
    QJsonArray splits;
    for (const SplitTime& split : runner.Splits)
        splits.append(ClockJson(split.Ms));
    json.insert(QStringLiteral("splits"), splits);
    return json;
}

// A team ranking: its groups, each team with its counting runners beneath
// (`byIndex`: as their indexes in the document's complete "results", else
// with their names and times); of the teams one after another through the
// groups those from `offset` on, `limit` at most. `total` gets the number of
// all teams.
QJsonArray TeamsJson(const LiveSnapshot& snapshot, const QList<LiveTeamGroup>& groups, bool byIndex,
                     int offset = 0, int limit = INT_MAX, int* total = nullptr)
{
    // `index` counts every team across all groups, skipped ones too, so `total` is the number of
    // all teams. `taken` counts only those written. Example: offset 2 and limit 3 over two groups
    // of four teams write the first group's third and fourth teams and the second group's first
    // team, and give a total of 8.
    QJsonArray json;
    int index = 0;
    int taken = 0;
    for (const LiveTeamGroup& group : groups) {
        QJsonArray teams;
        for (const LiveTeam& team : group.Teams) {
            if (index++ < offset || taken >= limit)
                continue;
            ++taken;
            QJsonArray members;
            // Members are indexes into snapshot.Finishers. LiveCompleteJson writes "results" from
            // Finishers in the same order, so those indexes resolve there.
            for (const int i : team.Members) {
                if (byIndex) {
                    members.append(i);
                    continue;
                }
                const LiveRunner& runner = snapshot.Finishers[i];
                members.append(QJsonObject{{QStringLiteral("number"), runner.Number},
                                           {QStringLiteral("name"), runner.Name},
                                           {QStringLiteral("firstName"), runner.FirstName},
                                           {QStringLiteral("clock"), runner.Clock}});
            }
            teams.append(QJsonObject{{QStringLiteral("place"), team.Place > 0 ? QJsonValue(team.Place) : QJsonValue()},
                                     {QStringLiteral("name"), team.Name},
                                     {QStringLiteral("time"), team.Sum},
                                     {QStringLiteral("members"), members}});
        }
        // A group with no team in the requested range is left out altogether, title included.
        if (!teams.isEmpty())
            json.append(QJsonObject{{QStringLiteral("title"), group.Title}, {QStringLiteral("teams"), teams}});
    }
    if (total)
        *total = index;
    return json;
}

// The contests; in the complete document each with its team ranking, when one is asked for.
QJsonArray ContestsJson(const LiveSnapshot& snapshot, bool withTeams = false)
{
    // Any rank rule other than Net is written as "gun".
    QJsonArray contests;
    for (const LiveContest& contest : snapshot.Contests) {
        QJsonArray splits;
        for (const int metres : contest.SplitMetres)
            splits.append(metres);
        QJsonObject json{{QStringLiteral("name"), contest.Name},
                         {QStringLiteral("distance"), contest.Metres},
                         {QStringLiteral("rank"), contest.Rank == RankBy::Net ? QStringLiteral("net")
                                                                              : QStringLiteral("gun")},
                         {QStringLiteral("startMat"), contest.HasStartMat},
                         {QStringLiteral("splits"), splits},
                         {QStringLiteral("categories"), QJsonArray::fromStringList(contest.Categories)}};
        if (withTeams)
            json.insert(QStringLiteral("teams"), TeamsJson(snapshot, contest.Teams, true));
        contests.append(json);
    }
    return contests;
}

// The search matches either a start number exactly or a piece of the runner's folded text.
bool Matches(const LiveRunner& runner, const QString& search, const SearchFolds& folded)
{
    return runner.Number == search || FoldedContains(runner.Folded, folded);
}

QJsonObject RaceJson(const LiveSnapshot& snapshot)
{
    // A start or data time of zero or less is written as null.
    return {{QStringLiteral("name"), snapshot.RaceName},
            {QStringLiteral("start"),
             snapshot.StartWallMs > 0
                 ? QJsonValue(QDateTime::fromMSecsSinceEpoch(snapshot.StartWallMs).toString(Qt::ISODateWithMs))
                 : QJsonValue()},
            {QStringLiteral("distance"), snapshot.Distance},
            {QStringLiteral("state"), StateName(snapshot.State)},
            {QStringLiteral("raceTimeMs"), snapshot.RaceMs},
            // The data's own time, which a page shows when no newer data come.
            {QStringLiteral("at"), snapshot.WallMs > 0 ? QJsonValue(QDateTime::fromMSecsSinceEpoch(snapshot.WallMs)
                                                                        .toString(Qt::ISODateWithMs))
                                                       : QJsonValue()}};
}

// The newest finishes with a number, newest first; those still waiting for
// their number are only counted, so that they never push names off the list.
QJsonArray LatestJson(const LiveSnapshot& snapshot, int* waiting)
{
    // Walks from the newest finisher back. Every unnumbered finisher counts as waiting, even past
    // the list's cap, and numbered ones are taken until LatestCount. Example: with the newest
    // three being numbered, unnumbered and numbered, and LatestCount 2, both numbered runners go
    // in and waiting is at least 1.
    QJsonArray latest;
    *waiting = 0;
    for (qsizetype i = snapshot.Finishers.size() - 1; i >= 0; --i) {
        if (snapshot.Finishers[i].Number.isEmpty())
            ++*waiting;
        else if (latest.size() < LivePages::LatestCount)
            latest.append(RunnerJson(snapshot.Finishers[i], !snapshot.Contests.isEmpty()));
    }
    return latest;
}

// JSON inside a page's script element: no "<" may end the element early.
QByteArray ForScriptElement(QByteArray json)
{
    return json.replace('<', "\\u003c").replace('>', "\\u003e").replace('&', "\\u0026");
}

// The frame with each "{{key}}" replaced in one pass, so that a value holding
// such a mark stays as it is.
QByteArray Filled(const QByteArray& frame, const QHash<QByteArray, QByteArray>& values)
{
    // The scan resumes in the frame after each "}}", so an inserted value is never searched again.
    // A key with no value becomes empty, and an unclosed "{{" ends the replacing, with the rest
    // copied unchanged. Example: "a{{title}}b" with a title of "{{data}}" gives "a{{data}}b".
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype at = frame.indexOf("{{"); at >= 0; at = frame.indexOf("{{", from)) {
        const qsizetype end = frame.indexOf("}}", at);
        if (end < 0)
            break;
        out += frame.mid(from, at - from) + values.value(frame.mid(at + 2, end - at - 2));
        from = end + 2;
    }
    return out + frame.mid(from);
}

QByteArray Page(const LiveSnapshot& snapshot, bool announcer, const QByteArray& data)
{
    // The frame is read once, on first use, and kept for the life of the process.
    static const QByteArray frame = Asset(QStringLiteral("page.html"));
    // The title goes into the HTML, so it is escaped before the frame is filled.
    const QString title = snapshot.RaceName.isEmpty() ? QStringLiteral("Live-Ergebnisse") : snapshot.RaceName;
    return Filled(frame, {{"title", title.toHtmlEscaped().toUtf8()},
                          {"class", announcer ? "announcer" : "results"},
                          {"data", ForScriptElement(data)}});
}

QString QueryValue(const QUrlQuery& query, const QString& key)
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// A missing or non-numeric value gives `fallback`, and a number is held to 0..max. For example,
// offset=-3 becomes 0, and limit=abc gives DefaultLimit.
int IntValue(const QUrlQuery& query, const QString& key, int fallback, int max)
{
    bool ok = false;
    const int value = QueryValue(query, key).toInt(&ok);
    return ok ? std::clamp(value, 0, max) : fallback;
}
} // namespace

QByteArray LiveResultsJson(const LiveSnapshot& snapshot, int offset, int limit, const QString& search,
                           const QString& category, const QString& contest, bool teams)
{
    int waiting = 0;
    const QJsonArray latest = LatestJson(snapshot, &waiting);
    const bool contests = !snapshot.Contests.isEmpty();

    // Only a search reaches the runners still on the course, and it looks
    // through every contest; else a contest shows its own runners by place.
    // With the teams, `offset` and `limit` page through those instead.
    const bool withTeams = teams && !snapshot.TeamRule.isEmpty();
    // With teams, a limit of 0 keeps the runner results empty, while `total` still counts the
    // matches.
    const int runnerLimit = withTeams ? 0 : limit;
    const SearchFolds folded = FoldForSearch(search);
    QJsonArray results;
    int total = 0;
    // Each matching runner raises `total`, but only those from `offset` on are written, up to the
    // limit. Example: offset 10 and limit 5 write matches 11 to 15, while `total` counts them all.
    const auto take = [&](const LiveRunner& runner) {
        if (total >= offset && results.size() < runnerLimit)
            results.append(RunnerJson(runner, contests));
        ++total;
    };
    // The first contest unless another is named.
    const LiveContest* chosen = contests ? &snapshot.Contests.first() : nullptr;
    for (const LiveContest& each : snapshot.Contests) {
        if (each.Name == contest)
            chosen = &each;
    }
    // The chosen contest's Order lists indexes into Finishers in place order. With no contests, or
    // with a search, Finishers are taken in snapshot order across every contest.
    if (chosen && search.isEmpty()) {
        for (const int i : chosen->Order) {
            const LiveRunner& runner = snapshot.Finishers[i];
            if (category.isEmpty() || runner.Category == category)
                take(runner);
        }
    } else {
        for (const LiveRunner& runner : snapshot.Finishers) {
            if ((category.isEmpty() || runner.Category == category) &&
                (search.isEmpty() || Matches(runner, search, folded)))
                take(runner);
        }
    }
    // Runners on the course come after the finishers, so they are counted after them in `total`
    // and in the paging.
    if (!search.isEmpty()) {
        for (const LiveRunner& runner : snapshot.OnTheCourse) {
            if ((category.isEmpty() || runner.Category == category) && Matches(runner, search, folded))
                take(runner);
        }
    }
    QJsonObject data{{QStringLiteral("race"), RaceJson(snapshot)},
                     {QStringLiteral("version"), QString::number(snapshot.Version)},
                     {QStringLiteral("total"), total},
                     {QStringLiteral("offset"), offset},
                     {QStringLiteral("limit"), limit},
                     {QStringLiteral("categories"), QJsonArray::fromStringList(snapshot.Categories)},
                     {QStringLiteral("latest"), latest},
                     {QStringLiteral("waiting"), waiting},
                     {QStringLiteral("results"), results}};
    if (contests)
        data.insert(QStringLiteral("contests"), ContestsJson(snapshot));
    // The teams only for the page that shows them, a page at a time: they
    // are not sent at every poll of every phone.
    data.insert(QStringLiteral("hasTeams"), !snapshot.TeamRule.isEmpty());
    if (withTeams) {
        int teamTotal = 0;
        data.insert(QStringLiteral("teamRule"), snapshot.TeamRule);
        // With no contests, the race-wide team ranking is used.
        data.insert(QStringLiteral("teams"),
                    TeamsJson(snapshot, chosen ? chosen->Teams : snapshot.Teams, false, offset, limit, &teamTotal));
        data.insert(QStringLiteral("teamTotal"), teamTotal);
    }
    return QJsonDocument(data).toJson(QJsonDocument::Compact);
}

QByteArray LiveCompleteJson(const LiveSnapshot& snapshot)
{
    // The complete document is unpaged. It holds every finisher and every runner on the course,
    // and team members are written as indexes into its "results".
    int waiting = 0;
    const QJsonArray latest = LatestJson(snapshot, &waiting);
    const bool contests = !snapshot.Contests.isEmpty();
    QJsonArray finishers;
    for (const LiveRunner& runner : snapshot.Finishers)
        finishers.append(RunnerJson(runner, contests));
    QJsonArray course;
    for (const LiveRunner& runner : snapshot.OnTheCourse)
        course.append(RunnerJson(runner, contests));
    QJsonObject data{{QStringLiteral("race"), RaceJson(snapshot)},
                     {QStringLiteral("version"), QString::number(snapshot.Version)},
                     {QStringLiteral("complete"), true},
                     {QStringLiteral("categories"), QJsonArray::fromStringList(snapshot.Categories)},
                     {QStringLiteral("latest"), latest},
                     {QStringLiteral("waiting"), waiting},
                     {QStringLiteral("results"), finishers},
                     {QStringLiteral("course"), course}};
    const bool hasTeams = !snapshot.TeamRule.isEmpty();
    if (contests)
        data.insert(QStringLiteral("contests"), ContestsJson(snapshot, hasTeams));
    data.insert(QStringLiteral("hasTeams"), hasTeams);
    if (hasTeams) {
        data.insert(QStringLiteral("teamRule"), snapshot.TeamRule);
        // With contests, the team rankings sit inside each contest instead (ContestsJson with
        // teams).
        if (!contests)
            data.insert(QStringLiteral("teams"), TeamsJson(snapshot, snapshot.Teams, true));
    }
    return QJsonDocument(data).toJson(QJsonDocument::Compact);
}

QByteArray LivePageAsset(const QString& name)
{
    return Asset(name);
}

QByteArray LiveStaticPage(const LiveSnapshot& snapshot, bool announcer)
{
    // No data inside: the page reads results.json beside it at once.
    return Page(snapshot, announcer, "null");
}

// A random base-36 token per instance, so that a repeated Version from another instance never
// matches an older ETag.
LivePages::LivePages() : instance_(QByteArray::number(QRandomGenerator::global()->generate(), 36)) {}

QByteArray LivePages::ETagOf(const LiveSnapshot& snapshot) const
{
    // A weak tag of the form W/"token-version", so every body built from one snapshot version
    // shares it.
    return "W/\"" + instance_ + '-' + QByteArray::number(snapshot.Version) + '"';
}

LiveAnswer LivePages::Answer(const LiveSnapshotPtr& snapshot, const QByteArray& target,
                             const QByteArray& ifNoneMatch, std::chrono::steady_clock::time_point now)
{
    const qsizetype queryAt = target.indexOf('?');
    // The path ends at the first '?'. A target without one is all path.
    const QByteArray path = queryAt < 0 ? target : target.left(queryAt);
    LiveAnswer answer;
    answer.Headers = {{"Cache-Control", "no-cache"},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Referrer-Policy", "no-referrer"},
                      {"Content-Security-Policy", SecurityPolicy}};
    // The script and style are read once. Their ETag stays the same for this instance, so a client
    // that revalidates gets 304 until the instance changes.
    if (path == "/live.js" || path == "/live.css") {
        answer.ContentType = path == "/live.js" ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8";
        static const QByteArray script = Asset(QStringLiteral("live.js"));
        static const QByteArray style = Asset(QStringLiteral("live.css"));
        answer.Body = path == "/live.js" ? script : style;
        answer.ETag = "\"" + instance_ + "-static\"";
    } else if (path == "/" || path == "/sprecher" || path == "/results.json") {
        // Before the first snapshot there is an answer with neither ETag nor caching.
        if (!snapshot) {
            answer.Status = 503;
            answer.ContentType = "text/plain; charset=utf-8";
            answer.Body = QStringLiteral("Die Ergebnisse sind noch nicht bereit.\n").toUtf8();
            return answer;
        }
        // The race time is worked out for each request from `now`, so it is never part of a cached
        // body.
        answer.Headers.append(qMakePair(QByteArray("X-Race-Time-Ms"), QByteArray::number(snapshot->RaceMsAt(now))));
        answer.ETag = ETagOf(*snapshot);
        // Bodies are cached by the full target, query included, and only for one snapshot version.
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
                // QUrlQuery does not read '+' as a space, so form-style pluses are turned into %20
                // first.
                const QUrlQuery query(queryAt < 0 ? QString() : text.replace(u'+', QStringLiteral("%20")));
                fresh.ContentType = "application/json; charset=utf-8";
                // Teams are sent only when the value is exactly "1".
                fresh.Body = LiveResultsJson(*snapshot, IntValue(query, QStringLiteral("offset"), 0, INT_MAX),
                                             IntValue(query, QStringLiteral("limit"), DefaultLimit, MaxLimit),
                                             QueryValue(query, QStringLiteral("q")).trimmed(),
                                             QueryValue(query, QStringLiteral("category")),
                                             QueryValue(query, QStringLiteral("contest")),
                                             QueryValue(query, QStringLiteral("teams")) == QStringLiteral("1"));
            } else {
                const bool announcer = path == "/sprecher";
                fresh.ContentType = "text/html; charset=utf-8";
                // The announcer page carries no runners (limit 0), only the latest finishes and
                // the counts. The results page carries its first DefaultLimit runners.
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
    // Each comma-separated entry is compared with the whole ETag, W/ prefix included, or with "*".
    // Not-found and not-ready answers returned before this point and are never turned into 304.
    for (const QByteArray& tag : ifNoneMatch.split(',')) {
        if (tag.trimmed() == answer.ETag || tag.trimmed() == "*") {
            answer.Status = 304;
            answer.Body.clear();
            break;
        }
    }
    return answer;
}
