#include "live/QrCode.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

QImage QrCodeImage(const QString& text, int scale)
{
    const std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code)
        return {};
    constexpr int QuietZone = 4; // modules of white the readers need around the code
    const int width = code->width;
    QImage image((width + 2 * QuietZone) * scale, (width + 2 * QuietZone) * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            // Bit 0 of each module byte says whether it is dark.
            if (code->data[y * width + x] & 1)
                painter.fillRect((x + QuietZone) * scale, (y + QuietZone) * scale, scale, scale, Qt::black);
        }
    }
    return image;
}
