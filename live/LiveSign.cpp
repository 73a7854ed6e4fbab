/*
 * Paints a one-page sign onto any painter and saves it as a PDF. PaintLiveSign measures everything
 * in hundredths of the page's width, so the same layout fits any page size or resolution: a title
 * box, an instruction box below it, the QR code of the address drawn square by square, and the
 * address in small type underneath. WriteLiveSign runs that painter on a margin-free A4 page at
 * 300 dots per inch. It judges success only by whether the written file has any bytes.
 */
#include "live/LiveSign.h"

#include "live/QrCode.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

void PaintLiveSign(QPainter& painter, const QRectF& page, const QString& raceName, const QString& address)
{
    // On A4 at 300 dpi the page is about 2480 dots wide, so unit is about 24.8 and the title's
    // font about 148 dots tall.
    const qreal unit = page.width() / 100; // a hundredth of the page's width
    painter.save();
    painter.fillRect(page, Qt::white);
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    font.setPixelSize(int(unit * 6));
    painter.setFont(font);
    QRectF text(page.left() + unit * 6, page.top() + unit * 8, page.width() - unit * 12, unit * 18);
    painter.drawText(text, Qt::AlignCenter | Qt::TextWordWrap,
                     raceName.isEmpty() ? QStringLiteral("Live-Ergebnisse") : raceName);
    font.setPixelSize(int(unit * 4.5));
    font.setBold(false);
    painter.setFont(font);
    // The second box starts one unit below the 18-unit title box.
    text.translate(0, unit * 19);
    text.setHeight(unit * 12);
    painter.drawText(text, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Live-Ergebnisse auf dem Telefon:\nCode scannen"));

    // Drawn module by module, so that the code stays sharp at any size.
    const QImage code = QrCodeImage(address, 1);
    if (!code.isNull()) {
        const qreal side = unit * 70;
        // Each image pixel becomes one square: a code 25 pixels wide gives squares of 70/25 = 2.8
        // units. Only black pixels are filled, because the page was already painted white.
        const qreal module = side / code.width();
        const QPointF at(page.center().x() - side / 2, text.bottom() + unit * 3);
        for (int y = 0; y < code.height(); ++y) {
            for (int x = 0; x < code.width(); ++x) {
                if (code.pixelColor(x, y) == Qt::black)
                    painter.fillRect(QRectF(at.x() + x * module, at.y() + y * module, module, module), Qt::black);
            }
        }
        font.setPixelSize(int(unit * 4));
        painter.setFont(font);
        painter.drawText(QRectF(page.left() + unit * 4, at.y() + side + unit * 2, page.width() - unit * 8, unit * 14),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, address);
    }
    painter.restore();
}

bool WriteLiveSign(const QString& path, const QString& raceName, const QString& address, QString* error)
{
    {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(300);
        writer.setTitle(raceName.isEmpty() ? QStringLiteral("Live-Ergebnisse") : raceName);
        QPainter painter;
        if (painter.begin(&writer)) {
            PaintLiveSign(painter, QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height())), raceName, address);
            painter.end();
        }
    }
    if (QFile(path).size() > 0)
        return true;
    if (error)
        *error = QStringLiteral("Der Aushang konnte nicht als „%1“ gespeichert werden.").arg(path);
    return false;
}
