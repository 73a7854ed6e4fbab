#pragma once

#include <QString>

#include <functional>

class LoadProgress;
class QWidget;

// Runs `work` on a thread of its own and returns once it has returned. Meanwhile
// this thread's events go on: timers run (the race clock too) and the window
// redraws. A load that takes longer than a moment shows a window-modal progress
// dialog labelled `label`, whose "Abbrechen" sets progress.Cancelled(). The
// operator's input waits until that dialog is shown, so that nothing the
// operator does slips in between the start of the load and its result.
void RunInBackground(QWidget* parent, const QString& label, LoadProgress& progress, const std::function<void()>& work);
