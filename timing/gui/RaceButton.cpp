#include "timing/gui/RaceButton.h"

#include "base/Colour.h"
#include "timing/gui/DisplayFont.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {
// The style's frame and its inner light line.
constexpr int FrameWidth = 2;
} // namespace

RaceButton::RaceButton(const QString& caption, const QColor& fontColour, QWidget* parent) : QPushButton(caption, parent)
{
    setFont(DisplayFont(QStringLiteral("Liberation Sans"), 24, true));
    setAutoDefault(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Active, QPalette::ButtonText, fontColour);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, fontColour);
    setPalette(palette);
    SetFace(ButtonFace::BtnFace);
}

void RaceButton::SetFace(ButtonFace face)
{
    face_ = face;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Button, FaceColour());
    setPalette(palette);
}

QColor RaceButton::FaceColour() const
{
    switch (face_) {
    case ButtonFace::BtnFace:
        break;
    case ButtonFace::Green:
        return Colour::ToQColor(Colour::clGreen);
    case ButtonFace::Yellow:
        return Colour::ToQColor(Colour::clYellow);
    case ButtonFace::Red:
        return Colour::ToQColor(Colour::clRed);
    case ButtonFace::Black:
        return Colour::ToQColor(Colour::clBlack);
    }
    return QApplication::palette().color(QPalette::Button);
}

void RaceButton::paintEvent(QPaintEvent*)
{
    // The style shades a face it draws; the operator reads the race state from
    // the colour, so the face inside the frame is filled with it as it is.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    painter.fillRect(rect().adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth), FaceColour());
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
}

void RaceButton::mousePressEvent(QMouseEvent* event)
{
    // No press/release cycle of QPushButton: the press itself is the action,
    // and a release must not fire it a second time.
    event->accept();
    if (isEnabled())
        emit MouseDown();
}

void RaceButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void RaceButton::keyPressEvent(QKeyEvent* event)
{
    // Enter activates the focused button, as Space does: once per press, not per key repeat.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
