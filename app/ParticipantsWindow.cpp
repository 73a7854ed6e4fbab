#include "app/ParticipantsWindow.h"

#include "protocol/ProtocolTable.h"
#include "session/RaceSession.h"
#include "timing/DurationText.h"

#include <QLocale>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
enum Column
{
    NumberColumn,
    LastNameColumn,
    FirstNameColumn,
    ClubColumn,
    CategoryColumn,
    StatusColumn,
    ContestColumn,
    SplitsColumn,
    ColumnCount
};

// "10 km 0:45:00 (4:30/km)" for each split, "–" for one missing.
QString SplitsText(const QList<SplitTime>& splits)
{
    QStringList parts;
    for (const SplitTime& split : splits) {
        const QString where = QLocale().toString(split.Metres / 1000.0, 'f', split.Metres % 1000 == 0 ? 0 : 1) +
                              QStringLiteral(" km ");
        if (split.Ms < 0 || split.Metres <= 0) {
            parts << where + QStringLiteral("–");
            continue;
        }
        const int pace = int(split.Ms / split.Metres); // ms per metre = s per km
        parts << where + ClockText(split.Ms, 0) + QStringLiteral(" (%1/km)").arg(PaceText(pace));
    }
    return parts.join(QStringLiteral(" · "));
}
} // namespace

ParticipantsModel::ParticipantsModel(const RaceSession& session, QObject* parent)
    : QAbstractTableModel(parent), session_(session)
{
    Reload();
}

void ParticipantsModel::Reload()
{
    beginResetModel();
    extraNumbers_.clear();
    for (auto it = session_.Statuses().cbegin(); it != session_.Statuses().cend(); ++it) {
        if (!session_.Participants().Find(it.key()))
            extraNumbers_ << it.key();
    }
    endResetModel();
}

void ParticipantsModel::StatusChanged(const QString& number)
{
    const bool onList = session_.Participants().Find(number) != nullptr;
    if (!onList && !extraNumbers_.contains(number)) {
        Reload();
        return;
    }
    for (int row = 0; row < rowCount(); ++row) {
        if (NumberAt(row) == number) {
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
            break;
        }
    }
}

void ParticipantsModel::TimesChanged()
{
    timesStale_ = true;
    if (rowCount() > 0)
        emit dataChanged(index(0, ContestColumn), index(rowCount() - 1, SplitsColumn));
}

const QHash<QString, RunnerTime>& ParticipantsModel::Times() const
{
    if (timesStale_) {
        times_.clear();
        const EventTimes times = session_.Times();
        for (const ContestTimes& contest : times.Contests) {
            for (auto it = contest.Rows.cbegin(); it != contest.Rows.cend(); ++it)
                times_.insert(session_.Table().GetCell(1, it.key()).trimmed(), it.value());
        }
        timesStale_ = false;
    }
    return times_;
}

QString ParticipantsModel::NumberAt(int row) const
{
    const QList<Participant>& all = session_.Participants().All();
    return row < all.size() ? all.at(row).Number : extraNumbers_.value(row - all.size());
}

int ParticipantsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(session_.Participants().All().size() + extraNumbers_.size());
}

int ParticipantsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ParticipantsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const QList<Participant>& all = session_.Participants().All();
    const Participant* participant = index.row() < all.size() ? &all.at(index.row()) : nullptr;
    const QString number = NumberAt(index.row());
    const ParticipantStatus status = session_.Status(number);
    if (role == Qt::BackgroundRole && status != ParticipantStatus::None)
        return QColor(255, 225, 225);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case NumberColumn:
        return number;
    case LastNameColumn:
        return participant ? participant->LastName : QStringLiteral("(nicht in der Startliste)");
    case FirstNameColumn:
        return participant ? participant->FirstName : QString();
    case ClubColumn:
        return participant ? participant->Club : QString();
    case CategoryColumn:
        return participant ? participant->Category : QString();
    case StatusColumn:
        return StatusLabel(status);
    case ContestColumn: {
        // The event's contest where it has several, else the start list's.
        const Event& event = session_.RaceEvent();
        const Placement placement = Locate(event, number, participant);
        if (event.Contests.size() > 1 && placement.Contest >= 0)
            return event.Contests.at(placement.Contest).Name;
        return participant ? participant->Contest : QString();
    }
    case SplitsColumn:
        return SplitsText(Times().value(number).Splits);
    }
    return QVariant();
}

QVariant ParticipantsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList titles{"Nr.", "Name", "Vorname", "Verein", "AK", "Status", "Wettbewerb", "Zwischenzeiten"};
    return titles.value(section);
}

ParticipantsWindow::ParticipantsWindow(RaceSession& session, QWidget* parent)
    : QDialog(parent), session_(session), model_(new ParticipantsModel(session, this)),
      filter_(new QSortFilterProxyModel(this))
{
    setObjectName(QStringLiteral("ParticipantsWindow"));
    setWindowTitle(QStringLiteral("Teilnehmer"));
    setModal(false);
    filter_->setSourceModel(model_);
    filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    filter_->setFilterKeyColumn(-1);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("eSearch"));
    search_->setPlaceholderText(QStringLiteral("Nummer oder Name suchen"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, filter_, &QSortFilterProxyModel::setFilterFixedString);

    view_ = new QTableView(this);
    view_->setModel(filter_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->setColumnWidth(NumberColumn, 60);
    view_->setColumnWidth(LastNameColumn, 140);
    view_->setColumnWidth(FirstNameColumn, 110);
    view_->setColumnWidth(ClubColumn, 180);
    view_->setColumnWidth(CategoryColumn, 60);
    view_->setColumnWidth(StatusColumn, 60);
    view_->setColumnWidth(ContestColumn, 110);
    connect(&session_, &RaceSession::Changed, model_, &ParticipantsModel::TimesChanged);
    connect(&session_, &RaceSession::EventChanged, model_, &ParticipantsModel::TimesChanged);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& caption, const char* name, ParticipantStatus status) {
        auto* push = new QPushButton(caption, this);
        push->setObjectName(QLatin1String(name));
        push->setAutoDefault(false);
        connect(push, &QPushButton::clicked, this, [this, status] { Mark(status); });
        buttons->addWidget(push);
    };
    button(QStringLiteral("n. a. – nicht angetreten"), "bDNS", ParticipantStatus::Dns);
    button(QStringLiteral("aufg. – aufgegeben"), "bDNF", ParticipantStatus::Dnf);
    button(QStringLiteral("disq. – disqualifiziert"), "bDSQ", ParticipantStatus::Dsq);
    button(QStringLiteral("Markierung löschen"), "bClearMark", ParticipantStatus::None);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search_);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);
    resize(900, 480);
}

void ParticipantsWindow::showEvent(QShowEvent* event)
{
    // Opened by Alt+T to look a runner up: the number typed at once is the search.
    search_->setFocus(Qt::ActiveWindowFocusReason);
    search_->selectAll();
    QDialog::showEvent(event);
}

void ParticipantsWindow::Reload()
{
    model_->Reload();
}

void ParticipantsWindow::Mark(ParticipantStatus status)
{
    QStringList numbers;
    for (const QModelIndex& row : view_->selectionModel()->selectedRows())
        numbers << model_->NumberAt(filter_->mapToSource(row).row());
    // Nothing selected: the one runner the search shows, else the number typed
    // into the search box, also one off the start list.
    const QString typed = search_->text().trimmed();
    if (numbers.isEmpty() && filter_->rowCount() == 1)
        numbers << model_->NumberAt(filter_->mapToSource(filter_->index(0, 0)).row());
    else if (numbers.isEmpty() && !typed.isEmpty() && std::all_of(typed.cbegin(), typed.cend(), [](QChar c) {
                 return c.isDigit();
             }))
        numbers << typed;
    for (const QString& number : numbers) {
        session_.SetStatus(number, status);
        model_->StatusChanged(number);
    }
    if (!numbers.isEmpty())
        emit StatusesChanged();
}
