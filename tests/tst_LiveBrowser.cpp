#include "kit/LivePageServer.h"

#include <QtTest>

#include <memory>

// The live pages in headless Chromium (skipped where no Chromium is
// installed), served from 127.0.0.1 as the program's own server serves them or
// as a web host serves the uploaded files. Chromium's window is at least 500 px
// wide: the phone's 390 px are a frame of that width.

class tst_LiveBrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keepsWhatItShowsWhenAFetchFails_data();
    void keepsWhatItShowsWhenAFetchFails();
    void teamSectionAtPhoneWidth_data();
    void teamSectionAtPhoneWidth();

private:
    // The page (`path` on the server) after `virtualMs` of the page's time; its dump's body attributes.
    QHash<QString, QString> Open(PageServer& server, const QString& path, int virtualMs);

    QString chromium_;
};

void tst_LiveBrowser::initTestCase()
{
    chromium_ = FindChromium();
    if (chromium_.isEmpty())
        QSKIP("Chromium is not installed");
}

QHash<QString, QString> tst_LiveBrowser::Open(PageServer& server, const QString& path, int virtualMs)
{
    return OpenInChromium(chromium_, server, path, virtualMs);
}

void tst_LiveBrowser::keepsWhatItShowsWhenAFetchFails_data()
{
    QTest::addColumn<bool>("webHost");
    QTest::addColumn<QList<Fault>>("faults");
    QTest::addColumn<bool>("notice");
    // The first fetch gets the data, then fetches fail; the next get the data again.
    for (const bool webHost : {false, true}) {
        const char* where = webHost ? "web host" : "own server";
        QTest::addRow("%s, 404", where) << webHost << QList{Fault::None, Fault::NotFound} << false;
        QTest::addRow("%s, connection dropped", where) << webHost << QList{Fault::None, Fault::Dropped} << false;
        QTest::addRow("%s, half an answer", where) << webHost << QList{Fault::None, Fault::HalfBody} << false;
    }
    // A lasting failure is told, and still nothing shown goes.
    QTest::addRow("own server, gone for a while")
        << false << QList{Fault::None, Fault::Dropped, Fault::NotFound, Fault::Dropped, Fault::Dropped} << true;
}

void tst_LiveBrowser::keepsWhatItShowsWhenAFetchFails()
{
    QFETCH(bool, webHost);
    QFETCH(QList<Fault>, faults);
    QFETCH(bool, notice);
    PageServer server(Race(), webHost, false);
    server.Faults = faults;
    const QHash<QString, QString> seen = Open(server, QStringLiteral("/"), 12000);
    QVERIFY2(!seen.isEmpty(), "no dump of the page");
    QCOMPARE(seen.value("runners"), QStringLiteral("3"));
    QCOMPARE(seen.value("emptied"), QStringLiteral("no"));
    QCOMPARE(seen.value("notice").isEmpty(), !notice);
    // It asked again after the failures.
    QVERIFY2(server.DataRequests > faults.size(), qPrintable(QString::number(server.DataRequests)));
}

void tst_LiveBrowser::teamSectionAtPhoneWidth_data()
{
    QTest::addColumn<bool>("webHost");
    QTest::newRow("own server") << false;
    QTest::newRow("web host") << true;
}

void tst_LiveBrowser::teamSectionAtPhoneWidth()
{
    QFETCH(bool, webHost);
    PageServer server(Race(), webHost, true);
    const QHash<QString, QString> seen = Open(server, QStringLiteral("/phone"), 8000);
    QVERIFY2(!seen.isEmpty(), "no dump of the page");
    QCOMPARE(seen.value("width"), QStringLiteral("390"));
    QCOMPARE(seen.value("groups"), QStringLiteral("Frauen"));
    QCOMPARE(seen.value("teams"),
             QStringLiteral("1. Turn- und Sportverein Grün-Weiß Öhringen 1862 e.V. 3:23:26 "
                            "[Grün-Weiß-Langenname, Maximiliane (1) 1:41:13 | Muster, Eva (2) 1:42:13] / "
                            " LG Nord 1:43:13 [Schmidt, Anna (3) 1:43:13]"));
    QCOMPARE(seen.value("inside"), QStringLiteral("true"));
    QCOMPARE(seen.value("list-shown"), QStringLiteral("false"));
    QCOMPARE(seen.value("notice"), QString());
}

QTEST_GUILESS_MAIN(tst_LiveBrowser)
#include "tst_LiveBrowser.moc"
