#include "app/AnnouncerWindow.h"

#include "app/ShowsOnly.h"
#include "live/LivePages.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QString RaceTimeText(int32_t ms)
{
    const int seconds = std::max(0, ms) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

AnnouncerWindow::AnnouncerWindow(const QString& placeFile, QWidget* parent)
    : QWidget(parent, Qt::Window), placeFile_(placeFile), title_(new QLabel(this)), clock_(new QLabel(this)),
      table_(new QTableWidget(0, FlagColumn + 1, this)), waiting_(new QLabel(this)), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("AnnouncerWindow"));
    title_->setTextFormat(Qt::PlainText); // the race's name, as the organiser typed it
    setWindowTitle(QStringLiteral("Sprecheransicht"));
    // Never the keyboard: start numbers are typed while the announcer looks on.
    MarkShowsOnly(this);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, Qt::white);
    colours.setColor(QPalette::Base, Qt::black);
    colours.setColor(QPalette::Text, Qt::white);
    setPalette(colours);
    resize(1280, 720);

    QFont big(QStringLiteral("Liberation Sans"));
    big.setPixelSize(28);
    big.setBold(true);
    title_->setFont(big);
    // Texts from the start list are shown as they are, never as markup.
    title_->setTextFormat(Qt::PlainText);
    clock_->setObjectName(QStringLiteral("AnnouncerClock"));
    QFont clockFont(big);
    clockFont.setPixelSize(96);
    clock_->setFont(clockFont);
    clock_->setStyleSheet(QStringLiteral("color: yellow"));
    clock_->setAlignment(Qt::AlignCenter);
    clock_->setText(RaceTimeText(0));

    QFont rows(QStringLiteral("Liberation Sans"));
    rows.setPixelSize(30);
    table_->setFont(rows);
    // What the announcer says second (club, class, flags) in smaller type: the names keep their room.
    minor_ = rows;
    minor_.setPixelSize(22);
    table_->setHorizontalHeaderLabels({QStringLiteral("Platz"), QStringLiteral("Nr."), QStringLiteral("Name"),
                                       QStringLiteral("Verein"), QStringLiteral("AK"), QStringLiteral("AK-Pl."),
                                       QStringLiteral("Zeit"), QString()});
    table_->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: #222; color: #ccc; font-size: 20px; border: none; }"));
    // The same size as the style's, for the columns' widths.
    QFont captions(rows);
    captions.setPixelSize(20);
    table_->horizontalHeader()->setFont(captions);
    table_->verticalHeader()->hide();
    // One line a finisher, all of the latest in view: a long text is cut short, never wrapped.
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(QFontMetrics(rows).height() + 6);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setMinimumSectionSize(1);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->viewport()->installEventFilter(this);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setShowGrid(false);
    // Nothing in it takes the keyboard, not even on a click.
    for (QWidget* child : findChildren<QWidget*>())
        child->setFocusPolicy(Qt::NoFocus);
    waiting_->setObjectName(QStringLiteral("AnnouncerWaiting"));
    waiting_->setStyleSheet(QStringLiteral("color: #bbb; font-size: 22px"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(clock_);
    layout->addWidget(table_, 1);
    layout->addWidget(waiting_);

    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, &AnnouncerWindow::Tick);
}

void AnnouncerWindow::ShowSnapshot(const LiveSnapshotPtr& snapshot)
{
    snapshot_ = snapshot;
    if (!snapshot)
        return;
    title_->setText(snapshot->RaceName.isEmpty() ? QStringLiteral("Live-Ergebnisse") : snapshot->RaceName);
    // The newest finishes with a number; those still waiting for one are counted beneath.
    QList<const LiveRunner*> latest;
    int waiting = 0;
    for (qsizetype i = snapshot->Finishers.size() - 1; i >= 0; --i) {
        if (snapshot->Finishers[i].Number.isEmpty())
            ++waiting;
        else if (latest.size() < LivePages::LatestCount)
            latest.append(&snapshot->Finishers[i]);
    }
    waiting_->setText(waiting == 0 ? QString()
                      : waiting == 1
                          ? QStringLiteral("1 Zieleinlauf wartet auf die Startnummer (Nummer folgt).")
                          : QStringLiteral("%1 Zieleinläufe warten auf die Startnummer (Nummer folgt).").arg(waiting));
    table_->setRowCount(int(latest.size()));
    for (int row = 0; row < latest.size(); ++row) {
        const LiveRunner& runner = *latest[row];
        const QString name = QStringList({runner.FirstName, runner.Name}).join(u' ').trimmed();
        const QString time = runner.Clock.isEmpty() ? runner.Time : runner.Clock;
        QStringList flags;
        if (runner.CategoryPlace == 1)
            flags.append(QStringLiteral("AK-Sieg"));
        if (runner.Unlisted)
            flags.append(QStringLiteral("nicht auf der Startliste"));
        // A finish without a place shows why instead of a place (the mark, "Nr. doppelt").
        const QStringList cells{runner.Place > 0 ? QString::number(runner.Place) + u'.' : QString(),
                                runner.Number,
                                // Where the announcer looks for a name, why there is none.
                                name.isEmpty() && runner.Unlisted ? QStringLiteral("(nicht auf der Startliste)") : name,
                                runner.Club,
                                // In an event of several contests the places count within the runner's
                                // contest. The class first: a narrow column cuts the contest short, not it.
                                runner.Contest.isEmpty() || runner.Category.isEmpty()
                                    ? runner.Contest + runner.Category
                                    : runner.Category + QStringLiteral(" · ") + runner.Contest,
                                runner.CategoryPlace > 0 ? QString::number(runner.CategoryPlace) + u'.' : QString(),
                                runner.Status.isEmpty() ? time : time + QStringLiteral(" (") + runner.Status + u')',
                                flags.join(QStringLiteral(", "))};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            if (col == ClubColumn || col == CategoryColumn || col == FlagColumn)
                item->setFont(minor_);
            if (col == FlagColumn || (col == NameColumn && name.isEmpty()))
                item->setForeground(runner.Unlisted ? QColor(0xff, 0x88, 0x88) : QColor(0xff, 0xd5, 0x4a));
            else if (row == 0)
                item->setForeground(QColor(0x77, 0xff, 0x77));
            table_->setItem(row, col, item);
        }
    }
    FitColumns();
    // The newest finisher is the first row: always in view.
    table_->scrollToTop();
    Tick();
}

// Every column as wide as its longest text, the room to spare to the club.
// Where the window is too narrow for all, the club gives way first, then the
// class, then the flags, each down to a few letters, and only then the name.
void AnnouncerWindow::FitColumns()
{
    QHeaderView* header = table_->horizontalHeader();
    const auto needs = [this, header](int col) {
        constexpr int Padding = 12; // the cell's margins and a gap to the next column
        int width = QFontMetrics(header->font()).horizontalAdvance(table_->horizontalHeaderItem(col)->text());
        for (int row = 0; row < table_->rowCount(); ++row) {
            if (const QTableWidgetItem* item = table_->item(row, col)) {
                const QFont font = item->data(Qt::FontRole).isValid() ? item->font() : table_->font();
                width = std::max(width, QFontMetrics(font).horizontalAdvance(item->text()));
            }
        }
        return width + Padding;
    };
    QList<int> widths;
    int over = -table_->viewport()->width();
    for (int col = 0; col < table_->columnCount(); ++col) {
        widths << needs(col);
        over += widths.last();
    }
    for (const int col : {ClubColumn, CategoryColumn, FlagColumn, NameColumn}) {
        if (over <= 0)
            break;
        const int give = std::clamp(widths[col] - MinShrunkWidth, 0, over);
        widths[col] -= give;
        over -= give;
    }
    if (over < 0)
        widths[ClubColumn] -= over;
    for (int col = 0; col < table_->columnCount(); ++col)
        table_->setColumnWidth(col, std::max(widths[col], 1));
}

bool AnnouncerWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The table's inner width changes with the window and with its scroll bar.
    if (watched == table_->viewport() && event->type() == QEvent::Resize)
        FitColumns();
    return QWidget::eventFilter(watched, event);
}

void AnnouncerWindow::Tick()
{
    if (snapshot_)
        clock_->setText(RaceTimeText(snapshot_->RaceMsAt(std::chrono::steady_clock::now())));
}

void AnnouncerWindow::Open()
{
    if (!isVisible()) {
        const QSettings place(placeFile_, QSettings::IniFormat);
        // By name, and by its number among the screens where several have the same name (X screens).
        const QString screenName = place.value(QStringLiteral("Screen")).toString();
        const QList<QScreen*> screens = QGuiApplication::screens();
        const qsizetype number = place.value(QStringLiteral("ScreenNumber"), -1).toInt();
        QScreen* target = number >= 0 && number < screens.size() && screens[number]->name() == screenName
                              ? screens[number]
                              : nullptr;
        for (QScreen* screen : screens) {
            if (!target && screen->name() == screenName)
                target = screen;
        }
        // The first time on a screen of its own when there is a second one.
        if (!target && screens.size() > 1) {
            const QScreen* mainScreen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
            for (QScreen* screen : screens) {
                if (!target && screen != mainScreen)
                    target = screen;
            }
        }
        if (target) {
            setScreen(target);
            const QRect bounds = place.value(QStringLiteral("Geometry")).toRect();
            setGeometry(bounds.isValid() && target->geometry().intersects(bounds)
                            ? bounds
                            : QRect(target->availableGeometry().topLeft() + QPoint(40, 40), size()));
        }
        if (place.value(QStringLiteral("FullScreen")).toBool())
            showFullScreen();
        else
            show();
    }
    timer_->start();
    raise();
}

AnnouncerWindow::~AnnouncerWindow()
{
    // Still open when the program ends: it opens there next time.
    if (isVisible())
        SavePlace();
}

void AnnouncerWindow::hideEvent(QHideEvent* event)
{
    timer_->stop();
    SavePlace();
    QWidget::hideEvent(event);
}

void AnnouncerWindow::SavePlace()
{
    QSettings place(placeFile_, QSettings::IniFormat);
    if (screen()) {
        place.setValue(QStringLiteral("Screen"), screen()->name());
        place.setValue(QStringLiteral("ScreenNumber"), QGuiApplication::screens().indexOf(screen()));
    }
    place.setValue(QStringLiteral("Geometry"), isFullScreen() ? normalGeometry() : geometry());
    place.setValue(QStringLiteral("FullScreen"), isFullScreen());
}

void AnnouncerWindow::ToggleFullScreen()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void AnnouncerWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    ToggleFullScreen();
    QWidget::mouseDoubleClickEvent(event);
}
