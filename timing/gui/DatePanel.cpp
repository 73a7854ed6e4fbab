/*
 * Shows date and time in a sunken black label with silver text. The constructor starts a
 * five-second timer whose slot, TimerDateTimer, formats the current time with DateText in German.
 * A started QTimer does not fire at once, so the label shows "00:00" until the first timeout.
 */
#include "timing/gui/DatePanel.h"

#include "base/Colour.h"
#include "timing/gui/DisplayFont.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>

DatePanel::DatePanel(QWidget* parent) : QLabel(QStringLiteral("00:00"), parent)
{
    setObjectName(QStringLiteral("PanelDate"));
    setFixedSize(222, 32);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);

    QPalette colours = palette();
    colours.setColor(QPalette::Window, Colour::ToQColor(Colour::clBlack));
    colours.setColor(QPalette::WindowText, Colour::ToQColor(Colour::clSilver));
    setPalette(colours);

    setFont(DisplayFont(QStringLiteral("Liberation Sans"), 24, false));

    timerDate_ = new QTimer(this);
    timerDate_->setObjectName(QStringLiteral("TimerDate"));
    timerDate_->setInterval(5000);
    connect(timerDate_, &QTimer::timeout, this, &DatePanel::TimerDateTimer);
    timerDate_->start();
}

QString DatePanel::DateText(const QDateTime& now, const QLocale& locale)
{
    // The locale is a parameter so the format can be checked with any locale; the slot always
    // passes German.
    return locale.toString(now.date(), QLocale::ShortFormat) + QStringLiteral("   ") +
           locale.toString(now.time(), QLocale::ShortFormat);
}

void DatePanel::TimerDateTimer()
{
    // German whatever the desktop's language: other short formats (the C
    // locale's "3 Dec 2026 13:19:52") are English and wider than the panel.
    setText(DateText(QDateTime::currentDateTime(), QLocale(QLocale::German, QLocale::Germany)));
}
