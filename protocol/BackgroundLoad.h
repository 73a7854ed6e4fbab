#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

class QWidget;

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

// Runs `work` on a thread of its own and returns once it has returned. Meanwhile
// this thread's events go on: timers run (the race clock too) and the window
// redraws. A load that takes longer than a moment shows a window-modal progress
// dialog labelled `label`, whose "Abbrechen" sets progress.Cancelled(). The
// operator's input waits until that dialog is shown, so that nothing the
// operator does slips in between the start of the load and its result.
void RunInBackground(QWidget* parent, const QString& label, LoadProgress& progress, const std::function<void()>& work);
