#include "app/Pictures.h"

#include <QGuiApplication>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

QIcon Icon(const QString& name, const QList<QSize>& sizes)
{
    QSvgRenderer renderer(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
    const qreal ratio = qGuiApp->devicePixelRatio();
    QIcon icon;
    for (const QSize size : sizes) {
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon Pictures::ButtonIcon(const QString& name)
{
    return Icon(name, {ButtonSize});
}

QIcon Pictures::WindowIcon()
{
    // Two sizes the window system scales from, not every size it might ask for.
    return Icon(QStringLiteral("taktora-marathon"), {QSize(32, 32), QSize(64, 64)});
}
