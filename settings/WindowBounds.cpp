/*
 * Fits the main window's stored size and position to the screen's available area. The size is
 * fitted first, and the position is then fitted against that result.
 */
#include "settings/WindowBounds.h"

#include <QPoint>
#include <QSize>

#include <algorithm>

QSize FitWindowSize(const QSize& stored, const QSize& minimum, const QRect& available)
{
    // A minimum wider than the screen still wins because max is taken last: minimum 800 on a
    // 640-wide screen gives 800.
    const int width = std::max(minimum.width(), std::min(stored.width(), available.width()));
    const int height = std::max(minimum.height(), std::min(stored.height(), available.height()));
    return {width, height};
}

std::optional<QPoint> FitWindowPosition(const std::optional<QPoint>& stored, const QSize& size, const QRect& available)
{
    if (!stored)
        return std::nullopt;
    // When the window is larger than the screen its top left corner stays on the screen.
    const int x =
        std::max(available.left(), std::min(stored->x(), available.left() + available.width() - size.width()));
    const int y =
        std::max(available.top(), std::min(stored->y(), available.top() + available.height() - size.height()));
    return QPoint(x, y);
}
