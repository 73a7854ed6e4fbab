#pragma once

#include <QDialog>
#include <QTime>

#include <functional>

class JournalRecovery;
class QLabel;
class QLineEdit;
class QTimer;

// After a reboot the restored race's clock comes from the wall clock, which
// may have been set meanwhile: the operator sees the gun's time of day and the
// race time it gives now, and confirms it or types the gun's true time of day
// before the race runs on.
class GunCheckDialog : public QDialog
{
    Q_OBJECT

public:
    explicit GunCheckDialog(const JournalRecovery& recovery, QWidget* parent = nullptr);

    // The gun's time of day as confirmed; valid once the dialog was accepted.
    QTime Gun() const { return gun_; }
    // The wall clock; tests replace it.
    void SetNow(std::function<QDateTime()> now);

    void accept() override;
    // Closing without an answer keeps the journal's gun: the race is not lost.
    void reject() override;

private:
    void ShowRaceTime();
    QTime Typed() const;

    const JournalRecovery& recovery_;
    std::function<QDateTime()> now_;
    QLineEdit* gunEdit_;
    QLabel* clock_;
    QLabel* raceTime_;
    QLabel* error_;
    QTimer* tick_;
    QTime gun_;
};
