#pragma once

#include <QString>

class QPainter;
class QRectF;

// The A4 sign for the finish area: the race's name, a line for the
// spectators, the QR code large enough to scan from a few metres and the
// address beneath it for those who type.
void PaintLiveSign(QPainter& painter, const QRectF& page, const QString& raceName, const QString& address);

// The sign as a PDF file at `path`; false with the German reason when it cannot be written.
bool WriteLiveSign(const QString& path, const QString& raceName, const QString& address, QString* error);
