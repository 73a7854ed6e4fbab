#pragma once

#include "results/ResultList.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QTimeEdit;

// What the result lists are written with.
struct ResultListChoice
{
    RaceInfo Race;
    TimeRounding Rounding = TimeRounding::AsProtocol;
    int Formats = 0; // ResultFormat flags
    QString Folder;
};

// Asks for the race name, date and start, the rounding of times, the formats
// and the folder of the result lists. The race name, rounding, formats and
// folder are kept for the next time in a settings file of their own; Return
// accepts what the dialog shows.
class ResultListDialog : public QDialog
{
    Q_OBJECT

public:
    // `race` gives the date, start and distance to show; the name comes from last time.
    ResultListDialog(const RaceInfo& race, const QString& defaultFolder, QWidget* parent = nullptr);

    ResultListChoice Choice() const;
    // Keeps the name, rounding, formats and folder for the next time.
    void Remember() const;

    static QString SettingsPath();
    // The race name the organiser gave last, also shown by the live results.
    static QString KeptRaceName();

private:
    void ChooseFolder();

    int distance_ = 0;
    QLineEdit* name_;
    QDateEdit* date_;
    QTimeEdit* start_;
    QComboBox* rounding_;
    QCheckBox* html_;
    QCheckBox* pdf_;
    QCheckBox* csv_;
    QCheckBox* xlsx_;
    QLineEdit* folder_;
};
