#pragma once

#include <QString>

class QWidget;

// A warning box whose text is shown as written: Qt's short-hand boxes take a
// text that looks like markup as rich text, and these texts hold paths, typed
// input and file contents.
void PlainWarning(QWidget* parent, const QString& title, const QString& text);
