/*
 * A push button for race actions that fires on the mouse press rather than on a click. It uses a
 * large display font and a fixed caption colour, and its face colour is one of the ButtonFace
 * values. The constructor starts on the system button colour, and callers change it through
 * SetFace as the race state moves on. A mouse press emits MouseDown, while Enter and Space go
 * through click().
 */
#include "timing/RaceButton.h"

#include "settings/Colour.h"
#include "timing/DisplayFont.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

RaceButton::RaceButton(const QString& caption, const QColor& fontColour, QWidget* parent) : QPushButton(caption, parent)
{
    setFont(DisplayFont(QStringLiteral("Liberation Sans"), 24, true));
    // Not auto-default, so Enter pressed elsewhere in a dialog does not press this button.
    setAutoDefault(false);
    QPalette palette = this->palette();
    // Setting both groups keeps the caption colour when the window loses focus.
    palette.setColor(QPalette::Active, QPalette::ButtonText, fontColour);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, fontColour);
    setPalette(palette);
    SetFace(ButtonFace::BtnFace);
}

void RaceButton::SetFace(ButtonFace face)
{
    face_ = face;
    // Starting from the application palette lets BtnFace restore the system colour after an
    // earlier custom face.
    QColor colour = QApplication::palette().color(QPalette::Button);
    switch (face) {
    case ButtonFace::BtnFace:
        break;
    case ButtonFace::Green:
        colour = Colour::ToQColor(Colour::clGreen);
        break;
    case ButtonFace::Yellow:
        colour = Colour::ToQColor(Colour::clYellow);
        break;
    case ButtonFace::Red:
        colour = Colour::ToQColor(Colour::clRed);
        break;
    case ButtonFace::Black:
        colour = Colour::ToQColor(Colour::clBlack);
        break;
    }
    QPalette palette = this->palette();
    palette.setColor(QPalette::Button, colour);
    setPalette(palette);
}

void RaceButton::mousePressEvent(QMouseEvent* event)
{
    // No press/release cycle of QPushButton: the press itself is the action,
    // and a release must not fire it a second time.
    event->accept();
    // A disabled button still swallows the press; it just emits nothing.
    if (isEnabled())
        emit MouseDown();
}

void RaceButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void RaceButton::keyPressEvent(QKeyEvent* event)
{
    // Enter activates the focused button, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
