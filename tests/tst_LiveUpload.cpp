/*
 * Checks LiveUploader against SFTP and WebDAV servers that the test helpers start on this
 * computer. Each test feeds it snapshots from a RaceSession driven by a manual tick source, then
 * watches the Sent, Trouble and Recovered signals and the files in the server's folder. The tests
 * cover: what goes up after a change, holding back a start without a race, Flush within a time
 * limit, confirming host keys, login faults, a server that goes and comes back, a full disk, DAV
 * passwords and certificates, and URL schemes that are refused. Quick timing keeps the retries
 * well inside the waits, and a test is skipped when the server it needs cannot be started here.
 */
#include "live/LiveUpload.h"
#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "timing/TickSource.h"
#include "kit/UploadServers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Lets QSignalSpy keep Trouble's fault argument, so value<UploadFault>() can read it back.
// initTestCase registers the type.
Q_DECLARE_METATYPE(UploadFault)

namespace {
QByteArray Read(const QString& path)
{
    QFile file(path);
    // A file that cannot be read gives empty data, so a comparison fails instead of crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Quick retries, so that a test sees several attempts within a second.
LiveUploader::Timing Quick()
{
    LiveUploader::Timing timing;
    // A round every 100 ms, and retry delays between 100 and 300 ms. A few seconds' wait thus
    // covers many attempts, which is what the "told once" checks need.
    timing.Interval = std::chrono::milliseconds(100);
    timing.FirstRetry = std::chrono::milliseconds(100);
    timing.LongestRetry = std::chrono::milliseconds(300);
    // Both timeouts stay below the 10-second waits of the tests.
    timing.ConnectTimeout = std::chrono::milliseconds(3000);
    timing.TransferTimeout = std::chrono::milliseconds(10000);
    return timing;
}
} // namespace

// Uploads to real servers started by the test on this computer.
class tst_LiveUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sftpUploadsAndReplacesWhatChanged();
    void startWithoutRaceKeepsWhatTheHostHolds_data();
    void startWithoutRaceKeepsWhatTheHostHolds();
    void flushPutsTheLastStateUpInTime();
    void sftpHostKeyIsConfirmedOnceAndAChangedOneRefused();
    void sftpWrongKeyIsToldOnce();
    void sftpServerGoneAndBack();
    void sftpFullDiskKeepsTheOldFile();
    void davUploadsAndReplaces();
    void davWrongPasswordAndUnknownCertificate();
    void plainProtocolsAreRefused();

private:
    LiveSnapshotPtr Snapshot(int finishes);
    UploadTarget Sftp(const SftpServer& server, bool known = true);

    // Time moves only when Snapshot advances it, by one second per finish.
    ManualTickSource ticks_{1000};
    // Made new in init and dropped in cleanup, so the finishes of one test never reach the next.
    std::unique_ptr<RaceSession> session_;
    // Holds the known_hosts files, one per server port. It lives as long as the test object.
    QTemporaryDir dir_;
};

void tst_LiveUpload::initTestCase()
{
    qRegisterMetaType<UploadFault>();
}

void tst_LiveUpload::init()
{
    session_ = std::make_unique<RaceSession>(ticks_);
    // The race runs from the start of each test, so each snapshot carries a running race unless a
    // test stops it.
    session_->Start();
}

void tst_LiveUpload::cleanup()
{
    session_.reset();
}

LiveSnapshotPtr tst_LiveUpload::Snapshot(int finishes)
{
    // The session keeps its finishes, so snapshots add up: Snapshot(3) and then Snapshot(1) offer
    // four results.
    for (int i = 0; i < finishes; ++i) {
        ticks_.Advance(1000);
        // The number given is the protocol's row count before this finish, so each finish gets a
        // different number.
        session_->Finish(QString::number(session_->Table().RowCount()), 10000, 2);
    }
    // A race named "Stadtlauf" over 10000 m, with a fixed start time in milliseconds and the tick
    // count of the last finish.
    return MakeLiveSnapshot(*session_, {QStringLiteral("Stadtlauf"), 10000, 1700000000000, ticks_.GetTickCount()});
}

UploadTarget tst_LiveUpload::Sftp(const SftpServer& server, bool known)
{
    UploadTarget target;
    target.Url = server.Url();
    target.User = SftpServer::User();
    target.KeyFile = server.ClientKey();
    // The file name includes the port, so servers started on different ports do not share known
    // keys.
    target.KnownHostsFile = dir_.filePath(QStringLiteral("known_hosts-%1").arg(server.Port()));
    QFile hosts(target.KnownHostsFile);
    // Opening for writing creates or empties the file. With known false it is never written, so
    // the host key is unknown at first contact.
    if (known && hosts.open(QIODevice::WriteOnly))
        hosts.write(server.KnownHostsLine().toUtf8());
    return target;
}

void tst_LiveUpload::sftpUploadsAndReplacesWhatChanged()
{
    if (!SftpServer::Missing().isEmpty())
        QSKIP(qPrintable(SftpServer::Missing()));
    SftpServer server;
    QVERIFY(server.Start());
    LiveUploader uploader(Sftp(server), Quick());
    QSignalSpy sent(&uploader, &LiveUploader::Sent);
    QSignalSpy trouble(&uploader, &LiveUploader::Trouble);
    uploader.Offer(Snapshot(3));
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 10000);
    // The first round sends five files.
    QCOMPARE(sent.at(0).at(0).toInt(), 5);
    const QString json = server.Folder() + QStringLiteral("/results.json");
    QCOMPARE(QJsonDocument::fromJson(Read(json))["results"].toArray().size(), 3);
    QVERIFY(Read(server.Folder() + QStringLiteral("/index.html")).contains("src=\"live.js\""));

    // A finish more: only the data changes, replaced under its name; no temporary file stays.
    uploader.Offer(Snapshot(1));
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 2, 10000);
    // After one more finish, only results.json changes, so one file goes up.
    QCOMPARE(sent.at(1).at(0).toInt(), 1);
    QCOMPARE(QJsonDocument::fromJson(Read(json))["results"].toArray().size(), 4);
    // Hidden files are listed too, so a temporary file left behind would make more than five.
    QCOMPARE(QDir(server.Folder()).entryList(QDir::Files | QDir::Hidden).size(), 5);
    // Nothing new, nothing sent; files handed by the caller join.
    uploader.OfferFiles({{QStringLiteral("ergebnisliste.html"), "<p>Liste</p>"}});
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 3, 10000);
    // The snapshot has not changed, so only the handed file goes up.
    QCOMPARE(sent.at(2).at(0).toInt(), 1);
    QCOMPARE(Read(server.Folder() + QStringLiteral("/ergebnisliste.html")), QByteArray("<p>Liste</p>"));
    QVERIFY(trouble.isEmpty());
}

void tst_LiveUpload::startWithoutRaceKeepsWhatTheHostHolds_data()
{
    // The race state as an int, cast back to RaceState below.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("finishes");
    // Whether the operator calls PublishAnyway.
    QTest::addColumn<bool>("word");
    // Whether the snapshot is expected to replace the host's file.
    QTest::addColumn<bool>("published");
    QTest::newRow("started only to print") << int(RaceState::Idle) << 0 << false << false;
    QTest::newRow("the operator says to publish") << int(RaceState::Idle) << 0 << true << true;
    QTest::newRow("a protocol loaded") << int(RaceState::Idle) << 2 << false << true;
    QTest::newRow("a race started") << int(RaceState::Running) << 0 << false << true;
    QTest::newRow("a race over") << int(RaceState::Stopped) << 2 << false << true;
}

// The host holds the last race's results; a start of the program without a
// race leaves them until a race comes or the operator says otherwise.
void tst_LiveUpload::startWithoutRaceKeepsWhatTheHostHolds()
{
    QFETCH(int, state);
    QFETCH(int, finishes);
    QFETCH(bool, word);
    QFETCH(bool, published);
    if (!SftpServer::Missing().isEmpty())
        QSKIP(qPrintable(SftpServer::Missing()));
    SftpServer server;
    QVERIFY(server.Start());
    const QString json = server.Folder() + QStringLiteral("/results.json");
    // The results of an earlier race, left on the host.
    const QByteArray before = "{\"race\":{\"name\":\"Gestern\",\"state\":\"stopped\"}}";
    {
        QFile old(json);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(before);
    }
    LiveSource source;
    source.State = RaceState(state);
    source.Cells.append(QStringList{QStringLiteral("Platz"), QStringLiteral("Nr."), QStringLiteral("Zeit")});
    for (int i = 1; i <= finishes; ++i)
        source.Cells.append(QStringList{QString(), QString::number(i), QStringLiteral("0:3%1.00,00").arg(i)});
    source.RowCount = int(source.Cells.size());
    source.Info = {QStringLiteral("Heute"), 10000, 1700000000000, 0};

    LiveUploader uploader(Sftp(server), Quick());
    QSignalSpy sent(&uploader, &LiveUploader::Sent);
    uploader.Offer(MakeLiveSnapshot(source));
    if (word)
        uploader.PublishAnyway();
    // Held back only when the race is idle, no protocol row was loaded and the operator said
    // nothing.
    QCOMPARE(uploader.HoldsBack(), !published);
    if (!published) {
        // Rounds come every 100 ms: several went by.
        QTest::qWait(1000);
        // Flush succeeds while held back, even though nothing went up.
        QVERIFY(uploader.Flush(std::chrono::seconds(5)));
        QCOMPARE(Read(json), before);
        QVERIFY(sent.isEmpty());
        return;
    }
    QVERIFY(uploader.Flush(std::chrono::seconds(10)));
    const QJsonObject race = QJsonDocument::fromJson(Read(json))["race"].toObject();
    QCOMPARE(race["name"].toString(), QStringLiteral("Heute"));
    QCOMPARE(QJsonDocument::fromJson(Read(json))["results"].toArray().size(), finishes);
    // Once a race came, a snapshot without one goes up too: the operator made it so.
    LiveSource reset;
    reset.Info = source.Info;
    uploader.Offer(MakeLiveSnapshot(reset));
    QVERIFY(uploader.Flush(std::chrono::seconds(10)));
    // Once a race was published, an idle state replaces it.
    QCOMPARE(QJsonDocument::fromJson(Read(json))["race"]["state"].toString(), QStringLiteral("idle"));
}

// The exit's upload: the last state is on the server when Flush returns true;
// a server that does not answer costs no more than the time given.
void tst_LiveUpload::flushPutsTheLastStateUpInTime()
{
    if (!SftpServer::Missing().isEmpty())
        QSKIP(qPrintable(SftpServer::Missing()));
    SftpServer server;
    QVERIFY(server.Start());
    LiveUploader::Timing slow = Quick();
    // No round of its own comes within the test: only the flush sends.
    slow.Interval = std::chrono::minutes(5);
    LiveUploader uploader(Sftp(server), slow);
    // Two finishes while the race runs.
    uploader.Offer(Snapshot(2));
    QVERIFY(uploader.Flush(std::chrono::seconds(10)));
    session_->Stop();
    // No new finish, only the stopped state.
    uploader.Offer(Snapshot(0));
    QVERIFY(uploader.Flush(std::chrono::seconds(10)));
    const QJsonDocument json = QJsonDocument::fromJson(Read(server.Folder() + QStringLiteral("/results.json")));
    QCOMPARE(json["race"]["state"].toString(), QStringLiteral("stopped"));
    QCOMPARE(json["results"].toArray().size(), 2);

    // With the server gone, Flush gives up after its 1.5 seconds.
    server.Stop();
    uploader.Offer(Snapshot(1));
    QElapsedTimer took;
    took.start();
    QVERIFY(!uploader.Flush(std::chrono::milliseconds(1500)));
    // One second of slack over the time given; the elapsed milliseconds are the message on
    // failure.
    QVERIFY2(took.elapsed() < 2500, qPrintable(QString::number(took.elapsed())));
}

void tst_LiveUpload::sftpHostKeyIsConfirmedOnceAndAChangedOneRefused()
{
    if (!SftpServer::Missing().isEmpty())
        QSKIP(qPrintable(SftpServer::Missing()));
    SftpServer server;
    QVERIFY(server.Start());
    // First contact: nothing is sent until the operator confirmed the key's fingerprint.
    const UploadTarget target = Sftp(server, false);
    {
        LiveUploader uploader(target, Quick());
        QSignalSpy trouble(&uploader, &LiveUploader::Trouble);
        QSignalSpy recovered(&uploader, &LiveUploader::Recovered);
        uploader.Offer(Snapshot(2));
        // The fault comes with the server's fingerprint as its text, for the operator to confirm.
        QTRY_COMPARE_WITH_TIMEOUT(trouble.size(), 1, 10000);
        QCOMPARE(trouble.at(0).at(0).value<UploadFault>(), UploadFault::HostKeyUnknown);
        QCOMPARE(trouble.at(0).at(1).toString(), server.Fingerprint());
        // About five more rounds pass without a second report or any file.
        QTest::qWait(500);
        QCOMPARE(trouble.size(), 1);
        QVERIFY(QDir(server.Folder()).isEmpty());
        // Trusting the fingerprint the fault reported lets the next round send, which emits
        // Recovered.
        uploader.TrustHostKey(trouble.at(0).at(1).toString());
        QTRY_COMPARE_WITH_TIMEOUT(recovered.size(), 1, 10000);
        QVERIFY(QFile::exists(server.Folder() + QStringLiteral("/results.json")));
    }
    // Kept: the next run knows the key.
    QVERIFY(Read(target.KnownHostsFile).contains(server.KnownHostsLine().split(u' ').value(2).trimmed().toLatin1()));

    // Another key for the same host and port: refused, however often tried, and no password goes out.
    QFile hosts(target.KnownHostsFile);
    QVERIFY(hosts.open(QIODevice::WriteOnly));
    // KnownHostsLine(true) gives a line with another key for this host and port.
    hosts.write(server.KnownHostsLine(true).toUtf8());
    hosts.close();
    LiveUploader uploader(target, Quick());
    QSignalSpy trouble(&uploader, &LiveUploader::Trouble);
    uploader.Offer(Snapshot(1));
    QTRY_COMPARE_WITH_TIMEOUT(trouble.size(), 1, 10000);
    QCOMPARE(trouble.at(0).at(0).value<UploadFault>(), UploadFault::HostKeyChanged);
    // Trusting the server's real fingerprint does not override a known key that differs.
    uploader.TrustHostKey(server.Fingerprint());
    QTest::qWait(500);
    QCOMPARE(trouble.size(), 1);
    // The server still holds the two results from the earlier run, not the three now offered.
    QCOMPARE(QJsonDocument::fromJson(Read(server.Folder() + QStringLiteral("/results.json")))["results"].toArray().size(), 2);
}

void tst_LiveUpload::sftpWrongKeyIsToldOnce()
{
    if (!SftpServer::Missing().isEmpty())
        QSKIP(qPrintable(SftpServer::Missing()));
    SftpServer server;
    QVERIFY(server.Start());
    UploadTarget target = Sftp(server);
    // A key the server does not accept.
    target.KeyFile = server.OtherKey();
    LiveUploader uploader(target, Quick());
    QSignalSpy trouble(&uploader, &LiveUploader::Trouble);
    uploader.Offer(Snapshot(1));
    QTRY_COMPARE_WITH_TIMEOUT(trouble.size(), 1, 10000);
    QCOMPARE(trouble.at(0).at(0).value<UploadFault>(), UploadFault::Login);
    // About eight more rounds pass without a second Login report.
    QTest::qWait(800);
    QCOMPARE(trouble.size(), 1);
}

void tst_LiveUpload::sftpServerGoneAndBack()
{
    if (!SftpServer::Missing().isEmpty())
        QSKIP(qPrintable(SftpServer::Missing()));
    SftpServer server;
    QVERIFY(server.Start());
    LiveUploader uploader(Sftp(server), Quick());
    QSignalSpy sent(&uploader, &LiveUploader::Sent);
    QSignalSpy trouble(&uploader, &LiveUploader::Trouble);
    QSignalSpy recovered(&uploader, &LiveUploader::Recovered);
    uploader.Offer(Snapshot(2));
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 10000);

    // Gone mid-race: told once while the race goes on and finishes keep coming.
    server.Stop();
    // Five more finishes, one every 200 ms, while the server is down.
    for (int i = 0; i < 5; ++i) {
        uploader.Offer(Snapshot(1));
        QTest::qWait(200);
    }
    QTRY_COMPARE_WITH_TIMEOUT(trouble.size(), 1, 10000);
    QCOMPARE(trouble.at(0).at(0).value<UploadFault>(), UploadFault::Unreachable);
    QCOMPARE(trouble.size(), 1);
    QVERIFY(recovered.isEmpty());
    // Back: the latest results arrive, and the end of the trouble is told.
    QVERIFY(server.Start());
    QTRY_COMPARE_WITH_TIMEOUT(recovered.size(), 1, 10000);
    QCOMPARE(trouble.size(), 1);
    // The two results from before the outage plus the five made during it.
    QCOMPARE(QJsonDocument::fromJson(Read(server.Folder() + QStringLiteral("/results.json")))["results"].toArray().size(), 7);
}

void tst_LiveUpload::sftpFullDiskKeepsTheOldFile()
{
    if (!SftpServer::Missing().isEmpty())
        QSKIP(qPrintable(SftpServer::Missing()));
    SftpServer server;
    QVERIFY(server.Start());
    const UploadTarget target = Sftp(server);
    const QString json = server.Folder() + QStringLiteral("/results.json");
    {
        LiveUploader uploader(target, Quick());
        QSignalSpy sent(&uploader, &LiveUploader::Sent);
        uploader.Offer(Snapshot(2));
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 10000);
    }
    // The last complete file, kept to compare against after the failure.
    const QByteArray before = Read(json);
    // Room for the pages, not for the data of many finishers.
    QVERIFY(server.Start(64));
    LiveUploader uploader(target, Quick());
    QSignalSpy trouble(&uploader, &LiveUploader::Trouble);
    QSignalSpy recovered(&uploader, &LiveUploader::Recovered);
    // 400 more finishes, on top of the two already there.
    uploader.Offer(Snapshot(400));
    QTRY_COMPARE_WITH_TIMEOUT(trouble.size(), 1, 10000);
    QCOMPARE(trouble.at(0).at(0).value<UploadFault>(), UploadFault::Full);
    QTest::qWait(500);
    QCOMPARE(trouble.size(), 1);
    // Visitors still read the last whole file.
    QCOMPARE(Read(json), before);
    // Restarted without the limit, the next round succeeds.
    QVERIFY(server.Start());
    QTRY_COMPARE_WITH_TIMEOUT(recovered.size(), 1, 10000);
    // 2 + 400 finishes.
    QCOMPARE(QJsonDocument::fromJson(Read(json))["results"].toArray().size(), 402);
}

void tst_LiveUpload::davUploadsAndReplaces()
{
    if (!DavServer::Missing().isEmpty())
        QSKIP(qPrintable(DavServer::Missing()));
    DavServer server;
    QVERIFY(server.Start());
    UploadTarget target{server.Url(), DavServer::User(), DavServer::Password(), {}, {}, server.Certificate()};
    LiveUploader uploader(target, Quick());
    QSignalSpy sent(&uploader, &LiveUploader::Sent);
    QSignalSpy trouble(&uploader, &LiveUploader::Trouble);
    uploader.Offer(Snapshot(3));
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 10000);
    // On this server the files go under its live folder.
    const QString json = server.Folder() + QStringLiteral("/live/results.json");
    QCOMPARE(QJsonDocument::fromJson(Read(json))["results"].toArray().size(), 3);
    uploader.Offer(Snapshot(2));
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 2, 10000);
    // After two more finishes, only results.json goes up again.
    QCOMPARE(sent.at(1).at(0).toInt(), 1);
    QCOMPARE(QJsonDocument::fromJson(Read(json))["results"].toArray().size(), 5);
    // The five files and no temporary one.
    QCOMPARE(QDir(server.Folder() + QStringLiteral("/live")).entryList(QDir::Files | QDir::Hidden).size(), 5);
    // On failure, the message is the text of the first fault.
    QVERIFY2(trouble.isEmpty(), trouble.isEmpty() ? "" : qPrintable(trouble.at(0).at(1).toString()));
}

void tst_LiveUpload::davWrongPasswordAndUnknownCertificate()
{
    if (!DavServer::Missing().isEmpty())
        QSKIP(qPrintable(DavServer::Missing()));
    DavServer server;
    QVERIFY(server.Start());
    {
        // The right user with a wrong password.
        LiveUploader uploader({server.Url(), DavServer::User(), QStringLiteral("falsch"), {}, {}, server.Certificate()},
                              Quick());
        QSignalSpy trouble(&uploader, &LiveUploader::Trouble);
        uploader.Offer(Snapshot(1));
        QTRY_COMPARE_WITH_TIMEOUT(trouble.size(), 1, 10000);
        QCOMPARE(trouble.at(0).at(0).value<UploadFault>(), UploadFault::Login);
        // Five more rounds pass without a second report.
        QTest::qWait(500);
        QCOMPARE(trouble.size(), 1);
    }
    // A certificate no authority vouches for is refused; there is no switch to take it anyway.
    LiveUploader uploader({server.Url(), DavServer::User(), DavServer::Password(), {}, {}, {}}, Quick());
    QSignalSpy trouble(&uploader, &LiveUploader::Trouble);
    uploader.Offer(Snapshot(1));
    QTRY_COMPARE_WITH_TIMEOUT(trouble.size(), 1, 10000);
    QCOMPARE(trouble.at(0).at(0).value<UploadFault>(), UploadFault::Certificate);
    // Neither a file nor a folder was created on the server.
    QVERIFY(QDir(server.Folder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

void tst_LiveUpload::plainProtocolsAreRefused()
{
    // Plain HTTP, an unknown scheme and a local file URL. Each must be refused with the fault
    // Other.
    for (const char* url : {"http://127.0.0.1:1/live/", "ftp-ohne://x/", "file:///tmp/"}) {
        LiveUploader uploader({QLatin1String(url), QStringLiteral("u"), QStringLiteral("p"), {}, {}, {}}, Quick());
        QSignalSpy trouble(&uploader, &LiveUploader::Trouble);
        uploader.Offer(Snapshot(1));
        QTRY_COMPARE_WITH_TIMEOUT(trouble.size(), 1, 5000);
        QCOMPARE(trouble.at(0).at(0).value<UploadFault>(), UploadFault::Other);
    }
}

QTEST_MAIN(tst_LiveUpload)
#include "tst_LiveUpload.moc"
