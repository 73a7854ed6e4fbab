#include "app/AnnouncerWindow.h"

#include "app/ShowsOnly.h"
#include "live/LivePages.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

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
      table_(new QTableWidget(0, 7, this)), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("AnnouncerWindow"));
    setWindowTitle(QStringLiteral("Sprecheransicht"));
    // It keeps the keyboard for its F11; start numbers typed in it go to the main window.
    MarkShowsOnly(this, false);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, Qt::white);
    colours.setColor(QPalette::Base, Qt::black);
    colours.setColor(QPalette::Text, Qt::white);
    setPalette(colours);
    resize(1024, 640);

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
    table_->setHorizontalHeaderLabels({QStringLiteral("Platz"), QStringLiteral("Nr."), QStringLiteral("Name"),
                                       QStringLiteral("Verein"), QStringLiteral("AK"), QStringLiteral("AK-Pl."),
                                       QStringLiteral("Zeit")});
    table_->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: #222; color: #ccc; font-size: 20px; border: none; }"));
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setShowGrid(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(clock_);
    layout->addWidget(table_, 1);

    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, &AnnouncerWindow::Tick);
}

void AnnouncerWindow::ShowSnapshot(const LiveSnapshotPtr& snapshot)
{
    snapshot_ = snapshot;
    if (!snapshot)
        return;
    title_->setText(snapshot->RaceName.isEmpty() ? QStringLiteral("Live-Ergebnisse") : snapshot->RaceName);
    const qsizetype count = std::min<qsizetype>(LivePages::LatestCount, snapshot->Finishers.size());
    table_->setRowCount(int(count));
    for (int row = 0; row < count; ++row) {
        const LiveRunner& runner = snapshot->Finishers[snapshot->Finishers.size() - 1 - row];
        const QString name = QStringList({runner.FirstName, runner.Name}).join(u' ').trimmed();
        // A finish without a place shows why instead of a place (the mark, "ohne Nr.", "Nr. doppelt").
        const QStringList cells{runner.Place > 0 ? QString::number(runner.Place) + u'.' : QString(),
                                runner.Number,
                                name,
                                runner.Club,
                                runner.Category,
                                runner.CategoryPlace > 0 ? QString::number(runner.CategoryPlace) + u'.' : QString(),
                                runner.Status.isEmpty() ? runner.Time : runner.Time + QStringLiteral(" (") +
                                                                            runner.Status + u')'};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            if (row == 0)
                item->setForeground(QColor(0x77, 0xff, 0x77));
            table_->setItem(row, col, item);
        }
    }
    Tick();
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

void AnnouncerWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F11)
        ToggleFullScreen();
    else if (event->key() == Qt::Key_Escape && isFullScreen())
        showNormal();
    else
        QWidget::keyPressEvent(event);
}

void AnnouncerWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    ToggleFullScreen();
    QWidget::mouseDoubleClickEvent(event);
}
