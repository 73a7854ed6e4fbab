#pragma once

#include <QFont>
#include <QString>

// The font of a large caption (19 pixels and more). It is drawn without
// hinting: at these sizes fitting each glyph to the pixel grid changes nothing
// one can see, yet costs more than drawing it, most of all in the window's
// first paint.
inline QFont DisplayFont(const QString& family, int pixelSize, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}
