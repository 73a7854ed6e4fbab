/*
 * Builds the header's event button and the gun button, and keeps the gun button's text, tool tip,
 * enabled state and visibility in step with the session's next wave. The gun button's menu is
 * refilled from the session's event each time it opens, and choosing an entry makes that wave the
 * session's next gun. A click or F6 fires the gun through the session. ShowNextGun runs once at
 * build and again on each EventChanged or Changed of the session. The event button opens a dialog
 * whose accepted result goes back to the session as one correction.
 */
#include "app/EventDialog.h"
#include "app/MainWindow.h"
#include "base/gui/ToolButton.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace {
// "10 km", "Halbmarathon / Welle 2": how the operator knows a wave.
QString WaveLabel(const Event& event, int contest, int wave)
{
    const Contest& c = event.Contests.at(contest);
    // An unnamed contest is named by its position, counted from one: index 0 gives "Wettbewerb 1".
    QString label = c.Name.isEmpty() ? QStringLiteral("Wettbewerb %1").arg(contest + 1) : c.Name;
    // A contest with a single wave is shown by its name alone, but with two waves the second,
    // unnamed one reads "10 km / Welle 2".
    if (c.Waves.size() > 1) {
        const QString name = c.Waves.at(wave).Name;
        label += QStringLiteral(" / ") + (name.isEmpty() ? QStringLiteral("Welle %1").arg(wave + 1) : name);
    }
    return label;
}
} // namespace

void MainWindow::BuildEvent(QHBoxLayout* layout)
{
    sbEvent = MakeToolButton(layout->parentWidget(), QStringLiteral("sbEvent"),
                             QStringLiteral("Veranstaltung: Wettbewerbe, Startwellen, Startschüsse (Alt+V)"), "",
                             QSize());
    sbEvent->setText(QStringLiteral("Veranstaltung"));
    sbEvent->setToolButtonStyle(Qt::ToolButtonTextOnly);
    sbEvent->setFixedHeight(35);
    layout->addWidget(sbEvent);
    connect(sbEvent, &QToolButton::clicked, this, &MainWindow::sbEventClick);
    AddCommand("mEvent", QStringLiteral("&Veranstaltung"), QKeySequence(Qt::ALT | Qt::Key_V), &MainWindow::sbEventClick);

    // A click fires the gun; the arrow picks the wave it is for.
    sbGun = MakeToolButton(layout->parentWidget(), QStringLiteral("sbGun"), QString(), "", QSize());
    sbGun->setToolButtonStyle(Qt::ToolButtonTextOnly);
    sbGun->setPopupMode(QToolButton::MenuButtonPopup);
    sbGun->setFixedHeight(35);
    auto* menu = new QMenu(sbGun);
    menu->setObjectName(QStringLiteral("GunMenu"));
    sbGun->setMenu(menu);
    // The menu is refilled at every opening, so waves added or renamed since the last opening show
    // up. The action group makes the checks exclusive, and the entry matching the session's next
    // gun starts checked.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        auto* group = new QActionGroup(menu);
        const Event& event = session_->RaceEvent();
        for (int c = 0; c < event.Contests.size(); ++c) {
            for (int w = 0; w < event.Contests.at(c).Waves.size(); ++w) {
                const Wave& wave = event.Contests.at(c).Waves.at(w);
                QString text = WaveLabel(event, c, w);
                // A wave with a gun time shows it, marked as planned or as fired by the Planned
                // flag.
                if (wave.GunMs)
                    text += (wave.Planned ? QStringLiteral("  (geplant %1)") : QStringLiteral("  (Schuss %1)"))
                                .arg(GunText(*wave.GunMs));
                QAction* action = menu->addAction(text);
                action->setCheckable(true);
                action->setChecked(session_->NextGun() == std::pair(c, w));
                group->addAction(action);
                // The indexes are captured by value, so each entry sets its own wave; they stay
                // valid because the menu is rebuilt from the current event each time.
                connect(action, &QAction::triggered, this, [this, c, w] { session_->SetNextGun(c, w); });
            }
        }
    });
    layout->addWidget(sbGun);
    connect(sbGun, &QToolButton::clicked, this, &MainWindow::sbGunClick);
    AddCommand("mGun", QStringLiteral("Startschuss nächste Welle"), QKeySequence(Qt::Key_F6), &MainWindow::sbGunClick);
    connect(session_, &RaceSession::EventChanged, this, &MainWindow::ShowNextGun);
    connect(session_, &RaceSession::Changed, this, &MainWindow::ShowNextGun);
    ShowNextGun();
}

void MainWindow::ShowNextGun()
{
    const Event& event = session_->RaceEvent();
    // The pair from NextGun must name an existing contest and wave, as at() is used on it
    // unchecked.
    const auto [contest, wave] = session_->NextGun();
    const Wave& next = event.Contests.at(contest).Waves.at(wave);
    // A wave counts as fired only when it has a gun time that is not just planned.
    const bool fired = next.GunMs && !next.Planned;
    // Before the start F5 fires the chosen wave's gun; in the race F6 the next one.
    const QString key = Race().State() == RaceState::Idle ? QStringLiteral("F5") : QStringLiteral("F6");
    // Only a long name is cut short (the tool tip has it whole): the header's second row has room for the rest.
    constexpr int MaxTextWidth = 240;
    sbGun->setText(sbGun->fontMetrics().elidedText(QStringLiteral("Schuss: %1").arg(WaveLabel(event, contest, wave)),
                                                   Qt::ElideRight, MaxTextWidth));
    sbGun->setToolTip(fired ? QStringLiteral("Alle Startschüsse gefallen; korrigieren unter Veranstaltung (Alt+V)")
                            : QStringLiteral("Startschuss für %1 (%2); der Pfeil wählt die Welle")
                                  .arg(WaveLabel(event, contest, wave).toHtmlEscaped(), key));
    // Once the race has left Idle, a next wave that is already fired disables the button; before
    // the start, it stays usable.
    sbGun->setEnabled(!fired || Race().State() == RaceState::Idle);
    // One contest of one wave: the race as without an event, F5 alone.
    sbGun->setVisible(event.Contests.size() > 1 || event.Contests.first().Waves.size() > 1);
    // The new text and visibility change the button's width, so the header is laid out again.
    ArrangeHeader();
}

void MainWindow::sbGunClick()
{
    session_->FireGun();
}

void MainWindow::sbEventClick()
{
    EventDialog dialog(session_->RaceEvent(), this);
    // A cancelled dialog returns here and leaves the session's event untouched.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // One correction, one undo step, however many guns it changed.
    session_->CorrectEvent(dialog.Result());
}
