#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

class QFrame;
class QLabel;
class SevenSegmentDigit;

// The two-row seven-segment read-out (the timer panel holder `PanelTimerOwner`):
// the clock row shows the running or final race time, the finish row the time
// of the latest finisher. Leading zeros are dimmed so only significant digits
// light up.
class TimeDisplay : public QWidget
{
    Q_OBJECT

public:
    static constexpr int OwnerWidth = 446;
    static constexpr int OwnerHeight = 241;
    static constexpr int BevelWidth = 5;

    explicit TimeDisplay(QWidget* parent = nullptr);

    // Row 0 is the clock row, row 1 the finish row; other rows are ignored.
    void ShowTime(int row, int32_t ms);
    void SetDigits(int row, int hours, int minutes, int seconds, int hundredths);
    // 0 whole seconds, 1 tenths, 2 hundredths.
    void ApplyAccuracy(int a);
    void ApplyDigitColours(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4);

    // Digit `index` (0 hours ... 6 hundredths) of a row.
    SevenSegmentDigit* Digit(int row, int index) const;
    QFrame* Panel() const { return panel_; }
    // Dim (index 0) and lit (index 1) colour of each row.
    std::array<uint32_t, 2> ClockColours() const { return colours_[0]; }
    std::array<uint32_t, 2> FinishColours() const { return colours_[1]; }

private:
    static void SetTextColour(QLabel* label, uint32_t colour);

    QFrame* panel_ = nullptr;
    std::array<std::array<SevenSegmentDigit*, 7>, 2> digits_{};
    // ":", "." and "," of each row.
    std::array<std::array<QLabel*, 3>, 2> separators_{};
    // "Std.", "Min.", "Sek." and the fraction's unit below the clock row.
    std::array<QLabel*, 4> units_{};
    std::array<std::array<uint32_t, 2>, 2> colours_{};
};
