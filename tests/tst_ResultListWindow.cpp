/*
 * Drives a MainWindow through its keyboard shortcuts and buttons: it loads start lists from files,
 * records finishes against a manual tick clock, marks participants and writes result lists through
 * ResultListDialog. init builds a fresh, active window for each test and cleanup destroys it. Type
 * and Key send key clicks to the window handle, and LoadList writes bytes to a file and returns
 * the report it produces. Modal dialogs opened by a key press or click are answered by 10 ms
 * polling timers that act on the active modal widget. Remember and the Kept* statics carry dialog
 * settings across instances, which several tests check.
 */
#include "app/MainWindow.h"
#include "app/ParticipantsWindow.h"
#include "app/ResultListDialog.h"
#include "base/Cp1252.h"
#include "protocol/ProtocolTable.h"
#include "timing/TickSource.h"
#include "timing/gui/RaceInputs.h"
#include "kit/TestPorts.h"
#include "kit/gui/Questions.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QListWidget>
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
    void resultListsSayWhatIsWrongFirst();
    void listButtonShowsEveryKindOfList();
    void participantsShowAndFilterTheClasses();
    void keptTeamRulesHoldTheMergedClubs();
    void eventListsAskAboutEveryContestsFiles();
    void keptDateAndRoundingForCertificates();

private:
    // Looks up a descendant of the window by object name. The result is null when there is none,
    // which is why the tests wrap these lookups in QVERIFY or QTRY.
    template <typename T> T* Child(const char* name) { return window_->findChild<T*>(QLatin1String(name)); }
    void Type(const QString& text);
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QString LoadList(const QByteArray& bytes);
    // Runs `step` on each modal widget that opens from now on, until it returns true for the last time (steps in turn).
    void OnModals(QList<std::function<bool(QWidget* modal)>> steps);

    // Made once for the test object, so it outlives each window. LoadList reuses one file name in
    // it across tests.
    QTemporaryDir dir_;
    // The window reads time only from here, so finish times move only when a test calls Advance
    // and the protocol is the same on every run.
    ManualTickSource ticks_{500000};
    // Rebuilt in init and destroyed in cleanup, so no widgets from one test remain in the next.
    std::unique_ptr<MainWindow> window_;
};

void TestResultListWindow::init()
{
    // The expected texts are German, so the default locale is set before the window is built and
    // everything it creates sees it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    window_ = std::make_unique<MainWindow>(ticks_, NoSerialPorts(), QString());
    window_->show();
    // Key clicks go to the window handle and are only delivered reliably to the active window. A
    // failed wait aborts the test before any input is sent.
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void TestResultListWindow::cleanup()
{
    window_.reset();
}

void TestResultListWindow::Type(const QString& text)
{
    // toLatin1 gives 0 for characters outside Latin-1, so only plain digits are typed with this.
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
    // Truncate matters because one name is reused: a shorter list must not keep the tail of an
    // earlier, longer one.
    QFile file(dir_.filePath(QStringLiteral("startliste.csv")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("not written");
    file.write(bytes);
    file.close();
    QString error;
    // The loader is called directly, skipping the file dialog. When the load fails, its error text
    // becomes the result.
    if (!window_->findChild<RaceInputs*>()->LoadStartNumbers(file.fileName(), &error))
        return error;
    auto* report = Child<QMessageBox>("StartListReport");
    // An empty result means no report box was shown, which plainListDropsTheNames expects for a
    // bare list of numbers.
    if (!report)
        return QString();
    const QString text = report->text();
    // The report box is closed and the main window reactivated so that the next key clicks reach
    // the main window.
    report->close();
    QApplication::setActiveWindow(window_.get());
    if (!QTest::qWaitForWindowActive(window_.get()))
        return QStringLiteral("window not active");
    return text;
}

void TestResultListWindow::organisersRace()
{
    // Five data rows: one has no number and one repeats 12. 5 − 1 − 1 leaves 3 participants, and
    // the first 12 is the one kept. The list is Cp1252 bytes, so the umlauts test that decoding.
    const QString report = LoadList(EncodeCp1252(u"Startnummer;Nachname;Vorname;Verein;Geschlecht;Jahrgang\r\n"
                                                 u"7;Müller;Jörg;LG Süd;M;1980\r\n"
                                                 u"12;Schmidt;Eva;;W;1995\r\n"
                                                 u"12;Doppelt;X;;W;1995\r\n"
                                                 u";Ohne;Nummer;;;\r\n"
                                                 u"31;Weber;Paul;TV Nord;M;2011\r\n"));
    QCOMPARE(report, QStringLiteral("Startliste geladen: 3 Teilnehmer, 1 ohne Startnummer, 1 doppelte Startnummern "
                                    "(12)."));
    auto* numbers = Child<QComboBox>("cbStartN");
    // The combo holds only the three accepted numbers: 7, 12 and 31.
    QCOMPARE(numbers->count(), 3);
    auto* results = Child<QToolButton>("sbResults");
    QVERIFY(!results->isEnabled());

    // F5 starts the race. The number box is enabled afterwards, and QTRY polls for that because it
    // may not happen at once.
    Key(Qt::Key_F5);
    auto* name = Child<QLabel>("LabName");
    QTRY_VERIFY(Child<QComboBox>("cbStartN")->isEnabled());
    Type(QStringLiteral("7"));
    // Typing a listed number shows "first name last name (club)".
    QTRY_COMPARE(name->text(), QStringLiteral("Jörg Müller (LG Süd)"));
    ticks_.Advance(2400300);
    // F4 records a finish at the current tick and clears the label for the next runner.
    Key(Qt::Key_F4);
    QCOMPARE(name->text(), QString());
    Type(QStringLiteral("99"));
    // An unlisted number gets this text in place of a name.
    QCOMPARE(name->text(), QStringLiteral("nicht in der Startliste"));
    ticks_.Advance(60000);
    Key(Qt::Key_F4);
    QVERIFY(!results->isEnabled()); // not while the race runs

    // Paul Weber gave up: found by his name, marked while the race runs.
    Key(Qt::Key_T, Qt::AltModifier);
    auto* participants = Child<ParticipantsWindow>("ParticipantsWindow");
    QVERIFY(participants && participants->isVisible());
    // The search is case-insensitive: "weber" matches Weber, leaving exactly one row.
    participants->Search()->setText(QStringLiteral("weber"));
    QCOMPARE(participants->View()->model()->rowCount(), 1);
    // With one row shown, the button marks runner 31. The session status and the model's status
    // column ("aufg.") both reflect it.
    Child<QPushButton>("bDNF")->click();
    QCOMPARE(window_->Session().Status(QStringLiteral("31")), ParticipantStatus::Dnf);
    QCOMPARE(participants->View()->model()->index(0, ParticipantsModel::StatusColumn).data().toString(),
             QStringLiteral("aufg."));
    participants->close();
    // Closing the participants window leaves it active, so the main window is reactivated before
    // more keys are sent.
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));

    // F9 ends the race, and only then is the results button enabled.
    Key(Qt::Key_F9);
    QVERIFY(results->isEnabled());
    // Alt+R; the dialog takes a name and a folder, and Return writes.
    QTimer answer;
    answer.setInterval(10);
    // The dialog opens modally from the Alt+R key click, so it is answered from this timer. The
    // timer stops at the first hit so it cannot type into a later modal.
    connect(&answer, &QTimer::timeout, this, [this, &answer] {
        auto* dialog = qobject_cast<ResultListDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        answer.stop();
        // The angle brackets check that the race name is HTML-escaped in the written page.
        dialog->findChild<QLineEdit*>(QStringLiteral("eRaceName"))->setText(QStringLiteral("Testlauf <1>"));
        dialog->findChild<QLineEdit*>(QStringLiteral("eFolder"))->setText(dir_.path());
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    answer.start();
    Key(Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(Child<QMessageBox>("ResultListWritten"));
    auto* written = Child<QMessageBox>("ResultListWritten");
    QVERIFY(written);
    // The first line of the message is a heading and each further line is a written file path,
    // four in all.
    const QStringList files = written->text().split(u'\n').mid(1);
    QCOMPARE(files.size(), 4);
    written->close();
    const auto html = std::find_if(files.cbegin(), files.cend(), [](const QString& f) { return f.endsWith(".html"); });
    QVERIFY(html != files.cend());
    QFile page(*html);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    QVERIFY(text.contains(QStringLiteral("<h1>Testlauf &lt;1&gt;</h1>")));
    // One table row holds last name, first name, birth year, club and class, in that order.
    QVERIFY(text.contains(QStringLiteral(
        "<td>Müller</td><td>Jörg</td><td class=\"o\">1980</td><td>LG Süd</td><td class=\"o\">M45</td>")));
    // The finish for 99 keeps its number with an empty name cell and the not-listed text.
    QVERIFY(text.contains(QStringLiteral("<td class=\"r\">99</td><td></td>")));
    QVERIFY(text.contains(QStringLiteral("<td>nicht in der Startliste</td>")));
    // A runner who gave up shows "aufg." in the place column, followed by the number and name.
    QVERIFY(text.contains(QStringLiteral("<td class=\"r\">aufg.</td><td class=\"r\">31</td><td>Weber</td>")));

    // The name is kept for the next time.
    ResultListDialog again(RaceInfo{}, QString());
    QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("eRaceName"))->text(), QStringLiteral("Testlauf <1>"));
}

void TestResultListWindow::OnModals(QList<std::function<bool(QWidget* modal)>> steps)
{
    // Parented to the test object. A step list that never finishes leaves the timer running until
    // the object is destroyed.
    auto* poll = new QTimer(this);
    poll->setInterval(10);
    // steps is captured by value into a mutable lambda, so each call gets its own queue, consumed
    // step by step.
    connect(poll, &QTimer::timeout, this, [poll, steps]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || steps.isEmpty())
            return;
        // A step that returns false was handed the wrong modal, so it goes back to the front and
        // waits for a later tick.
        const auto step = steps.takeFirst();
        if (!step(modal))
            steps.prepend(step); // not the one awaited yet
        if (steps.isEmpty())
            poll->deleteLater();
    });
    poll->start();
}

// Before writing, the dialog shows what the number check finds; the organiser
// goes back, or writes anyway. Files of the same name are replaced only when
// the organiser says so, and a write that fails in part names both halves.
void TestResultListWindow::resultListsSayWhatIsWrongFirst()
{
    // A shorter header (Nr;Name;Vorname) with three numbers: 7, 12 and 31.
    LoadList("Nr;Name;Vorname\r\n7;M\xc3\xbcller;J\xc3\xb6rg\r\n12;Schmidt;Eva\r\n31;Weber;Paul\r\n");
    Key(Qt::Key_F5);
    QTRY_VERIFY(Child<QComboBox>("cbStartN")->isEnabled());
    // Five finishes one minute apart: 7 twice, 99 not listed, and 31 and 12 once each.
    for (const QString& number :
         {QStringLiteral("7"), QStringLiteral("31"), QStringLiteral("7"), QStringLiteral("99"), QStringLiteral("12")}) {
        ticks_.Advance(60000);
        Type(number);
        Key(Qt::Key_F4);
    }
    Key(Qt::Key_F9);
    // The second finish's number turned out wrong and was taken out; 12 was disqualified.
    ProtocolTable& table = window_->Session().Table();
    // Row 1 is the second finish (31). Clearing its number leaves a finish without a number, which
    // gives the first of the four expected findings.
    QVERIFY(table.setData(table.index(1, 1), QString()));
    // Disqualifying 12, who has a finish, gives the fourth finding.
    window_->Session().SetStatus(QStringLiteral("12"), ParticipantStatus::Dsq);

    const QTemporaryDir folder;
    // Files of this minute's name are there already; a folder in the PDF's place also fails its write.
    const QDateTime now = QDateTime::currentDateTime();
    // Folders named like the PDF for this minute and the next, so the name check finds a clash
    // whichever minute the write falls in. Writing a file where a folder stands then fails.
    for (const QDateTime& minute : {now, now.addSecs(60)})
        QVERIFY(
            QDir(folder.path()).mkdir(QStringLiteral("Ergebnisliste-%1.pdf").arg(minute.toString("yyyy-MM-dd-HH-mm"))));
    // Snapshot taken to prove that going back with Escape writes nothing.
    const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QString findings;
    QString writeCaption;
    OnModals({[&](QWidget* modal) {
        auto* dialog = qobject_cast<ResultListDialog*>(modal);
        if (!dialog)
            return false;
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("LabFindings"));
        findings = label && label->isVisible() ? label->text() : QString();
        writeCaption = dialog->findChild<QPushButton*>(QStringLiteral("bWrite"))->text();
        dialog->findChild<QLineEdit*>(QStringLiteral("eFolder"))->setText(folder.path());
        // Escape is sent only after the findings and caption are read, because closing may hide
        // the label.
        QTest::keyClick(dialog, Qt::Key_Escape); // back to the protocol
        return true;
    }});
    Key(Qt::Key_R, Qt::AltModifier);
    // The write button reads "write anyway" whenever the check has findings.
    QCOMPARE(writeCaption, QStringLiteral("Trotzdem schreiben"));
    for (const QString& line :
         {QStringLiteral("1 Zieleinlauf ohne Startnummer"),
          QStringLiteral("1 Startnummer steht mehrfach im Protokoll (7)"),
          QStringLiteral("1 Startnummer steht nicht in der Startliste (99)"),
          QStringLiteral("1 markierter Läufer (n. a., aufg., disq.) mit Zieleinlauf (12 (disq.))")})
        QVERIFY2(findings.contains(line), qPrintable(findings));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // Two records: the first is answered "no", the second "yes".
    AskedQuestion kept;
    AskedQuestion replaced;
    bool stayedOpen = false;
    QString report;
    OnModals({[&](QWidget* modal) {
                  auto* dialog = qobject_cast<ResultListDialog*>(modal);
                  if (!dialog)
                      return false;
                  dialog->findChild<QLineEdit*>(QStringLiteral("eFolder"))->setText(folder.path());
                  auto* write = dialog->findChild<QPushButton*>(QStringLiteral("bWrite"));
                  // Queues "no" for the next question and records what was asked in kept.
                  AnswerNextQuestion(false, &kept);
                  QTest::mouseClick(write, Qt::LeftButton);
                  // Read right after the refused replace, to check the dialog stays open for
                  // another try.
                  stayedOpen = dialog->isVisible();
                  AnswerNextQuestion(true, &replaced);
                  QTest::mouseClick(write, Qt::LeftButton);
                  return true;
              },
              [&](QWidget* modal) {
                  auto* box = qobject_cast<QMessageBox*>(modal);
                  // Other message boxes are skipped until the file error box appears.
                  if (!box || box->objectName() != u"FileErrorBox")
                      return false;
                  report = box->text();
                  box->accept();
                  return true;
              }});
    Key(Qt::Key_R, Qt::AltModifier);
    QVERIFY(kept.answered);
    QVERIFY2(kept.question.contains(QStringLiteral(".pdf")) && kept.question.contains(QStringLiteral("Ersetzen?")),
             qPrintable(kept.question));
    QVERIFY(stayedOpen);
    QVERIFY(replaced.answered);
    QTRY_VERIFY(!report.isEmpty());
    // The error text lists the failed files first, then "Geschrieben:" and the written paths.
    const QStringList parts = report.split(QStringLiteral("\n\nGeschrieben:\n"));
    QCOMPARE(parts.size(), 2);
    QVERIFY2(parts.at(0).contains(QStringLiteral(".pdf")), qPrintable(report));
    const QStringList written = parts.at(1).split(u'\n');
    // Of the four file kinds, the PDF fails and three are written, the .xlsx first.
    QCOMPARE(written.size(), 3);
    for (const QString& path : written)
        QVERIFY2(QFileInfo(path).isFile() && QFileInfo(path).size() > 0, qPrintable(path));
    QVERIFY(written.at(0).endsWith(QStringLiteral(".xlsx")));
}

// The list button's dialog opens on a filter that shows a participants .csv
// beside a plain .txt list.
void TestResultListWindow::listButtonShowsEveryKindOfList()
{
    QString filter;
    OnModals({[&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        filter = dialog->selectedNameFilter();
        dialog->reject();
        return true;
    }});
    Child<QToolButton>("sbLoadList")->click();
    // The list button offers .txt, .csv and .tsv under one filter.
    QCOMPARE(filter, QStringLiteral("Startlisten (*.txt *.csv *.tsv)"));
    // The protocol's own load keeps its filter.
    OnModals({[&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        filter = dialog->selectedNameFilter();
        dialog->reject();
        return true;
    }});
    Child<QToolButton>("sbLoad")->click();
    // The protocol's load button uses its own text-file filter.
    QCOMPARE(filter, QStringLiteral("Text file (*.txt)"));
}

// A plain list of numbers replaces a list with names: no name is shown any more.
void TestResultListWindow::plainListDropsTheNames()
{
    LoadList("Nr;Name\r\n7;Meier\r\n");
    QCOMPARE(window_->Session().Participants().All().size(), 1);
    // The bare number list shows no report and no error, so LoadList returns an empty string.
    QCOMPARE(LoadList("12\r\n7\r\n100\r\n"), QString());
    QVERIFY(window_->Session().Participants().IsEmpty());
    // The three numbers replace the earlier named entry.
    QCOMPARE(Child<QComboBox>("cbStartN")->count(), 3);
    Key(Qt::Key_F5);
    Type(QStringLiteral("7"));
    // With no names loaded, a listed number shows an empty label rather than any text.
    QCOMPARE(Child<QLabel>("LabName")->text(), QString());
}

// Before the start: each runner's year, sex and class (the list's own, else
// computed), filters on them, and the start list with the classes exported.
void TestResultListWindow::participantsShowAndFilterTheClasses()
{
    // Birth years are relative to the current year, so the ages are always 42 and 25, giving the
    // 40 classes and MHK.
    const int year = QDate::currentDate().year();
    // "=Kasse" checks how a club starting with "=" is exported. Row 4 gives its own class, which
    // is kept instead of a computed one. This list is UTF-8, with ß.
    const QString report = LoadList(QStringLiteral("Nr;Name;Vorname;Verein;Geschlecht;Jahrgang;AK\r\n"
                                                   "1;Albers;Anna;LG Nord;W;%1;\r\n"
                                                   "2;Brandt;Bernd;=Kasse;M;%2;\r\n"
                                                   "3;Claßen;Carl;;M;%1;\r\n"
                                                   "4;Dorn;Dora;;W;%2;Staffel\r\n")
                                        .arg(year - 42)
                                        .arg(year - 25)
                                        .toUtf8());
    QVERIFY2(report.contains(QStringLiteral("4 Teilnehmer")), qPrintable(report));
    Child<QToolButton>("sbParticipants")->click();
    auto* participants = Child<ParticipantsWindow>("ParticipantsWindow");
    QVERIFY(participants);
    QAbstractItemModel* view = participants->View()->model();
    // Reads the view's model each time it is called, so after each filter it lists only the rows
    // still shown.
    const auto rows = [view] {
        QStringList shown;
        for (int row = 0; row < view->rowCount(); ++row) {
            shown << QStringLiteral("%1 %2 %3 %4")
                         .arg(view->index(row, ParticipantsModel::NumberColumn).data().toString(),
                              view->index(row, ParticipantsModel::BirthYearColumn).data().toString(),
                              view->index(row, ParticipantsModel::SexColumn).data().toString(),
                              view->index(row, ParticipantsModel::CategoryColumn).data().toString());
        }
        return shown;
    };
    const QString old = QString::number(year - 42);
    const QString young = QString::number(year - 25);
    QCOMPARE(rows(), (QStringList{"1 " + old + " W W40", "2 " + young + " M MHK", "3 " + old + " M M40",
                                  "4 " + young + " W Staffel"}));
    // The arguments filter by sex, class and birth year in that order; an empty string means no
    // filter.
    participants->SetFilters(QStringLiteral("M"), QString(), QString());
    QCOMPARE(rows(), (QStringList{"2 " + young + " M MHK", "3 " + old + " M M40"}));
    participants->SetFilters(QString(), QStringLiteral("W40"), QString());
    QCOMPARE(rows(), (QStringList{"1 " + old + " W W40"}));
    participants->SetFilters(QString(), QString(), young);
    QCOMPARE(rows(), (QStringList{"2 " + young + " M MHK", "4 " + young + " W Staffel"}));
    participants->SetFilters(QString(), QString(), QString());
    QCOMPARE(view->rowCount(), 4);

    const QString path = dir_.filePath(QStringLiteral("export.csv"));
    QString error;
    QVERIFY2(participants->ExportStartList(path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Three bytes ahead of the header are skipped before decoding, and rows end with CRLF.
    const QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(
        lines.at(0),
        QStringLiteral("Startnummer;Nachname;Vorname;Verein;Geschlecht;Jahrgang;Altersklasse;AK berechnet;Status"));
    // "ja" marks a computed class, and the trailing empty field is the status.
    QCOMPARE(lines.at(1), QStringLiteral("1;Albers;Anna;LG Nord;W;%1;W40;ja;").arg(old));
    // The club is written with a leading apostrophe, so "=Kasse" does not start with "=".
    QCOMPARE(lines.at(2), QStringLiteral("2;Brandt;Bernd;'=Kasse;M;%1;MHK;ja;").arg(young));
    // A class taken from the list leaves the computed column empty.
    QCOMPARE(lines.at(4), QStringLiteral("4;Dorn;Dora;;W;%1;Staffel;;").arg(young));
    participants->close();
}

// The team rules kept for the live pages carry the club names the organiser
// left merged, and only those.
void TestResultListWindow::keptTeamRulesHoldTheMergedClubs()
{
    {
        // Scoped so the dialog is destroyed before KeptTeamRules is read, which shows the rules
        // outlive it.
        ResultListDialog dialog(RaceInfo{}, QString());
        dialog.findChild<QCheckBox*>(QStringLiteral("cbTeams"))->setChecked(true);
        dialog.ShowSimilarClubs(
            {{QStringLiteral("LG Nord"), QStringLiteral("LG Nord e.V."), QStringLiteral("LG Nord/Süd")},
             {QStringLiteral("SC Ost"), QStringLiteral("SC Ost, Berlin")}});
        auto* offered = dialog.findChild<QListWidget*>(QStringLiteral("lwSameClubs"));
        // Each group offers its names after the first: two from the first group and one from the
        // second, three in all.
        QCOMPARE(offered->count(), 3);
        offered->item(2)->setCheckState(Qt::Unchecked); // "SC Ost, Berlin" stays a club of its own
        dialog.Remember();
    }
    const std::optional<TeamRules> rules = ResultListDialog::KeptTeamRules();
    QVERIFY(rules);
    const QHash<QString, QString> merged{{QStringLiteral("LG Nord e.V."), QStringLiteral("LG Nord")},
                                         {QStringLiteral("LG Nord/Süd"), QStringLiteral("LG Nord")}};
    // Each checked variant maps to the first name of its group. "SC Ost, Berlin" was unchecked, so
    // it is absent.
    QCOMPARE(rules->SameClub, merged);
}

// An event's lists carry their contest in the file name: a file of any
// contest there already is asked about before anything is written.
void TestResultListWindow::eventListsAskAboutEveryContestsFiles()
{
    const QTemporaryDir folder;
    // An empty file whose name clashes with the 10_km contest's CSV.
    QFile existing(QDir(folder.path()).filePath(QStringLiteral("Liste-10_km.csv")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    ResultListDialog dialog(RaceInfo{}, QString());
    dialog.findChild<QLineEdit*>(QStringLiteral("eFolder"))->setText(folder.path());
    // Only CSV is checked, so only .csv names are checked for clashes.
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        box->setChecked(box->text() == u"CSV");
    dialog.SetBaseNames({QStringLiteral("Liste-Halbmarathon"), QStringLiteral("Liste-10_km")});
    AskedQuestion asked;
    AnswerNextQuestion(false, &asked);
    // accept runs the clash check. Answering "no" keeps the dialog from being accepted, and the
    // question names only the clashing file.
    dialog.accept();
    QVERIFY(asked.answered);
    QVERIFY2(asked.question.contains(QStringLiteral("Liste-10_km.csv")), qPrintable(asked.question));
    QVERIFY2(!asked.question.contains(QStringLiteral("Halbmarathon")), qPrintable(asked.question));
    QVERIFY(dialog.result() != QDialog::Accepted);
}

// Certificates are dated and rounded as the lists were written, not by today.
void TestResultListWindow::keptDateAndRoundingForCertificates()
{
    {
        // The race carries a fixed date rather than today's.
        ResultListDialog dialog(RaceInfo{QString(), QDate(2025, 9, 14), QTime(9, 30), 10000}, QString());
        // Index 0 is the rounding that is kept as AsProtocol.
        dialog.findChild<QComboBox*>(QStringLiteral("cbRounding"))->setCurrentIndex(0);
        dialog.Remember();
    }
    QCOMPARE(ResultListDialog::KeptRaceDate(), QDate(2025, 9, 14));
    QCOMPARE(ResultListDialog::KeptRounding(), TimeRounding::AsProtocol);
}

// QTEST_MAIN creates the QApplication the widgets need. The moc include is required because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestResultListWindow)
#include "tst_ResultListWindow.moc"
