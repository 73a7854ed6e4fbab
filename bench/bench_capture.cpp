// Figures of time-first recording and of the corrections: finishes timed at
// their presses, also while the window's thread is busy, and what a
// correction costs in a 50,000-row race.
#include "app/MainWindow.h"
#include "journal/RaceJournal.h"
#include "protocol/ProtocolTable.h"
#include "timing/TickSource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
// The window system's clock, as X stamps events: ahead of the ticks by some offset.
constexpr ulong StampOffset = 123456789;

struct Errors
{
    double median, worst;
};

Errors Summarise(std::vector<double> errors)
{
    std::sort(errors.begin(), errors.end());
    return {errors[errors.size() / 2], errors.back()};
}

// F4 as the window system delivers it: the short-cut with the event's stamp.
void PressF4(ulong stamp)
{
    qt_sendShortcutOverrideEvent(QApplication::focusWidget(), stamp, Qt::Key_F4, Qt::NoModifier);
}

double Ms(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void ShowWindow(MainWindow& window)
{
    window.Config().Capture = 1;
    window.Session().SetCaptureMode(CaptureMode::TimeFirst);
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowExposed(&window))
        std::printf("WARNING: the window was not exposed\n");
    QTest::keyClick(&window, Qt::Key_F5);
}

// 200 presses of F4 100 ms apart, in "Zeit zuerst".
void Burst(const TickSource& ticks)
{
    MainWindow window(ticks, ComPortMap(QStringList()), QString());
    ShowWindow(window);
    std::vector<double> errors;
    const uint32_t first = ticks.GetTickCount() + 100;
    for (int i = 0; i < 200; ++i) {
        const uint32_t due = first + uint32_t(i) * 100;
        while (TickDiff(due, ticks.GetTickCount()) > 0)
            QTest::qWait(1);
        const uint32_t pressed = ticks.GetTickCount();
        PressF4(pressed + StampOffset);
        const RaceControl& race = window.Race();
        errors.push_back(std::abs(TickDiff(race.LapTick, pressed)));
    }
    const Errors summary = Summarise(errors);
    std::printf("Burst of 200 F4 presses 100 ms apart (\"Zeit zuerst\"): %d rows, error from the press: median "
                "%.1f ms, worst %.1f ms (goal: each within 1 ms)\n",
                window.Table().RowCount() - 1, summary.median, summary.worst);
}

// Presses while the window's thread is busy for 300 ms: the window system
// queues them with their stamps; the window gets to them afterwards.
void BusyWindow(const TickSource& ticks, bool stamped)
{
    MainWindow window(ticks, ComPortMap(QStringList()), QString());
    ShowWindow(window);
    // One key handled at once teaches the window how the clocks lie.
    PressF4(ticks.GetTickCount() + StampOffset);
    std::vector<double> errors;
    for (int round = 0; round < 5; ++round) {
        std::vector<uint32_t> presses;
        QTimer::singleShot(0, [&] {
            const uint32_t start = ticks.GetTickCount();
            for (const int at : {50, 150, 250}) {
                while (TickDiff(ticks.GetTickCount(), start) < at) {
                }
                presses.push_back(ticks.GetTickCount());
            }
            while (TickDiff(ticks.GetTickCount(), start) < 300) {
            }
        });
        QTest::qWait(10);
        for (const uint32_t pressed : presses) {
            PressF4(stamped ? pressed + StampOffset : 0);
            errors.push_back(std::abs(TickDiff(window.Race().LapTick, pressed)));
        }
        QTest::qWait(50);
    }
    const Errors summary = Summarise(errors);
    std::printf("  %s: 15 presses, error from the press: median %.1f ms, worst %.1f ms\n",
                stamped ? "with the events' stamps" : "without stamps (the moment the window was free)",
                summary.median, summary.worst);
    std::printf("    each:");
    for (const double error : errors)
        std::printf(" %.0f", error);
    std::printf("\n");
}

// Median of five runs of `work`, undoing it after each run. `settle` runs
// after each step: with the journal on it waits until the journal is written,
// as it is between an operator's corrections.
double Timed(const std::function<void()>& work, const std::function<void()>& undo,
             const std::function<void()>& settle)
{
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        runs.push_back(Ms(timer));
        settle();
        undo();
        QCoreApplication::processEvents();
        settle();
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

void Corrections(int finishes, bool journal)
{
    ManualTickSource ticks(1000);
    QTemporaryDir folder;
    MainWindow window(ticks, ComPortMap(QStringList()),
                      journal ? folder.filePath(QStringLiteral("race.journal")) : QString());
    ShowWindow(window);
    RaceSession& session = window.Session();
    constexpr int Dist = 42195, Acc = 2;
    for (int i = 0; i < finishes; ++i) {
        ticks.Advance(137);
        session.Finish(QString(), Dist, Acc);
    }
    int row = 0;
    for (int i = 1; i < finishes; ++i)
        session.EnterNumber(QString::number(i), Dist, Acc, std::nullopt, &row);
    QCoreApplication::processEvents();
    const auto settle = [&] {
        if (session.Journal() && !session.Journal()->WaitWritten(10000))
            std::printf("WARNING: the journal was not written within 10 s\n");
    };
    settle();
    const auto undo = [&] { session.Undo(Dist, Acc); };
    const int middle = finishes / 2;
    const double assign = Timed(
        [&] { session.EnterNumber(QStringLiteral("99999"), Dist, Acc, std::nullopt, &row); },
        [&] { window.Table().setData(window.Table().index(finishes - 1, 1), QString()); }, settle);
    const double remove = Timed([&] { session.DeleteRow(middle, Dist, Acc); }, undo, settle);
    const double insert =
        Timed([&] { session.InsertFinish(middle * 137 + 50, QString(), Dist, Acc); }, undo, settle);
    const double shift = Timed([&] { session.ShiftNumbers(middle, false); }, undo, settle);
    const double removeFirst = Timed([&] { session.DeleteRow(1, Dist, Acc); }, undo, settle);
    std::printf("Corrections in a %d-row race, %s (ms, median of 5, the window's view attached):\n", finishes,
                journal ? "race journal on, written out between corrections" : "no race journal");
    std::printf("  number to the last waiting finish %.2f, delete row %d %.2f, insert at row %d %.2f, shift "
                "numbers up from row %d %.2f; delete the first row (every gap anew) %.2f\n",
                assign, middle, remove, middle, insert, middle, shift, removeFirst);
}
} // namespace

void BenchCapture()
{
    const BootTimeTickSource ticks;
    Burst(ticks);
    std::printf("F4 pressed while the window's thread is busy for 300 ms:\n");
    BusyWindow(ticks, true);
    BusyWindow(ticks, false);
    Corrections(10000, false);
    Corrections(50000, false);
    Corrections(10000, true);
    Corrections(50000, true);
}
