#pragma once

#include <QColor>
#include <QPolygonF>
#include <QWidget>

// One seven-segment digit of the time read-out, drawn like an LED/LCD digit.
// Every setter repaints only when the value really changes, so that the 10 ms
// clock refresh redraws just the digits that moved.
class SevenSegmentDigit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    Q_PROPERTY(QColor ColorOn READ ColorOn WRITE SetColorOn)
    Q_PROPERTY(QColor ColorOff READ ColorOff WRITE SetColorOff)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(int Thickness READ Thickness WRITE SetThickness)
    Q_PROPERTY(int Separation READ Separation WRITE SetSeparation)
    Q_PROPERTY(int ValueBinary READ ValueBinary WRITE SetValueBinary)

public:
    // One bit per segment of the pattern.
    enum Segment
    {
        SegTop = 1,
        SegMiddle = 2,
        SegBottom = 4,
        SegUpperLeft = 8,
        SegUpperRight = 16,
        SegLowerLeft = 32,
        SegLowerRight = 64,
        SegCorner = 128, // small triangle in the lower right corner, no digit lights it
    };

    explicit SevenSegmentDigit(QWidget* parent = nullptr);

    // Segment pattern of a digit; anything outside 0 to 9 shows 0.
    static int PatternFor(int value);

    int Value() const { return value_; }
    void SetValue(int value);
    QColor ColorOn() const { return colorOn_; }
    void SetColorOn(const QColor& colour);
    QColor ColorOff() const { return colorOff_; }
    void SetColorOff(const QColor& colour);
    QColor Color() const { return color_; }
    void SetColor(const QColor& colour);
    int Thickness() const { return thickness_; }
    void SetThickness(int thickness);
    int Separation() const { return separation_; }
    void SetSeparation(int separation);
    int ValueBinary() const { return valueBinary_; }
    void SetValueBinary(int pattern);

    // Number of repaints asked for so far (for tests and the benchmark).
    int RedrawRequests() const { return redrawRequests_; }

    // Outline of one segment (a Segment bit) in widget coordinates at the current size.
    QPolygonF SegmentShape(int segment) const;

    QSize sizeHint() const override { return QSize(45, 89); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Redraw();

    int value_ = 0;
    QColor colorOn_;
    QColor colorOff_;
    QColor color_;
    int thickness_ = 5;
    int separation_ = 1;
    int valueBinary_ = 125;
    int redrawRequests_ = 0;
};
