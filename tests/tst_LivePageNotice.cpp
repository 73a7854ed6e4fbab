#include "kit/LivePageServer.h"

#include <QtTest>

// The notice at the top of the live pages when their data stop coming, in
// headless Chromium (skipped where none is installed).
class tst_LivePageNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dataThatStopComingAreToldAtTheTop_data();
    void dataThatStopComingAreToldAtTheTop();

private:
    QHash<QString, QString> Open(PageServer& server, const QString& path, int virtualMs)
    {
        return OpenInChromium(chromium_, server, path, virtualMs);
    }

    QString chromium_;
};

void tst_LivePageNotice::initTestCase()
{
    chromium_ = FindChromium();
    if (chromium_.isEmpty())
        QSKIP("Chromium is not installed");
}

void tst_LivePageNotice::dataThatStopComingAreToldAtTheTop_data()
{
    QTest::addColumn<bool>("webHost");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QList<Fault>>("faults");
    QTest::addColumn<bool>("told");
    const QList<Fault> gone{Fault::None, Fault::Dropped, Fault::NotFound, Fault::Dropped, Fault::Dropped};
    // A web host serves the same file for good once the program stops sending; the program's own server answers
    // only while the program runs.
    QTest::newRow("web host, running race, same data for a minute") << true << true << QList<Fault>() << true;
    QTest::newRow("web host, race over, same data for a minute") << true << false << QList<Fault>() << false;
    QTest::newRow("own server, running race, no finish for a minute") << false << true << QList<Fault>() << false;
    QTest::newRow("web host, fetches fail") << true << false << gone << true;
    QTest::newRow("own server, fetches fail") << false << true << gone << true;
}

void tst_LivePageNotice::dataThatStopComingAreToldAtTheTop()
{
    QFETCH(bool, webHost);
    QFETCH(bool, running);
    QFETCH(QList<Fault>, faults);
    QFETCH(bool, told);
    PageServer server(Race(running ? RaceState::Running : RaceState::Stopped), webHost, false);
    server.Faults = faults;
    const QHash<QString, QString> seen = Open(server, QStringLiteral("/"), faults.isEmpty() ? 75000 : 15000);
    QVERIFY2(!seen.isEmpty(), "no dump of the page");
    QCOMPARE(seen.value("runners"), QStringLiteral("3"));
    if (!told) {
        QCOMPARE(seen.value("stale"), QString());
        return;
    }
    QCOMPARE(seen.value("stale"), QStringLiteral("Stand 14:32 – keine neuen Daten"));
    QCOMPARE(seen.value("stale-in-view"), QStringLiteral("true"));
}

QTEST_GUILESS_MAIN(tst_LivePageNotice)
#include "tst_LivePageNotice.moc"
