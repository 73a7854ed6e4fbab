/*
 * Checks that AnnouncerWindow lays out the latest finishers so the announcer can read them whole.
 * Race builds one snapshot with eleven numbered finishers, whose names and clubs vary in length,
 * and two finishes without a number. The test shows that snapshot in windows of three sizes. It
 * then checks the row count, the order, that each row is one line in view, that each text fits its
 * column, and that the columns together fill exactly the viewport width.
 */
#include "app/AnnouncerWindow.h"
#include "live/LivePages.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The announcer's view as the announcer reads it: every one of the latest
// finishers in view at once, one line each, the newest at the top, and what
// is said first (place, number, name, time) never cut short.
class tst_AnnouncerWindow : public QObject
{
    Q_OBJECT

private slots:
    void latestFinishersReadWhole_data();
    void latestFinishersReadWhole();

private:
    static LiveSnapshotPtr Race();
};

LiveSnapshotPtr tst_AnnouncerWindow::Race()
{
    auto snapshot = std::make_shared<LiveSnapshot>();
    snapshot->RaceName = QStringLiteral("Stadtlauf Musterstadt 2026");
    snapshot->State = RaceState::Running;
    // Two hours of race time.
    snapshot->RaceMs = 2 * 3600 * 1000;
    snapshot->BuiltAt = std::chrono::steady_clock::now();
    const struct
    {
        const char* number;
        const char* first;
        const char* name;
        const char* club;
        const char* contest;
        const char* category;
        int categoryPlace;
    } runners[] = {
        {"17", "Ole", "Schnell", "TuS", "Marathon", "M50", 1},
        {"512", "Jürgen", "Lang", "", "Marathon", "M35", 1},
        {"1003", "Friederike", "von Hohenstein", "LG Stadtwerke Musterstadt-Nord e.V.", "Halbmarathon", "W45", 1},
        {"2044", "Anna-Lena", "Weinberger", "Polizeisportverein Oberbayern-Süd", "10 km", "W30", 1},
        {"8", "Hans-Joachim", "Kowalczyk", "LAC Quelle Fürth/München 1962", "Marathon", "M55", 1},
        {"999", "Sophie", "Müller-Lüdenscheidt", "TSV 1860 Hintertupfingen", "Marathon", "W40", 1},
        {"77", "", "", "", "Marathon", "", 0},
        {"2001", "Maximilian", "Oberhuber", "Lauftreff Sonnenaufgang", "10 km", "M20", 1},
        {"1500", "Karl-Heinz", "Bauer", "SC Delphin", "Halbmarathon", "M65", 1},
        {"44", "Eva", "Schmidt", "LG Stadtwerke Musterstadt-Nord e.V.", "Marathon", "W50", 2},
        {"3", "Ida", "Zweite", "TuS", "Marathon", "W50", 3},
    };
    int place = 0;
    for (const auto& runner : runners) {
        LiveRunner finisher;
        // Places follow the array order; the clock uses place + 10, so place 1 is "1:11:07" and
        // place 11 is "1:21:07".
        finisher.Place = ++place;
        finisher.Number = QString::fromUtf8(runner.number);
        finisher.FirstName = QString::fromUtf8(runner.first);
        finisher.Name = QString::fromUtf8(runner.name);
        finisher.Club = QString::fromUtf8(runner.club);
        finisher.Contest = QString::fromUtf8(runner.contest);
        finisher.Category = QString::fromUtf8(runner.category);
        finisher.CategoryPlace = runner.categoryPlace;
        // Set only for number 77, the one entry without a name.
        finisher.Unlisted = finisher.Name.isEmpty();
        finisher.Clock = QStringLiteral("1:%1:07").arg(place + 10);
        snapshot->Finishers << finisher;
    }
    // Two finishes still waiting for their numbers.
    for (int i = 0; i < 2; ++i) {
        // Without a number or a place, only a clock and a status.
        LiveRunner waiting;
        waiting.Clock = QStringLiteral("1:59:30");
        waiting.Status = QStringLiteral("ohne Nr.");
        snapshot->Finishers << waiting;
    }
    return snapshot;
}

void tst_AnnouncerWindow::latestFinishersReadWhole_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("everythingWhole");
    QTest::newRow("as it opens") << QSize() << true;
    // An invalid QSize keeps the window's own size. On the small screen only the columns that are
    // said aloud must fit, so everythingWhole is false.
    QTest::newRow("small second screen") << QSize(1024, 640) << false;
    QTest::newRow("full HD") << QSize(1920, 1080) << true;
}

void tst_AnnouncerWindow::latestFinishersReadWhole()
{
    QFETCH(QSize, size);
    QFETCH(bool, everythingWhole);
    QTemporaryDir dir;
    // The settings file lies in a temporary folder, so the test leaves no settings behind.
    AnnouncerWindow window(dir.filePath(QStringLiteral("sprecher.ini")));
    if (size.isValid())
        window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const LiveSnapshotPtr snapshot = Race();
    window.ShowSnapshot(snapshot);
    QTableWidget* table = window.Finishers();
    // Only LatestCount rows, although the snapshot holds thirteen finishes.
    QCOMPARE(table->rowCount(), LivePages::LatestCount);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("3")); // the newest first
    // A number the start list does not know says so where its name would stand, whole at any size.
    QCOMPARE(table->item(4, 1)->text(), QStringLiteral("77"));
    QVERIFY(table->item(4, AnnouncerWindow::NameColumn)->text().contains(QStringLiteral("nicht auf der Startliste")));

    // A row lower than twice this height holds one line.
    const int lineHeight = QFontMetrics(table->font()).height();
    for (int row = 0; row < table->rowCount(); ++row) {
        // In view without scrolling, on one line.
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        // The row index is the failure message.
        QVERIFY2(table->viewport()->rect().contains(cell), qPrintable(QString::number(row)));
        QVERIFY(table->rowHeight(row) < 2 * lineHeight);
        for (int col = 0; col < table->columnCount(); ++col) {
            const QTableWidgetItem* item = table->item(row, col);
            // Every column except club, category and flag must always fit; everythingWhole adds
            // category and flag, but the club may still be cut.
            const bool said = col != AnnouncerWindow::ClubColumn && col != AnnouncerWindow::CategoryColumn &&
                              col != AnnouncerWindow::FlagColumn;
            if (!item || !(said || (everythingWhole && col != AnnouncerWindow::ClubColumn)))
                continue;
            // An item with a font of its own is measured in that font.
            const QFont font = item->data(Qt::FontRole).isValid() ? item->font() : table->font();
            // The 6 pixels are an allowance on top of the text's width.
            QVERIFY2(QFontMetrics(font).horizontalAdvance(item->text()) + 6 <= table->columnWidth(col),
                     qPrintable(item->text()));
        }
    }
    // The columns fill the table's width, no more.
    int width = 0;
    for (int col = 0; col < table->columnCount(); ++col)
        width += table->columnWidth(col);
    // A sum equal to the viewport width leaves no horizontal scrolling and no empty band.
    QCOMPARE(width, table->viewport()->width());
}

QTEST_MAIN(tst_AnnouncerWindow)
#include "tst_AnnouncerWindow.moc"
