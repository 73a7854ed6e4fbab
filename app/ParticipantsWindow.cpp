/*
 * Shows the session's start list as a searchable table in which runners can be marked as not
 * started, given up or disqualified. ParticipantsModel makes one row per start-list runner, then
 * one row per marked number that is not on the list. It reads names and marks straight from the
 * session, and it caches times until the session's signals mark them stale. ParticipantsFilter
 * sits between the model and the view and applies the search text and the sex, class and year
 * choices. ParticipantsWindow builds the view, the filter boxes, the CSV export and the mark
 * buttons. After the start list is replaced, Reload must run so that the extra rows and the filter
 * choices are rebuilt.
 */
#include "app/ParticipantsWindow.h"
#include "app/PlainMessage.h"

#include "base/SafeFile.h"
#include "protocol/ProtocolTable.h"
#include "results/StartListCsv.h"
#include "session/RaceSession.h"
#include "startlist/AgeClass.h"
#include "timing/DurationText.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

using Column = ParticipantsModel::Column;

namespace {
// A time as the result lists and live pages give it: whole seconds, a fraction makes the next.
QString ListClock(qint64 ms)
{
    // A negative time means the runner has none, so the cell stays empty.
    return ms >= 0 ? ClockText(UpToWholeSeconds(ms), 0) : QString();
}

// "10 km 0:45:00 (4:30/km)" for each split, "–" for one missing.
QString SplitsText(const QList<SplitTime>& splits)
{
    QStringList parts;
    for (const SplitTime& split : splits) {
        // Whole kilometres are shown without decimals and others with one, in the locale's decimal
        // sign: 10000 m gives "10 km ", 21100 m gives "21.1 km " or "21,1 km ".
        const QString where =
            QLocale().toString(split.Metres / 1000.0, 'f', split.Metres % 1000 == 0 ? 0 : 1) + QStringLiteral(" km ");
        // A split with no time gets a dash, and so does one with no positive distance, which also
        // keeps the division below from dividing by zero.
        if (split.Ms < 0 || split.Metres <= 0) {
            parts << where + QStringLiteral("–");
            continue;
        }
        // For example, 2 700 000 ms over 10 000 m gives a pace of 270. The integer division drops
        // any fraction of a second.
        const int pace = int(split.Ms / split.Metres); // ms per metre = s per km
        parts << where + ListClock(split.Ms) + QStringLiteral(" (%1/km)").arg(PaceText(pace));
    }
    return parts.join(QStringLiteral(" · "));
}
} // namespace

// The search over every column, and the choices of sex, class and year on theirs.
class ParticipantsFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // An empty choice leaves its column unrestricted. invalidateFilter makes the proxy run
    // filterAcceptsRow again for every row.
    void SetChoices(const QString& sex, const QString& category, const QString& birthYear)
    {
        sex_ = sex;
        category_ = category;
        birthYear_ = birthYear;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto cell = [&](int column) { return sourceModel()->index(row, column, parent).data().toString(); };
        // A choice must equal the cell's display text exactly, so the combo data ("M", a class
        // name, a year) has to match what the model's data() returns.
        if ((!sex_.isEmpty() && cell(Column::SexColumn) != sex_) ||
            (!category_.isEmpty() && cell(Column::CategoryColumn) != category_) ||
            (!birthYear_.isEmpty() && cell(Column::BirthYearColumn) != birthYear_))
            return false;
        // The base class then applies the search text. The window sets this to be case-insensitive
        // and to look at every column.
        return QSortFilterProxyModel::filterAcceptsRow(row, parent);
    }

private:
    QString sex_;
    QString category_;
    QString birthYear_;
};

// The current calendar year stands as the race year, from which the age classes are computed.
ParticipantsModel::ParticipantsModel(const RaceSession& session, QObject* parent)
    : QAbstractTableModel(parent), session_(session), raceYear_(QDate::currentDate().year())
{
    Reload();
}

void ParticipantsModel::Reload()
{
    // The row count depends on extraNumbers_, so the list may only change inside a reset.
    beginResetModel();
    extraNumbers_.clear();
    // A number that has a status but no start-list entry gets its own row after the list's rows.
    for (auto it = session_.Statuses().cbegin(); it != session_.Statuses().cend(); ++it) {
        if (!session_.Participants().Find(it.key()))
            extraNumbers_ << it.key();
    }
    endResetModel();
}

void ParticipantsModel::StatusChanged(const QString& number)
{
    const bool onList = session_.Participants().Find(number) != nullptr;
    // A number that is neither on the list nor already an extra row needs a new row, so only a
    // full reload fits. Any other number just has its row repainted.
    if (!onList && !extraNumbers_.contains(number)) {
        Reload();
        return;
    }
    // The search runs over model rows, not view rows, and stops at the first match, since each
    // number appears once.
    for (int row = 0; row < rowCount(); ++row) {
        if (NumberAt(row) == number) {
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
            break;
        }
    }
}

void ParticipantsModel::TimesChanged()
{
    // The cache is rebuilt lazily on the next Times() call, not here.
    timesStale_ = true;
    // Only the contest-to-splits columns depend on times or the event, so only that block is
    // reported as changed.
    if (rowCount() > 0)
        emit dataChanged(index(0, ContestColumn), index(rowCount() - 1, SplitsColumn));
}

const QHash<QString, RunnerTime>& ParticipantsModel::Times() const
{
    if (timesStale_) {
        times_.clear();
        QHash<QString, int> firstRow;
        const EventTimes times = session_.Times();
        for (const ContestTimes& contest : times.Contests) {
            for (auto it = contest.Rows.cbegin(); it != contest.Rows.cend(); ++it) {
                // A number finishing twice counts by its first finish, whatever order the rows come in.
                const QString number = session_.Table().GetCell(1, it.key()).trimmed();
                const auto first = firstRow.constFind(number);
                // The lowest row wins. If number 42 shows up at row 7 and later at row 3, row 3's
                // time replaces row 7's, and a still later row 9 would be skipped. This holds
                // across contests too.
                if (first != firstRow.cend() && *first < it.key())
                    continue;
                firstRow.insert(number, it.key());
                times_.insert(number, it.value());
            }
        }
        timesStale_ = false;
    }
    return times_;
}

QString ParticipantsModel::NumberAt(int row) const
{
    const QList<Participant>& all = session_.Participants().All();
    // Rows past the start list index into extraNumbers_. value() gives an empty number for a row
    // beyond both lists.
    return row < all.size() ? all.at(row).Number : extraNumbers_.value(row - all.size());
}

int ParticipantsModel::rowCount(const QModelIndex& parent) const
{
    // The model is flat: a valid parent never has children.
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
    // Extra rows have no participant, so every participant field below falls back to a placeholder
    // or an empty cell.
    const Participant* participant = index.row() < all.size() ? &all.at(index.row()) : nullptr;
    const QString number = NumberAt(index.row());
    const ParticipantStatus status = session_.Status(number);
    // Any mark tints the whole row light red, in every column.
    if (role == Qt::BackgroundRole && status != ParticipantStatus::None)
        return QColor(255, 225, 225);
    // The tip appears only where the start list gives no class but sex and year yield one, so it
    // marks computed classes.
    if (role == Qt::ToolTipRole && index.column() == CategoryColumn && participant && participant->Category.isEmpty() &&
        !ParticipantClass(*participant, raceYear_).isEmpty())
        return QStringLiteral("aus Geschlecht und Jahrgang berechnet (%1)").arg(AgeClassRuleName());
    if (role == Qt::ToolTipRole && index.column() == NetColumn && Times().value(number).NetFromGun)
        return QStringLiteral("An der Startlinie nicht erfasst: als Nettozeit gilt die Bruttozeit.");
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
    case BirthYearColumn:
        // A birth year of zero or less means none is known.
        return participant && participant->BirthYear > 0 ? QString::number(participant->BirthYear) : QString();
    case SexColumn:
        return participant ? SexLetter(participant->Sex) : QString();
    case CategoryColumn:
        return participant ? ParticipantClass(*participant, raceYear_) : QString();
    case StatusColumn:
        return StatusLabel(status);
    case ContestColumn: {
        // The event's contest where it has several, else the start list's.
        const Event& event = session_.RaceEvent();
        // The event's contest name is used only if there is more than one contest and the number
        // is placed in one. Otherwise the start list's own contest text is shown.
        const Placement placement = Locate(event, number, participant);
        if (event.Contests.size() > 1 && placement.Contest >= 0)
            return event.Contests.at(placement.Contest).Name;
        return participant ? participant->Contest : QString();
    }
    case GunColumn: {
        const auto time = Times().constFind(number);
        return time != Times().cend() ? ListClock(time->GunMs) : QString();
    }
    case NetColumn: {
        const auto time = Times().constFind(number);
        if (time == Times().cend() || time->NetMs < 0)
            return QString();
        // Marked as in the lists where no start passing was read and the gun time stands in.
        return time->NetFromGun ? ListClock(time->NetMs) + QStringLiteral(" *") : ListClock(time->NetMs);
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
    // The order must follow the Column enum. A section beyond it gets an empty title.
    static const QStringList titles{"Nr.", "Name",   "Vorname",    "Verein", "Jg.",   "M/W",
                                    "AK",  "Status", "Wettbewerb", "Brutto", "Netto", "Zwischenzeiten"};
    return titles.value(section);
}

ParticipantsWindow::ParticipantsWindow(RaceSession& session, QWidget* parent)
    : QDialog(parent), session_(session), model_(new ParticipantsModel(session, this)),
      filter_(new ParticipantsFilter(this))
{
    setObjectName(QStringLiteral("ParticipantsWindow"));
    setWindowTitle(QStringLiteral("Teilnehmer"));
    setModal(false);
    filter_->setSourceModel(model_);
    filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // A key column of -1 makes the search text match any column, so a number or a club finds the
    // row as well as a name.
    filter_->setFilterKeyColumn(-1);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("eSearch"));
    search_->setPlaceholderText(QStringLiteral("Nummer oder Name suchen"));
    search_->setClearButtonEnabled(true);
    // A fixed string is matched literally, so characters such as "." or "(" in the search need no
    // escaping.
    connect(search_, &QLineEdit::textChanged, filter_, &QSortFilterProxyModel::setFilterFixedString);

    view_ = new QTableView(this);
    view_->setModel(filter_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    // The splits column is the last one and takes the rest of the width, which is why no width is
    // set for it.
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->setColumnWidth(ParticipantsModel::NumberColumn, 60);
    view_->setColumnWidth(ParticipantsModel::LastNameColumn, 140);
    view_->setColumnWidth(ParticipantsModel::FirstNameColumn, 110);
    view_->setColumnWidth(ParticipantsModel::ClubColumn, 180);
    view_->setColumnWidth(ParticipantsModel::BirthYearColumn, 50);
    view_->setColumnWidth(ParticipantsModel::SexColumn, 40);
    view_->setColumnWidth(ParticipantsModel::CategoryColumn, 60);
    view_->setColumnWidth(ParticipantsModel::StatusColumn, 60);
    view_->setColumnWidth(ParticipantsModel::ContestColumn, 110);
    view_->setColumnWidth(ParticipantsModel::GunColumn, 70);
    view_->setColumnWidth(ParticipantsModel::NetColumn, 80);
    // The window stays open while finishes come in, so time changes have to reach the cache
    // through these signals.
    connect(&session_, &RaceSession::Changed, model_, &ParticipantsModel::TimesChanged);
    connect(&session_, &RaceSession::EventChanged, model_, &ParticipantsModel::TimesChanged);

    // Filters to check the classes before the start, and the start list with them for a spreadsheet.
    const auto choice = [this](const char* name, const QString& all) {
        auto* box = new QComboBox(this);
        box->setObjectName(QLatin1String(name));
        // The first entry carries empty data, which the filter reads as "all".
        box->addItem(all, QString());
        connect(box, &QComboBox::currentIndexChanged, this, &ParticipantsWindow::ApplyFilters);
        return box;
    };
    // The data letters must equal what SexLetter puts in the sex column, or the filter will hide
    // every row.
    sex_ = choice("cbSex", QStringLiteral("alle M/W"));
    sex_->addItem(QStringLiteral("Männer"), QStringLiteral("M"));
    sex_->addItem(QStringLiteral("Frauen"), QStringLiteral("W"));
    sex_->addItem(QStringLiteral("divers"), QStringLiteral("D"));
    category_ = choice("cbCategory", QStringLiteral("alle AK"));
    birthYear_ = choice("cbBirthYear", QStringLiteral("alle Jg."));
    auto* exportButton = new QPushButton(QStringLiteral("Startliste exportieren (CSV) …"), this);
    exportButton->setObjectName(QStringLiteral("bExportStartList"));
    // With auto-default off, Enter in the search box does not press this button, and the same goes
    // for the mark buttons below.
    exportButton->setAutoDefault(false);
    connect(exportButton, &QPushButton::clicked, this, &ParticipantsWindow::ChooseExport);
    auto* filters = new QHBoxLayout;
    filters->addWidget(sex_);
    filters->addWidget(category_);
    filters->addWidget(birthYear_);
    filters->addStretch(1);
    filters->addWidget(exportButton);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& caption, const char* name, ParticipantStatus status) {
        auto* push = new QPushButton(caption, this);
        push->setObjectName(QLatin1String(name));
        push->setAutoDefault(false);
        // The status is captured by value, so each button keeps its own status.
        connect(push, &QPushButton::clicked, this, [this, status] { Mark(status); });
        buttons->addWidget(push);
    };
    button(QStringLiteral("n. a. – nicht angetreten"), "bDNS", ParticipantStatus::Dns);
    button(QStringLiteral("aufg. – aufgegeben"), "bDNF", ParticipantStatus::Dnf);
    button(QStringLiteral("disq. – disqualifiziert"), "bDSQ", ParticipantStatus::Dsq);
    button(QStringLiteral("Markierung löschen"), "bClearMark", ParticipantStatus::None);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search_);
    layout->addLayout(filters);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);
    resize(960, 480);
    // This runs last because it needs the combo boxes built above.
    FillFilterChoices();
}

void ParticipantsWindow::FillFilterChoices()
{
    QStringList categories;
    QStringList years;
    // It reads the unfiltered model, so the choices cover every row and not just those the current
    // filter shows.
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QString category = model_->index(row, Column::CategoryColumn).data().toString();
        const QString year = model_->index(row, Column::BirthYearColumn).data().toString();
        if (!category.isEmpty() && !categories.contains(category))
            categories << category;
        if (!year.isEmpty() && !years.contains(year))
            years << year;
    }
    std::sort(categories.begin(), categories.end(), CategoryLess);
    // Years are four-digit strings, so sorting them as text matches numeric order.
    std::sort(years.begin(), years.end());
    const auto refill = [](QComboBox* box, const QStringList& values) {
        const QString kept = box->currentData().toString();
        // The blocker stops each removal or insertion from refiltering. ApplyFilters runs once at
        // the end instead.
        const QSignalBlocker quiet(box);
        while (box->count() > 1)
            box->removeItem(1);
        for (const QString& value : values)
            box->addItem(value, value);
        // The earlier choice is kept if it still exists. Otherwise findData gives -1, which
        // becomes entry 0, "all".
        box->setCurrentIndex(std::max(0, box->findData(kept)));
    };
    refill(category_, categories);
    refill(birthYear_, years);
    ApplyFilters();
}

void ParticipantsWindow::ApplyFilters()
{
    filter_->SetChoices(sex_->currentData().toString(), category_->currentData().toString(),
                        birthYear_->currentData().toString());
}

void ParticipantsWindow::SetFilters(const QString& sex, const QString& category, const QString& birthYear)
{
    // An unknown value falls back to the "all" entry in the same way.
    sex_->setCurrentIndex(std::max(0, sex_->findData(sex)));
    category_->setCurrentIndex(std::max(0, category_->findData(category)));
    birthYear_->setCurrentIndex(std::max(0, birthYear_->findData(birthYear)));
    ApplyFilters();
}

bool ParticipantsWindow::ExportStartList(const QString& fileName, QString* error) const
{
    // The classes in the file use the current year, as the model does. A failure is reported only
    // through `error`, which must not be null.
    if (!SaveFileBytes(fileName,
                       StartListCsv(session_.Participants(), session_.Statuses(), QDate::currentDate().year()))) {
        *error =
            QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    return true;
}

void ParticipantsWindow::ChooseExport()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Startliste exportieren"), QStringLiteral("Startliste.csv"),
                                     QStringLiteral("CSV-Dateien (*.csv)"));
    // An empty path means the user cancelled the file dialog.
    if (path.isEmpty())
        return;
    QString error;
    if (!ExportStartList(path, &error))
        PlainWarning(this, QStringLiteral("Startliste"), error);
}

void ParticipantsWindow::showEvent(QShowEvent* event)
{
    // Opened by Alt+T to look a runner up: the number typed at once is the search.
    search_->setFocus(Qt::ActiveWindowFocusReason);
    // Selecting the old text means the first key typed replaces the previous search.
    search_->selectAll();
    QDialog::showEvent(event);
}

void ParticipantsWindow::Reload()
{
    model_->Reload();
    // A new list can bring new classes and years, so the filter boxes are refilled after the
    // model.
    FillFilterChoices();
}

void ParticipantsWindow::Mark(ParticipantStatus status)
{
    QStringList numbers;
    // Selected view rows are proxy rows and must be mapped to model rows before NumberAt.
    for (const QModelIndex& row : view_->selectionModel()->selectedRows())
        numbers << model_->NumberAt(filter_->mapToSource(row).row());
    // Nothing selected: the one runner the search shows, else the number typed
    // into the search box, also one off the start list.
    const QString typed = search_->text().trimmed();
    // Examples: "123" showing one row marks that runner. "999" with no match marks 999 as an extra
    // number. "Meier" matching two rows marks nobody.
    if (numbers.isEmpty() && filter_->rowCount() == 1)
        numbers << model_->NumberAt(filter_->mapToSource(filter_->index(0, 0)).row());
    else if (numbers.isEmpty() && !typed.isEmpty() &&
             std::all_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.isDigit(); }))
        numbers << typed;
    for (const QString& number : numbers) {
        // The session is updated first, because StatusChanged reads it to decide whether a full
        // reload is needed.
        session_.SetStatus(number, status);
        model_->StatusChanged(number);
    }
    // The main window listens to this signal and recomputes whether result lists can be made.
    if (!numbers.isEmpty())
        emit StatusesChanged();
}
