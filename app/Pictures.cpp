#include "app/Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QPixmap>

#include <future>

namespace {

const QString WindowPicture = QStringLiteral("taktora-marathon");

// Two sizes the window system scales the window icon from, not every size it might ask for.
QList<QSize> Sizes(const QString& name)
{
    if (name == WindowPicture)
        return {QSize(32, 32), QSize(64, 64)};
    return {Pictures::ButtonSize};
}

QString Key(const QString& name, QSize size)
{
    return name + u'@' + QString::number(size.width());
}

// Drawn through Qt's SVG image plugin, which is loaded with the first picture:
// on the second thread, not with the program. An image (unlike a pixmap) may
// be made on any thread.
QImage Draw(const QString& name, QSize size, qreal ratio)
{
    QImageReader reader(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
    reader.setScaledSize(size * ratio);
    QImage image = reader.read();
    image.setDevicePixelRatio(ratio);
    return image;
}

// Drawings made ahead, each taken once; later requests draw anew.
std::future<QHash<QString, QImage>> ahead;
QHash<QString, QImage> drawn;

QIcon Icon(const QString& name)
{
    if (ahead.valid())
        drawn = ahead.get();
    QIcon icon;
    for (const QSize size : Sizes(name)) {
        QImage image = drawn.take(Key(name, size));
        if (image.isNull())
            image = Draw(name, size, qGuiApp->devicePixelRatio());
        icon.addPixmap(QPixmap::fromImage(std::move(image)));
    }
    return icon;
}

} // namespace

void Pictures::DrawAhead()
{
    if (ahead.valid())
        return;
    const qreal ratio = qGuiApp->devicePixelRatio();
    ahead = std::async(std::launch::async, [ratio] {
        QHash<QString, QImage> images;
        for (const QString& file : QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")})) {
            const QString name = file.chopped(4);
            for (const QSize size : Sizes(name))
                images.insert(Key(name, size), Draw(name, size, ratio));
        }
        return images;
    });
}

QIcon Pictures::ButtonIcon(const QString& name)
{
    return Icon(name);
}

QIcon Pictures::WindowIcon()
{
    return Icon(WindowPicture);
}
