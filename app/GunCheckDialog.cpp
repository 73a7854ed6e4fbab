/*
 * Lets the operator confirm or correct the time of day of the starting gun that the journal
 * recovery supplies, and shows live the race time that gun gives. The edit box starts with the
 * recovery's gun wall time. Each keystroke and a half-second timer call ShowRaceTime, which parses
 * the box, asks the recovery for a problem text and shows that text with the race time. accept
 * passes only when the problem text is empty; reject keeps the journal's gun, so Gun() holds a
 * time either way.
 */
#include "app/GunCheckDialog.h"

#include "base/AppInfo.h"
#include "journal/JournalRecovery.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Formats milliseconds as H:MM:SS without wrapping the hours at 24: 3723000 ms is 3723 s, giving
// 1:02:03; 90000000 ms gives 25:00:00.
QString ClockText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

GunCheckDialog::GunCheckDialog(const JournalRecovery& recovery, QWidget* parent)
    : QDialog(parent), recovery_(recovery), now_([] { return QDateTime::currentDateTime(); }),
      gunEdit_(new QLineEdit(this)), clock_(new QLabel(this)), raceTime_(new QLabel(this)), error_(new QLabel(this)),
      tick_(new QTimer(this))
{
    setObjectName(QStringLiteral("GunCheckDialog"));
    setWindowTitle(AppInfo::Title);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Der Rechner wurde seit dem Rennen neu gestartet. Die Rennzeit kann nur aus der Uhr des "
                       "Rechners bestimmt werden, und die kann verstellt sein. Bitte die Uhrzeit des Startschusses "
                       "prüfen und, wenn nötig, berichtigen."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    gunEdit_->setObjectName(QStringLiteral("eRestoredGun"));
    // The time is shown with seconds in a form the parser below accepts, so an untouched box gives
    // back the journal's gun unchanged.
    gunEdit_->setText(recovery.GunWallTime().time().toString(QStringLiteral("HH:mm:ss")));
    form->addRow(QStringLiteral("Startschuss um (Uhrzeit):"), gunEdit_);
    clock_->setObjectName(QStringLiteral("LabComputerClock"));
    form->addRow(QStringLiteral("Uhr des Rechners jetzt:"), clock_);
    raceTime_->setObjectName(QStringLiteral("LabRestoredRaceTime"));
    QFont bold = raceTime_->font();
    bold.setBold(true);
    raceTime_->setFont(bold);
    form->addRow(QStringLiteral("Rennzeit jetzt:"), raceTime_);
    layout->addLayout(form);

    error_->setObjectName(QStringLiteral("LabGunError"));
    error_->setStyleSheet(QStringLiteral("color: #b00000"));
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::PlainText);
    layout->addWidget(error_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Rennen fortsetzen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &GunCheckDialog::accept);
    layout->addWidget(buttons);

    connect(gunEdit_, &QLineEdit::textChanged, this, &GunCheckDialog::ShowRaceTime);
    // The race time runs on while the operator compares it with the finish clock.
    connect(tick_, &QTimer::timeout, this, &GunCheckDialog::ShowRaceTime);
    tick_->start(500);
    ShowRaceTime();
}

void GunCheckDialog::SetNow(std::function<QDateTime()> now)
{
    now_ = std::move(now);
    ShowRaceTime();
}

QTime GunCheckDialog::Typed() const
{
    const QString text = gunEdit_->text().trimmed();
    // The longer format is tried first. "9:05:30" matches H:mm:ss, while "9:05" falls through to
    // H:mm and gives 09:05:00. Anything else returns a null QTime, which is passed on to
    // GunProblem like any other.
    for (const QString& format : {QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")}) {
        const QTime time = QTime::fromString(text, format);
        if (time.isValid())
            return time;
    }
    return QTime();
}

void GunCheckDialog::ShowRaceTime()
{
    const QDateTime now = now_();
    clock_->setText(now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    const QTime gun = Typed();
    const QString problem = recovery_.GunProblem(gun, now);
    // While the box cannot be parsed, the race time stays blank but the problem text is still
    // shown.
    raceTime_->setText(gun.isValid() ? ClockText(JournalRecovery::RaceTimeSince(gun, now)) : QString());
    error_->setText(problem);
}

void GunCheckDialog::accept()
{
    const QTime gun = Typed();
    // The check runs again against the current clock rather than relying on the error text from
    // the last tick, which may be up to half a second old.
    const QString problem = recovery_.GunProblem(gun, now_());
    if (!problem.isEmpty()) {
        error_->setText(problem);
        return;
    }
    gun_ = gun;
    QDialog::accept();
}

void GunCheckDialog::reject()
{
    gun_ = recovery_.GunWallTime().time();
    QDialog::reject();
}
