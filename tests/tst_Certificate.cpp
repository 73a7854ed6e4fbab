#include "results/Certificate.h"
#include "results/ResultList.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

ResultList Race()
{
    const ParticipantList field({{"7", "Müller", "Jörg", "TSV Grün-Weiß <Öhr> & Co", Gender::Male, 1980, "", ""},
                                 {"8", "Albers", "Anna", "LG Nord", Gender::Female, 1990, "", ""},
                                 {"9", "Brandt", "Bernd", "", Gender::Male, 1981, "", ""},
                                 {"10", "Claßen", "Carl", "", Gender::Male, 1982, "", ""},
                                 {"11", "Dorn", "Dieter", "", Gender::Male, 1983, "", ""}});
    QList<QStringList> rows;
    for (const char* number : {"9", "7", "8", "10", "11"})
        rows << QStringList{QString(), QString::fromLatin1(number), QStringLiteral("%1.00,4").arg(40 + rows.size()), QString(), QString()};
    return BuildResultList(rows, field, {{"11", ParticipantStatus::Dsq}},
                           {QStringLiteral("Stadtlauf"), QDate(2026, 5, 10), QTime(9, 30), 10000},
                           TimeRounding::UpToSeconds);
}

} // namespace

class TestCertificate : public QObject
{
    Q_OBJECT

private slots:
    void fillsPlaceholders_data();
    void fillsPlaceholders();
    void valuesOfARunner();
    void batchTakesTheFirstThreeOfEachClass();
    void writesOnePagePerRunnerQuickly();
};

void TestCertificate::fillsPlaceholders_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("filled");
    QTest::addColumn<QStringList>("unknown");
    QTest::newRow("plain") << "<p>{Vorname} {Name}</p>"
                           << "<p>Jörg Müller</p>" << QStringList();
    QTest::newRow("twice") << "{Name}/{Name}"
                           << "Müller/Müller" << QStringList();
    QTest::newRow("value escaped") << "<p>{Verein}</p>"
                                   << "<p>TSV &lt;b&gt; &amp; &quot;Co&quot;</p>" << QStringList();
    QTest::newRow("unknown left and named") << "{Nmae} {Name} {Nmae} {Foo}"
                                            << "{Nmae} Müller {Nmae} {Foo}" << QStringList{"Nmae", "Foo"};
    QTest::newRow("style rules stay") << "p { margin: 0 } {Name}{}"
                                      << "p { margin: 0 } Müller{}" << QStringList();
    QTest::newRow("empty value") << "[{Netto}]"
                                 << "[]" << QStringList();
}

void TestCertificate::fillsPlaceholders()
{
    QFETCH(QString, html);
    QFETCH(QString, filled);
    QFETCH(QStringList, unknown);
    const QHash<QString, QString> values{
        {"Vorname", "Jörg"}, {"Name", "Müller"}, {"Verein", "TSV <b> & \"Co\""}, {"Netto", ""}};
    QStringList found;
    QCOMPARE(FillCertificate(html, values, &found), filled);
    QCOMPARE(found, unknown);
}

void TestCertificate::valuesOfARunner()
{
    const ResultList list = Race();
    const qsizetype index = CertificateEntry(list, QStringLiteral(" 7 "));
    QVERIFY(index >= 0);
    const QHash<QString, QString> values = CertificateValues(list, list.Entries.at(index));
    QCOMPARE(values.value("Platz"), QStringLiteral("2."));
    QCOMPARE(values.value("PlatzMW"), QStringLiteral("2."));
    QCOMPARE(values.value("PlatzAK"), QStringLiteral("2."));
    QCOMPARE(values.value("AK"), QStringLiteral("M45"));
    QCOMPARE(values.value("Zeit"), QStringLiteral("0:41:01"));
    QCOMPARE(values.value("Datum"), QStringLiteral("10. Mai 2026"));
    QCOMPARE(values.value("Wettbewerb"), QStringLiteral("10 km"));
    // The default template knows every placeholder it uses.
    QStringList unknown;
    FillCertificate(DefaultCertificateHtml(), values, &unknown);
    QVERIFY(!DefaultCertificateHtml().isEmpty());
    QCOMPARE(unknown, QStringList());
    // Disqualified or unknown: no certificate.
    QCOMPARE(CertificateEntry(list, QStringLiteral("11")), -1);
    QCOMPARE(CertificateEntry(list, QStringLiteral("99")), -1);
}

void TestCertificate::batchTakesTheFirstThreeOfEachClass()
{
    const ResultList list = Race();
    QStringList numbers;
    for (const qsizetype index : CertificateBatch(list))
        numbers << list.Entries.at(index).Number;
    // W35: Albers; M40: Claßen (Dorn is disqualified); M45: Brandt, Müller.
    QCOMPARE(numbers, (QStringList{"8", "10", "9", "7"}));
}

void TestCertificate::writesOnePagePerRunnerQuickly()
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QVERIFY2(!pdftotext.isEmpty(), "pdftotext (poppler-utils) is needed");
    const ResultList list = Race();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Urkunde.pdf"));
    QString error;
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(WriteCertificatesPdf(list, {CertificateEntry(list, QStringLiteral("7"))},
                                  {DefaultCertificateHtml(), QString()}, path, &error),
             qPrintable(error));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QProcess reader;
    reader.start(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    QVERIFY(reader.waitForFinished(30000));
    const QString text = QString::fromUtf8(reader.readAllStandardOutput());
    QVERIFY2(text.contains(QStringLiteral("Jörg Müller")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("TSV Grün-Weiß <Öhr> & Co")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("0:41:01")), qPrintable(text));
    QVERIFY2(!text.contains(u'{'), qPrintable(text));

    QVERIFY(WriteCertificatesPdf(list, CertificateBatch(list), {DefaultCertificateHtml(), QString()}, path, &error));
    reader.start(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    QVERIFY(reader.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).count(QStringLiteral("Urkunde")), 4);
}

QTEST_MAIN(TestCertificate)
#include "tst_Certificate.moc"
