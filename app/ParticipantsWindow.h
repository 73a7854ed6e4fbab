#pragma once

#include "event/RunnerTime.h"
#include "startlist/Participant.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>

class QComboBox;
class QLineEdit;
class ParticipantsFilter;
class QTableView;
class RaceSession;

// The start list with the runners' marks, one row a runner; numbers marked
// but not on the list follow the list.
class ParticipantsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ParticipantsModel(const RaceSession& session, QObject* parent = nullptr);

    // The columns; the age class is the start list's own, else computed from sex and year.
    enum Column
    {
        NumberColumn,
        LastNameColumn,
        FirstNameColumn,
        ClubColumn,
        BirthYearColumn,
        SexColumn,
        CategoryColumn,
        StatusColumn,
        ContestColumn,
        GunColumn, // Brutto, from the wave's gun
        NetColumn, // Netto, from the runner's start
        SplitsColumn,
        ColumnCount
    };

    // The start list or the marks were replaced.
    void Reload();
    // A mark of that number changed.
    void StatusChanged(const QString& number);
    QString NumberAt(int row) const;
    // Finishes, guns or the event changed: the contests and splits are read afresh when shown.
    void TimesChanged();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const RaceSession& session_;
    QStringList extraNumbers_; // marked, not on the start list
    int raceYear_ = 0;
    // The event's times by start number (a number's first finish, as the lists place it), made when first
    // shown after a change.
    const QHash<QString, RunnerTime>& Times() const;
    mutable QHash<QString, RunnerTime> times_;
    mutable bool timesStale_ = true;
};

// The participants view: the start list searched by number or name, where the
// operator marks runners as not started, given up or disqualified. It does not
// block the main window, so finishes go on while it is open.
class ParticipantsWindow : public QDialog
{
    Q_OBJECT

public:
    ParticipantsWindow(RaceSession& session, QWidget* parent = nullptr);

    // Refreshes the list after a load of the start list or a restore.
    void Reload();
    // Marks the selected runners, or the number searched for when none is selected.
    void Mark(ParticipantStatus status);

    QLineEdit* Search() const { return search_; }
    // Narrow the list to a sex ("M", "W", "D"), an age class, a year of birth; empty: all.
    void SetFilters(const QString& sex, const QString& category, const QString& birthYear);
    // Writes the start list with the classes as CSV; false with a German `error`.
    bool ExportStartList(const QString& fileName, QString* error) const;
    QTableView* View() const { return view_; }

signals:
    void StatusesChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    RaceSession& session_;
    ParticipantsModel* model_;
    void FillFilterChoices();
    void ApplyFilters();
    void ChooseExport();

    ParticipantsFilter* filter_;
    QLineEdit* search_;
    QComboBox* sex_;
    QComboBox* category_;
    QComboBox* birthYear_;
    QTableView* view_;
};
