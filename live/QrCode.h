#pragma once

#include <QImage>
#include <QString>

// `text` as a QR code, black on white with the quiet zone around it, each
// module `scale` pixels; a null image when the text does not fit in one.
QImage QrCodeImage(const QString& text, int scale);
