#pragma once

class QWidget;

// Windows that only show something (notices, the number check, the QR code,
// the announcer's view): during a race they leave the keyboard to the
// start-number box, and the main window sends start numbers and Enter typed
// in one of them to the box. `takesNoKeys`: the window system never gives it
// the keyboard; otherwise it may, for keys of its own (the announcer's F11).
void MarkShowsOnly(QWidget* window, bool takesNoKeys = true);
bool ShowsOnly(const QWidget* window);
