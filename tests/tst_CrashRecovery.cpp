// A race survives the program being killed: the test runs the real main window
// in a child process, records finishes by key, kills the child with SIGKILL and
// starts it again, answering the recovery question. Also: a second program
// started beside a running one, a journal that a full disk stopped, and start-up
// under a small memory limit.
#include "app/Application.h"
#include "app/GunCheckDialog.h"
#include "app/MainWindow.h"
#include "protocol/ProtocolTable.h"
#include "journal/RaceJournal.h"
#include "session/RaceSession.h"
#include "timing/TickSource.h"
#include "timing/gui/RaceInputs.h"
#include "kit/TestPorts.h"
#include "kit/gui/Questions.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>

namespace {
constexpr int kFinishes = 5;

#if defined(__SANITIZE_ADDRESS__)
// ASan reserves terabytes of address space, so no address-space limit can be
// set; its own cap on a single allocation stands in for it.
constexpr bool UnderAsan = true;
#else
constexpr bool UnderAsan = false;
#endif
// Far below the journal's largest size, far above what a start needs at once.
constexpr qint64 SmallMemoryHeadroom = qint64(256) * 1024 * 1024;

// Address space in use now, from /proc/self/status.
qint64 AddressSpaceInUse()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return -1;
}

void RecordFinishes(MainWindow& window, int count, int firstNumber)
{
    for (int i = 0; i < count; ++i) {
        QTest::keyClicks(QApplication::focusWidget(), QString::number(firstNumber + i));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
    }
    window.Journal()->WaitWritten();
}

void Print(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Child, first run: a race with five finishes by key, then it waits to be killed.
int RunRace(const QString& journal)
{
    BootTimeTickSource ticks;
    MainWindow window(ticks, NoSerialPorts(), journal);
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        return 2;
    QTest::keyClick(&window, Qt::Key_F5);
    for (int i = 1; i <= kFinishes; ++i) {
        QTest::qWait(30);
        QTest::keyClicks(QApplication::focusWidget(), QString::number(100 + i));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
    }
    Print(QStringLiteral("READY ") + window.Table().RowTexts(kFinishes).join(QLatin1Char('|')));
    return QApplication::exec();
}

// Child, a race with a start list: the list is loaded, two finishes by key,
// then it waits to be killed.
int RunListRace(const QString& journal)
{
    BootTimeTickSource ticks;
    MainWindow window(ticks, NoSerialPorts(), journal);
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        return 2;
    QFile list(QStringLiteral("startliste.csv"));
    if (!list.open(QIODevice::WriteOnly))
        return 3;
    list.write("Startnummer;Nachname;Vorname;Verein;AK\n101;Läufer;Anna;LG Nord;W40\n102;Muster;Max;;M35\n"
               "103;Dritte;Doris;TV Süd;W50\n");
    list.close();
    QString error;
    if (!window.findChild<RaceInputs*>()->LoadStartNumbers(list.fileName(), &error))
        return 4;
    if (auto* report = window.findChild<QMessageBox*>(QStringLiteral("StartListReport")))
        report->close();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        return 5;
    QTest::keyClick(&window, Qt::Key_F5);
    RecordFinishes(window, 1, 101);
    RecordFinishes(window, 1, 999);
    Print(QStringLiteral("READY"));
    return QApplication::exec();
}

// Child, the run after RunListRace: restores the race and reports what the
// window shows of the start list.
int RunListRecovery(const QString& journal)
{
    AnswerNextQuestion(true, nullptr, IfNoQuestion::Ignore);
    BootTimeTickSource ticks;
    MainWindow window(ticks, NoSerialPorts(), journal);
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        return 2;
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("103"));
    Print(QStringLiteral("NAME ") + window.findChild<QLabel*>(QStringLiteral("LabName"))->toolTip());
    Print(QStringLiteral("BOX %1").arg(window.findChild<QComboBox*>(QStringLiteral("cbStartN"))->count()));
    const Participant* runner = window.Session().Participants().Find(QStringLiteral("102"));
    Print(QStringLiteral("CATEGORY ") + (runner ? runner->Category : QStringLiteral("-")));
    Print(QStringLiteral("PROBLEMS ") + window.Session().NumberProblems().join(QLatin1Char('|')));
    return 0;
}

// Child, a full disk: ten finishes, then the journal's file may grow no more
// (as on a full disk) for ninety finishes, then there is room again for ten
// more and the Stop. "close" ends the program as the operator does; "crash"
// ends it with SIGKILL.
int RunFullDisk(const QString& journal, bool close)
{
    BootTimeTickSource ticks;
    MainWindow window(ticks, NoSerialPorts(), journal);
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window) || !window.Journal())
        return 2;
    QTest::keyClick(&window, Qt::Key_F5);
    RecordFinishes(window, 10, 1);

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    rlimit full = limit;
    full.rlim_cur = rlim_t(QFileInfo(journal).size() + 3000);
    setrlimit(RLIMIT_FSIZE, &full);
    RecordFinishes(window, 90, 11);
    setrlimit(RLIMIT_FSIZE, &limit);
    if (!window.Journal()->Failed())
        return 3;

    RecordFinishes(window, 10, 101);
    QTest::keyClick(&window, Qt::Key_F9);
    Print(QStringLiteral("ROWS %1").arg(window.Race().FinishCount));
    if (close)
        window.FormDestroy();
    else
        std::raise(SIGKILL);
    return 0;
}

// Child, a run that starts while another may hold the journal: answers the
// question at start-up, reports what came back and, with `exit`, ends as the
// operator ends it (the exit save included).
int RunRecovery(const QString& journal, bool answerYes, bool exit)
{
    AskedQuestion asked;
    AnswerNextQuestion(answerYes, &asked, IfNoQuestion::Ignore);
    BootTimeTickSource ticks;
    MainWindow window(ticks, NoSerialPorts(), journal);
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        return 2;
    const RaceControl& race = window.Race();
    // One line each: the report is read line by line.
    Print(QStringLiteral("QUESTION ") + asked.question.replace(QLatin1Char('\n'), QLatin1Char(' ')));
    Print(QStringLiteral("STATE %1 %2 %3").arg(int(race.State())).arg(race.FinishCount).arg(race.ElapsedMs()));
    Print(QStringLiteral("LAST ") + window.Table().RowTexts(kFinishes).join(QLatin1Char('|')));
    Print(QStringLiteral("MODIFIED %1").arg(window.Table().Modified()));
    QTest::keyClick(&window, Qt::Key_F4);
    Print(QStringLiteral("NEXT ") + window.Table().GetCell(0, kFinishes + 1));
    if (exit)
        window.FormDestroy();
    return 0;
}
} // namespace

class TestCrashRecovery : public QObject
{
    Q_OBJECT

private slots:
    void killedRaceComesBack_data();
    void killedRaceComesBack();
    void startListComesBack();
    void declinedJournalIsSetAside();
    void brokenJournalIsSetAsideWithOneMessage();
    void secondProgramLeavesTheRaceAlone();
    void journalStoppedByAFullDisk_data();
    void journalStoppedByAFullDisk();
    void startsUnderASmallMemoryLimit();
    void rebootAsksForTheGun();

private:
    QStringList Child(const QStringList& arguments, bool waitToBeKilled, qint64* startedMs = nullptr,
                      const QString& workingFolder = QString(), int* exitCode = nullptr);
    QTemporaryDir folder_;
};

QStringList TestCrashRecovery::Child(const QStringList& arguments, bool waitToBeKilled, qint64* startedMs,
                                     const QString& workingFolder, int* exitCode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setWorkingDirectory(workingFolder.isEmpty() ? folder_.path() : workingFolder);
    if (startedMs)
        *startedMs = QDateTime::currentMSecsSinceEpoch();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QStringList lines;
    if (waitToBeKilled) {
        while (child.waitForReadyRead(20000)) {
            lines += QString::fromLocal8Bit(child.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (!lines.isEmpty() && lines.constLast().startsWith(QLatin1String("READY")))
                break;
        }
        // The journal reaches the disk within a tenth of a second; then the kill.
        QTest::qWait(300);
        child.kill(); // SIGKILL: no shut-down code runs
        child.waitForFinished(10000);
        return lines;
    }
    child.waitForFinished(60000);
    if (exitCode)
        *exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return QString::fromLocal8Bit(child.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestCrashRecovery::killedRaceComesBack_data()
{
    QTest::addColumn<bool>("tornLastRecord");
    QTest::newRow("killed") << false;
    QTest::newRow("killed while writing a record") << true;
}

void TestCrashRecovery::killedRaceComesBack()
{
    QFETCH(bool, tornLastRecord);
    const QString journal = folder_.filePath(QStringLiteral("race-%1.journal").arg(tornLastRecord));
    qint64 started = 0;
    const QStringList race = Child({"--child", "race", journal}, true, &started);
    QVERIFY2(!race.isEmpty() && race.constLast().startsWith(QLatin1String("READY")), qPrintable(race.join('\n')));
    const QString lastRow = race.constLast().mid(6);
    QVERIFY(lastRow.startsWith(QLatin1String("5.|105|")));
    if (tornLastRecord) {
        QFile file(journal);
        QVERIFY(file.open(QIODevice::Append));
        file.write("F\t12345\t17000"); // the crash came in the middle of a record
    }

    const QStringList recovered = Child({"--child", "recover", journal, "yes"}, false);
    const qint64 sinceStart = QDateTime::currentMSecsSinceEpoch() - started;
    QVERIFY2(recovered.size() == 5, qPrintable(recovered.join(QLatin1Char('\n'))));
    QVERIFY(recovered[0].contains(QLatin1String("wiederherstellen")));
    const QStringList state = recovered[1].split(QLatin1Char(' '));
    QCOMPARE(state[1].toInt(), int(RaceState::Running));
    QCOMPARE(state[2].toInt(), kFinishes);
    // The clock goes on from the original gun: the race time covers the killed
    // run and the time the program was not running.
    const int elapsed = state[3].toInt();
    QVERIFY2(elapsed > 300 && elapsed <= sinceStart, qPrintable(recovered[1]));
    QCOMPARE(recovered[2], QStringLiteral("LAST ") + lastRow);
    QCOMPARE(recovered[3], QStringLiteral("MODIFIED 1"));
    QCOMPARE(recovered[4], QStringLiteral("NEXT 6."));
}

// A race timed with a start list comes back with it: the names beside the
// number box, the box's entries, the categories and the number check.
void TestCrashRecovery::startListComesBack()
{
    const QString journal = folder_.filePath(QStringLiteral("list.journal"));
    const QStringList race = Child({"--child", "listrace", journal}, true);
    QVERIFY2(!race.isEmpty() && race.constLast() == QLatin1String("READY"), qPrintable(race.join('\n')));

    const QStringList recovered = Child({"--child", "listrecover", journal}, false);
    QCOMPARE(recovered, (QStringList{QStringLiteral("NAME Doris Dritte (TV Süd)"), QStringLiteral("BOX 3"),
                                     QStringLiteral("CATEGORY M35"),
                                     QStringLiteral("PROBLEMS Nr. 999 steht nicht in der Startnummernliste (Platz 2.)")}));
}

void TestCrashRecovery::declinedJournalIsSetAside()
{
    const QString journal = folder_.filePath(QStringLiteral("declined.journal"));
    Child({"--child", "race", journal}, true);
    const QStringList answered = Child({"--child", "recover", journal, "no"}, false);
    QVERIFY(answered.size() >= 2);
    QCOMPARE(answered[1].split(QLatin1Char(' '))[1].toInt(), int(RaceState::Idle));
    // Renamed, never deleted; the new run has a journal of its own.
    const QStringList aside = QDir(folder_.path()).entryList({QStringLiteral("declined.journal.*declined*")});
    QCOMPARE(aside.size(), 1);
}

void TestCrashRecovery::brokenJournalIsSetAsideWithOneMessage()
{
    const QString journal = folder_.filePath(QStringLiteral("broken.journal"));
    QFile file(journal);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("no journal at all\n\x01\x02\x03\nS\t1\t2\t0\n");
    file.close();
    const QStringList answered = Child({"--child", "recover", journal, "yes"}, false);
    QVERIFY2(answered.size() >= 2, qPrintable(answered.join(QLatin1Char('\n'))));
    QVERIFY(answered[0].contains(QLatin1String("beiseitegelegt")));
    // The program starts as usual, with an empty protocol.
    QCOMPARE(answered[1].split(QLatin1Char(' '))[1].toInt(), int(RaceState::Idle));
    QCOMPARE(QDir(folder_.path()).entryList({QStringLiteral("broken.journal.*bad*")}).size(), 1);
}

// Started while a race runs in another program with the same journal: that
// journal is neither asked about nor touched, and the exit save goes to a file
// of its own. The race survives the other program's SIGKILL, whose lock does
// not stand in the way of the next start.
void TestCrashRecovery::secondProgramLeavesTheRaceAlone()
{
    const QString journal = folder_.filePath(QStringLiteral("shared/race.journal"));
    const QString work = folder_.filePath(QStringLiteral("second-work"));
    QVERIFY(QDir().mkpath(work));
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QCoreApplication::applicationFilePath(), {"--child", "race", journal});
    QString firstOutput;
    while (!firstOutput.contains(QLatin1String("READY")) && first.waitForReadyRead(20000))
        firstOutput += QString::fromLocal8Bit(first.readAll());
    QVERIFY2(firstOutput.contains(QLatin1String("READY")), qPrintable(firstOutput));
    QTest::qWait(300);
    const QByteArray journalBefore = [&] {
        QFile file(journal);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    for (const char* answer : {"no", "yes"}) {
        const QStringList second = Child({"--child", "recover", journal, answer, "exit"}, false, nullptr, work);
        QVERIFY2(second.size() >= 2, qPrintable(second.join(QLatin1Char('\n'))));
        QVERIFY2(second[0].contains(QStringLiteral("läuft bereits")), qPrintable(second[0]));
        QVERIFY2(second[0].contains(QLatin1String("tst_CrashRecovery-2.txt")), qPrintable(second[0]));
        QCOMPARE(second[1].split(QLatin1Char(' '))[1].toInt(), int(RaceState::Idle));
    }
    QCOMPARE(QDir(work).entryList(QDir::Files), QStringList{"tst_CrashRecovery-2.txt"});
    QCOMPARE(QDir(QFileInfo(journal).path()).entryList({QStringLiteral("race.journal*")}, QDir::Files),
             (QStringList{"race.journal", "race.journal.2.lock", "race.journal.lock"}));
    QFile file(journal);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith(journalBefore));
    file.close();

    first.kill();
    first.waitForFinished(10000);
    const QStringList recovered = Child({"--child", "recover", journal, "yes"}, false);
    QVERIFY2(recovered.size() >= 2, qPrintable(recovered.join(QLatin1Char('\n'))));
    QVERIFY(recovered[0].contains(QLatin1String("wiederherstellen")));
    const QStringList state = recovered[1].split(QLatin1Char(' '));
    QCOMPARE(state[1].toInt(), int(RaceState::Running));
    QCOMPARE(state[2].toInt(), kFinishes);
}

void TestCrashRecovery::journalStoppedByAFullDisk_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("closed with its exit save") << true;
    QTest::newRow("killed") << false;
}

// The journal stops when the disk is full. When the exit save holds the whole
// protocol later, the next start offers nothing; after a crash it offers what
// the journal holds and says that records are missing, and that a newer exit
// save would be replaced.
void TestCrashRecovery::journalStoppedByAFullDisk()
{
    QFETCH(bool, close);
    const QString work = folder_.filePath(QStringLiteral("full-%1").arg(close));
    const QString journal = work + QStringLiteral("/journal/race.journal");
    QVERIFY(QDir().mkpath(work));
    int exitCode = 0;
    const QStringList race =
        Child({"--child", "fulldisk", journal, close ? "close" : "crash"}, false, nullptr, work, &exitCode);
    QCOMPARE(race.value(0), QStringLiteral("ROWS 110"));
    const QString exitSave = work + QStringLiteral("/tst_CrashRecovery.txt");
    if (close) {
        QCOMPARE(exitCode, 0);
        QFile file(exitSave);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Five settings lines, the header row and 110 finishes.
        QCOMPARE(file.readAll().count('\n'), 116);
    } else {
        QCOMPARE(exitCode, -1);
        QFile file(exitSave);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("GenerelSettings,0\r\n");
    }

    const QStringList next = Child({"--child", "recover", journal, "yes"}, false, nullptr, work);
    QVERIFY2(next.size() >= 2, qPrintable(next.join(QLatin1Char('\n'))));
    const QStringList state = next[1].split(QLatin1Char(' '));
    if (close) {
        QCOMPARE(next[0], QStringLiteral("QUESTION "));
        QCOMPARE(state[1].toInt(), int(RaceState::Idle));
        QCOMPARE(QDir(work + QStringLiteral("/journal")).entryList({QStringLiteral("*.failed")}).size(), 1);
    } else {
        QVERIFY2(next[0].contains(QStringLiteral("unvollständig")), qPrintable(next[0]));
        QVERIFY2(next[0].contains(QStringLiteral("tst_CrashRecovery.txt“ ist neuer")), qPrintable(next[0]));
        QCOMPARE(state[1].toInt(), int(RaceState::Running));
        QVERIFY(state[2].toInt() >= 10 && state[2].toInt() < 100);
    }
}

// Reading a journal of a few hundred bytes must not reserve the largest
// journal's size: under a small memory limit the program still starts.
void TestCrashRecovery::startsUnderASmallMemoryLimit()
{
    const QString journal = folder_.filePath(QStringLiteral("small-memory/race.journal"));
    {
        ManualTickSource ticks(1000);
        RaceSession session(ticks);
        QCOMPARE(session.ClaimJournal(journal), JournalFound::Clean);
        session.TakeUpJournal(false);
        session.Start();
        ticks.Advance(60000);
        session.Finish(QStringLiteral("7"), 42195, 2);
        QVERIFY(session.Journal()->WaitWritten());
    }
    QVERIFY(QFileInfo(journal).size() < 1000);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (UnderAsan) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           options + (options.isEmpty() ? "" : ":") +
                               QStringLiteral("max_allocation_size_mb=%1").arg(SmallMemoryHeadroom >> 20));
        child.setProcessEnvironment(environment);
    }
    child.start(QCoreApplication::applicationFilePath(), {"--child", "smallmemory", journal, "yes"});
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(output.contains(QLatin1String("STATE 1 1 ")), qPrintable(output));
}

// After a reboot the tick counter starts afresh and the wall clock may have
// been set meanwhile: the restore shows the gun's time of day and the race
// time it gives, and the race runs on from the gun the operator confirms.
void TestCrashRecovery::rebootAsksForTheGun()
{
    const QString journal = folder_.filePath(QStringLiteral("reboot/race.journal"));
    QVERIFY(QDir().mkpath(QFileInfo(journal).path()));
    // By this computer's clock the gun fell an hour ago; the last finish came 20 minutes after it.
    const qint64 gunWall = QDateTime::currentMSecsSinceEpoch() - 3600000;
    {
        ManualTickSource ticks(1000);
        RaceSession session(ticks);
        qint64 wall = gunWall;
        RaceJournal& written = session.CreateJournal(journal);
        written.SetWallClock([&wall] { return wall; });
        session.BeginJournal(QStringLiteral("an earlier boot"));
        session.Start();
        ticks.Advance(1200000);
        wall += 1200000;
        session.Finish(QStringLiteral("7"), 42195, 2);
        QVERIFY(written.WaitWritten());
    }

    QString shownGun;
    QString shownRaceTime;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<GunCheckDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        auto* gun = dialog->findChild<QLineEdit*>(QStringLiteral("eRestoredGun"));
        shownGun = gun->text();
        shownRaceTime = dialog->findChild<QLabel*>(QStringLiteral("LabRestoredRaceTime"))->text();
        // The operator knows better: the gun fell ten minutes earlier.
        gun->setText(QDateTime::fromMSecsSinceEpoch(gunWall - 600000).time().toString(QStringLiteral("HH:mm:ss")));
        dialog->accept();
    });
    AnswerNextQuestion(true);
    answer.start();
    BootTimeTickSource ticks;
    MainWindow window(ticks, NoSerialPorts(), journal);
    answer.stop();

    QCOMPARE(shownGun, QDateTime::fromMSecsSinceEpoch(gunWall).time().toString(QStringLiteral("HH:mm:ss")));
    QVERIFY2(shownRaceTime.startsWith(QStringLiteral("1:00:")), qPrintable(shownRaceTime));
    const RaceControl& race = window.Race();
    QCOMPARE(race.State(), RaceState::Running);
    QCOMPARE(race.FinishCount, 1);
    // Seventy minutes, less the gun's fraction of a second lost to the typed time of day.
    const qint64 elapsed = race.ElapsedMs();
    QVERIFY2(elapsed >= 4200000 - 1000 && elapsed < 4200000 + 30000, qPrintable(QString::number(elapsed)));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        const QString journal = QString::fromLocal8Bit(argv[3]);
        const QByteArray mode = argv[2];
        if (mode == "race")
            return RunRace(journal);
        if (mode == "listrace")
            return RunListRace(journal);
        if (mode == "listrecover")
            return RunListRecovery(journal);
        if (mode == "fulldisk")
            return RunFullDisk(journal, argc >= 5 && std::strcmp(argv[4], "close") == 0);
        if (mode == "smallmemory" && !UnderAsan) {
            const rlimit small{rlim_t(AddressSpaceInUse() + SmallMemoryHeadroom), RLIM_INFINITY};
            if (setrlimit(RLIMIT_AS, &small) != 0)
                return 4;
        }
        return RunRecovery(journal, argc >= 5 && std::strcmp(argv[4], "yes") == 0,
                           argc >= 6 && std::strcmp(argv[5], "exit") == 0);
    }
    TestCrashRecovery test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_CrashRecovery.moc"
