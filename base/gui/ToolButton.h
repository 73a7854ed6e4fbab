#pragma once

#include <QSize>
#include <QString>

class QToolButton;
class QWidget;

// The property in which a tool button names its picture: the window sets the
// pictures once it is built (they are drawn on a second thread meanwhile).
inline constexpr const char* ToolButtonPicture = "picture";

// A flat tool button with a tool tip that takes no focus, so that a click on
// it leaves the focus where it is; `picture` is kept in ToolButtonPicture.
QToolButton* MakeToolButton(QWidget* parent, const QString& name, const QString& hint, const char* picture,
                            QSize iconSize);
