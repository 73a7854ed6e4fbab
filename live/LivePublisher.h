#pragma once

#include "live/LiveSnapshot.h"

#include <QObject>
#include <QThreadPool>

#include <optional>
#include <utility>

// Builds the live results' snapshots beside the window's thread, one at a
// time: a source handed while a build runs waits for it, and a later one
// takes its place. Built is emitted on this object's thread.
class LivePublisher : public QObject
{
    Q_OBJECT

public:
    explicit LivePublisher(QObject* parent = nullptr);
    // Waits for a build under way.
    ~LivePublisher() override;

    // `startList` is read on the building thread: it must read only data
    // that nothing changes meanwhile.
    void Publish(LiveSource source, LiveStartList startList);

signals:
    void Built(LiveSnapshotPtr snapshot);

private:
    void Start(LiveSource source, LiveStartList startList);

    QThreadPool pool_;
    bool running_ = false;
    std::optional<std::pair<LiveSource, LiveStartList>> waiting_;
};
