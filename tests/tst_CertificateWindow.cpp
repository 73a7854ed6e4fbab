/*
 * Drives the certificate window as an operator would and checks the files on disk and the status
 * label. Each test gives the window a lambda returning the race's result lists and a temporary
 * folder. It then points the folder field there, picks the first output choice and empties the
 * template and background fields. Then it writes one certificate by start number, followed by the
 * per-class batch.
 */
#include "app/CertificateWindow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runners 7 and 8 finish first and second. Number 9 appears only in the status list as DNS, so the
// window knows it but finds no place for it.
ResultList Race()
{
    const ParticipantList field({{"7", "Müller", "Jörg", "LG Süd", Gender::Male, 1980, "", ""},
                                 {"8", "Albers", "Anna", "LG Nord", Gender::Female, 1990, "", ""}});
    return BuildResultList({{"1.", "7", "40.00,4", "", ""}, {"2.", "8", "41.00,0", "", ""}}, field,
                           {{"9", ParticipantStatus::Dns}},
                           {QStringLiteral("Stadtlauf"), QDate(2026, 5, 10), {}, 10000}, TimeRounding::UpToSeconds);
}

// The same race as an event's contest of that name, with runner 7 or 8 alone.
ResultList ContestRace(const QString& contest, const QString& number)
{
    const ParticipantList field({{"7", "Müller", "Jörg", "LG Süd", Gender::Male, 1980, "", ""},
                                 {"8", "Albers", "Anna", "LG Nord", Gender::Female, 1990, "", ""}});
    ContestList list;
    list.Name = contest;
    // Only the exact name "5 km" gives 5000 metres; any other name, such as "10 km", gives 10000.
    list.DistanceMetres = contest == u"5 km" ? 5000 : 10000;
    // Only the chosen runner's row gets a time, which leaves that runner alone in the list; for
    // number 8 the row is 2 and both times are 1202000.
    const int row = number == u"7" ? 1 : 2;
    list.Times.insert(row, {contest, 1200000 + row * 1000, 1200000 + row * 1000, true, {}});
    // The header distance is 0 here; the contest list carries its own name and distance.
    return BuildResultList({{"1.", "7", "40.00,4", "", ""}, {"2.", "8", "41.00,0", "", ""}}, field, {},
                           {QStringLiteral("Stadtlauf"), QDate(2026, 5, 10), {}, 0}, TimeRounding::UpToSeconds, list);
}

} // namespace

class TestCertificateWindow : public QObject
{
    Q_OBJECT

private slots:
    void numberAndReturnWritesTheCertificate();
    void eachContestHasItsOwnBatch();
};

// A number and Return: the runner's certificate is in the folder at once; a
// number without a place is named, and nothing is written.
void TestCertificateWindow::numberAndReturnWritesTheCertificate()
{
    QTemporaryDir dir;
    // One list means one contest, so the batch below is a single file without a contest suffix.
    CertificateWindow window([] { return QList<ResultList>{Race()}; }, dir.path());
    window.findChild<QLineEdit*>(QStringLiteral("eFolder"))->setText(dir.path());
    window.findChild<QComboBox*>(QStringLiteral("cbOutput"))->setCurrentIndex(0);
    window.findChild<QLineEdit*>(QStringLiteral("eTemplate"))->clear();
    window.findChild<QLineEdit*>(QStringLiteral("eBackground"))->clear();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* number = window.findChild<QLineEdit*>(QStringLiteral("eNumber"));
    auto* status = window.findChild<QLabel*>(QStringLiteral("LabStatus"));

    QTest::keyClicks(number, QStringLiteral("9"));
    QTest::keyClick(number, Qt::Key_Return);
    QVERIFY2(status->text().contains(QStringLiteral("keinen Platz")), qPrintable(status->text()));
    QVERIFY(!QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("Urkunde-9.pdf"))));

    // Cleared first so the 7 cannot be appended to whatever the failed attempt left in the field.
    number->clear();
    QTest::keyClicks(number, QStringLiteral("7"));
    QTest::keyClick(number, Qt::Key_Return);
    QVERIFY2(status->text().startsWith(QStringLiteral("Geschrieben: Jörg Müller")), qPrintable(status->text()));
    // More than 1000 bytes rules out an empty or truncated file.
    QVERIFY(QFileInfo(QDir(dir.path()).filePath(QStringLiteral("Urkunde-7.pdf"))).size() > 1000);
    QVERIFY(number->text().isEmpty()); // ready for the next runner

    // The batch covers both placed runners, hence two certificates in one file.
    window.findChild<QPushButton*>(QStringLiteral("bBatch"))->click();
    QVERIFY(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("Urkunden-Altersklassen.pdf"))));
    QVERIFY2(status->text().contains(QStringLiteral("2 Urkunden")), qPrintable(status->text()));
}

// An event of two contests: a runner's certificate comes from the list of his
// contest; the first three of each class are made contest by contest, a file each.
void TestCertificateWindow::eachContestHasItsOwnBatch()
{
    QTemporaryDir dir;
    CertificateWindow window(
        [] {
            return QList<ResultList>{ContestRace(QStringLiteral("5 km"), QStringLiteral("8")),
                                     ContestRace(QStringLiteral("10 km"), QStringLiteral("7"))};
        },
        dir.path());
    window.findChild<QLineEdit*>(QStringLiteral("eFolder"))->setText(dir.path());
    window.findChild<QComboBox*>(QStringLiteral("cbOutput"))->setCurrentIndex(0);
    window.findChild<QLineEdit*>(QStringLiteral("eTemplate"))->clear();
    window.findChild<QLineEdit*>(QStringLiteral("eBackground"))->clear();
    auto* number = window.findChild<QLineEdit*>(QStringLiteral("eNumber"));
    auto* status = window.findChild<QLabel*>(QStringLiteral("LabStatus"));
    // MakeOne is called directly rather than through Return; it reports success as a bool.
    number->setText(QStringLiteral("7"));
    QVERIFY(window.MakeOne());
    QVERIFY(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("Urkunde-7.pdf"))));

    QVERIFY(window.MakeBatch());
    // Each contest's name goes into its file name with the space turned into an underscore.
    for (const char* name : {"Urkunden-Altersklassen-5_km.pdf", "Urkunden-Altersklassen-10_km.pdf"})
        QVERIFY2(QFileInfo::exists(QDir(dir.path()).filePath(QLatin1String(name))), name);
    QVERIFY(!QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("Urkunden-Altersklassen.pdf"))));
    // The status counts each contest separately, in the singular for one certificate.
    QVERIFY2(status->text().contains(QStringLiteral("1 Urkunde (5 km)")) &&
                 status->text().contains(QStringLiteral("1 Urkunde (10 km)")),
             qPrintable(status->text()));
}

QTEST_MAIN(TestCertificateWindow)
#include "tst_CertificateWindow.moc"
