#pragma once

#include <QIcon>
#include <QSize>
#include <QString>

// The program's pictures: our own SVG drawings in the resource ":/icons".
// Each is drawn once at the size it is shown, for the screen's pixel ratio. An
// icon that kept its SVG would read and draw it again for every size and state
// it is asked for, which at start-up cost more than the rest of the buttons.
namespace Pictures {

inline constexpr QSize ButtonSize(26, 26);

// Starts drawing every picture on a second thread, while the window is being
// built; the two functions below then take the drawings from there. Needs the
// application object; without this call they draw each picture when asked.
void DrawAhead();

// The picture `name` (without ".svg") for a tool button of ButtonSize.
QIcon ButtonIcon(const QString& name);
// The program's own picture for its windows, at sizes the window system scales from.
QIcon WindowIcon();

} // namespace Pictures
