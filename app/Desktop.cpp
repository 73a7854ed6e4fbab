/*
 * Instance gives the object set by SetInstance, or, while that is null, one SystemDesktop that
 * hands Open to QDesktopServices.
 */
#include "app/Desktop.h"

#include <QDesktopServices>

namespace {
class SystemDesktop final : public Desktop
{
public:
    bool Open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

Desktop* current = nullptr;
} // namespace

Desktop& Desktop::Instance()
{
    static SystemDesktop system;
    return current ? *current : system;
}

void Desktop::SetInstance(Desktop* desktop)
{
    current = desktop;
}
