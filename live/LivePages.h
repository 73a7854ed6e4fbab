#pragma once

#include "live/LiveSnapshot.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>

#include <chrono>

// One answer of the live results, before it goes on the wire.
struct LiveAnswer
{
    int Status = 200;
    QByteArray ContentType;
    QByteArray ETag;
    QByteArray Body; // also for HEAD: its length is the answer's length
    QList<QPair<QByteArray, QByteArray>> Headers;
};

// The live results' pages and data: "/" (the results with search and the
// category lists), "/sprecher" (the announcer view), "/results.json", and the
// pages' own script and style sheet. Everything comes from the snapshot; the
// pages fetch nothing from outside the program. Answers are cached per
// snapshot, so that many phones asking for the same thing cost one rendering.
// Used by one thread.
class LivePages
{
public:
    LivePages();

    // The answer to a GET or HEAD of `target` (path and query as sent), given
    // the request's If-None-Match header.
    LiveAnswer Answer(const LiveSnapshotPtr& snapshot, const QByteArray& target, const QByteArray& ifNoneMatch,
                      std::chrono::steady_clock::time_point now);

    // The rows a page of /results.json holds at most, and without a limit given.
    static constexpr int MaxLimit = 1000;
    static constexpr int DefaultLimit = 100;
    // The latest finishers that the data and the announcer view show.
    static constexpr int LatestCount = 10;

private:
    QByteArray ETagOf(const LiveSnapshot& snapshot) const;

    QByteArray instance_; // tells one run of the program from the next in the tags
    uint64_t cachedVersion_ = 0;
    QHash<QByteArray, LiveAnswer> cache_;
};

// The data of /results.json for one query: `offset` and `limit` page through
// the finishers (with `search` also through the runners still on the course),
// narrowed to `category` when given. In an event of several contests
// `contest` names the one to list by place (else the first); a search
// looks through all. `teams` adds that contest's team ranking (else the
// race's), when one is asked for: then `offset` and `limit` page through its
// teams (one after another through its groups), not through the runners.
// Exposed for the benchmark and the tests.
QByteArray LiveResultsJson(const LiveSnapshot& snapshot, int offset, int limit, const QString& search,
                           const QString& category, const QString& contest = QString(), bool teams = false);

// All of the results in one document, for pages that search and page through
// them themselves, as the copy on a web host does ("complete": true). A team's
// runners are given by their index in its "results".
QByteArray LiveCompleteJson(const LiveSnapshot& snapshot);
// The pages for a web host: "/" (`announcer` false) or "/sprecher", which read
// their data from "results.json" beside them.
QByteArray LiveStaticPage(const LiveSnapshot& snapshot, bool announcer);
// A file of the pages ("live.js", "live.css").
QByteArray LivePageAsset(const QString& name);
