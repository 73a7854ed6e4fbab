/*
 * Runs one snapshot build at a time on a one-thread pool and returns the result on this object's
 * thread through a queued call. Publish starts a build, or parks the source in waiting_, replacing
 * any source parked before; each finished build emits Built and then starts the parked source, if
 * any.
 */
#include "live/LivePublisher.h"

LivePublisher::LivePublisher(QObject* parent) : QObject(parent)
{
    pool_.setMaxThreadCount(1);
}

LivePublisher::~LivePublisher()
{
    pool_.waitForDone();
}

void LivePublisher::Publish(LiveSource source, LiveStartList startList)
{
    if (running_)
        waiting_.emplace(std::move(source), std::move(startList));
    else
        Start(std::move(source), std::move(startList));
}

void LivePublisher::Start(LiveSource source, LiveStartList startList)
{
    running_ = true;
    pool_.start([this, source = std::move(source), startList = std::move(startList)] {
        const LiveSnapshotPtr snapshot = MakeLiveSnapshot(source, startList);
        // Delivered unless this object is gone first, which waits for this build.
        QMetaObject::invokeMethod(
            this,
            [this, snapshot] {
                // Cleared before Built and Start, so the chained Start can set it again.
                running_ = false;
                emit Built(snapshot);
                if (waiting_) {
                    auto next = std::move(*waiting_);
                    waiting_.reset();
                    Start(std::move(next.first), std::move(next.second));
                }
            },
            Qt::QueuedConnection);
    });
}
