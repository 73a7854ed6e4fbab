#include "timing/gui/RaceInputs.h"

#include "startlist/ParticipantImport.h"

#include "base/gui/BackgroundWork.h"
#include "base/LoadProgress.h"
#include "timing/DistanceSteps.h"
#include "timing/RaceControl.h"
#include "timing/TickSource.h"

#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QToolButton>
#include <QValidator>

#include <stdexcept>

namespace {

// cbCurrDistKeyPress: a validator sees every change of the text, typed, pasted
// or dropped, and drops the characters the distance box does not take.
class DistanceFilter : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override
    {
        const QString filtered = FilterDistanceText(input, locale());
        if (filtered.size() != input.size()) {
            pos -= int(input.left(pos).size() - FilterDistanceText(input.left(pos), locale()).size());
            input = filtered;
        }
        return Acceptable;
    }
};

// At most five typed characters. A validator judges what the operator types or
// pastes, but not a text the box is given: a picked list entry is kept whole.
class TypedLengthLimit : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString& input, int&) const override { return input.size() <= 5 ? Acceptable : Invalid; }
};

bool IsEnter(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

void UniformRows(QAbstractItemView* view)
{
    // Rows of one height: a list of thousands of entries opens at once.
    if (auto* list = qobject_cast<QListView*>(view))
        list->setUniformItemSizes(true);
}

} // namespace

QStringList ParticipantFileFilters()
{
    return {QStringLiteral("Teilnehmerliste (*.csv *.tsv *.txt)"), QStringLiteral("Alle Dateien (*)")};
}

QStringList StartListFileFilters()
{
    return QStringList{QStringLiteral("Startlisten (*.txt *.csv *.tsv)"), QStringLiteral("Text file (*.txt)")} +
           ParticipantFileFilters();
}

RaceInputs::RaceInputs(QComboBox* cbStartN, QComboBox* cbCurrDist, QLineEdit* eCurrSpeed, QToolButton* sbCurrSpeed,
                       QToolButton* sbLoadList, const RaceControl& race, const TickSource& ticks,
                       std::function<int()> raceDistance, QWidget* dialogParent)
    : QObject(dialogParent), cbStartN_(cbStartN), cbCurrDist_(cbCurrDist), eCurrSpeed_(eCurrSpeed), race_(race),
      ticks_(ticks), raceDistance_(std::move(raceDistance)), dialogParent_(dialogParent),
      lastFolder_(QCoreApplication::applicationDirPath())
{
    // The start-number box: the list and the drop-down of typed prefixes share one sorted model.
    cbStartN_->setValidator(new TypedLengthLimit(cbStartN_));
    cbStartN_->setMaxVisibleItems(5);
    startNumberModel_ = new QStringListModel(this);
    cbStartN_->setModel(startNumberModel_);
    completer_ = new QCompleter(startNumberModel_, this);
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    completer_->setMaxVisibleItems(5);
    cbStartN_->setCompleter(completer_);
    UniformRows(completer_->popup());
    UniformRows(cbStartN_->view());
    completer_->popup()->installEventFilter(this);
    startNumberView_ = cbStartN_->view();
    startNumberView_->installEventFilter(this);
    // A finish empties the box, also while a drop-down is open (the light barrier).
    connect(cbStartN_->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            completer_->popup()->hide();
    });
    SetDropDownStyle(false);

    // The distance box: typed text stays as typed, no completion to a listed distance.
    cbCurrDist_->setMaxVisibleItems(10);
    cbCurrDist_->setCompleter(nullptr);
    cbCurrDist_->setValidator(new DistanceFilter(cbCurrDist_));
    distanceListFrame_ = cbCurrDist_->view()->window();
    distanceListFrame_->installEventFilter(this);

    connect(sbCurrSpeed, &QToolButton::clicked, this, &RaceInputs::sbCurrSpeedClick);
    connect(sbLoadList, &QToolButton::clicked, this, &RaceInputs::sbLoadListClick);
}

void RaceInputs::FillDistanceList()
{
    const int dist = raceDistance_();
    cbCurrDist_->clear();
    cbCurrDist_->addItems(DistanceList(dist));
    if (cbCurrDist_->count() > 0)
        cbCurrDist_->setCurrentIndex(0);
    else
        cbCurrDist_->setEditText(HalfDistanceText(dist));
}

void RaceInputs::sbCurrSpeedClick()
{
    // A listed distance counts only while the box still shows it; edited, the text counts.
    const int index = cbCurrDist_->currentIndex();
    const bool listed =
        index >= 0 && index < int(DistanceSteps.size()) && cbCurrDist_->currentText() == cbCurrDist_->itemText(index);
    const double metres = listed ? DistanceSteps[index] : TypedDistanceMetres(cbCurrDist_->currentText());
    const int32_t elapsed = TickDiff(ticks_.GetTickCount(), race_.StartTick);
    eCurrSpeed_->setText(IntermediateSpeedText(metres, elapsed));
}

void RaceInputs::cbCurrDistCloseUp()
{
    if (cbStartN_)
        cbStartN_->setFocus();
}

void RaceInputs::sbLoadListClick()
{
    const QString fileName = chooseFile_ ? chooseFile_() : ChooseFileByDialog();
    if (fileName.isEmpty())
        return;
    QString error;
    // A load called off leaves the list as it was, without a message.
    if (!LoadStartNumbers(fileName, &error) && !error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

bool RaceInputs::LoadStartNumbers(const QString& fileName, QString* error)
{
    // The reading and sorting run beside the window's thread, into a list of
    // their own; the operator may call the load off until it is done.
    LoadProgress progress;
    ParticipantImport loaded;
    bool read = false;
    RunInBackground(dialogParent_, QStringLiteral("Startnummern werden geladen …"), progress,
                    [&] { read = ParticipantReader::Load(fileName, &loaded, error); });
    if (!read || progress.Cancelled())
        return false;
    ShowStartNumbers(loaded.Numbers);
    emit StartNumbersLoaded(startNumbers_.Entries());
    emit ParticipantsLoaded(loaded.Participants, loaded.IsTable, loaded.Summary());
    return true;
}

void RaceInputs::ShowStartNumbers(const QStringList& numbers)
{
    startNumbers_.SetEntries(numbers);
    startNumberModel_->setStringList(startNumbers_.Entries());
    // A new model selects its first entry; the box keeps showing nothing.
    cbStartN_->setCurrentIndex(-1);
    SetDropDownStyle(!startNumbers_.Entries().isEmpty());
}

QString RaceInputs::ChooseFileByDialog()
{
    QFileDialog dialog(dialogParent_, QString(), lastFolder_, StartListFileFilters().join(QStringLiteral(";;")));
    dialog.setObjectName(QStringLiteral("OpenStartNumbers"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    lastFolder_ = dialog.directory().absolutePath();
    return dialog.selectedFiles().constFirst();
}

void RaceInputs::SetDropDownStyle(bool dropDown)
{
    // The simple style is a plain field without list button (an empty list cannot
    // open anyway); Qt drops the button only from a box that is styled as a whole.
    // A box whose style sheet is taken away falls back to the application's font
    // instead of its panel's: the font is kept by hand.
    const QFont font = cbStartN_->font();
    cbStartN_->setStyleSheet(dropDown ? QString()
                                      : QStringLiteral("QComboBox { border: 1px solid palette(mid); border-radius: 2px;"
                                                       " background: palette(base); padding: 1px 2px; }"
                                                       "QComboBox:focus { border-color: palette(highlight); }"
                                                       "QComboBox:disabled { background: palette(window); }"
                                                       "QComboBox::drop-down { width: 0px; border: none; }"));
    cbStartN_->setFont(font);
}

bool RaceInputs::eventFilter(QObject* watched, QEvent* event)
{
    // An open list holds the keyboard. Enter records the finish as Enter in the
    // box does, with the highlighted entry when there is one.
    const bool startNumberList = watched == completer_->popup() || watched == startNumberView_;
    if (startNumberList && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsEnter(key)) {
            if (!key->isAutoRepeat())
                RecordFromList(static_cast<QAbstractItemView*>(watched), key);
            return true;
        }
    }
    if (watched == distanceListFrame_ && event->type() == QEvent::Hide)
        cbCurrDistCloseUp();
    return QObject::eventFilter(watched, event);
}

void RaceInputs::RecordFromList(QAbstractItemView* list, QKeyEvent* enter)
{
    const QModelIndex highlighted = list->currentIndex();
    if (highlighted.isValid())
        cbStartN_->lineEdit()->setText(highlighted.data().toString());
    if (list == startNumberView_)
        cbStartN_->hidePopup();
    else
        list->hide();
    QCoreApplication::sendEvent(cbStartN_, enter);
}
