// Prints the figures the race timer must reach. Run it through scripts/bench.sh.
#include "app/Application.h"
#include "app/MainWindow.h"
#include "base/Cp1252.h"
#include "base/MemoryPolicy.h"
#include "base/SafeFile.h"
#include "exports/CsvFile.h"
#include "exports/DocxWriter.h"
#include "exports/HtmlPage.h"
#include "protocol/ProtocolFile.h"
#include "protocol/ProtocolTable.h"
#include "journal/RaceJournal.h"
#include "live/LivePages.h"
#include "live/LiveServer.h"
#include "live/LiveSnapshot.h"
#include "session/RaceSession.h"
#include "LiveLoad.h"
#include "exports/XlsxWriter.h"
#include "results/ResultList.h"
#include "results/ResultWriters.h"
#include "results/TeamRanking.h"
#include "startlist/ParticipantImport.h"
#include "timing/DurationText.h"
#include "timing/TickSource.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <vector>

// Time-first recording and corrections (bench_capture.cpp).
void BenchCapture();
// Chip timing (bench_decoder.cpp): its figures, and the ingesting program its live race kills and restarts.
void BenchDecoders();
int BenchDecoderChild(const QStringList& arguments);

namespace {
// The measured windows leave the machine's serial devices alone.
ComPortMap NoPorts()
{
    return ComPortMap(QStringList());
}

// Shows the window as the operator has it and starts the race by F5.
void ShowAndStart(MainWindow& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowExposed(&window))
        std::printf("WARNING: the window was not exposed\n");
    QTest::keyClick(&window, Qt::Key_F5);
}

struct Figures
{
    double median, p99;
};

Figures Summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))]; };
    return {at(0.5), at(0.99)};
}

// 50,000 finishes by the F4 key through the shown window, each followed by the
// repaint the event loop does; times the key's handling and the repaint apart.
// The finishes around the 100th and around the 50,000th are timed by turns in two
// windows, the second one filled beforehand, so that a change in the machine's
// speed falls on both points alike.
void BenchFinishes(bool withJournal)
{
    constexpr int kFinishes = 50000;
    constexpr int kWindow = 100; // finishes around each measuring point
    ManualTickSource ticks(1000);
    QTemporaryDir journalFolder;
    const auto journal = [&](const char* name) { return withJournal ? journalFolder.filePath(name) : QString(); };
    MainWindow early(ticks, NoPorts(), journal("early.journal"));
    MainWindow late(ticks, NoPorts(), journal("late.journal"));
    for (MainWindow* window : {&early, &late})
        ShowAndStart(*window);

    // One finish in `window`: its handling and its repaint in milliseconds.
    const auto finishIn = [&](MainWindow& window, int finish) {
        // The switch between the windows repaints their selections; that is
        // done before the finish, so that its repaint stays the finish's own.
        QApplication::setActiveWindow(&window);
        QCoreApplication::processEvents();
        ticks.Advance(137);
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClicks(focus, QString::number(finish % 10000));
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(focus, Qt::Key_F4);
        const double handled = double(timer.nsecsElapsed()) / 1e6;
        timer.start();
        QCoreApplication::processEvents();
        return std::pair{handled, double(timer.nsecsElapsed()) / 1e6};
    };
    for (int finish = 1; finish <= kFinishes - kWindow; ++finish)
        finishIn(late, finish);
    std::vector<double> earlyHandling, lateHandling, earlyRepaint, lateRepaint;
    for (int finish = 1; finish <= kWindow; ++finish) {
        const auto [handled, painted] = finishIn(early, finish);
        earlyHandling.push_back(handled);
        earlyRepaint.push_back(painted);
        const auto [lateHandled, latePainted] = finishIn(late, kFinishes - kWindow + finish);
        lateHandling.push_back(lateHandled);
        lateRepaint.push_back(latePainted);
    }
    if (early.Table().RowCount() != kWindow + 1 || late.Table().RowCount() != kFinishes + 1)
        std::printf("ERROR: the protocols hold %d and %d rows\n", early.Table().RowCount(), late.Table().RowCount());

    const Figures firstFinishes = Summarise(earlyHandling), lastFinishes = Summarise(lateHandling);
    const Figures earlyPaint = Summarise(earlyRepaint), latePaint = Summarise(lateRepaint);
    std::printf("Finish by F4, race journal %s (ms per finish, %d finishes around each point)\n",
                withJournal ? "on" : "off", kWindow);
    std::printf("  handling   at 100th:    median %.3f  p99 %.3f\n", firstFinishes.median, firstFinishes.p99);
    std::printf("  handling   at 50,000th: median %.3f  p99 %.3f\n", lastFinishes.median, lastFinishes.p99);
    std::printf("  repaint    at 100th:    median %.3f  p99 %.3f\n", earlyPaint.median, earlyPaint.p99);
    std::printf("  repaint    at 50,000th: median %.3f  p99 %.3f\n", latePaint.median, latePaint.p99);
    std::printf("  ratio 50,000th / 100th (median handling): %.2f (goal <= 1.5, and under 1 ms)\n",
                lastFinishes.median / firstFinishes.median);
    if (withJournal) {
        late.Journal()->WaitWritten(60000);
        const JournalLatency latency = late.Journal()->Latency();
        std::printf("  journal: %d records on disk (fdatasync), from the action: median %.2f ms, worst %.2f ms\n",
                    latency.Count, latency.MedianMs, latency.WorstMs);
    }
}
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A race running for ten seconds with the window shown: the share of one core it uses.
void BenchRunningClock()
{
    BootTimeTickSource ticks;
    MainWindow window(ticks, NoPorts(), QString());
    ShowAndStart(window);
    QTest::qWait(500); // settle
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(10000);
    const double share = (CpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9);
    std::printf("Running clock: %.2f %% of one core over %.1f s (goal under 2 %%)\n", share * 100.0,
                double(wall.nsecsElapsed()) / 1e9);
}

// Start-up: this program's window against an empty Qt main window, each started
// as its own process until its window is exposed, by turns, several times. The
// empty window is shown twice: at the program's window size, which is the like
// for like comparison (a larger window costs more to allocate, clear and hand
// to the display), and at Qt's default size for an empty main window, 200 x 100.
void BenchStartUp(const QString& self)
{
    constexpr int kRuns = 15;
    const QDir folder = QFileInfo(self).dir();
    const QString startUp = folder.filePath(QStringLiteral("taktora-bench-startup"));
    const QString emptyWindow = folder.filePath(QStringLiteral("taktora-bench-empty-window"));
    // Without a window system (offscreen), and on the X display when there is one.
    QStringList platforms{QStringLiteral("offscreen")};
    if (qEnvironmentVariableIsSet("DISPLAY"))
        platforms.append(QStringLiteral("xcb"));
    for (const QString& platform : platforms) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // Starts `program` and times it until it says "shown"; its answer's
        // remaining words (the window's size) go to `size`. Negative on failure.
        const auto timeStart = [&](const QString& program, const QStringList& arguments, QStringList* size) {
            // The display server tidies up after the previous window; each start
            // begins on an idle machine.
            QThread::msleep(300);
            QProcess process;
            process.setProcessEnvironment(environment);
            QElapsedTimer timer;
            timer.start();
            process.start(program, arguments);
            // What the probe does after it is shown (ending, the journal's last
            // sync) is not start-up.
            const bool said = process.waitForReadyRead(30000);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            const QStringList answer = QString::fromLatin1(process.readAll()).simplified().split(u' ');
            const bool finished = process.waitForFinished(30000);
            if (!said || answer.value(0) != QLatin1String("shown") || !finished ||
                process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
                return -1.0;
            if (size)
                *size = answer.mid(1);
            return ms;
        };
        std::vector<double> program, sameSize, defaultSize;
        for (int run = 0; run < kRuns; ++run) {
            QStringList size;
            const double times[] = {timeStart(startUp, {}, &size), timeStart(emptyWindow, size, nullptr),
                                    timeStart(emptyWindow, {}, nullptr)};
            if (*std::min_element(std::begin(times), std::end(times)) < 0) {
                std::printf("ERROR: a start-up on %s failed\n", qPrintable(platform));
                break;
            }
            program.push_back(times[0]);
            sameSize.push_back(times[1]);
            defaultSize.push_back(times[2]);
        }
        if (program.size() != kRuns)
            continue;
        const double mine = Summarise(program).median, same = Summarise(sameSize).median,
                     bare = Summarise(defaultSize).median;
        std::printf("Start-up until the window is shown, %s (median of %d): program %.1f ms; empty Qt main window "
                    "at the program's size %.1f ms, ratio %.2f (goal <= 1.6); at Qt's default size %.1f ms, "
                    "ratio %.2f\n",
                    qPrintable(platform), kRuns, mine, same, mine / same, bare, mine / bare);
    }
}

// The median of `runs` timings of `work` in milliseconds.
double MedianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> samples;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return Summarise(samples).median;
}

// Saving, loading and exporting a protocol of 50,000 rows.
void BenchFiles()
{
    constexpr int kRows = 50000;
    constexpr int kRuns = 5;
    constexpr int kSaveRounds = 21;
    ProtocolTable table;
    const QStringList header{"Platz", "Nr.", "Zeit", "Split", "Km/h"};
    table.SetRowCount(kRows + 1);
    table.SetRowTexts(0, header);
    for (int row = 1; row <= kRows; ++row) {
        const int32_t ms = 7800000 + row * 137;
        table.SetRowTexts(row, {QString::number(row) + QLatin1Char('.'), QString::number(1000 + row % 9000),
                                DurationText(ms, 2), DurationText(row * 137, 2), SpeedText(42195, ms)});
    }
    QTemporaryDir folder;
    const QString protocol = folder.filePath(QStringLiteral("protocol.txt"));
    QString error;
    const auto check = [&](bool ok) {
        if (!ok)
            std::printf("ERROR: %s\n", qPrintable(error));
    };

    check(SaveProtocolFile(table, protocol, &error));
    QFile written(protocol);
    written.open(QIODevice::ReadOnly);
    const QByteArray bytes = written.readAll();
    written.close();
    const auto plainWrite = [&](bool sync) {
        QFile file(folder.filePath(QStringLiteral("plain.txt")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        file.flush();
        if (sync)
            fdatasync(file.handle());
    };
    // The save and the plain writes take turns, so that a change in the
    // machine's speed during the run falls on all of them alike.
    std::vector<double> saves, plains, plainsSynced;
    const auto timeMs = [](const std::function<void()>& work) {
        QElapsedTimer timer;
        timer.start();
        work();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    for (int round = 0; round < kSaveRounds; ++round) {
        saves.push_back(timeMs([&] { check(SaveProtocolFile(table, protocol, &error)); }));
        plains.push_back(timeMs([&] { plainWrite(false); }));
        plainsSynced.push_back(timeMs([&] { plainWrite(true); }));
    }
    const double save = Summarise(saves).median;
    const double plain = Summarise(plains).median;
    const double plainSynced = Summarise(plainsSynced).median;
    ProtocolTable loaded;
    const double load = MedianMs(kRuns, [&] { check(LoadProtocolFile(loaded, protocol)); });
    const double csv = MedianMs(kRuns, [&] { check(SaveCsvFile(table, folder.filePath("p.csv"), &error)); });
    const double html = MedianMs(kRuns, [&] { check(WriteHtml(table, folder.filePath("p.html"), &error)); });
    const double docx = MedianMs(kRuns, [&] {
        check(ExportWord(table, folder.filePath("p.docx"), &error, folder.filePath("no-template.docx")));
    });
    const double xlsx = MedianMs(kRuns, [&] {
        QString path;
        check(ExportExcel(table, &path, &error, folder.path()));
        QFile::remove(path);
    });

    std::printf("Files of %d rows (median of %d, ms; goal under 200 each)\n", kRows, kRuns);
    std::printf("  save protocol file %.1f   load %.1f   CSV %.1f   HTML %.1f   Word %.1f   Excel %.1f\n", save, load,
                csv, html, docx, xlsx);
    std::printf("  one plain write of the same %.1f MiB: %.1f ms, with fdatasync %.1f ms; save / plain synced write "
                "%.2f (goal <= 3; the save syncs to disk before it replaces the old file)\n",
                double(bytes.size()) / 1048576.0, plain, plainSynced, save / plainSynced);
}

// One load of a (large) file as the operator does it, through the shown window's
// open dialog: the load's time, the longest the window's thread did not answer
// (the largest gap of a 10 ms timer) and the process's peak memory.
void BenchLoad(bool startNumbers, const QString& fileName)
{
    ManualTickSource ticks(1000);
    MainWindow window(ticks, NoPorts(), QString());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::printf("WARNING: the window was not exposed\n");
    QFileDialog& dialog = window.OpenDialog();
    QTimer::singleShot(0, &dialog, [&dialog, fileName] {
        dialog.selectFile(fileName);
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    probe.start();
    sinceTick.start();
    QElapsedTimer timer;
    timer.start();
    try {
        if (startNumbers)
            window.findChild<QToolButton*>(QStringLiteral("sbLoadList"))->click();
        else
            window.sbLoadClick();
    } catch (const std::exception& error) {
        std::printf("refused: %s\n", error.what());
    }
    // The dialog's own time is the operator's, not the load's; it closes at once here.
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    longestGap = std::max(longestGap, sinceTick.elapsed());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %.1f MiB: %.0f ms, window unanswered at most %lld ms, peak memory %.0f MiB; "
                "table rows %d, start numbers %lld\n",
                startNumbers ? "start-number list" : "protocol file", double(QFileInfo(fileName).size()) / 1048576.0,
                ms, static_cast<long long>(longestGap), double(usage.ru_maxrss) / 1024.0, window.Table().RowCount(),
                static_cast<long long>(window.findChild<QComboBox*>(QStringLiteral("cbStartN"))->count()));
}

// A start list of `runners` as a registration platform exports it.
QByteArray StartListBytes(int runners)
{
    static const char* const lastNames[] = {"Müller", "Schmidt", "Schneider", "Fischer",  "Weber",   "Meyer",
                                            "Wagner", "Becker",  "Schulz",    "Hoffmann", "Schäfer", "Koch"};
    static const char* const firstNames[] = {"Anna", "Jörg", "Lena", "Paul", "Sophie", "Lukas", "Marie", "Felix"};
    QString text = QStringLiteral("Startnummer;Nachname;Vorname;Verein;Geschlecht;Jahrgang\r\n");
    for (int i = 1; i <= runners; ++i) {
        text += QStringLiteral("%1;%2;%3;LG Lauftreff %4 e.V.;%5;%6\r\n")
                    .arg(i)
                    .arg(QString::fromUtf8(lastNames[i % 12]), QString::fromUtf8(firstNames[i % 8]))
                    .arg(i % 300)
                    .arg(QChar(i % 2 ? u'M' : u'W'))
                    .arg(1940 + i % 70);
    }
    return EncodeCp1252(text);
}

// The start list's import, and all result lists of a race of as many finishers.
void BenchResults()
{
    constexpr int kRunners = 40000;
    constexpr int kRuns = 5;
    QTemporaryDir folder;
    const QString startList = folder.filePath(QStringLiteral("startliste.csv"));
    SaveFileBytes(startList, StartListBytes(kRunners));
    ParticipantImport read;
    QString error;
    const double import = MedianMs(kRuns, [&] {
        if (!ParticipantReader::Load(startList, &read, &error))
            std::printf("ERROR: %s\n", qPrintable(error));
    });

    ProtocolTable table;
    table.SetRowCount(kRunners + 1);
    for (int row = 1; row <= kRunners; ++row) {
        const int32_t ms = 7800000 + row * 137;
        table.SetRowTexts(row, {QString::number(row) + QLatin1Char('.'), QString::number((row * 7919) % kRunners + 1),
                                DurationText(ms, 1), DurationText(row * 137, 1), SpeedText(42195, ms)});
    }
    const RaceInfo race{QStringLiteral("Stadtmarathon"), QDate(2026, 10, 4), QTime(9, 0), 42195};
    ResultList list;
    const double build = MedianMs(kRuns, [&] {
        list = BuildResultList(FinishRows(table), read.Participants, {}, race, TimeRounding::UpToSeconds);
    });
    // The team ranking as a large race asks for it: men, women, each age class, mixed.
    TeamRules teamRules;
    teamRules.ByAgeClass = true;
    teamRules.MixedMinWomen = 2;
    const double teams = MedianMs(kRuns, [&] { list.Teams = RankTeams(list, teamRules); });
    qsizetype teamCount = 0;
    for (const TeamGroup& group : list.Teams)
        teamCount += group.Teams.size();
    // Each format's wall time, and the processor time it takes (which a loaded machine does not stretch).
    const auto processorMs = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    };
    const auto timeFormats = [&](int formats, double* processor) {
        const double before = processorMs();
        const double wall = MedianMs(3, [&] {
            QStringList written;
            if (!WriteResultFiles(list, formats, folder.path(), QStringLiteral("Ergebnisliste"), &written, &error))
                std::printf("ERROR: %s\n", qPrintable(error));
        });
        *processor = (processorMs() - before) / 3;
        return wall;
    };
    double htmlCpu = 0, pdfCpu = 0, csvCpu = 0, xlsxCpu = 0;
    const double html = timeFormats(ResultHtmlFormat, &htmlCpu);
    const double pdf = timeFormats(ResultPdfFormat, &pdfCpu);
    const double csv = timeFormats(ResultCsvFormat, &csvCpu);
    const double xlsx = timeFormats(ResultXlsxFormat, &xlsxCpu);
    constexpr int all = ResultHtmlFormat | ResultPdfFormat | ResultCsvFormat | ResultXlsxFormat;

    // Building and writing everything, as the window does it: beside its thread,
    // which meanwhile answers a 10 ms timer.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    probe.start();
    sinceTick.start();
    QElapsedTimer timer;
    timer.start();
    auto done = std::async(std::launch::async, [&] {
        ResultList built = BuildResultList(FinishRows(table), read.Participants, {}, race, TimeRounding::UpToSeconds);
        built.Teams = RankTeams(built, teamRules);
        QStringList written;
        return WriteResultFiles(built, all, folder.path(), QStringLiteral("Alle"), &written, &error);
    });
    // Waiting for events as the window's loop does: the probe's timer wakes it
    // every 10 ms (a loop that polls would take a core from the writers).
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const bool ok = done.get();
    const double total = double(timer.nsecsElapsed()) / 1e6;
    longestGap = std::max(longestGap, sinceTick.elapsed());

    std::printf("Start list and result lists of %d runners (median, ms)\n", kRunners);
    std::printf("  import of the start list (%.1f MiB) %.1f (goal under 300): %s\n",
                double(QFileInfo(startList).size()) / 1048576.0, import, qPrintable(read.Summary()));
    std::printf("  result list built %.1f; %lld categories; HTML %.1f  PDF %.1f  CSV %.1f  Excel %.1f\n", build,
                static_cast<long long>(list.Categories.size()), html, pdf, csv, xlsx);
    std::printf("  processor time of each: HTML %.0f  PDF %.0f  CSV %.0f  Excel %.0f\n", htmlCpu, pdfCpu, csvCpu,
                xlsxCpu);
    std::printf("  team ranking (men, women, each age class, mixed): %.1f for %lld teams\n", teams,
                static_cast<long long>(teamCount));
    std::printf("  all four formats and the team ranking's files side by side, built beside the window's thread: "
                "%.0f ms (goal under 3000)%s; "
                "the thread unanswered at most %lld ms (goal under 100)\n",
                total, ok ? "" : " FAILED", static_cast<long long>(longestGap));
    for (const char* suffix : {".html", ".pdf", ".csv", ".xlsx"}) {
        const QFileInfo file(folder.filePath(QStringLiteral("Alle") + QLatin1String(suffix)));
        std::printf("  %s %.1f MiB\n", suffix, double(file.size()) / 1048576.0);
    }
}

} // namespace

// One GET on a fresh connection, as a phone opening the page (from an address
// of its own, not the misbehaving clients'): milliseconds until the whole
// answer is in, and its status.
double TimedGetMs(quint16 port, const QByteArray& target, int* status)
{
    QElapsedTimer timer;
    timer.start();
    QTcpSocket socket;
    socket.bind(QHostAddress(QStringLiteral("127.0.2.1")));
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(5000);
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    answer += socket.readAll();
    *status = answer.mid(9, 3).toInt();
    return double(timer.nsecsElapsed()) / 1e6;
}

quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A race timed by F4 in the shown window at five finishes a second, once
// without the live results and once with the server on, 200 phones polling
// /results.json once a second with their last tag and 100 misbehaving clients.
// `full`: all 5,000 finishes at that pace (about 17 minutes a run); otherwise
// the race's first 4,700 finishes are taken at once and the last 300, where
// the protocol is longest, at the race's pace.
void BenchLiveRace(bool full)
{
    constexpr int kFinishes = 5000;
    const int paced = full ? kFinishes : 300;
    std::vector<double> handling[2];
    for (const bool serving : {false, true}) {
        ManualTickSource ticks(1000);
        MainWindow window(ticks, NoPorts(), QString());
        ShowAndStart(window);
        for (int finish = 1; finish <= kFinishes - paced; ++finish) {
            ticks.Advance(200);
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClicks(focus, QString::number(finish));
            QTest::keyClick(focus, Qt::Key_F4);
            if (finish % 100 == 0)
                QCoreApplication::processEvents();
        }
        QThread loadThread;
        std::unique_ptr<LiveLoad> load;
        if (serving) {
            window.Config().Web = 1;
            window.Config().WebPort = FreeLoopbackPort();
            window.ApplyWeb();
            if (!window.Live()) {
                std::printf("ERROR: the server did not start\n");
                return;
            }
            loadThread.start();
            load = std::make_unique<LiveLoad>(window.Live()->Port(), 200, 100);
            load->Start(loadThread);
            QTest::qWait(2000); // every phone has asked once
        }
        QElapsedTimer pace;
        pace.start();
        for (int finish = kFinishes - paced + 1; finish <= kFinishes; ++finish) {
            const qint64 due = qint64(finish - (kFinishes - paced + 1)) * 200;
            while (pace.elapsed() < due)
                QCoreApplication::processEvents(QEventLoop::AllEvents, int(due - pace.elapsed()));
            ticks.Advance(200);
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClicks(focus, QString::number(finish));
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(focus, Qt::Key_F4);
            handling[serving].push_back(double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
        }
        if (window.Table().RowCount() != kFinishes + 1)
            std::printf("ERROR: the protocol holds %d rows\n", window.Table().RowCount());
        if (serving) {
            QTest::qWait(1500);
            const LiveLoad::Result result = load->Stop();
            loadThread.quit();
            loadThread.wait();
            load.reset();
            const Figures answers = Summarise(result.latencyMs);
            std::printf("Live results, race of %d finishes at 5 a second (%d of them paced), 200 phones (an "
                        "address each), 100 misbehaving clients on 127.0.0.1\n",
                        kFinishes, paced);
            std::printf("  phones: %d answers (%d with data, %d not modified), %d failed; answer median %.2f ms, "
                        "p99 %.2f ms (goal: none failed, p99 under 50 ms)\n",
                        int(result.latencyMs.size()), result.answers, result.notModified, result.Failures(),
                        answers.median, answers.p99);
            std::printf("  failed: %d without an answer in 5 s, %d connection lost, %d refused; %d answers were "
                        "on their way at the end and waited for\n",
                        result.timedOut, result.lost, result.refused, result.onTheirWay);
            std::printf("  misbehaving connections made: %d\n", result.misbehaving);
            const double snapshot = MedianMs(20, [&] {
                MakeLiveSnapshot(window.Session(),
                                 {QString(), 42195, QDateTime::currentMSecsSinceEpoch(), ticks.GetTickCount()});
            });
            const double source = MedianMs(20, [&] {
                TakeLiveSource(window.Session(),
                               {QString(), 42195, QDateTime::currentMSecsSinceEpoch(), ticks.GetTickCount()});
            });
            std::printf("  snapshot of %d finishes: taken on the window's thread in median %.3f ms, built beside it "
                        "(at most 4 a second) in median %.2f ms\n",
                        kFinishes, source, snapshot);
        }
    }
    const Figures without = Summarise(handling[0]), with = Summarise(handling[1]);
    std::printf("  finish by F4 without the server: median %.3f ms, p99 %.3f ms\n", without.median, without.p99);
    std::printf("  finish by F4 with server and load: median %.3f ms, p99 %.3f ms; ratio of medians %.2f (goal <= "
                "1.2)\n",
                with.median, with.p99, with.median / without.median);
}

// A race of 40,000 finishers with a start list of names: the first page of
// / and of /results.json, each asked right after a new snapshot (nothing
// cached), alone and with 100 misbehaving clients.
void BenchLiveLargeRace()
{
    constexpr int kFinishers = 40000;
    ManualTickSource ticks(1000);
    RaceSession session(ticks);
    session.Start();
    for (int finish = 1; finish <= kFinishers; ++finish) {
        ticks.Advance(97);
        session.Finish(QString::number(finish), 42195, 2);
    }
    auto participants = std::make_shared<QHash<QString, LiveParticipant>>();
    const QStringList categories{"M", "W", "M35", "W35", "M40", "W40", "M45", "W45", "M50", "W50", "M60", "W60"};
    for (int number = 1; number <= kFinishers + 500; ++number) {
        participants->insert(QString::number(number), {QString::number(number),
                                                       QStringLiteral("Läufer %1").arg(number),
                                                       QStringLiteral("Anna"),
                                                       QStringLiteral("LG Lauftreff %1").arg(number % 300),
                                                       categories[number % categories.size()],
                                                       QString(),
                                                       {},
                                                       number % 2 == 0 ? Gender::Male : Gender::Female});
    }
    const LiveStartList startList{[participants](const QString& number) -> std::optional<LiveParticipant> {
                                      const auto found = participants->constFind(number);
                                      return found == participants->constEnd() ? std::nullopt : std::optional(*found);
                                  },
                                  [participants] { return participants->values(); }};
    const auto snapshot = [&] {
        return MakeLiveSnapshot(
            session,
            {QStringLiteral("Stadtmarathon"), 42195, QDateTime::currentMSecsSinceEpoch(), ticks.GetTickCount()},
            startList);
    };
    std::printf("Live results, race of %d finishers with a start list\n", kFinishers);
    std::printf(
        "  snapshot built beside the window's thread: median %.1f ms; its source taken on the window's thread: "
        "median %.3f ms\n",
        MedianMs(5, [&] { snapshot(); }), MedianMs(5, [&] {
            TakeLiveSource(session, {QString(), 42195, QDateTime::currentMSecsSinceEpoch(), ticks.GetTickCount()});
        }));
    // The team ranking as the result lists' default asks for it: the 3 best of a club, several teams a club.
    LiveRaceInfo withTeams{QStringLiteral("Stadtmarathon"), 42195, QDateTime::currentMSecsSinceEpoch(),
                           ticks.GetTickCount(), TeamRules{}};
    const LiveSnapshotPtr teams = MakeLiveSnapshot(session, withTeams, startList);
    qsizetype teamCount = 0;
    for (const LiveTeamGroup& group : teams->Teams)
        teamCount += group.Teams.size();
    // Without and with, one after the other, so that both see the same load of the machine.
    std::vector<double> added;
    for (int run = 0; run < 9; ++run) {
        QElapsedTimer timer;
        timer.start();
        MakeLiveSnapshot(session, withTeams, startList);
        const qint64 with = timer.nsecsElapsed();
        timer.restart();
        snapshot();
        added.push_back(double(with - timer.nsecsElapsed()) / 1e6);
    }
    std::printf("  the team ranking (%lld teams of 300 clubs) adds to the snapshot: median %.1f ms; its first page "
                "for the page showing it: median %.1f ms; the complete data with it: %lld bytes, without %lld bytes\n",
                static_cast<long long>(teamCount), Summarise(added).median,
                MedianMs(5, [&] { LiveResultsJson(*teams, 0, 100, QString(), QString(), QString(), true); }),
                static_cast<long long>(LiveCompleteJson(*teams).size()),
                static_cast<long long>(LiveCompleteJson(*snapshot()).size()));
    LiveServer server;
    QString error;
    if (!server.Listen(QHostAddress::LocalHost, 0, &error)) {
        std::printf("ERROR: %s\n", qPrintable(error));
        return;
    }
    for (const bool misbehaving : {false, true}) {
        QThread loadThread;
        std::unique_ptr<LiveLoad> load;
        if (misbehaving) {
            loadThread.start();
            load = std::make_unique<LiveLoad>(server.Port(), 0, 100);
            load->Start(loadThread);
            QThread::msleep(1000);
        }
        for (const QByteArray& target : {QByteArray("/"), QByteArray("/results.json")}) {
            std::vector<double> samples;
            int failed = 0;
            for (int run = 0; run < 20; ++run) {
                server.SetSnapshot(snapshot());
                int status = 0;
                samples.push_back(TimedGetMs(server.Port(), target, &status));
                failed += status != 200;
            }
            const Figures figures = Summarise(samples);
            std::printf("  first page of %-13s %s: median %.2f ms, worst %.2f ms, %d failed (goal under 100 ms)\n",
                        target.constData(), misbehaving ? "with 100 misbehaving clients" : "alone", figures.median,
                        *std::max_element(samples.begin(), samples.end()), failed);
        }
        if (load) {
            load->Stop();
            loadThread.quit();
            loadThread.wait();
        }
    }
}

void BenchEvent();               // bench_event.cpp
void BenchUpload(int finishers); // bench_upload.cpp

int main(int argc, char** argv)
{
    KeepFreedMemory(); // as the program does
    // "finish", "clock", "files", "capture", "results", "startup", "live", "upload", "decoder" or "event"
    // measures only that part;
    // "load-protocol FILE" and "load-list FILE" time one load of that file.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QApplication app(argc, argv);
    if (only == QLatin1String("startup")) {
        BenchStartUp(QCoreApplication::applicationFilePath());
        return 0;
    }
    if ((only == QLatin1String("load-protocol") || only == QLatin1String("load-list")) && argc > 2) {
        BenchLoad(only == QLatin1String("load-list"), QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    if (only == QLatin1String("results")) {
        BenchResults();
        return 0;
    }
    if (only == QLatin1String("files")) {
        BenchFiles();
        return 0;
    }
    if (only == QLatin1String("finish")) {
        BenchFinishes(false);
        BenchFinishes(true);
        return 0;
    }
    if (only == QLatin1String("live")) {
        // "live full" times the whole race at its pace.
        BenchLiveLargeRace();
        BenchLiveRace(argc > 2 && QByteArray(argv[2]) == "full");
        return 0;
    }
    if (only == QLatin1String("upload")) {
        // "upload N": a race of N finishers instead of 40,000.
        BenchUpload(argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 40000);
        return 0;
    }
    if (only == QLatin1String("clock")) {
        BenchRunningClock();
        return 0;
    }
    if (only == QLatin1String("decoder-child"))
        return BenchDecoderChild(QCoreApplication::arguments().mid(1));
    if (only == QLatin1String("decoder")) {
        BenchDecoders();
        return 0;
    }
    if (only == QLatin1String("capture")) {
        BenchCapture();
        return 0;
    }
    if (only == QLatin1String("event")) {
        BenchEvent();
        return 0;
    }
    BenchFinishes(false);
    BenchFinishes(true);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("Peak memory after 50,000 finishes: %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    BenchRunningClock();
    BenchFiles();
    BenchCapture();
    BenchStartUp(QCoreApplication::applicationFilePath());
    return 0;
}
