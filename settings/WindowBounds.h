#pragma once

#include <QRect>

#include <optional>

class QPoint;
class QSize;

// The stored bounds of the main window made usable on the screen: stored values are kept without range checks, so
// a hand-edited width of 100000 or a position far off the screen must not hide the window.
//
// The size lies between `minimum` and the screen's available size (never below `minimum`); a stored position is
// moved just far enough that the window lies within `available`. Without a stored position the window system
// places the window (std::nullopt).
QSize FitWindowSize(const QSize& stored, const QSize& minimum, const QRect& available);
std::optional<QPoint> FitWindowPosition(const std::optional<QPoint>& stored, const QSize& size, const QRect& available);
