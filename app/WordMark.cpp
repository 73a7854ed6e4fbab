/*
 * Paints the word mark in two coloured parts, each over a black shadow, then a smaller label. It
 * emits Clicked on a left press, and its tooltip shows the web address.
 */
#include "app/WordMark.h"

#include "base/AppInfo.h"
#include "base/Colour.h"
#include "timing/gui/DisplayFont.h"

#include <QMouseEvent>
#include <QPainter>

WordMark::WordMark(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WordMark"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(AppInfo::WebSite);
    brandFont_ = DisplayFont(QStringLiteral("Liberation Sans"), 27, true);
    labelFont_ = DisplayFont(QStringLiteral("Liberation Sans"), 19, true);
}

QSize WordMark::sizeHint() const
{
    const QFontMetrics brand(brandFont_), label(labelFont_);
    // The width of both brand parts, the 6-pixel gap that paintEvent leaves before the label, and
    // the label itself.
    return {brand.horizontalAdvance(AppInfo::WordMarkRed + AppInfo::WordMarkGreen) + 6 +
                label.horizontalAdvance(AppInfo::WordMarkLabel) + 2,
            35};
}

void WordMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetrics brand(brandFont_);
    // Centres the text's ascent-to-descent box vertically: with height 35, ascent 25 and descent 6
    // the baseline is (35+25−6)/2 = 27.
    const int baseline = (height() + brand.ascent() - brand.descent()) / 2;
    int x = 0;
    painter.setFont(brandFont_);
    for (const auto& [text, colour] :
         {std::pair{AppInfo::WordMarkRed, Colour::clRed}, std::pair{AppInfo::WordMarkGreen, Colour::clGreen}}) {
        painter.setPen(Qt::black);
        // The shadow is drawn first, 2 right and 1 down, so that the colour lies on top of it.
        painter.drawText(x + 2, baseline + 1, text);
        painter.setPen(Colour::ToQColor(colour));
        painter.drawText(x, baseline, text);
        x += brand.horizontalAdvance(text);
    }
    painter.setFont(labelFont_);
    painter.setPen(Qt::black);
    painter.drawText(x + 6, baseline, AppInfo::WordMarkLabel);
}

void WordMark::mousePressEvent(QMouseEvent* event)
{
    // Only the left button emits Clicked; other buttons do nothing.
    if (event->button() == Qt::LeftButton)
        emit Clicked();
}
