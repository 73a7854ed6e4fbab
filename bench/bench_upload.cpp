// Publishing to a web space: a 40,000-finisher race uploaded to an SFTP server
// on this computer (OpenSSH's sshd, started here), how soon one more finish is
// on the server, and the F4 key's handling in the window with uploads running.
#include "app/LiveUploadControl.h"
#include "app/MainWindow.h"
#include "live/LiveUpload.h"
#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "settings/ComPortMap.h"
#include "settings/IniSettingsBackend.h"
#include "timing/TickSource.h"
#include "UploadServers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Sorts a copy and takes the element at size/2, so an even count gives the upper middle: {3,1,2,4}
// sorts to {1,2,3,4} and returns 3; an empty list gives 0.
double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

// Reads the whole file on every call; a file that does not exist yet or cannot be opened counts as
// not having the piece.
bool ServerHas(const QString& path, const QByteArray& piece)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(piece);
}

// Overwrites the known-hosts file with the server's single line before naming it in the target; if
// that open fails, the target still names the file.
UploadTarget Target(const SftpServer& server, const QString& knownHosts)
{
    QFile hosts(knownHosts);
    if (hosts.open(QIODevice::WriteOnly))
        hosts.write(server.KnownHostsLine().toUtf8());
    UploadTarget target;
    target.Url = server.Url();
    target.User = SftpServer::User();
    target.KeyFile = server.ClientKey();
    target.KnownHostsFile = knownHosts;
    return target;
}

// Builds the whole race in memory first, finishes 97 ticks apart, so only the upload is timed,
// then measures eight single added finishes against the same results.json.
void Latency(SftpServer& server, const QString& knownHosts, int kFinishers)
{
    ManualTickSource ticks(1000);
    RaceSession session(ticks);
    session.Start();
    for (int finish = 1; finish <= kFinishers; ++finish) {
        ticks.Advance(97);
        session.Finish(QString::number(finish), 42195, 2);
    }
    // Each call builds a fresh snapshot with the current tick count, so every offer carries the
    // session as it stands at that moment.
    const auto snapshot = [&] {
        return MakeLiveSnapshot(session, {QStringLiteral("Stadtmarathon"), 42195, 0, ticks.GetTickCount()});
    };
    LiveUploader uploader(Target(server, knownHosts)); // the program's own timing
    const QString json = server.Folder() + QStringLiteral("/results.json");
    QElapsedTimer clock;
    clock.start();
    LiveSnapshotPtr first = snapshot();
    uploader.Offer(first);
    // Polls every 20 ms for the last finisher's number, giving up after 120 s; on a timeout the
    // printed time is about 120 s rather than an error.
    while (!ServerHas(json, "\"number\":\"" + QByteArray::number(kFinishers) + "\"") && clock.elapsed() < 120000)
        QThread::msleep(20);
    std::printf("Upload, race of %d finishers to SFTP on 127.0.0.1: first upload of all files %.1f s, results.json "
                "%.1f MB\n",
                kFinishers, double(clock.elapsed()) / 1000, double(QFileInfo(json).size()) / 1e6);
    std::vector<double> delays;
    for (int run = 1; run <= 8; ++run) {
        ticks.Advance(1000);
        // Numbers 90001 to 90008 cannot match an earlier finisher while the race has fewer than
        // 90001 finishers, so the search finds only the new finish.
        const QByteArray number = QByteArray::number(90000 + run);
        // The clock starts before the finish is recorded, so each delay includes the 250 ms wait
        // below.
        clock.restart();
        session.Finish(QString::fromLatin1(number), 42195, 2);
        // As the window does: a snapshot built beside it a quarter second after the change.
        QThread::msleep(250);
        uploader.Offer(snapshot());
        while (!ServerHas(json, "\"number\":\"" + number + '"') && clock.elapsed() < 60000)
            QThread::msleep(20);
        // A run that times out is recorded as about 60 s and becomes the worst value.
        delays.push_back(double(clock.elapsed()) / 1000);
    }
    std::printf("  one more finish on the server after: median %.2f s, worst %.2f s (goal within 5 s)\n",
                Median(delays), *std::max_element(delays.begin(), delays.end()));
}

// F4 in the shown window at five finishes a second, 5,000 finishes, without
// and with uploads to the server.
void Handling(SftpServer& server)
{
    // The first 4700 finishes are typed as fast as possible; only the last 300, five a second, are
    // timed.
    constexpr int kFinishes = 5000;
    constexpr int kPaced = 300;
    // Indexed by the bool: 0 holds times without uploads, 1 with them.
    std::vector<double> handling[2];
    for (const bool uploading : {false, true}) {
        ManualTickSource ticks(1000);
        MainWindow window(ticks, ComPortMap(QStringList()), QString());
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowExposed(&window))
            std::printf("WARNING: the window was not exposed\n");
        QTest::keyClick(&window, Qt::Key_F5);
        for (int finish = 1; finish <= kFinishes - kPaced; ++finish) {
            ticks.Advance(200);
            // Digits and F4 go to whichever widget has focus, as a typist's keys would.
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClicks(focus, QString::number(finish));
            QTest::keyClick(focus, Qt::Key_F4);
            // Handling events every 100 finishes keeps the queued work from piling up during the
            // fast part.
            if (finish % 100 == 0)
                QCoreApplication::processEvents();
        }
        if (uploading) {
            // The window keeps its host keys beside its settings file.
            const QFileInfo settings(IniSettingsBackend::DefaultPath());
            QDir().mkpath(settings.absolutePath());
            UploadTarget target = Target(
                server, settings.absoluteDir().filePath(settings.completeBaseName() + QStringLiteral("-known_hosts")));
            // Target has already written the host line beside the settings file; the path is
            // cleared from what is handed to the window.
            target.KnownHostsFile.clear();
            window.LiveUpload()->Apply(target, true);
            // Waits 3 s so uploading is under way before the paced finishes are timed.
            QTest::qWait(3000);
        }
        QElapsedTimer pace;
        pace.start();
        for (int finish = kFinishes - kPaced + 1; finish <= kFinishes; ++finish) {
            // The n-th paced finish is due n×200 ms after the first: finish 4701 at 0 ms, 4702 at
            // 200 ms.
            const qint64 due = qint64(finish - (kFinishes - kPaced + 1)) * 200;
            while (pace.elapsed() < due)
                QCoreApplication::processEvents(QEventLoop::AllEvents, int(due - pace.elapsed()));
            ticks.Advance(200);
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClicks(focus, QString::number(finish));
            QElapsedTimer timer;
            timer.start();
            // Only the F4 key press is timed, converted from nanoseconds to milliseconds.
            QTest::keyClick(focus, Qt::Key_F4);
            handling[uploading].push_back(double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
        }
        if (uploading) {
            QTest::qWait(3000);
            std::printf("  window's uploads: last finish on the server %s\n",
                        ServerHas(server.Folder() + QStringLiteral("/results.json"),
                                  "\"number\":\"" + QByteArray::number(kFinishes) + '"')
                            ? "yes"
                            : "NO");
            // Stops uploading with an empty target before the window goes out of scope.
            window.LiveUpload()->Apply({}, false);
        }
    }
    // The ratio compares the median F4 time with uploads to the one without; the goal printed is
    // at most 1.2.
    const double without = Median(handling[0]), with = Median(handling[1]);
    std::printf("  finish by F4 without uploads: median %.3f ms; with uploads running: median %.3f ms; ratio %.2f "
                "(goal <= 1.2)\n",
                without, with, with / without);
}
} // namespace

void BenchUpload(int finishers)
{
    if (!SftpServer::Missing().isEmpty()) {
        std::printf("Upload: skipped, %s\n", qPrintable(SftpServer::Missing()));
        return;
    }
    // The window keeps its upload target and host keys beside its settings: in a folder of this run.
    QTemporaryDir home;
    // Points the configuration folder at this run's temporary folder before any window is created,
    // so the window's settings and host keys land there.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    SftpServer server;
    if (!server.Start()) {
        std::printf("ERROR: the SFTP server did not start\n");
        return;
    }
    // Latency runs first, then Handling, and both watch the same results.json in the server's
    // folder.
    Latency(server, home.filePath(QStringLiteral("known_hosts")), finishers);
    Handling(server);
}
