#pragma once

#include "event/Event.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

// The event's set-up: its contests, their waves with the guns, the start
// window and the intermediate points; opened from and saved to an event file.
// It only shows and checks what is typed; the session takes the result.
class EventDialog : public QDialog
{
    Q_OBJECT

public:
    explicit EventDialog(const Event& event, QWidget* parent = nullptr);

    // The event as set up; valid once the dialog was accepted.
    const Event& Result() const { return result_; }
    // The event the tables hold, or nothing with the German reason.
    std::optional<Event> Read(QString* errorText) const;

    // Fills the tables from an event file; false, with the reason shown, when it is refused.
    bool Open(const QString& fileName);

    void accept() override;

private:
    void Fill(const Event& event);
    void AddContestRow(const Contest& contest);
    void AddWaveRow(const QString& contest, const Wave& wave);
    void AddPointRow(const QString& contest, const IntermediatePoint& point);
    void OpenFile();
    void SaveFile();

    QLineEdit* name_;
    QSpinBox* before_;
    QSpinBox* after_;
    QTableWidget* contests_;
    QTableWidget* waves_;
    QTableWidget* points_;
    QLabel* error_;
    Event result_;
};
