/*
 * Draws one seven-segment digit as eight polygons whose outlines are computed from the widget's
 * current size. A value passes through PatternFor to a mask of Segment bits, SetValueBinary stores
 * that mask, and paintEvent lights each segment whose bit is set. Every setter clamps or masks its
 * input and returns early when nothing changed; otherwise it goes through Redraw, which counts the
 * request and schedules a repaint.
 */
#include "timing/gui/SevenSegmentDigit.h"

#include <QPainter>

#include <algorithm>
#include <array>

namespace {
// Sizes are given for a 45 x 89 digit and scale with the widget.
constexpr qreal DesignWidth = 45;
constexpr qreal DesignHeight = 89;
constexpr qreal Margin = 2; // keeps neighbouring digits apart like on a real read-out

// Indexed by digit; each entry is a mask of Segment bits, read the same way paintEvent reads
// valueBinary_.
constexpr std::array<int, 10> Patterns = {125, 80, 55, 87, 90, 79, 111, 81, 127, 95};
} // namespace

SevenSegmentDigit::SevenSegmentDigit(QWidget* parent)
    : QWidget(parent), colorOn_(Qt::yellow), colorOff_(Qt::black), color_(Qt::black)
{
    // The digit paints every pixel itself, so nothing below it needs repainting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(sizeHint());
}

int SevenSegmentDigit::PatternFor(int value)
{
    // Negative and too-large values fall back to index 0 instead of reading past the array.
    return Patterns[value >= 0 && value <= 9 ? value : 0];
}

void SevenSegmentDigit::SetValue(int value)
{
    if (value == value_)
        return;
    // Value() reports the number as given, so SetValue(12) keeps 12 while the segments show the
    // pattern of 0.
    value_ = value;
    SetValueBinary(PatternFor(value));
}

void SevenSegmentDigit::SetColorOn(const QColor& colour)
{
    if (colour == colorOn_)
        return;
    colorOn_ = colour;
    Redraw();
}

void SevenSegmentDigit::SetColorOff(const QColor& colour)
{
    if (colour == colorOff_)
        return;
    colorOff_ = colour;
    Redraw();
}

void SevenSegmentDigit::SetColor(const QColor& colour)
{
    if (colour == color_)
        return;
    color_ = colour;
    Redraw();
}

void SevenSegmentDigit::SetThickness(int thickness)
{
    // A zero or negative thickness becomes 1, so each bar keeps a width.
    thickness = std::max(thickness, 1);
    if (thickness == thickness_)
        return;
    thickness_ = thickness;
    Redraw();
}

void SevenSegmentDigit::SetSeparation(int separation)
{
    separation = std::max(separation, 0);
    if (separation == separation_)
        return;
    separation_ = separation;
    Redraw();
}

void SevenSegmentDigit::SetValueBinary(int pattern)
{
    // Only the low eight bits, one per Segment, are kept, so higher bits neither show nor trigger
    // a repaint.
    pattern &= 0xff;
    if (pattern == valueBinary_)
        return;
    valueBinary_ = pattern;
    Redraw();
}

void SevenSegmentDigit::Redraw()
{
    // Counts requests, not paints, since update() may merge several requests into one paint event.
    ++redrawRequests_;
    update();
}

QPolygonF SevenSegmentDigit::SegmentShape(int segment) const
{
    // The smaller ratio scales only thickness, separation and margin, while bar ends follow the
    // full width and height; e.g. a 90 x 89 widget gives k = 1, so the bars stay 5 thick but the
    // horizontal ones span almost 90.
    const qreal k = std::min(width() / DesignWidth, height() / DesignHeight);
    const qreal t = thickness_ * k;
    const qreal h = t / 2;
    const qreal s = separation_ * k;
    const qreal left = Margin * k;
    const qreal right = width() - Margin * k;
    const qreal top = Margin * k;
    const qreal bottom = height() - Margin * k;

    // Centre lines of the bars; bars meet there with 45-degree bevels, kept
    // apart by the separation.
    const qreal x1 = left + h;
    const qreal x2 = right - h;
    const qreal yTop = top + h;
    const qreal yMid = (top + bottom) / 2;
    const qreal yBottom = bottom - h;

    // A horizontal bar is a hexagon pointed at both ends and pulled in by s at each end, so it
    // stays clear of the vertical bars.
    const auto across = [&](qreal y) {
        return QPolygonF({{x1 + s, y},
                          {x1 + h + s, y - h},
                          {x2 - h - s, y - h},
                          {x2 - s, y},
                          {x2 - h - s, y + h},
                          {x1 + h + s, y + h}});
    };
    const auto down = [&](qreal x, qreal y1, qreal y2) {
        return QPolygonF({{x, y1 + s},
                          {x + h, y1 + h + s},
                          {x + h, y2 - h - s},
                          {x, y2 - s},
                          {x - h, y2 - h - s},
                          {x - h, y1 + h + s}});
    };

    switch (segment) {
    case SegTop:
        return across(yTop);
    case SegMiddle:
        return across(yMid);
    case SegBottom:
        return across(yBottom);
    case SegUpperLeft:
        return down(x1, yTop, yMid);
    case SegUpperRight:
        return down(x2, yTop, yMid);
    case SegLowerLeft:
        return down(x1, yMid, yBottom);
    case SegLowerRight:
        return down(x2, yMid, yBottom);
    case SegCorner:
        // The corner triangle sits on the outer edges rather than the centre lines, with legs of
        // length t - s.
        return QPolygonF({{right, bottom - t + s}, {right, bottom}, {right - t + s, bottom}});
    default:
        return {};
    }
}

void SevenSegmentDigit::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), color_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Shifting the bit walks SegTop through SegCorner in eight passes; unlit segments are drawn in
    // colorOff_ over the background fill.
    for (int segment = SegTop; segment <= SegCorner; segment <<= 1) {
        painter.setBrush((valueBinary_ & segment) ? colorOn_ : colorOff_);
        painter.drawPolygon(SegmentShape(segment));
    }
}
