#include "app/MainWindow.h"
#include "app/ParticipantsWindow.h"
#include "app/ResultListDialog.h"
#include "base/Cp1252.h"
#include "protocol/ProtocolTable.h"
#include "timing/TickSource.h"
#include "timing/gui/RaceInputs.h"
#include "kit/TestPorts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

// The start list with names, the marks and the result lists, driven through
// the real window as an organiser does it.
class TestResultListWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void organisersRace();
    void plainListDropsTheNames();

private:
    template <typename T> T* Child(const char* name) { return window_->findChild<T*>(QLatin1String(name)); }
    void Type(const QString& text);
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QString LoadList(const QByteArray& bytes);

    QTemporaryDir dir_;
    ManualTickSource ticks_{500000};
    std::unique_ptr<MainWindow> window_;
};

void TestResultListWindow::init()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    window_ = std::make_unique<MainWindow>(ticks_, NoSerialPorts(), QString());
    window_->show();
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void TestResultListWindow::cleanup()
{
    window_.reset();
}

void TestResultListWindow::Type(const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window_->windowHandle(), c.toLatin1());
}

void TestResultListWindow::Key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(window_->windowHandle(), key, modifiers);
}

// Loads the list through the list button's load; returns the report shown.
QString TestResultListWindow::LoadList(const QByteArray& bytes)
{
    QFile file(dir_.filePath(QStringLiteral("startliste.csv")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("not written");
    file.write(bytes);
    file.close();
    QString error;
    if (!window_->findChild<RaceInputs*>()->LoadStartNumbers(file.fileName(), &error))
        return error;
    auto* report = Child<QMessageBox>("StartListReport");
    if (!report)
        return QString();
    const QString text = report->text();
    report->close();
    QApplication::setActiveWindow(window_.get());
    if (!QTest::qWaitForWindowActive(window_.get()))
        return QStringLiteral("window not active");
    return text;
}

void TestResultListWindow::organisersRace()
{
    const QString report = LoadList(EncodeCp1252(u"Startnummer;Nachname;Vorname;Verein;Geschlecht;Jahrgang\r\n"
                                                 u"7;Müller;Jörg;LG Süd;M;1980\r\n"
                                                 u"12;Schmidt;Eva;;W;1995\r\n"
                                                 u"12;Doppelt;X;;W;1995\r\n"
                                                 u";Ohne;Nummer;;;\r\n"
                                                 u"31;Weber;Paul;TV Nord;M;2011\r\n"));
    QCOMPARE(report, QStringLiteral("Startliste geladen: 3 Teilnehmer, 1 ohne Startnummer, 1 doppelte Startnummern "
                                    "(12)."));
    auto* numbers = Child<QComboBox>("cbStartN");
    QCOMPARE(numbers->count(), 3);
    auto* results = Child<QToolButton>("sbResults");
    QVERIFY(!results->isEnabled());

    Key(Qt::Key_F5);
    auto* name = Child<QLabel>("LabName");
    QTRY_VERIFY(Child<QComboBox>("cbStartN")->isEnabled());
    Type(QStringLiteral("7"));
    QTRY_COMPARE(name->text(), QStringLiteral("Jörg Müller (LG Süd)"));
    ticks_.Advance(2400300);
    Key(Qt::Key_F4);
    QCOMPARE(name->text(), QString());
    Type(QStringLiteral("99"));
    QCOMPARE(name->text(), QStringLiteral("nicht in der Startliste"));
    ticks_.Advance(60000);
    Key(Qt::Key_F4);
    QVERIFY(!results->isEnabled()); // not while the race runs

    // Paul Weber gave up: found by his name, marked while the race runs.
    Key(Qt::Key_T, Qt::AltModifier);
    auto* participants = Child<ParticipantsWindow>("ParticipantsWindow");
    QVERIFY(participants && participants->isVisible());
    participants->Search()->setText(QStringLiteral("weber"));
    QCOMPARE(participants->View()->model()->rowCount(), 1);
    Child<QPushButton>("bDNF")->click();
    QCOMPARE(window_->Session().Status(QStringLiteral("31")), ParticipantStatus::Dnf);
    QCOMPARE(participants->View()->model()->index(0, 5).data().toString(), QStringLiteral("aufg."));
    participants->close();
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));

    Key(Qt::Key_F9);
    QVERIFY(results->isEnabled());
    // Alt+R; the dialog takes a name and a folder, and Return writes.
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [this, &answer] {
        auto* dialog = qobject_cast<ResultListDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        answer.stop();
        dialog->findChild<QLineEdit*>(QStringLiteral("eRaceName"))->setText(QStringLiteral("Testlauf <1>"));
        dialog->findChild<QLineEdit*>(QStringLiteral("eFolder"))->setText(dir_.path());
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    answer.start();
    Key(Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(Child<QMessageBox>("ResultListWritten"));
    auto* written = Child<QMessageBox>("ResultListWritten");
    QVERIFY(written);
    const QStringList files = written->text().split(u'\n').mid(1);
    QCOMPARE(files.size(), 4);
    written->close();
    const auto html = std::find_if(files.cbegin(), files.cend(), [](const QString& f) { return f.endsWith(".html"); });
    QVERIFY(html != files.cend());
    QFile page(*html);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    QVERIFY(text.contains(QStringLiteral("<h1>Testlauf &lt;1&gt;</h1>")));
    QVERIFY(text.contains(QStringLiteral("<td>Müller</td><td>Jörg</td><td>LG Süd</td><td>M45</td>")));
    QVERIFY(text.contains(QStringLiteral("<td class=\"r\">99</td><td></td>")));
    QVERIFY(text.contains(QStringLiteral("<td>nicht in der Startliste</td>")));
    QVERIFY(text.contains(QStringLiteral("<td class=\"r\">aufg.</td><td class=\"r\">31</td><td>Weber</td>")));

    // The name is kept for the next time.
    ResultListDialog again(RaceInfo{}, QString());
    QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("eRaceName"))->text(), QStringLiteral("Testlauf <1>"));
}

// A plain list of numbers replaces a list with names: no name is shown any more.
void TestResultListWindow::plainListDropsTheNames()
{
    LoadList("Nr;Name\r\n7;Meier\r\n");
    QCOMPARE(window_->Session().Participants().All().size(), 1);
    QCOMPARE(LoadList("12\r\n7\r\n100\r\n"), QString());
    QVERIFY(window_->Session().Participants().IsEmpty());
    QCOMPARE(Child<QComboBox>("cbStartN")->count(), 3);
    Key(Qt::Key_F5);
    Type(QStringLiteral("7"));
    QCOMPARE(Child<QLabel>("LabName")->text(), QString());
}

QTEST_MAIN(TestResultListWindow)
#include "tst_ResultListWindow.moc"
