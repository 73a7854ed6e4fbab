#include "app/CertificateWindow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

ResultList Race()
{
    const ParticipantList field({{"7", "Müller", "Jörg", "LG Süd", Gender::Male, 1980, "", ""},
                                 {"8", "Albers", "Anna", "LG Nord", Gender::Female, 1990, "", ""}});
    return BuildResultList({{"1.", "7", "40.00,4", "", ""}, {"2.", "8", "41.00,0", "", ""}}, field,
                           {{"9", ParticipantStatus::Dns}},
                           {QStringLiteral("Stadtlauf"), QDate(2026, 5, 10), {}, 10000}, TimeRounding::UpToSeconds);
}

} // namespace

class TestCertificateWindow : public QObject
{
    Q_OBJECT

private slots:
    void numberAndReturnWritesTheCertificate();
};

// A number and Return: the runner's certificate is in the folder at once; a
// number without a place is named, and nothing is written.
void TestCertificateWindow::numberAndReturnWritesTheCertificate()
{
    QTemporaryDir dir;
    CertificateWindow window([] { return Race(); }, dir.path());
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

    number->clear();
    QTest::keyClicks(number, QStringLiteral("7"));
    QTest::keyClick(number, Qt::Key_Return);
    QVERIFY2(status->text().startsWith(QStringLiteral("Geschrieben: Jörg Müller")), qPrintable(status->text()));
    QVERIFY(QFileInfo(QDir(dir.path()).filePath(QStringLiteral("Urkunde-7.pdf"))).size() > 1000);
    QVERIFY(number->text().isEmpty()); // ready for the next runner

    window.findChild<QPushButton*>(QStringLiteral("bBatch"))->click();
    QVERIFY(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("Urkunden-Altersklassen.pdf"))));
    QVERIFY2(status->text().contains(QStringLiteral("2 Urkunden")), qPrintable(status->text()));
}

QTEST_MAIN(TestCertificateWindow)
#include "tst_CertificateWindow.moc"
