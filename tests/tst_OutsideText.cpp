// Text from outside (start lists, event files, protocol files) is shown as
// text wherever the window shows it: a runner's name like
// "<img src=file:///dev/zero>" once made the label beside the number box read
// /dev/zero until the window froze, while finish keys went unrecorded.
#include "app/FDlgYesNo.h"
#include "app/MainWindow.h"
#include "event/Event.h"
#include "protocol/ProtocolTable.h"
#include "timing/TickSource.h"
#include "timing/gui/RaceInputs.h"
#include "kit/TestPorts.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {
// Markup that a rich-text widget acts on: an image whose source is a file that never ends; Bold
// only changes how the text looks, so it shows whether markup is rendered at all.
const QString ReadsAFile = QStringLiteral("<img src=file:///dev/zero>");
const QString Bold = QStringLiteral("<b>x</b>");
} // namespace

class TestOutsideText : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nameBesideTheNumberIsText_data();
    void nameBesideTheNumberIsText();
    void otherPlacesShowText_data();
    void otherPlacesShowText();

private:
    // Finds a child by object name anywhere below the window; the result is null when no such
    // child exists, which the tests check with QVERIFY where it matters.
    template <typename T> T* Child(const char* name) { return window_->findChild<T*>(QLatin1String(name)); }
    void Key(Qt::Key key) { QTest::keyClick(window_->windowHandle(), key); }
    void Type(const QString& text)
    {
        // Each character is sent as a Latin-1 key click, so only text of such characters can be
        // typed; the tests type digits only.
        for (const QChar c : text)
            QTest::keyClick(window_->windowHandle(), c.toLatin1());
    }
    // Loads the start list; the report the window shows stays open.
    bool LoadList(const QString& lines);

    QTemporaryDir dir_;
    // The clock the window reads; the test moves it forward with Advance so that a finish is
    // recorded after the start.
    ManualTickSource ticks_{500000};
    // Built fresh in init and destroyed in cleanup, which QTest runs around every test function
    // and every data row, so no row sees the state of the one before.
    std::unique_ptr<MainWindow> window_;
};

void TestOutsideText::init()
{
    window_ = std::make_unique<MainWindow>(ticks_, NoSerialPorts(), QString());
    window_->show();
    // Key clicks go to the window handle, so the window must be active before any test types into
    // it.
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void TestOutsideText::cleanup()
{
    window_.reset();
}

bool TestOutsideText::LoadList(const QString& lines)
{
    QFile file(dir_.filePath(QStringLiteral("startliste.csv")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The header row is fixed, the given line is the only runner, fields are separated by
    // semicolons and the file is written as UTF-8; Truncate drops the list of the row before.
    file.write(QStringLiteral("Startnummer;Nachname;Vorname;Verein;Geschlecht;Jahrgang\r\n%1\r\n").arg(lines).toUtf8());
    file.close();
    QString error;
    // The error text is discarded; only the success of the load is checked by the caller.
    return window_->findChild<RaceInputs*>()->LoadStartNumbers(file.fileName(), &error);
}

void TestOutsideText::nameBesideTheNumberIsText_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");

    // The expected text is first name, last name and the club in parentheses, so "5;Muster;Eva;LG"
    // is expected as "Eva Muster (LG)".
    QTest::newRow("image of /dev/zero") << "5;" + ReadsAFile + ";Eva;LG;W;1990"
                                        << "Eva " + ReadsAFile + " (LG)";
    // With an empty club the parentheses are left out entirely.
    QTest::newRow("bold") << "5;" + Bold + ";Eva;;W;1990"
                          << "Eva " + Bold;
    QTest::newRow("markup in the club") << "5;Muster;Eva;<i>LG</i> &amp TV;W;1990"
                                        << "Eva Muster (<i>LG</i> &amp TV)";
    QTest::newRow("first name opens a table") << "5;Muster;<table><tr><td>Eva;;W;1990"
                                              << "<table><tr><td>Eva Muster";
}

void TestOutsideText::nameBesideTheNumberIsText()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);

    QVERIFY(LoadList(line));
    auto* report = Child<QMessageBox>("StartListReport");
    QVERIFY(report);
    QCOMPARE(report->textFormat(), Qt::PlainText);
    // The report stays open after loading and would hold the keys, so it is closed and the main
    // window made active again first.
    report->close();
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));

    Key(Qt::Key_F5);
    // F5 has to enable the start number box before digits are typed; QTRY waits for that to
    // happen.
    QTRY_VERIFY(Child<QComboBox>("cbStartN")->isEnabled());
    Type(QStringLiteral("5"));
    auto* name = Child<QLabel>("LabName");
    QCOMPARE(name->textFormat(), Qt::PlainText);
    // The accessible description carries the whole text, while the visible text may be shortened.
    QTRY_COMPARE(name->accessibleDescription(), shown);
    // Either the label shows the whole text, or it is the text cut short with one final character
    // of its own, which chopped(1) drops before the prefix check.
    QVERIFY2(shown.startsWith(name->text().chopped(1)) || name->text() == shown, qPrintable(name->text()));
    // Qt takes a tool tip that looks like markup for markup: escaped, it reads as the text.
    QCOMPARE(name->toolTip(), shown.toHtmlEscaped());

    // The race goes on: the finish is recorded.
    ticks_.Advance(60000);
    Key(Qt::Key_F4);
    // The finish lands in the first data row of the table, column 1 holding the start number typed
    // before.
    QCOMPARE(window_->Table().GetCell(1, 1), QStringLiteral("5"));
}

// Every other place that shows file content: its text format is plain, or
// its tool tip escaped.
void TestOutsideText::otherPlacesShowText_data()
{
    QTest::addColumn<QString>("place");
    QTest::newRow("gun button's tool tip names the wave") << "gun";
    QTest::newRow("label of the finish waiting for a number") << "next";
    QTest::newRow("capture label") << "capture";
    QTest::newRow("confirmation dialog") << "confirm";
}

void TestOutsideText::otherPlacesShowText()
{
    QFETCH(QString, place);

    // One data row per place, each branch checking only the widget named by it.
    if (place == u"gun") {
        Event event = Event::Default();
        event.Contests.first().Name = ReadsAFile;
        // A wave named with markup is added to the first contest, so the gun button's tool tip
        // shows both the contest name and the wave name.
        event.Contests.first().Waves << Wave{Bold, {{}, {{100, 199}}}, 60000, true};
        QVERIFY(window_->Session().SetEvent(event));
        auto* gun = Child<QToolButton>("sbGun");
        QVERIFY(gun);
        const QString tip = gun->toolTip();
        // The tip must hold the escaped form and not the raw markup, so the image is shown as
        // characters and never loaded.
        QVERIFY2(tip.contains(ReadsAFile.toHtmlEscaped()) && !tip.contains(ReadsAFile), qPrintable(tip));
    } else if (place == u"next") {
        QCOMPARE(Child<QLabel>("LabNext")->textFormat(), Qt::PlainText);
    } else if (place == u"capture") {
        QCOMPARE(Child<QLabel>("CaptureLabel")->textFormat(), Qt::PlainText);
    } else if (place == u"confirm") {
        // The dialog is only constructed, not shown; its label's format is already set when it is
        // built.
        FDlgYesNo dialog(window_.get());
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("Label1"));
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
}

QTEST_MAIN(TestOutsideText)
#include "tst_OutsideText.moc"
