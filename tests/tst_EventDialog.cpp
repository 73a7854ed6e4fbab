/*
 * Drives EventDialog and the participants model without user input, starting from a sample event
 * of three contests. Read builds an event from the dialog's tables, or returns nullopt with an
 * error text. accept finishes the dialog only when that read succeeds; otherwise the dialog stays
 * open and the reason appears in the label LabEventError. Edits go straight into table cells by
 * object name, row and column. One test builds a RaceSession on a manual tick source, feeds it a
 * split and a finish, and reads ParticipantsModel's contest and splits columns.
 */
#include "app/EventDialog.h"
#include "app/ParticipantsWindow.h"
#include "session/RaceSession.h"
#include "timing/TickSource.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QtTest>

// The event dialog shows an event and gives back what it shows; what is no
// event is refused with its reason, and the dialog stays open.
class TestEventDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsAndGivesBackTheEvent();
    void untouchedGunsStayToTheMillisecond();
    void refusesWhatIsNoEvent_data();
    void refusesWhatIsNoEvent();
    void participantsShowContestAndSplits();
    void refusedFileKeepsTheEventAndShowsItsNamesAsText();
};

namespace {
// The sample event used by every test here. It holds a half marathon selected by value HM and
// numbers 1-999, a 10 km race with numbers 1000-1999, and a kids' race. The half marathon has two
// waves: A takes numbers 1-99 and fires at 0, and B is planned for 300000 ms. It also has split
// points at 10000 and 16000 m.
Event ThreeContests()
{
    Event event;
    event.Name = QStringLiteral("Seelauf");
    event.Window = StartWindow{30, 2700};
    Contest half{QStringLiteral("Halbmarathon"), 21097, RankBy::Gun, {{QStringLiteral("HM")}, {{1, 999}}}, {}, {}};
    half.Waves = {Wave{QStringLiteral("A"), {{}, {{1, 99}}}, 0, false},
                  Wave{QStringLiteral("B"), {}, 300000, true}};
    half.Points = {{10000, 0, 150, 420}, {16000, 10000, 150, 420}};
    Contest ten{QStringLiteral("10 km"), 10000, RankBy::Net, {{}, {{1000, 1999}}}, {Wave()}, {}};
    Contest kids{QStringLiteral("Bambini"), 400, RankBy::Gun, {}, {Wave()}, {}};
    event.Contests = {half, ten, kids};
    return event;
}

// Replaces one cell of the named table with new text, as a user's edit would; the table takes
// ownership of the new item.
void SetCell(QDialog& dialog, const char* table, int row, int col, const QString& text)
{
    auto* widget = dialog.findChild<QTableWidget*>(QLatin1String(table));
    QVERIFY(widget);
    widget->setItem(row, col, new QTableWidgetItem(text));
}
} // namespace

void TestEventDialog::showsAndGivesBackTheEvent()
{
    const Event event = ThreeContests();
    EventDialog dialog(event);
    QString error;
    // With nothing edited, Read must succeed and return exactly the event that was passed in.
    const std::optional<Event> read = dialog.Read(&error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(*read, event);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // After a successful accept, Result holds the same event that Read gave.
    QCOMPARE(dialog.Result(), event);
}

void TestEventDialog::untouchedGunsStayToTheMillisecond()
{
    // Guns fired by F6 fall on any millisecond; the dialog shows them to the hundredth.
    Event event = ThreeContests();
    // 300007 ms lies off the hundredth grid that the table shows. An untouched cell must still
    // give back the exact milliseconds.
    event.Contests[0].Waves[1].GunMs = 300007;
    event.Contests[0].Waves[1].Planned = false;
    EventDialog dialog(event);
    QString error;
    std::optional<Event> read = dialog.Read(&error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(*read, event);
    // One wave's gun typed anew: only that one changes.
    auto* waves = dialog.findChild<QTableWidget*>(QStringLiteral("twWaves"));
    QVERIFY(waves);
    // Column 4 of the waves table holds the gun time; 0:00:01,50 is 1500 ms.
    waves->item(0, 4)->setText(QStringLiteral("0:00:01,50"));
    read = dialog.Read(&error);
    QVERIFY2(read, qPrintable(error));
    // Wave B's cell was not edited, so it keeps 300007, which its shown text alone could not give.
    QCOMPARE(read->Contests.at(0).Waves.at(0).GunMs, std::optional<qint64>(1500));
    QCOMPARE(read->Contests.at(0).Waves.at(1).GunMs, std::optional<qint64>(300007));
    // The other wave's gun typed over with the text it showed is taken as typed.
    waves->item(1, 4)->setText(QStringLiteral("0:05:00,02"));
    read = dialog.Read(&error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->Contests.at(0).Waves.at(1).GunMs, std::optional<qint64>(300020));
}

void TestEventDialog::refusesWhatIsNoEvent_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");

    // Each row writes one bad text into one cell and names a fragment that the error label must
    // contain. In twContests, column 0 is the name, 1 the distance and 4 the numbers. In twWaves,
    // column 0 is the contest, 2 the numbers and 4 the gun. In twPoints, column 1 is the distance
    // and 3 a pace.
    QTest::newRow("contest without name") << "twContests" << 1 << 0 << "" << "Namen";
    // Names clash regardless of case: "bambini" collides with "Bambini".
    QTest::newRow("same name twice") << "twContests" << 1 << 0 << "bambini" << "Bambini";
    QTest::newRow("distance not in metres") << "twContests" << 0 << 1 << "21,1 km" << "Strecke";
    QTest::newRow("numbers backwards") << "twContests" << 1 << 4 << "1999-1000" << "Startnummern";
    QTest::newRow("wave of no contest") << "twWaves" << 0 << 0 << "Marathon" << "Marathon";
    QTest::newRow("gun no time") << "twWaves" << 1 << 4 << "9 Uhr" << "9 Uhr";
    QTest::newRow("pace no time") << "twPoints" << 0 << 3 << "schnell" << "Pace";
    QTest::newRow("point at no distance") << "twPoints" << 0 << 1 << "0" << "Meter";
    // 900-1100 for the 10 km race overlaps the half marathon's 1-999. The message names only the
    // shared part, 900-999, and both contests.
    QTest::newRow("numbers of another contest") << "twContests" << 1 << 4 << "900-1100"
                                                << "Die Startnummern 900-999 gehören zu „Halbmarathon“ und zu „10 km“";
    // 50-60 on wave B lies inside wave A's 1-99 within the same contest.
    QTest::newRow("numbers of another wave") << "twWaves" << 1 << 2 << "50-60"
                                             << "50-60";
}

void TestEventDialog::refusesWhatIsNoEvent()
{
    QFETCH(QString, table);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(QString, text);
    QFETCH(QString, says);

    EventDialog dialog(ThreeContests());
    SetCell(dialog, table.toLatin1().constData(), row, col, text);
    dialog.accept();
    // The result stays Rejected, so the refused accept did not finish the dialog.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    const QString shown = dialog.findChild<QLabel*>(QStringLiteral("LabEventError"))->text();
    QVERIFY2(shown.contains(says), qPrintable(shown));
}

// The participants view names each runner's contest and his splits, a missing one as missing.
void TestEventDialog::participantsShowContestAndSplits()
{
    // German locale, so the header, times and pace read as the expected German strings.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A manual tick source starting at 5000 lets the test move the clock by hand.
    ManualTickSource ticks(5000);
    RaceSession session(ticks);
    session.SetBibCodedTransponders(true);
    Event event = ThreeContests();
    event.Contests[0].Waves[1].Planned = false;
    QVERIFY(session.SetEvent(event));
    Participant runner;
    runner.Number = QStringLiteral("7");
    runner.Contest = QStringLiteral("HM");
    // Runner 7 is put into the half marathon by the value HM. Runner 1500 gives no contest and
    // falls into 10 km through the range 1000-1999.
    session.SetStartList({QStringLiteral("7"), QStringLiteral("1500")},
                         ParticipantList({runner, Participant{QStringLiteral("1500"), {}, {}, {}, Gender::Male, 0, {}, {}}}));
    QVERIFY(session.Start());
    Passing split;
    split.Source = QStringLiteral("d:1");
    split.Sequence = 1;
    split.Code = QStringLiteral("7");
    split.Point = TimingPoint{TimingPoint::Kind::Split, 10000};
    // The split is stamped 45 min after start at the 10 km point. That is 2700 s over 10 km, which
    // the splits column shows as 0:45:00 (4:30/km).
    split.Tick = ticks.GetTickCount() + 45 * 60000;
    ticks.Advance(46 * 60000);
    session.TakePassings({split}, 21097, 2);
    ticks.Advance(60 * 60000);
    QVERIFY(session.Finish(QStringLiteral("7"), 21097, 2) > 0);

    ParticipantsModel model(session);
    QCOMPARE(model.headerData(ParticipantsModel::ContestColumn, Qt::Horizontal).toString(), QStringLiteral("Wettbewerb"));
    QCOMPARE(model.data(model.index(0, ParticipantsModel::ContestColumn)).toString(), QStringLiteral("Halbmarathon"));
    QCOMPARE(model.data(model.index(1, ParticipantsModel::ContestColumn)).toString(), QStringLiteral("10 km"));
    // Splits are joined by a middle dot, and the 16 km point, which got no passing, shows a dash.
    QCOMPARE(model.data(model.index(0, ParticipantsModel::SplitsColumn)).toString(), QStringLiteral("10 km 0:45:00 (4:30/km) · 16 km –"));
    // Runner 1500 has no passings, so his splits cell is empty.
    QVERIFY(model.data(model.index(1, ParticipantsModel::SplitsColumn)).toString().isEmpty());
}

void TestEventDialog::refusedFileKeepsTheEventAndShowsItsNamesAsText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fremd.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The two contest names are markup, and their numbers 1-100 and 75 overlap, so loading must
    // fail with a message that quotes both names.
    file.write(R"({"format":"taktora-event","version":1,"contests":[)"
               R"({"name":"<b>x</b>","numbers":"1-100","waves":[{}]},)"
               R"({"name":"<img src=file:///dev/zero>","numbers":"75","waves":[{}]}]})");
    file.close();

    EventDialog dialog(ThreeContests());
    QVERIFY(!dialog.Open(path));
    const auto* label = dialog.findChild<QLabel*>(QStringLiteral("LabEventError"));
    // The label must show plain text, so the names appear exactly as written instead of being
    // rendered as HTML.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY2(label->text().contains(QStringLiteral("„<b>x</b>“ und zu „<img src=file:///dev/zero>“")),
             qPrintable(label->text()));
    QString error;
    // A refused Open leaves the event that was shown before, unchanged.
    const std::optional<Event> kept = dialog.Read(&error);
    QVERIFY2(kept, qPrintable(error));
    QCOMPARE(*kept, ThreeContests());
}

// Widgets need a full GUI application object.
QTEST_MAIN(TestEventDialog)
#include "tst_EventDialog.moc"
