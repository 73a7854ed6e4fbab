/*
 * Marks a window through a dynamic property that ShowsOnly reads back later.
 */
#include "app/ShowsOnly.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr char ShowsOnlyProperty[] = "showsOnly";
}

void MarkShowsOnly(QWidget* window, bool takesNoKeys)
{
    // The window is not activated when shown, so focus stays where it was.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    if (takesNoKeys)
        window->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    window->setProperty(ShowsOnlyProperty, true);
}

bool ShowsOnly(const QWidget* window)
{
    return window->property(ShowsOnlyProperty).toBool();
}
