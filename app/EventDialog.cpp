/*
 * Edits an event: its name, the start mat's window, and three tables for contests, waves and
 * intermediate points, where waves and points name their contest in the first column. Fill empties
 * the tables and rebuilds the rows from an Event. Read turns the tables back into an Event, stops
 * at the first row that fails with a German reason, sorts the points and leaves the remaining
 * checks to EventProblem. accept and SaveFile both go through Read, so an event that does not read
 * back can neither close the dialog nor be saved. Open fills the dialog from a file and leaves the
 * fields as they are when loading fails.
 */
#include "app/EventDialog.h"

#include "event/EventFile.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Column indexes; their order must match the headers given to MakeTable below.
enum ContestCol
{
    ContestName,
    ContestMetres,
    ContestRank,
    ContestValues,
    ContestNumbers
};
enum WaveCol
{
    WaveContest,
    WaveName,
    WaveNumbers,
    WaveValues,
    WaveGun,
    WavePlanned
};
enum PointCol
{
    PointContest,
    PointMetres,
    PointMat,
    PointMinPace,
    PointMaxPace
};

// Every column stretches to the same width, and whole rows are selected, which is what Remove acts
// on.
QTableWidget* MakeTable(const char* name, const QStringList& headers, QWidget* parent)
{
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    return table;
}

void SetText(QTableWidget* table, int row, int col, const QString& text)
{
    table->setItem(row, col, new QTableWidgetItem(text));
}

QString TextOf(const QTableWidget* table, int row, int col)
{
    const QTableWidgetItem* item = table->item(row, col);
    // A cell without an item reads as empty; all text is trimmed.
    return item ? item->text().trimmed() : QString();
}

// Comma-separated, each part trimmed, empty parts dropped: " a, ,b ," gives "a" and "b".
QStringList ValuesOf(const QString& text)
{
    QStringList values;
    for (const QString& value : text.split(u',')) {
        if (!value.trimmed().isEmpty())
            values << value.trimmed();
    }
    return values;
}

// A whole number of metres (empty: 0); nothing when it is something else.
std::optional<int> MetresOf(const QString& text)
{
    // Empty means no distance. Otherwise only 0 to 1,000,000 passes: "-5" and "12km" give nothing.
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int metres = text.toInt(&ok);
    if (!ok || metres < 0 || metres > 1000000)
        return std::nullopt;
    return metres;
}

// Buttons that add and remove rows of a table, beside it.
QWidget* TableWithButtons(QTableWidget* table, const QString& what, const std::function<void()>& add)
{
    // The box has no parent yet; it gets one when the group box's layout takes it in the
    // constructor.
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table, 1);
    auto* buttons = new QVBoxLayout;
    auto* plus = new QPushButton(QStringLiteral("%1 hinzufügen").arg(what), box);
    plus->setObjectName(table->objectName() + QStringLiteral("Add"));
    auto* minus = new QPushButton(QStringLiteral("Entfernen"), box);
    minus->setObjectName(table->objectName() + QStringLiteral("Remove"));
    QObject::connect(plus, &QPushButton::clicked, box, add);
    // Removes the row holding the current cell; with no current row nothing happens.
    QObject::connect(minus, &QPushButton::clicked, table, [table] {
        if (table->currentRow() >= 0)
            table->removeRow(table->currentRow());
    });
    buttons->addWidget(plus);
    buttons->addWidget(minus);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return box;
}
} // namespace

// Builds the fields, the three tables in group boxes, the error label and the buttons, then fills
// them from `event`.
EventDialog::EventDialog(const Event& event, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EventDialog"));
    setWindowTitle(QStringLiteral("Veranstaltung"));
    resize(900, 640);
    auto* layout = new QVBoxLayout(this);

    auto* form = new QFormLayout;
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("eEventName"));
    form->addRow(QStringLiteral("Name:"), name_);
    auto* window = new QHBoxLayout;
    before_ = new QSpinBox(this);
    before_->setObjectName(QStringLiteral("seWindowBefore"));
    // Both sides of the window allow up to 86400 s, one day.
    before_->setRange(0, 86400);
    before_->setSuffix(QStringLiteral(" s vor"));
    after_ = new QSpinBox(this);
    after_->setObjectName(QStringLiteral("seWindowAfter"));
    after_->setRange(0, 86400);
    after_->setSuffix(QStringLiteral(" s nach dem Startschuss"));
    window->addWidget(before_);
    window->addWidget(after_);
    window->addStretch(1);
    form->addRow(QStringLiteral("Startmatte zählt von:"), window);
    layout->addLayout(form);

    contests_ = MakeTable("twContests",
                          {QStringLiteral("Wettbewerb"), QStringLiteral("Strecke (m)"), QStringLiteral("Wertung"),
                           QStringLiteral("Werte der Spalte „Wettbewerb“"), QStringLiteral("Startnummern")},
                          this);
    waves_ = MakeTable("twWaves",
                       {QStringLiteral("Wettbewerb"), QStringLiteral("Welle"), QStringLiteral("Startnummern"),
                        QStringLiteral("Werte der Spalte „Wettbewerb“"), QStringLiteral("Startschuss"),
                        QStringLiteral("geplant")},
                       this);
    points_ = MakeTable("twPoints",
                        {QStringLiteral("Wettbewerb"), QStringLiteral("bei Meter"), QStringLiteral("Matte (m)"),
                         QStringLiteral("schnellste Pace (min/km)"), QStringLiteral("langsamste Pace (min/km)")},
                        this);
    // Title and table with buttons for each group, so that one loop builds the three group boxes.
    const struct
    {
        const char* title;
        QWidget* table;
    } groups[] = {
        {"Wettbewerbe (Startnummern wie „1-999, 2000“; ohne Auswahl: alle übrigen Läufer)",
         TableWithButtons(contests_, QStringLiteral("Wettbewerb"), [this] { AddContestRow(Contest()); })},
        {"Startwellen und Startschüsse (Zeit ab dem ersten Startschuss, auf die Hundertstel)",
         TableWithButtons(waves_, QStringLiteral("Welle"),
                          [this] {
                              // A new wave takes the last contest's name, no gun and the planned
                              // box ticked.
                              AddWaveRow(contests_->rowCount() > 0
                                             ? TextOf(contests_, contests_->rowCount() - 1, ContestName)
                                             : QString(),
                                         Wave{QString(), {}, std::nullopt, true});
                          })},
        {"Zwischenzeiten (eine Matte, zweimal passiert: dieselbe Matte, Fenster aus der Pace)",
         TableWithButtons(points_, QStringLiteral("Zwischenzeit"),
                          [this] {
                              // A new point takes the first contest's name.
                              AddPointRow(contests_->rowCount() > 0 ? TextOf(contests_, 0, ContestName) : QString(),
                                          IntermediatePoint());
                          })},
    };
    for (const auto& group : groups) {
        // The titles are UTF-8 literals, hence fromUtf8.
        auto* box = new QGroupBox(QString::fromUtf8(group.title), this);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->addWidget(group.table);
        // Each group gets an equal share of the dialog's height.
        layout->addWidget(box, 1);
    }

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("LabEventError"));
    error_->setStyleSheet(QStringLiteral("color: #b00000"));
    error_->setWordWrap(true);
    // The reasons quote names and numbers from files: never markup.
    error_->setTextFormat(Qt::PlainText);
    layout->addWidget(error_);

    // Ok goes to the overridden accept, which reads and checks the event before closing.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    // Buttons with ActionRole do not close the dialog.
    auto* open = buttons->addButton(QStringLiteral("Öffnen …"), QDialogButtonBox::ActionRole);
    open->setObjectName(QStringLiteral("bEventOpen"));
    auto* save = buttons->addButton(QStringLiteral("Speichern …"), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("bEventSave"));
    connect(open, &QPushButton::clicked, this, &EventDialog::OpenFile);
    connect(save, &QPushButton::clicked, this, &EventDialog::SaveFile);
    connect(buttons, &QDialogButtonBox::accepted, this, &EventDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &EventDialog::reject);
    layout->addWidget(buttons);

    // Filled last, once every widget Fill touches exists.
    Fill(event);
}

void EventDialog::Fill(const Event& event)
{
    name_->setText(event.Name);
    before_->setValue(event.Window.BeforeS);
    after_->setValue(event.Window.AfterS);
    // Emptied first, so that opening a file replaces the rows instead of adding to them.
    for (QTableWidget* table : {contests_, waves_, points_})
        table->setRowCount(0);
    // Waves and points carry their contest's name, so Read assigns them back to the same contest.
    for (const Contest& contest : event.Contests) {
        AddContestRow(contest);
        for (const Wave& wave : contest.Waves)
            AddWaveRow(contest.Name, wave);
        for (const IntermediatePoint& point : contest.Points)
            AddPointRow(contest.Name, point);
    }
}

void EventDialog::AddContestRow(const Contest& contest)
{
    const int row = contests_->rowCount();
    contests_->insertRow(row);
    SetText(contests_, row, ContestName, contest.Name);
    // Zero metres shows as an empty cell, which MetresOf reads back as 0.
    SetText(contests_, row, ContestMetres, contest.Metres > 0 ? QString::number(contest.Metres) : QString());
    auto* rank = new QComboBox(contests_);
    rank->addItems({QStringLiteral("Brutto (Startschuss)"), QStringLiteral("Netto (Startmatte)")});
    // Index 1 means net ranking and any other index gun ranking, the same mapping Read uses.
    rank->setCurrentIndex(contest.Rank == RankBy::Net ? 1 : 0);
    contests_->setCellWidget(row, ContestRank, rank);
    SetText(contests_, row, ContestValues, contest.Runners.Values.join(QStringLiteral(", ")));
    SetText(contests_, row, ContestNumbers, NumberRangesText(contest.Runners.Ranges));
}

void EventDialog::AddWaveRow(const QString& contest, const Wave& wave)
{
    const int row = waves_->rowCount();
    waves_->insertRow(row);
    SetText(waves_, row, WaveContest, contest);
    SetText(waves_, row, WaveName, wave.Name);
    SetText(waves_, row, WaveNumbers, NumberRangesText(wave.Runners.Ranges));
    SetText(waves_, row, WaveValues, wave.Runners.Values.join(QStringLiteral(", ")));
    SetText(waves_, row, WaveGun, wave.GunMs ? GunText(*wave.GunMs) : QString());
    // The gun to the millisecond: shown to the hundredth, it stays exact unless its text is changed.
    if (wave.GunMs)
        waves_->item(row, WaveGun)->setData(Qt::UserRole, QVariant::fromValue<qint64>(*wave.GunMs));
    auto* planned = new QTableWidgetItem;
    planned->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // A wave without a gun is always shown as planned.
    planned->setCheckState(wave.Planned || !wave.GunMs ? Qt::Checked : Qt::Unchecked);
    waves_->setItem(row, WavePlanned, planned);
}

void EventDialog::AddPointRow(const QString& contest, const IntermediatePoint& point)
{
    const int row = points_->rowCount();
    points_->insertRow(row);
    SetText(points_, row, PointContest, contest);
    SetText(points_, row, PointMetres, point.Metres > 0 ? QString::number(point.Metres) : QString());
    SetText(points_, row, PointMat, point.MatMetres > 0 ? QString::number(point.MatMetres) : QString());
    SetText(points_, row, PointMinPace, PaceText(point.MinPaceS));
    SetText(points_, row, PointMaxPace, PaceText(point.MaxPaceS));
}

std::optional<Event> EventDialog::Read(QString* errorText) const
{
    // errorText must not be null; the lambda returns std::nullopt, which converts to the empty
    // optional<Event>.
    const auto fail = [&](const QString& text) {
        *errorText = text;
        return std::nullopt;
    };
    Event event;
    event.Name = name_->text().trimmed();
    event.Window = StartWindow{before_->value(), after_->value()};
    for (int row = 0; row < contests_->rowCount(); ++row) {
        Contest contest;
        contest.Name = TextOf(contests_, row, ContestName);
        const std::optional<int> metres = MetresOf(TextOf(contests_, row, ContestMetres));
        if (!metres)
            return fail(QStringLiteral("Wettbewerb %1: die Strecke ist keine Zahl von Metern.").arg(row + 1));
        contest.Metres = *metres;
        const auto* rank = qobject_cast<const QComboBox*>(contests_->cellWidget(row, ContestRank));
        contest.Rank = rank && rank->currentIndex() == 1 ? RankBy::Net : RankBy::Gun;
        contest.Runners.Values = ValuesOf(TextOf(contests_, row, ContestValues));
        const std::optional<QList<NumberRange>> ranges = ParseNumberRanges(TextOf(contests_, row, ContestNumbers));
        if (!ranges)
            return fail(
                QStringLiteral("Wettbewerb %1: die Startnummern sind keine Bereiche wie „1-999, 2000“.").arg(row + 1));
        contest.Runners.Ranges = *ranges;
        // Names are compared without case, so "10 km" and "10 KM" are refused together; contestOf
        // matches the same way.
        for (const Contest& other : std::as_const(event.Contests)) {
            if (other.Name.compare(contest.Name, Qt::CaseInsensitive) == 0)
                return fail(QStringLiteral("Zwei Wettbewerbe heißen „%1“.").arg(contest.Name));
        }
        event.Contests << contest;
    }
    if (event.Contests.isEmpty())
        return fail(QStringLiteral("Die Veranstaltung braucht mindestens einen Wettbewerb."));
    // A single contest may stay unnamed; once there are several, each needs a name.
    if (event.Contests.size() > 1 &&
        std::any_of(event.Contests.cbegin(), event.Contests.cend(), [](const Contest& c) { return c.Name.isEmpty(); }))
        return fail(QStringLiteral("Bei mehreren Wettbewerben braucht jeder einen Namen."));
    // With one contest an empty name means that one; otherwise a case-insensitive match gives its
    // index, and -1 when no contest matches. Example: a wave row with an empty first column under
    // a single contest goes to index 0.
    const auto contestOf = [&](const QString& name) -> int {
        if (event.Contests.size() == 1 && name.isEmpty())
            return 0;
        for (int i = 0; i < event.Contests.size(); ++i) {
            if (event.Contests.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    };

    for (int row = 0; row < waves_->rowCount(); ++row) {
        const int contest = contestOf(TextOf(waves_, row, WaveContest));
        if (contest < 0)
            return fail(QStringLiteral("Welle %1: kein Wettbewerb heißt „%2“.")
                            .arg(row + 1)
                            .arg(TextOf(waves_, row, WaveContest)));
        Wave wave;
        wave.Name = TextOf(waves_, row, WaveName);
        wave.Runners.Values = ValuesOf(TextOf(waves_, row, WaveValues));
        const std::optional<QList<NumberRange>> ranges = ParseNumberRanges(TextOf(waves_, row, WaveNumbers));
        if (!ranges)
            return fail(
                QStringLiteral("Welle %1: die Startnummern sind keine Bereiche wie „1-999, 2000“.").arg(row + 1));
        wave.Runners.Ranges = *ranges;
        const QString gun = TextOf(waves_, row, WaveGun);
        // Without a gun text, GunMs stays unset and the planned box is not read.
        if (!gun.isEmpty()) {
            const QVariant exact = waves_->item(row, WaveGun)->data(Qt::UserRole);
            // Unchanged text keeps the exact milliseconds stored by AddWaveRow; edited text is
            // parsed anew. Example: 900005 ms shown to the hundredth stays 900005 as long as its
            // text is the same.
            wave.GunMs =
                exact.isValid() && gun == GunText(exact.value<qint64>()) ? exact.value<qint64>() : ParseGunText(gun);
            if (!wave.GunMs)
                return fail(QStringLiteral("Welle %1: „%2“ ist keine Zeit wie „0:15:00,00“.").arg(row + 1).arg(gun));
            const QTableWidgetItem* planned = waves_->item(row, WavePlanned);
            wave.Planned = planned && planned->checkState() == Qt::Checked;
        }
        event.Contests[contest].Waves << wave;
    }
    // A contest without a wave of its own starts with the first gun.
    for (Contest& contest : event.Contests) {
        if (contest.Waves.isEmpty())
            contest.Waves << Wave();
    }

    for (int row = 0; row < points_->rowCount(); ++row) {
        const int contest = contestOf(TextOf(points_, row, PointContest));
        if (contest < 0)
            return fail(QStringLiteral("Zwischenzeit %1: kein Wettbewerb heißt „%2“.")
                            .arg(row + 1)
                            .arg(TextOf(points_, row, PointContest)));
        const std::optional<int> metres = MetresOf(TextOf(points_, row, PointMetres));
        const std::optional<int> mat = MetresOf(TextOf(points_, row, PointMat));
        const std::optional<int> minPace = ParsePaceText(TextOf(points_, row, PointMinPace));
        const std::optional<int> maxPace = ParsePaceText(TextOf(points_, row, PointMaxPace));
        // An intermediate point needs a positive distance; the mat may be empty, which reads as 0.
        if (!metres || *metres <= 0 || !mat)
            return fail(QStringLiteral("Zwischenzeit %1: die Meter sind keine Strecke.").arg(row + 1));
        // The fastest pace may not exceed the slowest, checked only when the slowest is positive.
        if (!minPace || !maxPace || (*maxPace > 0 && *minPace > *maxPace))
            return fail(QStringLiteral("Zwischenzeit %1: die Pace ist keine Zeit wie „4:30“, oder die schnellste "
                                       "ist langsamer als die langsamste.")
                            .arg(row + 1));
        event.Contests[contest].Points << IntermediatePoint{*metres, *mat, *minPace, *maxPace};
    }
    // A stable sort by metres keeps points at the same distance in table order.
    for (Contest& contest : event.Contests) {
        std::stable_sort(contest.Points.begin(), contest.Points.end(),
                         [](const IntermediatePoint& a, const IntermediatePoint& b) { return a.Metres < b.Metres; });
    }
    // Checks across the whole event come last, after each row has read.
    if (const QString problem = EventProblem(event); !problem.isEmpty())
        return fail(problem);
    return event;
}

void EventDialog::accept()
{
    QString error;
    const std::optional<Event> event = Read(&error);
    // A failed read shows its reason and the dialog stays open.
    if (!event) {
        error_->setText(error);
        return;
    }
    // result_ is set only from an event that passed Read.
    result_ = *event;
    QDialog::accept();
}

void EventDialog::OpenFile()
{
    // Qt's own file dialog is used instead of the platform's.
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Veranstaltung öffnen"), QString(),
                                                      QStringLiteral("Veranstaltung (*.json);;Alle Dateien (*)"),
                                                      nullptr, QFileDialog::DontUseNativeDialog);
    if (!name.isEmpty())
        Open(name);
}

bool EventDialog::Open(const QString& fileName)
{
    QString error;
    const std::optional<Event> event = LoadEventFile(fileName, &error);
    if (!event) {
        error_->setText(error);
        return false;
    }
    // A successful load clears any reason left from before.
    error_->clear();
    Fill(*event);
    return true;
}

void EventDialog::SaveFile()
{
    QString error;
    // Read first, so an event that does not read back is never offered for saving.
    const std::optional<Event> event = Read(&error);
    if (!event) {
        error_->setText(error);
        return;
    }
    QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Veranstaltung speichern"), QString(),
                                                QStringLiteral("Veranstaltung (*.json)"), nullptr,
                                                QFileDialog::DontUseNativeDialog);
    if (name.isEmpty())
        return;
    // Adds ".json" unless the name already ends with it in any case.
    if (!name.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        name += QStringLiteral(".json");
    // Success clears the error label; failure shows the reason from SaveEventFile.
    error_->setText(SaveEventFile(*event, name, &error) ? QString() : error);
}
