#pragma once

#include <QColor>
#include <QDialog>
#include <QSet>

#include <cstdint>
#include <functional>
#include <optional>

class ColorCombo;
class ComPortMap;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QPlainTextEdit;
class QSpinBox;

// The settings dialog "Einstellungen": time format, light-barrier port and algorithm, race distance, the four
// display colours and the way to the printer set-up. Created once and reused; RunSettingsDialog fills it from the
// settings, shows it and applies what the operator confirmed.
class CfgDialog : public QDialog
{
    Q_OBJECT

public:
    // Shows the colour dialog at `initial`; the colour the operator confirmed, or nothing when cancelled.
    using ColorPicker = std::function<std::optional<QColor>(const QColor& initial, QWidget* parent)>;

    // The port list offers "Keine" and the ports of `ComPortMask` (the probe's result), each with the device `map`
    // gives it; it is not refreshed later.
    CfgDialog(uint32_t ComPortMask, const ComPortMap& map, QWidget* parent = nullptr);

    // The algorithm setting; while it is negative the port list is disabled when the dialog is shown.
    void SetAlg(int alg) { alg_ = alg; }
    // Replaces the system's colour dialog (tests answer it).
    void SetColorPicker(ColorPicker picker) { colorPicker_ = std::move(picker); }

    // The port number of a port list entry; 0 for "Keine" and for no entry.
    int PortOf(int index) const;

    QComboBox* cbDigits = nullptr;
    QComboBox* cbPort = nullptr;
    QComboBox* cbAlg = nullptr;
    QDoubleSpinBox* feDist = nullptr;
    // How finishes are recorded: "Nummer mit Zeit" or "Zeit zuerst, Nummer später".
    QComboBox* cbCapture = nullptr;
    ColorCombo* cbColorCifra = nullptr;
    ColorCombo* cbColorCifra2 = nullptr;
    ColorCombo* cbColorCifraF = nullptr;
    ColorCombo* cbColorFon = nullptr;
    QPushButton* Button1 = nullptr;
    // Live results: off, this computer only, all networks; and the port.
    QComboBox* cbWeb = nullptr;
    QSpinBox* seWebPort = nullptr;
    // Chip timing: the decoders, one "host:port,point" a line, and the minimum finish time.
    QPlainTextEdit* meDecoders = nullptr;
    QSpinBox* seMinFinish = nullptr;
    // The decoders' alarm time, and whether the transponders report the start number.
    QSpinBox* seDecoderAlarm = nullptr;
    QCheckBox* cbBibCoded = nullptr;
    QSpinBox* seEventId = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

signals:
    // The operator picked a time format: the display shows it at once, as a preview.
    void PreviewAccuracy(int acc);
    // "Drucker": the printer set-up of the printer the program prints on.
    void PrinterSetupRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate(uint32_t ComPortMask, const ComPortMap& map);
    void FormShow();
    void cbDigitsChange(int index);
    void cbPortChange(int index);
    void cbColorCifraChange(ColorCombo* list);
    void Button1Click();

    int alg_ = 0;
    ColorPicker colorPicker_;
    // ColorDialog1 starts at black and keeps the last colour chosen in it.
    QColor lastColour_ = Qt::black;
    // The lists whose value is being set from the colour dialog: the change that raises must not open it again.
    QSet<const ColorCombo*> reentry_;
};
