/*
 * Drives the real main window with simulated key presses over a manual clock, then checks what the
 * live results server, the announcer window, the address sign and the SFTP upload show of the
 * race. init removes the announcer, upload and known-hosts files beside the settings file and
 * builds a fresh MainWindow for each test, and cleanup destroys it, so no port, window or uploader
 * carries into the next test. Finish advances the clock, types a start number and presses F4.
 * Results fetches results.json over plain HTTP from the window's own server. F5 is pressed before
 * any timed finish, and the tests that need an SFTP server skip when its tools are missing.
 */
#include "app/AnnouncerWindow.h"
#include "app/MainWindow.h"
#include "startlist/Participant.h"
#include "live/LiveServer.h"
#include "live/LiveSign.h"
#include "live/QrCode.h"
#include "protocol/ProtocolTable.h"
#include "settings/IniSettingsBackend.h"
#include "settings/gui/CfgDialog.h"
#include "timing/TickSource.h"
#include "kit/HttpExchange.h"
#include "kit/TestPorts.h"
#include "kit/UploadServers.h"
#include "app/LiveUploadControl.h"
#include "app/ResultListDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {
// A port that nothing listens on just now.
quint16 FreePort()
{
    // Port 0 lets the system pick an unused port. The probe closes when it goes out of scope, so
    // the port is only likely to be free, not reserved, when the caller listens on it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
} // namespace

// The live results through the real window: switched on in the settings
// dialog, fed by the race as it is timed by keys, and the announcer window.
class tst_LiveWindow : public QObject
{
    Q_OBJECT

private slots:
    // Each test depends on this running first: stale side files would otherwise restore an
    // announcer place, an upload target or a trusted host key from an earlier run.
    void init();
    void cleanup();
    void offByDefaultOpensNoPort();
    void switchedOnInTheDialogServesTheRace();
    void takenPortIsToldAndTheRaceGoesOn();
    void announcerWindowFollowsTheRace();
    void announcerNeverTakesTheKeyboard();
    void announcerFlagsWinnersAndUnlistedNumbers();
    void addressSignAndCode();
    void uploadsFromTheWindow();
    void writtenResultListsAreUploaded();
    void uploadWaitsForARaceAndEndsWithTheLastState();
    void teamRankingOfTheListsIsLive();

private:
    // Clicks go to the window handle rather than a widget, so they reach whichever widget has
    // focus, as a real keyboard would; the announcer tests rely on this.
    void Key(Qt::Key key) { QTest::keyClick(window_->windowHandle(), key); }
    void Finish(const QString& number);
    QJsonDocument Results();

    // The clock moves only when Finish advances it, so finish times do not depend on how fast the
    // test runs. It is declared before window_ and so outlives every window it is given.
    ManualTickSource ticks_{500000};
    std::unique_ptr<MainWindow> window_;
};

void tst_LiveWindow::init()
{
    // The announcer's place and the upload target from an earlier test or run: each test starts afresh.
    const QFileInfo settingsFile(IniSettingsBackend::DefaultPath());
    // Each suffix is appended to the settings file's base name in its folder: for a settings file
    // "x.ini" the first becomes "x-sprecher.ini".
    for (const char* end : {"-sprecher.ini", "-upload.ini", "-known_hosts"})
        QFile::remove(settingsFile.absoluteDir().filePath(settingsFile.completeBaseName() + QLatin1String(end)));
    window_ = std::make_unique<MainWindow>(ticks_, NoSerialPorts(), QString());
    window_->show();
    // Without an active window the simulated keys would not reach the timing input.
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void tst_LiveWindow::cleanup()
{
    // The window goes before the next init builds a new one, so two windows never hold the same
    // port or upload target at once.
    window_.reset();
}

void tst_LiveWindow::Finish(const QString& number)
{
    // 1234 ticks per finish keeps every finish at a distinct, later time than the one before it.
    ticks_.Advance(1234);
    // Two presses of the finish key in the millisecond of the last one's release are a held key's repeat.
    QTest::qWait(2);
    // An empty number types nothing, so F4 alone records a finish still waiting for its number.
    for (const QChar c : number)
        QTest::keyClick(window_->windowHandle(), c.toLatin1());
    Key(Qt::Key_F4);
}

QJsonDocument tst_LiveWindow::Results()
{
    // "Connection: close" asks the server to end the connection after one answer; Parse then
    // splits off the body, which is read as JSON.
    return QJsonDocument::fromJson(
        Parse(Exchange(window_->Live()->Port(), "GET /results.json HTTP/1.1\r\nConnection: close\r\n\r\n")).Body);
}

void tst_LiveWindow::offByDefaultOpensNoPort()
{
    // Web 0 means off: no server object, no live button and no address to show.
    QCOMPARE(window_->Config().Web, 0);
    QVERIFY(!window_->Live());
    QVERIFY(!window_->findChild<QPushButton*>(QStringLiteral("bLive"))->isVisible());
    QVERIFY(window_->LiveAddresses().isEmpty());
}

void tst_LiveWindow::switchedOnInTheDialogServesTheRace()
{
    // A port is picked first so the test can check that the window listens exactly there.
    const quint16 port = FreePort();
    // The zero-delay timer runs inside the dialog's event loop once bCFGClick shows it modally,
    // which is when activeModalWidget finds it; the lambda fills the dialog and presses OK, ending
    // the call below.
    QTimer::singleShot(0, this, [port] {
        auto* dialog = qobject_cast<CfgDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->cbWeb->currentIndex(), 0);
        QVERIFY(!dialog->seWebPort->isEnabled());
        // While the web setting is off the port field is disabled and shows the default of 8080;
        // choosing index 1 enables it.
        QCOMPARE(dialog->seWebPort->value(), 8080);
        dialog->cbWeb->setCurrentIndex(1);
        QVERIFY(dialog->seWebPort->isEnabled());
        dialog->seWebPort->setValue(port);
        QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
    });
    window_->bCFGClick();
    // The offscreen platform does not hand the activation back by itself.
    QApplication::setActiveWindow(window_.get());
    QCOMPARE(window_->Config().Web, 1);
    QCOMPARE(window_->Config().WebPort, int(port));
    QVERIFY(window_->Live() && window_->Live()->IsListening());
    QCOMPARE(window_->Live()->Port(), port);
    auto* address = window_->findChild<QPushButton*>(QStringLiteral("bLiveAddress"));
    QVERIFY(address->isVisible());
    // The shown address is the loopback one with the chosen port.
    QCOMPARE(address->text(), QStringLiteral("http://127.0.0.1:%1/").arg(port));
    QVERIFY(!window_->findChild<QPushButton*>(QStringLiteral("bLive"))->icon().isNull());

    Key(Qt::Key_F5);
    Finish(QStringLiteral("17"));
    Finish(QStringLiteral("4"));
    // On the page within two seconds, newest first.
    QTRY_COMPARE_WITH_TIMEOUT(Results()["latest"][0]["number"].toString(), QStringLiteral("4"), 2000);
    QCOMPARE(Results()["results"][0]["number"].toString(), QStringLiteral("17"));
    QCOMPARE(Results()["race"]["state"].toString(), QStringLiteral("running"));

    // A number corrected in the protocol shows corrected.
    window_->Table().setData(window_->Table().index(0, 1), QStringLiteral("71"));
    QTRY_COMPARE_WITH_TIMEOUT(Results()["results"][0]["number"].toString(), QStringLiteral("71"), 2000);

    // The start list's names and marks join the finishers, as the window loads and marks them.
    window_->Session().SetParticipants(ParticipantList(
        {{"71", "Läufer", "Anna", "<b>Club</b>", Gender::Female, QDate::currentDate().year() - 36, {}, {}},
         {"9", "Weg", "Otto", {}, Gender::Male, 1980, {}, {}}}));
    // Number 9 is on the start list but never finished; only the finisher 71 is checked.
    window_->Session().SetStatus(QStringLiteral("9"), ParticipantStatus::Dnf);
    QTRY_COMPARE_WITH_TIMEOUT(Results()["results"][0]["name"].toString(), QStringLiteral("Läufer"), 2000);
    QCOMPARE(Results()["results"][0]["club"].toString(), QStringLiteral("<b>Club</b>"));
    QCOMPARE(Results()["results"][0]["category"].toString(), QStringLiteral("W35"));

    // Switched off again: the port is closed.
    window_->Config().Web = 0;
    // ApplyWeb acts on the changed Config at once: the server object is dropped and the address
    // button hidden.
    window_->ApplyWeb();
    QVERIFY(!window_->Live());
    QVERIFY(!address->isVisible());
    // With a one-second limit, an empty answer shows that nothing listens on the port any more.
    QCOMPARE(Exchange(port, "GET / HTTP/1.1\r\n\r\n", 1000), QByteArray());
}

void tst_LiveWindow::takenPortIsToldAndTheRaceGoesOn()
{
    QTcpServer other;
    // Listening on all addresses makes the port taken for the window's own listen attempt as well.
    QVERIFY(other.listen(QHostAddress::Any, 0));
    window_->Config().Web = 2;
    window_->Config().WebPort = other.serverPort();
    window_->ApplyWeb();
    // When the port is taken there is no live server, but the window still runs.
    QVERIFY(!window_->Live());
    auto* notice = window_->findChild<QMessageBox*>(QStringLiteral("NoticeBox"));
    QVERIFY(notice);
    QVERIFY(notice->text().contains(QStringLiteral("belegt")));
    // The notice is not modal, so it does not block the keys that time the race.
    QVERIFY(!notice->isModal());
    // The offscreen platform activates the box all the same; a window system does not.
    QVERIFY(QTest::qWaitForWindowExposed(notice));
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    Key(Qt::Key_F5);
    Finish(QStringLiteral("8"));
    // The finish reached the protocol table although the live server never started.
    QCOMPARE(window_->Table().GetCell(1, 1), QStringLiteral("8"));
}

void tst_LiveWindow::announcerWindowFollowsTheRace()
{
    Key(Qt::Key_F5);
    Finish(QStringLiteral("23"));
    // The tooltip names F7, the key used next to open the announcer view.
    QCOMPARE(window_->findChild<QToolButton*>(QStringLiteral("bAnnouncer"))->toolTip(),
             QStringLiteral("Sprecheransicht (F7)"));
    Key(Qt::Key_F7);
    AnnouncerWindow* announcer = window_->Announcer();
    QVERIFY(announcer && announcer->isVisible());
    // An empty string for a missing item lets QTRY keep retrying while the announcer table is
    // still being filled.
    const auto number = [announcer](int row) {
        const QTableWidgetItem* item = announcer->Finishers()->item(row, 1);
        return item ? item->text() : QString();
    };
    // The snapshot is built beside the window's thread.
    QTRY_COMPARE_WITH_TIMEOUT(number(0), QStringLiteral("23"), 2000);
    // It does not take the keyboard: the next number still goes to the race.
    Finish(QStringLiteral("5"));
    // The typed number went into the protocol, not into the announcer window.
    QCOMPARE(window_->Table().GetCell(1, 2), QStringLiteral("5"));
    QTRY_COMPARE_WITH_TIMEOUT(number(0), QStringLiteral("5"), 2000);
    // The announcer lists newest first: 5 above 23.
    QCOMPARE(number(1), QStringLiteral("23"));
    // The race clock has run only a few finishes' ticks, so it still shows zero hours and minutes.
    QVERIFY(announcer->RaceTime()->text().startsWith(QStringLiteral("0:00:")));
    // It opens again where it was closed.
    announcer->move(123, 77);
    const QRect place = announcer->geometry();
    announcer->close();
    QVERIFY(!announcer->isVisible());
    announcer->setGeometry(0, 0, 300, 200);
    Key(Qt::Key_F7);
    QVERIFY(announcer->isVisible());
    QCOMPARE(announcer->geometry(), place);
    // The restored place stays on the primary screen.
    QCOMPARE(announcer->screen(), QGuiApplication::primaryScreen());
}

void tst_LiveWindow::announcerNeverTakesTheKeyboard()
{
    // Focus is set on the start-number box so the test can see whether the announcer takes it
    // away.
    auto* numbers = window_->findChild<QComboBox*>(QStringLiteral("cbStartN"));
    Key(Qt::Key_F5);
    numbers->setFocus();
    Key(Qt::Key_F7);
    AnnouncerWindow* announcer = window_->Announcer();
    QVERIFY(QTest::qWaitForWindowExposed(announcer));
    // Both the window flag and the attribute are needed: one keeps the window from taking focus,
    // the other keeps showing it from activating it.
    QVERIFY(announcer->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    QVERIFY(announcer->testAttribute(Qt::WA_ShowWithoutActivating));
    // Any child that could take focus fails the check, named by its class in the message.
    for (QWidget* child : announcer->findChildren<QWidget*>())
        QVERIFY2(child->focusPolicy() == Qt::NoFocus, qPrintable(child->metaObject()->className()));
    // Clicks anywhere in it, a double click for full screen among them.
    QTest::mouseClick(announcer->Finishers()->viewport(), Qt::LeftButton);
    QTest::mouseClick(announcer->RaceTime(), Qt::LeftButton);
    QTest::mouseDClick(announcer, Qt::LeftButton);
    // After all the clicks, focus and the active window are unchanged, and the next finish still
    // reaches row 1 of the protocol.
    QCOMPARE(QApplication::focusWidget(), numbers);
    QCOMPARE(QApplication::activeWindow(), window_.get());
    Finish(QStringLiteral("12"));
    QCOMPARE(window_->Table().GetCell(1, 1), QStringLiteral("12"));
}

void tst_LiveWindow::announcerFlagsWinnersAndUnlistedNumbers()
{
    // Both runners are women of the same age group, so the first to finish wins it.
    window_->Session().SetParticipants(ParticipantList({{"1", "Schnell", "Eva", {}, Gender::Female, 1990, {}, {}},
                                                        {"2", "Zweite", "Ida", {}, Gender::Female, 1991, {}, {}}}));
    Key(Qt::Key_F5);
    Key(Qt::Key_F7);
    AnnouncerWindow* announcer = window_->Announcer();
    Finish(QStringLiteral("1"));
    Finish(QStringLiteral("2"));
    Finish(QStringLiteral("77"));
    // Two finishes still waiting for their numbers.
    Finish(QString());
    Finish(QString());
    const auto cell = [announcer](int row, int col) {
        const QTableWidgetItem* item = announcer->Finishers()->item(row, col);
        return item ? item->text() : QString();
    };
    // Three rows: 77, 2 and 1; the two unnumbered finishes are left out.
    QTRY_COMPARE_WITH_TIMEOUT(announcer->Finishers()->rowCount(), 3, 2000);
    QCOMPARE(cell(0, 1), QStringLiteral("77"));
    // 77 is newest, so in row 0, and flagged as missing from the start list; it is still placed
    // third overall, as the place column shows below.
    QCOMPARE(cell(0, AnnouncerWindow::FlagColumn), QStringLiteral("nicht auf der Startliste"));
    QCOMPARE(cell(1, AnnouncerWindow::FlagColumn), QString());
    // Row 2 is number 1, first overall and winner of its age group.
    QCOMPARE(cell(2, AnnouncerWindow::FlagColumn), QStringLiteral("AK-Sieg"));
    QCOMPARE(cell(2, 0), QStringLiteral("1."));
    QCOMPARE(cell(0, 0), QStringLiteral("3."));
    // Times as the result lists show them, never the protocol's text.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+:\\d\\d:\\d\\d$")).match(cell(2, 6)).hasMatch(),
             qPrintable(cell(2, 6)));
    // The waiting count names the two unnumbered finishes.
    QTRY_VERIFY2_WITH_TIMEOUT(announcer->Waiting()->text().startsWith(QStringLiteral("2 Zieleinläufe")),
                              qPrintable(announcer->Waiting()->text()), 2000);
}

void tst_LiveWindow::addressSignAndCode()
{
    window_->Config().Web = 1;
    window_->Config().WebPort = FreePort();
    window_->ApplyWeb();
    QVERIFY(window_->Live());
    // At least four pixels a module with the quiet zone: a phone reads it from arm's length.
    const QString address = window_->LiveAddresses().value(0);
    // At one pixel per module the image width is the module count; 21 modules is the smallest QR
    // symbol and 8 more are the four-module quiet zone on each side, so at least 29.
    const int modules = QrCodeImage(address, 1).width();
    QVERIFY(modules >= 21 + 8);
    // Four pixels per module: for a 29-module code the live button's icon must be at least 116
    // pixels wide.
    QVERIFY(window_->findChild<QPushButton*>(QStringLiteral("bLive"))->iconSize().width() >= 4 * modules);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Aushang.pdf"));
    QString error;
    // The sign is written as a PDF, which the magic bytes "%PDF-" below confirm.
    QVERIFY(WriteLiveSign(path, QStringLiteral("Stadtlauf"), address, &error));
    QFile sign(path);
    QVERIFY(sign.open(QIODevice::ReadOnly));
    QVERIFY(sign.read(5) == "%PDF-");
    // A folder that does not exist makes the write fail, with a German message containing "nicht".
    QVERIFY(!WriteLiveSign(folder.filePath(QStringLiteral("fehlt/Aushang.pdf")), {}, address, &error));
    QVERIFY(error.contains(QStringLiteral("nicht")));
}

void tst_LiveWindow::uploadsFromTheWindow()
{
    // Without the tools the server needs, the test is skipped with their names.
    if (!SftpServer::Missing().isEmpty())
        QSKIP(qPrintable(SftpServer::Missing()));
    SftpServer server;
    QVERIFY(server.Start());
    const QFileInfo settingsFile(IniSettingsBackend::DefaultPath());
    auto* state = window_->findChild<QPushButton*>(QStringLiteral("bUpload"));
    QVERIFY(state->isVisible());
    // The status button takes no focus, so clicking it cannot pull the keyboard from the timing
    // input.
    QCOMPARE(state->focusPolicy(), Qt::NoFocus);
    Key(Qt::Key_F5);
    // A finish exists before the upload is set up, so there is something to upload at once.
    Finish(QStringLiteral("31"));

    // Set up as the operator does, in the dialog.
    QTest::mouseClick(state, Qt::LeftButton);
    auto* dialog = window_->findChild<QDialog*>(QStringLiteral("UploadDialog"));
    QVERIFY(dialog);
    dialog->findChild<QCheckBox*>(QStringLiteral("cbUploadOn"))->setChecked(true);
    dialog->findChild<QLineEdit*>(QStringLiteral("eUploadUrl"))->setText(server.Url());
    dialog->findChild<QLineEdit*>(QStringLiteral("eUploadUser"))->setText(SftpServer::User());
    dialog->findChild<QLineEdit*>(QStringLiteral("eUploadPassword"))->setText(QStringLiteral("Kennwort-7"));
    dialog->findChild<QLineEdit*>(QStringLiteral("eUploadKey"))->setText(server.ClientKey());
    // Emitting the button box's accepted signal directly confirms the dialog as OK would, without
    // finding or focusing the button.
    QMetaObject::invokeMethod(dialog->findChild<QDialogButtonBox*>(), "accepted");
    QTRY_VERIFY_WITH_TIMEOUT(window_->LiveUpload()->IsOn(), 5000);

    // First contact: the operator confirms the server's key, once.
    QMessageBox* ask = nullptr;
    // The assignment inside the condition keeps the found box for the checks after the wait, which
    // lasts up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT((ask = window_->findChild<QMessageBox*>(QStringLiteral("HostKeyBox"))) != nullptr, 10000);
    QVERIFY(ask->text().contains(server.Fingerprint()));
    QVERIFY(!ask->isModal());
    // Yes trusts the key; writtenResultListsAreUploaded shows that a known key is not asked about
    // again.
    ask->button(QMessageBox::Yes)->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(server.Folder() + QStringLiteral("/results.json")), 10000);
    // The next finish follows, and the password is in no settings file.
    Finish(QStringLiteral("32"));
    // The lambda is called on each retry, so the file is reopened and read anew until the later
    // finish shows up.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFile json(server.Folder() + QStringLiteral("/results.json"));
            return json.open(QIODevice::ReadOnly) && json.readAll().contains("\"32\"");
        }(),
        10000);
    QTRY_VERIFY2_WITH_TIMEOUT(state->text().startsWith(QStringLiteral("Internet: aktuell")), qPrintable(state->text()),
                              5000);
    // Every file under the settings folder, subfolders included, is searched for the password; the
    // failure message names the file that holds it.
    QDirIterator files(settingsFile.absolutePath(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("Kennwort-7"), qPrintable(file.fileName()));
    }
}

// After the race the result lists go beside the live pages; the server's key,
// already known beside the settings, is not asked about again.
void tst_LiveWindow::writtenResultListsAreUploaded()
{
    if (!SftpServer::Missing().isEmpty())
        QSKIP(qPrintable(SftpServer::Missing()));
    SftpServer server;
    QVERIFY(server.Start());
    const QFileInfo settingsFile(IniSettingsBackend::DefaultPath());
    // Writing the server's line to known_hosts beforehand means the host key question never needs
    // an answer here.
    QFile knownHosts(
        settingsFile.absoluteDir().filePath(settingsFile.completeBaseName() + QStringLiteral("-known_hosts")));
    QVERIFY(knownHosts.open(QIODevice::WriteOnly));
    knownHosts.write(server.KnownHostsLine().toUtf8());
    knownHosts.close();
    UploadTarget target;
    target.Url = server.Url();
    target.User = SftpServer::User();
    target.KeyFile = server.ClientKey();
    // Apply turns uploading on at once with the target, without the dialog.
    window_->LiveUpload()->Apply(target, true);
    QVERIFY(window_->LiveUpload()->IsOn());
    Key(Qt::Key_F5);
    Finish(QStringLiteral("31"));
    Key(Qt::Key_F9);

    QTemporaryDir folder;
    // Alt+R opens a modal dialog and the key click does not return until it closes, so the answer
    // has to come from a timer polling every 10 ms.
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&answer, &folder] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The eFolder field tells the result-list dialog apart from any other modal box; the timer
        // is stopped first so the dialog is answered only once.
        if (!dialog || !dialog->isVisible() || !dialog->findChild<QLineEdit*>(QStringLiteral("eFolder")))
            return;
        answer.stop();
        dialog->findChild<QLineEdit*>(QStringLiteral("eRaceName"))->setText(QStringLiteral("Testlauf"));
        dialog->findChild<QLineEdit*>(QStringLiteral("eFolder"))->setText(folder.path());
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    answer.start();
    QTest::keyClick(window_->windowHandle(), Qt::Key_R, Qt::AltModifier);
    // QTRY waits for the box that reports the written lists.
    QTRY_VERIFY(window_->findChild<QMessageBox*>(QStringLiteral("ResultListWritten")));
    const QStringList written = QDir(folder.path()).entryList(QDir::Files);
    QVERIFY(!written.isEmpty());
    for (const QString& name : written) {
        // Each written file must reach the server within 15 seconds, byte for byte as written
        // locally.
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(server.Folder() + u'/' + name), qPrintable(name), 15000);
        QFile mine(folder.filePath(name));
        QFile theirs(server.Folder() + u'/' + name);
        QVERIFY(mine.open(QIODevice::ReadOnly) && theirs.open(QIODevice::ReadOnly));
        QCOMPARE(theirs.readAll(), mine.readAll());
    }
    // No host key question was raised, since the key was already in known_hosts.
    QVERIFY(!window_->findChild<QMessageBox*>(QStringLiteral("HostKeyBox")));
}

namespace {
QByteArray Read(const QString& path)
{
    QFile file(path);
    // An unreadable or missing file gives an empty array, so comparisons simply fail instead of
    // aborting.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// Started only to print: what the host holds (the last race) stays, and the
// window says why nothing goes up. A race then goes up, and at exit its last
// state, the clock no longer running on the pages.
void tst_LiveWindow::uploadWaitsForARaceAndEndsWithTheLastState()
{
    if (!SftpServer::Missing().isEmpty())
        QSKIP(qPrintable(SftpServer::Missing()));
    SftpServer server;
    QVERIFY(server.Start());
    const QString json = server.Folder() + QStringLiteral("/results.json");
    // This stands for an earlier race already on the host; it must survive while no race runs.
    const QByteArray yesterday = "{\"race\":{\"name\":\"Gestern\",\"state\":\"stopped\"},\"results\":[]}";
    {
        QFile old(json);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(yesterday);
    }
    const QFileInfo settingsFile(IniSettingsBackend::DefaultPath());
    QFile knownHosts(
        settingsFile.absoluteDir().filePath(settingsFile.completeBaseName() + QStringLiteral("-known_hosts")));
    QVERIFY(knownHosts.open(QIODevice::WriteOnly));
    knownHosts.write(server.KnownHostsLine().toUtf8());
    knownHosts.close();
    UploadTarget target;
    target.Url = server.Url();
    target.User = SftpServer::User();
    target.KeyFile = server.ClientKey();
    window_->LiveUpload()->Apply(target, true);
    QVERIFY(window_->LiveUpload()->IsOn());
    auto* state = window_->findChild<QPushButton*>(QStringLiteral("bUpload"));
    // The uploader's first rounds go by.
    QTest::qWait(2500);
    QVERIFY2(state->text().startsWith(QStringLiteral("Internet: wartet")), qPrintable(state->text()));
    QCOMPARE(Read(json), yesterday);

    Key(Qt::Key_F5);
    Finish(QStringLiteral("31"));
    QTRY_VERIFY_WITH_TIMEOUT(Read(json).contains("\"31\""), 15000);
    // The race is still running when the window finishes the live pages.
    QVERIFY(window_->Race().IsRunning());
    window_->FinishLive();
    // Read at once, without retrying: the test expects FinishLive to have uploaded the final state
    // before it returns.
    const QByteArray last = Read(json);
    QCOMPARE(QJsonDocument::fromJson(last)["race"]["state"].toString(), QStringLiteral("stopped"));

    // Started again, to print: the uploader is on from the start, and the race stays on the host.
    window_.reset();
    // The new window has no Apply call; the upload comes back on from the settings the first one
    // left.
    window_ = std::make_unique<MainWindow>(ticks_, NoSerialPorts(), QString());
    window_->show();
    state = window_->findChild<QPushButton*>(QStringLiteral("bUpload"));
    QTRY_VERIFY_WITH_TIMEOUT(window_->LiveUpload()->IsOn(), 10000);
    QTest::qWait(2500);
    QVERIFY2(state->text().startsWith(QStringLiteral("Internet: wartet")), qPrintable(state->text()));
    // With no race timed, the file from the last race is left exactly as it was, even after
    // FinishLive.
    QCOMPARE(Read(json), last);
    window_->FinishLive();
    QCOMPARE(Read(json), last);
}

// QTEST_MAIN builds the application and runs every private slot of the class, including the one
// defined below it.
QTEST_MAIN(tst_LiveWindow)
// The team ranking asked for in the result-list dialog is ranked on the live
// pages too, men and women apart as the start list gives them.
void tst_LiveWindow::teamRankingOfTheListsIsLive()
{
    {
        // The inner block ends QSettings' life before the window reads the file, so the values are
        // written by then.
        QSettings kept(ResultListDialog::SettingsPath(), QSettings::IniFormat);
        kept.setValue(QStringLiteral("Ergebnisliste/Mannschaften"), true);
        // With 2 counted per team, the check below expects two men to make a team and one woman
        // alone not to.
        kept.setValue(QStringLiteral("Ergebnisliste/MannschaftGewertet"), 2);
    }
    // The tests after this one rank no teams.
    const auto forget = qScopeGuard([] {
        // The scope guard removes the group on every exit, including an early return from a failed
        // check.
        QSettings(ResultListDialog::SettingsPath(), QSettings::IniFormat).remove(QStringLiteral("Ergebnisliste"));
    });
    window_->Config().Web = 1;
    window_->Config().WebPort = FreePort();
    window_->ApplyWeb();
    QVERIFY(window_->Live() && window_->Live()->IsListening());
    // Two men and one woman of the same club give one complete men's team and an incomplete
    // women's one.
    window_->Session().SetParticipants(
        ParticipantList({{"1", "Adler", "Anton", "LG Nord", Gender::Male, 1980, {}, {}},
                         {"2", "Bauer", "Berta", "LG Nord", Gender::Female, 1981, {}, {}},
                         {"3", "Cordes", "Carl", "LG Nord", Gender::Male, 1982, {}, {}}}));
    Key(Qt::Key_F5);
    for (const char* number : {"1", "2", "3"})
        Finish(QString::fromLatin1(number));
    const auto teams = [this] {
        return QJsonDocument::fromJson(
            Parse(Exchange(window_->Live()->Port(), "GET /results.json?teams=1 HTTP/1.1\r\nConnection: close\r\n\r\n"))
                .Body);
    };
    // The teams=1 query asks for the team ranking; QTRY waits until it holds the club.
    QTRY_COMPARE_WITH_TIMEOUT(teams()["teams"][0]["teams"][0]["name"].toString(), QStringLiteral("LG Nord"), 2000);
    const QJsonDocument data = teams();
    QCOMPARE(data["hasTeams"].toBool(), true);
    QCOMPARE(data["teams"][0]["title"].toString(), QStringLiteral("Männer"));
    QCOMPARE(data["teams"][0]["teams"][0]["place"].toInt(), 1);
    // The men's team has exactly the two counted members.
    QCOMPARE(data["teams"][0]["teams"][0]["members"].toArray().size(), 2);
    // The woman alone makes no complete team of two.
    QCOMPARE(data["teams"][1]["title"].toString(), QStringLiteral("Frauen"));
    // An incomplete team gets a null place instead of a number.
    QVERIFY(data["teams"][1]["teams"][0]["place"].isNull());
}

#include "tst_LiveWindow.moc"
