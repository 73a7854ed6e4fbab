#include "base/gui/BackgroundWork.h"

#include "base/LoadProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <exception>
#include <limits>
#include <memory>

namespace {
// A load shorter than this shows no dialog.
constexpr int ProgressDelayMs = 250;
constexpr int ProgressRefreshMs = 50;
} // namespace

void RunInBackground(QWidget* parent, const QString& label, LoadProgress& progress, const std::function<void()>& work)
{
    std::exception_ptr failure;
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    bool finished = false;
    QObject::connect(thread.get(), &QThread::finished, thread.get(), [&finished] { finished = true; });

    QProgressDialog dialog(label, QStringLiteral("Abbrechen"), 0, 1000, parent);
    dialog.setObjectName(QStringLiteral("LoadProgress"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    // Shown by the timer below, not by the dialog's own guess of the time left.
    dialog.setMinimumDuration(std::numeric_limits<int>::max());
    QTimer refresh;
    refresh.setInterval(ProgressRefreshMs);
    QObject::connect(&refresh, &QTimer::timeout, &dialog, [&] {
        const int permille = progress.Permille();
        if (permille < 0)
            dialog.setMaximum(0); // a busy bar
        else if (!dialog.wasCanceled())
            dialog.setValue(permille);
    });
    refresh.start();
    QTimer::singleShot(ProgressDelayMs, &dialog, [&dialog] { dialog.show(); });
    thread->start();
    while (!finished) {
        // Input before the dialog is up would reach the window behind the load's back.
        QCoreApplication::processEvents(dialog.isVisible() ? QEventLoop::WaitForMoreEvents
                                                           : QEventLoop::WaitForMoreEvents |
                                                                 QEventLoop::ExcludeUserInputEvents);
        // By its button, Escape or cancel(): only the dialog's flag tells them all.
        if (dialog.wasCanceled())
            progress.Cancel();
    }
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
}
