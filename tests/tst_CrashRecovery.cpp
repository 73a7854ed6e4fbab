// A race survives the program being killed: the test runs the real main window
// in a child process, records finishes by key, kills the child with SIGKILL and
// starts it again, answering the recovery question.
#include "app/Application.h"
#include "app/FDlgYesNo.h"
#include "app/MainWindow.h"
#include "protocol/ProtocolTable.h"
#include "timing/TickSource.h"
#include "TestPorts.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {
constexpr int kFinishes = 5;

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

// Child, second run: answers the question at start-up and reports what came back.
int RunRecovery(const QString& journal, bool answerYes)
{
    QString question;
    QTimer::singleShot(0, [&question, answerYes] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            question = box->text();
            box->accept();
            return;
        }
        auto* dialog = qobject_cast<FDlgYesNo*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        question = dialog->Question();
        (answerYes ? dialog->OKBtn : dialog->CancelBtn)->click();
    });
    BootTimeTickSource ticks;
    MainWindow window(ticks, NoSerialPorts(), journal);
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        return 2;
    const RaceControl& race = window.Race();
    Print(QStringLiteral("QUESTION ") + question);
    Print(QStringLiteral("STATE %1 %2 %3").arg(int(race.State())).arg(race.FinishCount).arg(race.ElapsedMs()));
    Print(QStringLiteral("LAST ") + window.Table().RowTexts(kFinishes).join(QLatin1Char('|')));
    Print(QStringLiteral("MODIFIED %1").arg(window.Table().Modified()));
    QTest::keyClick(&window, Qt::Key_F4);
    Print(QStringLiteral("NEXT ") + window.Table().GetCell(0, kFinishes + 1));
    return 0;
}
} // namespace

class TestCrashRecovery : public QObject
{
    Q_OBJECT

private slots:
    void killedRaceComesBack_data();
    void killedRaceComesBack();
    void declinedJournalIsSetAside();
    void brokenJournalIsSetAsideWithOneMessage();

private:
    QStringList Child(const QStringList& arguments, bool waitToBeKilled, qint64* startedMs = nullptr);
    QTemporaryDir folder_;
};

QStringList TestCrashRecovery::Child(const QStringList& arguments, bool waitToBeKilled, qint64* startedMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
    child.waitForFinished(30000);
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

int main(int argc, char** argv)
{
    Application app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        const QString journal = QString::fromLocal8Bit(argv[3]);
        if (std::strcmp(argv[2], "race") == 0)
            return RunRace(journal);
        return RunRecovery(journal, argc >= 5 && std::strcmp(argv[4], "yes") == 0);
    }
    TestCrashRecovery test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_CrashRecovery.moc"
