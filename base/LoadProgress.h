#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

// How far a load on another thread has got, and whether the operator called it
// off. The loading thread sets the figures; the window's thread reads them.
class LoadProgress
{
public:
    void SetTotal(qint64 total) { total_ = total; }
    void SetDone(qint64 done) { done_ = done; }
    // Per mille of the total; -1 while the total is unknown.
    int Permille() const;

    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }

private:
    std::atomic<qint64> total_{0};
    std::atomic<qint64> done_{0};
    std::atomic<bool> cancelled_{false};
};
