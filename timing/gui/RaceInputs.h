#pragma once

#include "startlist/Participant.h"
#include "timing/StartNumberList.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QComboBox;
class QCompleter;
class QKeyEvent;
class QLineEdit;
class QStringListModel;
class QToolButton;
class QWidget;
class RaceControl;
class TickSource;

// The operator's aids in the timing area: the intermediate-distance box with its
// speed button and field, and the start-number box with its loadable list. The
// main window owns the widgets; this drives them.
//
// The start-number box is a plain field while the list is empty and a field
// with a sorted drop-down list once a list is loaded; typing opens a drop-down
// of the entries that begin with the typed text. Enter in either list closes
// it and reaches the box as Enter does without a list, so the window records
// the finish once, with the highlighted entry when there is one. The window's
// short-cuts (F4, ...) act while a drop-down is open.
// The open dialog's further filters for start lists with names, after its own "Text file (*.txt)".
QStringList ParticipantFileFilters();
// The filters the open dialog shows for a start list, the first chosen: it shows
// plain number lists and participants tables alike.
QStringList StartListFileFilters();

class RaceInputs : public QObject
{
    Q_OBJECT

public:
    // Returns the chosen file, or an empty text when the operator cancels.
    using FileChooser = std::function<QString()>;

    RaceInputs(QComboBox* cbStartN, QComboBox* cbCurrDist, QLineEdit* eCurrSpeed, QToolButton* sbCurrSpeed,
               QToolButton* sbLoadList, const RaceControl& race, const TickSource& ticks,
               std::function<int()> raceDistance, QWidget* dialogParent);

    // The open dialog of sbLoadListClick; by default a file dialog for text files.
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // Rebuilds the distance list for the race distance; called at Start.
    void FillDistanceList();
    // Shows the average speed at the chosen distance now. A typed distance that
    // is no number throws std::runtime_error (the error box) and keeps the field.
    void sbCurrSpeedClick();
    // The distance list has closed: back to the start-number box.
    void cbCurrDistCloseUp();
    // Loads the start-number list from the file the operator picks. An unreadable
    // or far too long file throws std::runtime_error with a German message and
    // keeps the list.
    void sbLoadListClick();
    // Replaces the start-number list by the numbers of `fileName`: a
    // participants table (a header line naming its columns) or a plain list,
    // one entry a line (false: kept; `error` stays empty when the operator
    // called the load off). A long load shows its progress and keeps the
    // window's thread going meanwhile.
    bool LoadStartNumbers(const QString& fileName, QString* error);

    // Offers `numbers` (sorted as a loaded list) in the start-number box, e.g.
    // those of a restored race; no signal.
    void ShowStartNumbers(const QStringList& numbers);
    const QStringList& StartNumbers() const { return startNumbers_.Entries(); }
    QCompleter* StartNumberCompleter() const { return completer_; }

signals:
    // A start-number list was loaded (the numbers are checked against it).
    void StartNumbersLoaded(const QStringList& numbers);
    // A list was loaded: the participants of a table (none for a plain list)
    // and what the import read, for the operator.
    void ParticipantsLoaded(const ParticipantList& participants, bool isTable, const QString& summary);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString ChooseFileByDialog();
    void SetDropDownStyle(bool dropDown);
    // Enter in an open list of the start-number box: the highlighted entry, if
    // any, becomes the box's text, and the box gets the Enter.
    void RecordFromList(QAbstractItemView* list, QKeyEvent* enter);

    QPointer<QComboBox> cbStartN_; // the distance list may close while the window is torn down
    QComboBox* cbCurrDist_;
    QLineEdit* eCurrSpeed_;
    const RaceControl& race_;
    const TickSource& ticks_;
    std::function<int()> raceDistance_;
    QWidget* dialogParent_;
    FileChooser chooseFile_;
    QString lastFolder_;

    StartNumberList startNumbers_;
    QStringListModel* startNumberModel_ = nullptr;
    QCompleter* completer_ = nullptr;
    // The box's own list; only compared, as it may go before the box's last events.
    QAbstractItemView* startNumberView_ = nullptr;
    QWidget* distanceListFrame_ = nullptr;
};
