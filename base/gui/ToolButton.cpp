/*
 * Builds the flat tool buttons the window uses, storing each picture's name so the window can set
 * the icons once they are drawn.
 */
#include "base/gui/ToolButton.h"

#include <QToolButton>

QToolButton* MakeToolButton(QWidget* parent, const QString& name, const QString& hint, const char* picture,
                            QSize iconSize)
{
    // With a non-null parent, Qt deletes the button along with it.
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setProperty(ToolButtonPicture, QLatin1String(picture));
    button->setIconSize(iconSize);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
