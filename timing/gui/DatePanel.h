#pragma once

#include <QLabel>

class QDateTime;
class QLocale;
class QTimer;

// The date panel `PanelDate` of the header bar: current date and time of day in
// German short formats, refreshed every five seconds by `TimerDate`.
class DatePanel : public QLabel
{
    Q_OBJECT

public:
    explicit DatePanel(QWidget* parent = nullptr);

    // The locale's short date, three blanks, the locale's short time.
    static QString DateText(const QDateTime& now, const QLocale& locale);

    QTimer* Timer() const { return timerDate_; }

public slots:
    void TimerDateTimer();

private:
    QTimer* timerDate_ = nullptr;
};
