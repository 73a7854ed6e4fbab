/*
 * Builds the settings dialog's fields and layout, fills the port list once and reacts to the
 * operator's picks while the dialog is open. The constructor creates each field with an object
 * name and places them in a grid of basic settings, a colour box, a live-results box and a
 * chip-timing box. It then sets an explicit tab order, wires the lists to the private handlers and
 * calls FormCreate. No values are loaded here: RunSettingsDialog sets them before exec, and
 * showEvent runs FormShow on each appearance. Colour picks go through colorPicker_, and
 * lastColour_ and reentry_ are shared by all four colour lists.
 */
#include "settings/gui/CfgDialog.h"

#include "settings/gui/ColorCombo.h"
#include "settings/ComPortMap.h"
#include "settings/ComPortProbe.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace {
// The object name lets code and tests find the widget. Entries keep the given order, because
// RunSettingsDialog reads and writes settings as entry indices.
QComboBox* MakeList(QWidget* parent, const QString& name, const QStringList& entries = {})
{
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->addItems(entries);
    return list;
}

// ColorCombo fills its own entries, so only the name is set here.
ColorCombo* MakeColorList(QWidget* parent, const QString& name)
{
    auto* list = new ColorCombo(parent);
    list->setObjectName(name);
    return list;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

// getColor returns an invalid colour when the operator cancels; that becomes nullopt, so callers
// test a single optional.
std::optional<QColor> SystemColorDialog(const QColor& initial, QWidget* parent)
{
    const QColor colour = QColorDialog::getColor(initial, parent);
    if (!colour.isValid())
        return std::nullopt;
    return colour;
}
} // namespace

CfgDialog::CfgDialog(uint32_t ComPortMask, const ComPortMap& map, QWidget* parent)
    : QDialog(parent), colorPicker_(SystemColorDialog)
{
    setObjectName(QStringLiteral("CfgDialog"));
    setWindowTitle(QStringLiteral("Einstellungen"));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    setFont(font);

    // Index 0 is the most precise format; cbDigitsChange and RunSettingsDialog map index i to
    // accuracy 2 - i, so "HH:MM.SS" is accuracy 0.
    cbDigits = MakeList(this, QStringLiteral("cbDigits"),
                        {QStringLiteral("HH:MM.SS,ms"), QStringLiteral("HH:MM.SS,s"), QStringLiteral("HH:MM.SS")});
    // Left empty here; FormCreate adds "Keine" and the probed ports, with each port number as item
    // data.
    cbPort = MakeList(this, QStringLiteral("cbPort"));
    // cbPortChange disables this list while "Keine" (index 0) or no entry is selected.
    cbAlg = MakeList(this, QStringLiteral("cbAlg"),
                     {QStringLiteral("Ein"), QStringLiteral("Aus"), QStringLiteral("Mit Split")});
    cbCapture = MakeList(this, QStringLiteral("cbCapture"),
                         {QStringLiteral("Nummer mit Zeit"), QStringLiteral("Zeit zuerst, Nummer später")});
    feDist = new QDoubleSpinBox(this);
    feDist->setObjectName(QStringLiteral("feDist"));
    // Kilometres from 0 to 100 with three decimals, so one step of the last digit is one metre;
    // RunSettingsDialog converts to and from settings.Dist in metres.
    feDist->setRange(0, 100);
    feDist->setDecimals(3);
    feDist->setSingleStep(1);
    feDist->setAlignment(Qt::AlignRight);
    // A text that is no number (an emptied field) becomes the nearest value in range, 0 km, instead of the previous
    // distance.
    feDist->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);

    auto* left = new QGridLayout;
    // Labels are right-aligned in column 0 and fields take column 1.
    const auto addRow = [left](int row, const QString& label, QWidget* field) {
        left->addWidget(new QLabel(label), row, 0, Qt::AlignRight);
        left->addWidget(field, row, 1);
    };
    addRow(0, QStringLiteral("Uhrzeitformat:"), cbDigits);
    addRow(1, QStringLiteral("Lichtschranke:"), cbPort);
    addRow(2, QStringLiteral("Algorithmus:"), cbAlg);
    // The label "Strecke:                     km" with the edit in its gap.
    auto* distance = new QHBoxLayout;
    distance->addWidget(feDist, 1);
    distance->addWidget(new QLabel(QStringLiteral("km")));
    left->addWidget(new QLabel(QStringLiteral("Strecke:")), 3, 0, Qt::AlignRight);
    left->addLayout(distance, 3, 1);
    addRow(4, QStringLiteral("Erfassung:"), cbCapture);
    Button1 = MakeButton(this, QStringLiteral("Button1"), QStringLiteral("Drucker"));
    // The printer button spans both columns below the rows.
    left->addWidget(Button1, 5, 0, 1, 2);
    // The empty stretch row pushes the rows to the top when the colour box beside them is taller.
    left->setRowStretch(6, 1);

    auto* colours = new QGroupBox(QStringLiteral("Farben"), this);
    auto* colourRows = new QFormLayout(colours);
    cbColorCifra = MakeColorList(colours, QStringLiteral("cbColorCifra"));
    cbColorCifra2 = MakeColorList(colours, QStringLiteral("cbColorCifra2"));
    cbColorCifraF = MakeColorList(colours, QStringLiteral("cbColorCifraF"));
    cbColorFon = MakeColorList(colours, QStringLiteral("cbColorFon"));
    colourRows->addRow(QStringLiteral("Start:"), cbColorCifra);
    colourRows->addRow(QStringLiteral("Stopp:"), cbColorCifra2);
    colourRows->addRow(QStringLiteral("Sonst:"), cbColorCifraF);
    colourRows->addRow(QStringLiteral("Fenster:"), cbColorFon);

    auto* web = new QGroupBox(QStringLiteral("Live-Ergebnisse im Netzwerk"), this);
    auto* webRow = new QHBoxLayout(web);
    cbWeb = MakeList(web, QStringLiteral("cbWeb"),
                     {QStringLiteral("Aus"), QStringLiteral("Nur dieser Computer"), QStringLiteral("Alle Netzwerke")});
    seWebPort = new QSpinBox(web);
    seWebPort->setObjectName(QStringLiteral("seWebPort"));
    // Port 0 is not offered. Without group separators, 8080 is not shown with a thousands
    // separator.
    seWebPort->setRange(1, 65535);
    seWebPort->setGroupSeparatorShown(false);
    webRow->addWidget(cbWeb, 1);
    webRow->addWidget(new QLabel(QStringLiteral("Port:"), web));
    webRow->addWidget(seWebPort);
    // Index 0 is "Aus", so the port field is usable only while live results are on.
    // RunSettingsDialog sets the same state once, because this only fires on a change.
    connect(cbWeb, &QComboBox::currentIndexChanged, seWebPort, [this](int index) { seWebPort->setEnabled(index > 0); });

    auto* chips = new QGroupBox(QStringLiteral("Zeitmessung mit Transpondern (RACE-RESULT-Decoder)"), this);
    auto* chipRows = new QFormLayout(chips);
    meDecoders = new QPlainTextEdit(chips);
    meDecoders->setObjectName(QStringLiteral("meDecoders"));
    meDecoders->setPlaceholderText(QStringLiteral("192.168.0.10:3601,Ziel\n192.168.0.11:3601,Start"));
    meDecoders->setToolTip(QStringLiteral("Ein Decoder je Zeile: Rechner:Port,Punkt (Start, Ziel oder Meter)"));
    meDecoders->setTabChangesFocus(true);
    // The height holds four text lines plus a margin; longer lists scroll instead of growing the
    // dialog.
    meDecoders->setFixedHeight(meDecoders->fontMetrics().lineSpacing() * 4 + 12);
    seMinFinish = new QSpinBox(chips);
    seMinFinish->setObjectName(QStringLiteral("seMinFinish"));
    // The upper limit equals MaxMinFinishSeconds, written here as a literal.
    seMinFinish->setRange(0, 86400);
    seMinFinish->setSuffix(QStringLiteral(" s"));
    seDecoderAlarm = new QSpinBox(chips);
    seDecoderAlarm->setObjectName(QStringLiteral("seDecoderAlarm"));
    // The spin box keeps any value set into it within the same range the settings store enforces.
    seDecoderAlarm->setRange(int(MinDecoderAlarmSeconds), int(MaxDecoderAlarmSeconds));
    seDecoderAlarm->setSuffix(QStringLiteral(" s"));
    seDecoderAlarm->setToolTip(QStringLiteral("Ein Decoder, der während des Rennens so lange getrennt ist "
                                              "oder nichts liefert, löst Alarm aus"));
    cbBibCoded = new QCheckBox(QStringLiteral("Transponder senden die Startnummer"), chips);
    cbBibCoded->setObjectName(QStringLiteral("cbBibCoded"));
    cbBibCoded->setToolTip(QStringLiteral("Der Transpondercode ist die Startnummer, auch wenn die Startliste "
                                          "Transponder nennt"));
    chipRows->addRow(QStringLiteral("Decoder:"), meDecoders);
    chipRows->addRow(QStringLiteral("Zieleinlauf frühestens nach:"), seMinFinish);
    chipRows->addRow(QStringLiteral("Alarm nach Stille von:"), seDecoderAlarm);
    chipRows->addRow(QString(), cbBibCoded);
    seEventId = new QSpinBox(chips);
    seEventId->setObjectName(QStringLiteral("seEventId"));
    // Zero shows as "keine" through the special value text. The limit is int's maximum because
    // QSpinBox holds an int, and RunSettingsDialog clamps the stored id into this range.
    seEventId->setRange(0, std::numeric_limits<int>::max());
    seEventId->setSpecialValueText(QStringLiteral("keine"));
    seEventId->setToolTip(QStringLiteral("Startnummern-Transponder einer anderen Veranstaltung zählen als unbekannt "
                                         "(0: alle zählen)"));
    chipRows->addRow(QStringLiteral("Veranstaltungs-ID:"), seEventId);

    OKBtn = MakeButton(this, QStringLiteral("OKBtn"), QStringLiteral("OK"));
    // As the default button, OK is pressed by Enter.
    OKBtn->setDefault(true);
    CancelBtn = MakeButton(this, QStringLiteral("CancelBtn"), QStringLiteral("Abbrechen"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    buttons->addStretch();

    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addWidget(colours, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(web);
    layout->addWidget(chips);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // A fixed dialog border: the dialog keeps the size its contents need.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Tab follows the rows as they stand, not the order the fields were made in.
    const QList<QWidget*> tabOrder{cbDigits,      cbPort,        cbAlg,         feDist,     cbCapture,
                                   Button1,       cbColorCifra,  cbColorCifra2, cbColorCifraF, cbColorFon,
                                   cbWeb,         seWebPort,     meDecoders,    seMinFinish,   seDecoderAlarm,
                                   cbBibCoded,    seEventId,     OKBtn,         CancelBtn};
    // Each step chains one widget to the next; starting at 1 keeps i - 1 in range and leaves
    // CancelBtn last.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // activated fires only for the operator's picks, not for setCurrentIndex, so filling the
    // dialog raises no preview and changes no enabled state.
    connect(cbDigits, &QComboBox::activated, this, &CfgDialog::cbDigitsChange);
    connect(cbPort, &QComboBox::activated, this, &CfgDialog::cbPortChange);
    // Capturing the list lets one handler serve all four lists and know which one changed.
    for (ColorCombo* list : {cbColorCifra, cbColorCifra2, cbColorCifraF, cbColorFon})
        connect(list, &ColorCombo::Changed, this, [this, list] { cbColorCifraChange(list); });
    connect(Button1, &QPushButton::clicked, this, &CfgDialog::Button1Click);
    // accept and reject end the exec call in RunSettingsDialog with Accepted or Rejected.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // Called last, once cbPort exists; this is the only place the port list is built.
    FormCreate(ComPortMask, map);
}

int CfgDialog::PortOf(int index) const
{
    // A negative index, such as after findData finds no entry, gives 0, the same as "Keine".
    return index >= 0 ? cbPort->itemData(index).toInt() : 0;
}

void CfgDialog::showEvent(QShowEvent* event)
{
    // Runs before the base class shows the dialog, so the port list's enabled state is already
    // right when it appears; alg_ is set before exec.
    FormShow();
    QDialog::showEvent(event);
}

void CfgDialog::FormCreate(uint32_t ComPortMask, const ComPortMap& map)
{
    // Entry 0 is "Keine" with port 0, and RunSettingsDialog relies on index 0 meaning no port.
    cbPort->addItem(QStringLiteral("Keine"), 0);
    // The entry names the Linux device behind the COM number; the number alone is the entry's value.
    for (int port : ComPortNumbers(ComPortMask)) {
        QString text = QStringLiteral("COM") + QString::number(port);
        const QString device = map.Device(port);
        if (!device.isEmpty())
            text += QStringLiteral("  (") + device + u')';
        cbPort->addItem(text, port);
    }
}

void CfgDialog::FormShow()
{
    // Overrides any enabled state cbPortChange or RunSettingsDialog left on cbPort, judging by the
    // algorithm setting alone.
    cbPort->setEnabled(alg_ >= 0);
}

void CfgDialog::cbDigitsChange(int index)
{
    // Index 0 gives 2, 1 gives 1 and 2 gives 0. The host previews the format only while
    // RunSettingsDialog's connection exists.
    emit PreviewAccuracy(2 - index);
}

void CfgDialog::cbPortChange(int index)
{
    // A negative index (no entry) disables the list just like "Keine".
    cbAlg->setEnabled(index > 0);
}

void CfgDialog::cbColorCifraChange(ColorCombo* list)
{
    // Hidden while being filled: a stored colour that selects "Other..." must not open the colour dialog. The
    // re-entry mark stops the change raised by storing the chosen colour from opening it a second time.
    if (isVisible() && !reentry_.contains(list) && list->currentIndex() == ColorCombo::OtherIndex) {
        // The colour dialog opens at the last colour chosen. On cancel nothing changes, and the
        // list stays on "Other..." with its previous user colour.
        if (const std::optional<QColor> chosen = colorPicker_(lastColour_, this)) {
            lastColour_ = *chosen;
            // The mark is set before SetValue because SetValue raises Changed at once and
            // re-enters this method; the inner call sees the mark and only clears it.
            reentry_.insert(list);
            list->SetValue(Colour::FromQColor(*chosen));
        }
    }
    // Cleared on every path so a mark never outlives the call and the next pick of "Other..."
    // opens the dialog again.
    reentry_.remove(list);
}

void CfgDialog::Button1Click()
{
    // The dialog does no printer work itself; whatever is connected to the signal does.
    emit PrinterSetupRequested();
}
