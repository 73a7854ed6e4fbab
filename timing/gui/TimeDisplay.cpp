/*
 * Builds the two-row timer panel at fixed pixel positions inside one frame: separator labels, unit
 * labels under the clock row, then seven digits per row. ShowTime splits milliseconds through
 * DigitTime, and SetDigits uses RowDigits to decide which digits are lit, then colours each digit,
 * separator and unit label from that row's dim/lit pair in colours_. ApplyAccuracy hides the
 * fraction digits and narrows and recentres the frame. ApplyDigitColours sets colours_ and resets
 * every colour.
 */
#include "timing/gui/TimeDisplay.h"

#include "base/Colour.h"
#include "timing/DigitTime.h"
#include "timing/gui/DisplayFont.h"
#include "timing/gui/SevenSegmentDigit.h"

#include <QFrame>
#include <QLabel>

namespace {
// Each digit is 89 high, so the clock row ends at 100, above the finish row at 136.
constexpr std::array<int, 2> RowTops = {11, 136};
// Hours first; the 80-pixel steps leave room for the separators at 61, 192 and 320, e.g. the ":"
// between the hours digit ending at 53 and the minutes at 88.
constexpr std::array<int, DigitRow::Count> DigitLefts = {8, 88, 136, 216, 264, 344, 392};
constexpr std::array<std::array<const char*, DigitRow::Count>, 2> DigitNames = {{
    {"Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8"},
    {"Digit13", "Digit15", "Digit16", "Digit18", "Digit19", "Digit21", "Digit22"},
}};

// ":" after the hours, "." after the minutes, "," before the fraction; the
// lower two sit deeper so that they stand on the digits' base line.
constexpr std::array<int, 3> SeparatorLefts = {61, 192, 320};
constexpr std::array<int, 3> SeparatorDrops = {0, 30, 30};
constexpr std::array<const char*, 3> SeparatorTexts = {":", ".", ","};
constexpr std::array<std::array<const char*, 3>, 2> SeparatorNames = {{
    {"LabHour", "LabMin", "LabSec"},
    {"LabHour2", "LabMin2", "LabSec2"},
}};

struct Unit
{
    const char* name;
    const char* text;
    int left;
};
constexpr int UnitTop = 106;
constexpr std::array<Unit, 4> Units = {{
    {"Lab_Hour", "Std.", 12},
    {"Lab_Min", "Min.", 116},
    {"Lab_sek", "Sek.", 244},
    {"Lab_100", "1/100", 366},
}};
// Indices into units_ and into each row of digits_ and separators_ that ApplyAccuracy toggles.
constexpr int FractionUnit = 3;
constexpr int Tenths = 5;
constexpr int Hundredths = 6;
constexpr int FractionSeparator = 2;

} // namespace

TimeDisplay::TimeDisplay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelTimerOwner"));
    setFixedSize(OwnerWidth, OwnerHeight);

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("PanelTimer"));
    panel_->setAutoFillBackground(true);
    panel_->setGeometry(0, 0, OwnerWidth, OwnerHeight);

    // Labels first: where a separator touches a digit the opaque digit stays on
    // top, so a digit's repaint never drags a label along.
    const QFont separatorFont = DisplayFont(QStringLiteral("Liberation Serif"), 64, true);
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 3; ++i) {
            auto* label = new QLabel(QString::fromLatin1(SeparatorTexts[i]), panel_);
            label->setObjectName(QString::fromLatin1(SeparatorNames[row][i]));
            label->setFont(separatorFont);
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setGeometry(SeparatorLefts[i], RowTops[row] + SeparatorDrops[i], 25, 81);
            separators_[row][i] = label;
        }
    }
    const QFont unitFont = DisplayFont(QStringLiteral("Liberation Sans"), 19, true);
    for (int i = 0; i < int(Units.size()); ++i) {
        auto* label = new QLabel(QString::fromLatin1(Units[i].text), panel_);
        label->setObjectName(QString::fromLatin1(Units[i].name));
        label->setFont(unitFont);
        label->setAlignment(Qt::AlignCenter);
        label->adjustSize();
        label->move(Units[i].left, UnitTop);
        units_[i] = label;
    }
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < DigitRow::Count; ++i) {
            auto* digit = new SevenSegmentDigit(panel_);
            digit->setObjectName(QString::fromLatin1(DigitNames[row][i]));
            digit->setGeometry(DigitLefts[i], RowTops[row], 45, 89);
            digits_[row][i] = digit;
        }
    }

    // Colours go first, so colours_ already holds the pairs that SetDigits reads during ShowTime.
    ApplyDigitColours(Colour::clBlack, Colour::clYellow, Colour::clDarkGrey, Colour::clLime);
    ShowTime(0, 0);
    ShowTime(1, 0);
    ApplyAccuracy(2);
}

void TimeDisplay::ShowTime(int row, int32_t ms)
{
    const DigitTime time = DigitTime::FromMs(ms);
    SetDigits(row, time.Hours, time.Minutes, time.Seconds, time.Hundredths);
}

void TimeDisplay::SetDigits(int row, int hours, int minutes, int seconds, int hundredths)
{
    if (row != 0 && row != 1)
        return;
    // Lit[i] indexes the row's pair, 0 for dim and 1 for lit.
    const DigitRow state = RowDigits(row, {hours, minutes, seconds, hundredths});
    const auto& pair = colours_[row];
    for (int i = 0; i < DigitRow::Count; ++i) {
        digits_[row][i]->SetValue(state.Values[i]);
        digits_[row][i]->SetColorOn(Colour::ToQColor(pair[state.Lit[i]]));
    }
    // Each separator (and unit label) follows the digit to its left.
    for (int i = 0; i < 3; ++i)
        SetTextColour(separators_[row][i], pair[state.Lit[2 * i]]);
    // Only the clock row has unit labels; the fraction's unit follows the seconds' last digit, as
    // the "," does.
    if (row == 0) {
        SetTextColour(units_[0], pair[state.Lit[0]]);
        SetTextColour(units_[1], pair[state.Lit[2]]);
        SetTextColour(units_[2], pair[state.Lit[4]]);
        SetTextColour(units_[3], pair[state.Lit[4]]);
    }
}

void TimeDisplay::ApplyAccuracy(int a)
{
    // Only a hand-edited setting can be out of range: keep the layout as it is
    // rather than show a half-fitting one.
    if (a < 0 || a > 2)
        return;

    for (int row = 0; row < 2; ++row) {
        digits_[row][Hundredths]->setVisible(a == 2);
        digits_[row][Tenths]->setVisible(a > 0);
        separators_[row][FractionSeparator]->setVisible(a > 0);
    }

    // At 2 the frame keeps the full width; otherwise it ends BevelWidth past the first hidden
    // element, e.g. a == 1 gives 392 + 5 = 397 and a == 0 gives 320 + 5 = 325.
    int panelWidth = width();
    if (a == 0)
        panelWidth = separators_[0][FractionSeparator]->x() + BevelWidth;
    else if (a == 1)
        panelWidth = digits_[0][Hundredths]->x() + BevelWidth;
    // Centred in the fixed 446-wide owner, e.g. (446 - 397) / 2 = 24.
    panel_->setGeometry((width() - panelWidth) / 2, 0, panelWidth, panel_->height());

    QLabel* fraction = units_[FractionUnit];
    // a == 1 gives "1/10" at 346 and a == 2 gives "1/100" at 366; at 0 the label is hidden.
    fraction->setText(QStringLiteral("1/") + QString::number(a * 90 - 80));
    fraction->adjustSize();
    fraction->move(a * 20 + 326, UnitTop);
    fraction->setVisible(a > 0);
}

void TimeDisplay::ApplyDigitColours(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4)
{
    // Both rows dim with c3; the clock row lights with c2 and the finish row with c4.
    colours_ = {{{c3, c2}, {c3, c4}}};

    QPalette palette = panel_->palette();
    palette.setColor(QPalette::Window, Colour::ToQColor(c1));
    panel_->setPalette(palette);

    // Every digit and label shows c2 until the next SetDigits applies the dim/lit choice; off
    // segments and background both take c1, so unlit segments blend into the panel.
    for (const auto& row : digits_) {
        for (SevenSegmentDigit* digit : row) {
            digit->SetColorOn(Colour::ToQColor(c2));
            digit->SetColorOff(Colour::ToQColor(c1));
            digit->SetColor(Colour::ToQColor(c1));
        }
    }
    for (const auto& row : separators_) {
        for (QLabel* label : row)
            SetTextColour(label, c2);
    }
    for (QLabel* label : units_)
        SetTextColour(label, c2);
}

SevenSegmentDigit* TimeDisplay::Digit(int row, int index) const
{
    if (row < 0 || row > 1 || index < 0 || index >= DigitRow::Count)
        return nullptr;
    return digits_[row][index];
}

void TimeDisplay::SetTextColour(QLabel* label, uint32_t colour)
{
    const QColor wanted = Colour::ToQColor(colour);
    // Skips setPalette when the colour already matches, so repeated SetDigits calls leave
    // unchanged labels alone.
    if (label->palette().color(QPalette::WindowText) == wanted)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, wanted);
    label->setPalette(palette);
}
