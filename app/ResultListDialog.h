#pragma once

#include "results/ResultList.h"
#include "results/TeamRanking.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimeEdit;

// What the result lists are written with.
struct ResultListChoice
{
    RaceInfo Race;
    TimeRounding Rounding = TimeRounding::AsProtocol;
    int Formats = 0; // ResultFormat flags
    QString Folder;
    bool Teams = false; // a team ranking, by TeamRules
    TeamRules Rules;    // of the team ranking
};

// Asks for the race name, date and start, the rounding of times, the formats
// and the folder of the result lists. The race name, rounding, formats and
// folder are kept for the next time in a settings file of their own; Return
// accepts what the dialog shows. What the number check found is shown above
// the form: the organiser goes back, or writes anyway. Lists of the same name
// already in the chosen folder are replaced only when the organiser says so.
class ResultListDialog : public QDialog
{
    Q_OBJECT

public:
    // `race` gives the date, start and distance to show; the name comes from last time.
    ResultListDialog(const RaceInfo& race, const QString& defaultFolder, QWidget* parent = nullptr);

    // What the finishes hold that the lists carry without a word (lines of
    // FinishFindings); none: nothing is shown.
    void ShowFindings(const QStringList& lines);
    // Club names of the start list that are written differently, for the
    // organiser to merge before the team ranking (SimilarClubNames).
    void ShowSimilarClubs(const QList<QStringList>& groups);
    // The files are named `baseName` + their format's extension.
    void SetBaseName(const QString& baseName);
    // The same for an event's lists, a base name for each contest: every file of the set is asked about.
    void SetBaseNames(const QStringList& baseNames);

    ResultListChoice Choice() const;
    // Keeps the name, rounding, formats and folder for the next time.
    void Remember() const;

    static QString SettingsPath();
    // The race name the organiser gave last, also shown by the live results.
    static QString KeptRaceName();
    // The date and rounding the lists were written with last (certificates say what the lists say);
    // no date: an invalid one.
    static QDate KeptRaceDate();
    static TimeRounding KeptRounding();
    // The team ranking the organiser asked for last, with the club names
    // merged then, also ranked on the live pages; nothing when none was asked for.
    static std::optional<TeamRules> KeptTeamRules();

    void accept() override;

private:
    void ChooseFolder();

    int distance_ = 0;
    QStringList baseNames_;
    QLabel* findings_;
    QPushButton* write_;
    QLineEdit* name_;
    QDateEdit* date_;
    QTimeEdit* start_;
    QComboBox* rounding_;
    QCheckBox* html_;
    QCheckBox* pdf_;
    QCheckBox* csv_;
    QCheckBox* xlsx_;
    QLineEdit* folder_;
    QCheckBox* teams_;
    QSpinBox* counting_;
    QCheckBox* teamsByClass_;
    QCheckBox* severalTeams_;
    QSpinBox* mixedWomen_;
    QListWidget* sameClubs_;
};
