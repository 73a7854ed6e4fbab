/*
 * A colour list of standard swatches plus one editable "Other..." entry, converting between entry
 * indices and 32-bit colour values. Value and SetValue do the conversion in both directions, and
 * SetUserColour keeps the last entry's swatch in step with userColour_.
 */
#include "settings/gui/ColorCombo.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {
constexpr QSize SwatchSize(36, 12);

QIcon Swatch(uint32_t colour)
{
    QPixmap pixmap(SwatchSize);
    pixmap.fill(Colour::ToQColor(colour));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    // The one-pixel black frame is drawn inside the pixmap; width - 1 and height - 1 keep the
    // right and bottom edges visible.
    painter.drawRect(0, 0, SwatchSize.width() - 1, SwatchSize.height() - 1);
    return QIcon(pixmap);
}
} // namespace

ColorCombo::ColorCombo(QWidget* parent) : QComboBox(parent)
{
    setIconSize(SwatchSize);
    for (uint32_t colour : StandardColours)
        addItem(Swatch(colour), QString());
    addItem(Swatch(userColour_), QStringLiteral("Other..."));
    setCurrentIndex(0);
    // Only the operator's picks arrive here; the program's changes raise Changed in SetValue.
    connect(this, &QComboBox::activated, this, &ColorCombo::Changed);
}

uint32_t ColorCombo::Value() const
{
    const int index = currentIndex();
    // No selection (index -1) and OtherIndex both return the user colour.
    if (index >= 0 && index < OtherIndex)
        return StandardColours[size_t(index)];
    return userColour_;
}

void ColorCombo::SetValue(uint32_t colour)
{
    // An equal value returns before any change, so Changed is not raised.
    if (colour == Value())
        return;
    const auto standard = std::find(StandardColours.begin(), StandardColours.end(), colour);
    if (standard != StandardColours.end()) {
        setCurrentIndex(int(standard - StandardColours.begin()));
    } else {
        SetUserColour(colour);
        setCurrentIndex(OtherIndex);
    }
    emit Changed();
}

void ColorCombo::SetUserColour(uint32_t colour)
{
    userColour_ = colour;
    setItemIcon(OtherIndex, Swatch(colour));
}
