#pragma once

#include "live/LiveSnapshot.h"

#include <QFont>
#include <QWidget>

class QLabel;
class QTableWidget;
class QTimer;

// The announcer's view for a second monitor: the running race time in large
// type and the latest finishers with name, club, category and category place,
// as the web page /sprecher shows them, the category winners and numbers the
// start list does not know flagged. It never takes the keyboard from the
// race, not even when clicked. It opens on a second screen when there is one,
// later on the screen where it was closed; a double click switches full screen.
class AnnouncerWindow : public QWidget
{
    Q_OBJECT

public:
    // `placeFile` keeps the window's screen and place between runs.
    explicit AnnouncerWindow(const QString& placeFile, QWidget* parent = nullptr);
    ~AnnouncerWindow() override;

    void ShowSnapshot(const LiveSnapshotPtr& snapshot);
    // Shows the window where it was last, without taking the keyboard from the main window.
    void Open();

    QTableWidget* Finishers() const { return table_; }
    QLabel* RaceTime() const { return clock_; }
    QLabel* Waiting() const { return waiting_; }

    static constexpr int NameColumn = 2;
    static constexpr int ClubColumn = 3;
    static constexpr int CategoryColumn = 4;
    // The column of the flags ("AK-Sieg", "nicht auf der Startliste").
    static constexpr int FlagColumn = 7;

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void FitColumns();
    void SavePlace();
    void ToggleFullScreen();
    void Tick();

    QString placeFile_;
    LiveSnapshotPtr snapshot_;
    QLabel* title_;
    QLabel* clock_;
    QTableWidget* table_;
    QLabel* waiting_;
    QTimer* timer_;
    QFont minor_;
    // What a column cut short for the name keeps: its first letters say what it is.
    static constexpr int MinShrunkWidth = 100;
};
