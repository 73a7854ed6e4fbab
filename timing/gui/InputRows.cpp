/*
 * Builds the input rows' children at absolute pixel positions, each parented to this widget so Qt
 * deletes it along with the rows, and keeps each in a public pointer for RaceInputs to drive. The
 * first row sits at y 3, the second at y 35 to 39, and the notes at y 67. The helpers make labels
 * plain text and boxes editable without insertion.
 */
#include "timing/gui/InputRows.h"

#include "base/gui/ToolButton.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, int x, int y)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText); // some show protocol cells, which come from files
    label->move(x, y);
    return label;
}

QComboBox* MakeBox(QWidget* parent, const QString& name, const QRect& geometry)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    // Editable so a number can be typed; NoInsert keeps Enter from adding the typed text to the
    // list, which then holds only what was loaded.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setGeometry(geometry);
    return box;
}
} // namespace

InputRows::InputRows(QSize buttonIconSize, QWidget* parent) : QWidget(parent)
{
    // The notes label starts at y 67 and is 30 high, ending at 97, inside the fixed 98.
    setFixedHeight(98);
    sbLoadList = MakeToolButton(this, QStringLiteral("sbLoadList"), QStringLiteral("Datenbank laden"), "load-list",
                                buttonIconSize);
    sbLoadList->setGeometry(5, 3, 60, 30);
    LabelNr = MakeLabel(this, QStringLiteral("LabelNr"), QStringLiteral("Nr.:"), 74, 6);
    cbStartN = MakeBox(this, QStringLiteral("cbStartN"), QRect(112, 3, 81, 30));
    // The distance box sits in the gap of this caption.
    LabSpeed1 = MakeLabel(this, QStringLiteral("LabSpeed1"), QStringLiteral("Strecke:                     km"), 30, 39);
    // At x 113 with width 98 it spans 113 to 211.
    cbCurrDist = MakeBox(this, QStringLiteral("cbCurrDist"), QRect(113, 35, 98, 30));
    sbCurrSpeed = MakeToolButton(this, QStringLiteral("sbCurrSpeed"), QStringLiteral("Geschwindigkeit anzeigen"),
                                 "speed", buttonIconSize);
    sbCurrSpeed->setGeometry(266, 39, 57, 22);
    eCurrSpeed = new QLineEdit(QStringLiteral("0,0"), this);
    eCurrSpeed->setObjectName(QStringLiteral("eCurrSpeed"));
    eCurrSpeed->setReadOnly(true);
    eCurrSpeed->setAlignment(Qt::AlignRight);
    eCurrSpeed->setGeometry(328, 35, 55, 30);
    LabSpeed2 = MakeLabel(this, QStringLiteral("LabSpeed2"), QStringLiteral("km/h"), 387, 39);

    // Beside the start-number box, shown only while finishes wait for numbers.
    LabNext = MakeLabel(this, QStringLiteral("LabNext"), QString(), 200, 3);
    // The same height and y as cbStartN, which ends at x 193, so the text lines up beside the box.
    LabNext->setFixedHeight(30);
    QFont nextFont = LabNext->font();
    nextFont.setPixelSize(17);
    nextFont.setBold(true);
    LabNext->setFont(nextFont);
    QPalette nextColours = LabNext->palette();
    nextColours.setColor(QPalette::WindowText, QColor(0, 70, 170));
    LabNext->setPalette(nextColours);
    // Hidden from the start; RaceInputs decides when it appears.
    LabNext->hide();
    // Short notes on recording and corrections; a long one wraps to a second line.
    LabCapture = MakeLabel(this, QStringLiteral("CaptureLabel"), QString(), 112, 67);
    // 112 + 329 ends at x 441; with word wrap, two lines of 13-pixel text fit in the 30-pixel
    // height.
    LabCapture->setFixedSize(329, 30);
    LabCapture->setWordWrap(true);
    QFont hintFont = LabCapture->font();
    hintFont.setPixelSize(13);
    hintFont.setBold(true);
    LabCapture->setFont(hintFont);
}
