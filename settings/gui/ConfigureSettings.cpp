/*
 * Moves values between Settings and the settings dialog around one modal run. RunSettingsDialog
 * fills every field and connects the time-format preview to the host only for the duration of
 * exec. On confirmation it writes the fields back into Settings and calls the host's apply
 * methods, leaving the light-barrier port for last because opening it can throw.
 */
#include "settings/gui/ConfigureSettings.h"

#include "settings/gui/CfgDialog.h"
#include "settings/gui/ColorCombo.h"
#include "settings/Settings.h"
#include "settings/gui/SettingsHost.h"
#include "settings/SettingsStore.h"
#include "settings/DecoderAddress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace {
// An index outside the list (a hand-edited setting) selects no entry.
void SelectIndex(QComboBox* list, int index)
{
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// The preview connection lasts exactly as long as the dialog is shown.
class PreviewConnection
{
public:
    // The lambda holds host by reference; the destructor disconnects when the enclosing block
    // ends, before RunSettingsDialog returns.
    PreviewConnection(CfgDialog& dialog, SettingsHost& host)
        : connection_(
              QObject::connect(&dialog, &CfgDialog::PreviewAccuracy, [&host](int acc) { host.ApplyAccuracy(acc); }))
    {
    }
    ~PreviewConnection() { QObject::disconnect(connection_); }
    PreviewConnection(const PreviewConnection&) = delete;
    PreviewConnection& operator=(const PreviewConnection&) = delete;

private:
    QMetaObject::Connection connection_;
};
} // namespace

void RunSettingsDialog(CfgDialog& dialog, Settings& settings, SettingsHost& host)
{
    // C2 is the start colour, C4 stop, C1 the window and C3 the rest, matching the dialog's rows.
    dialog.cbColorCifra->SetValue(settings.C2);
    dialog.cbColorCifra2->SetValue(settings.C4);
    dialog.cbColorFon->SetValue(settings.C1);
    dialog.cbColorCifraF->SetValue(settings.C3);
    // Acc 2 selects entry 0, and an Acc outside 0 to 2 selects no entry.
    SelectIndex(dialog.cbDigits, 2 - settings.Acc);
    // A stored port the probe did not find selects no entry.
    dialog.cbPort->setCurrentIndex(settings.Port > 0 ? dialog.cbPort->findData(settings.Port) : 0);
    dialog.cbAlg->setEnabled(settings.Port > 0);
    SelectIndex(dialog.cbAlg, settings.Alg);
    // Taken after the port is selected, so a stored port not in the list gives -1, and any
    // confirmed choice then counts as a change.
    const int OldPortIndex = dialog.cbPort->currentIndex();
    dialog.feDist->setValue(settings.Dist / 1000.0);
    SelectIndex(dialog.cbCapture, settings.Capture);
    dialog.SetAlg(settings.Alg);
    SelectIndex(dialog.cbWeb, settings.Web);
    dialog.seWebPort->setValue(settings.WebPort);
    dialog.seWebPort->setEnabled(settings.Web > 0);
    dialog.meDecoders->setPlainText(settings.Decoders.join(u'\n'));
    dialog.seMinFinish->setValue(settings.MinFinishSeconds);
    dialog.seDecoderAlarm->setValue(settings.DecoderAlarmSeconds);
    dialog.cbBibCoded->setChecked(settings.BibCodedTransponders);
    // The id is clamped into the spin box's range, 0 to int's maximum, before it is narrowed to
    // int.
    dialog.seEventId->setValue(int(std::clamp<qint64>(settings.DecoderEventId, 0, dialog.seEventId->maximum())));

    bool confirmed = false;
    {
        const PreviewConnection preview(dialog, host);
        // The preview connection exists only during exec; the block ends it before the values are
        // read back.
        confirmed = dialog.exec() == QDialog::Accepted;
    }

    if (confirmed) {
        // For example, 42.195 km gives 42195 metres; rounding keeps a floating-point 42194.9999
        // from becoming 42194.
        settings.Dist = int(std::lround(dialog.feDist->value() * 1000));
        // No selection is stored as 0.
        settings.Capture = std::max(dialog.cbCapture->currentIndex(), 0);
        settings.C2 = dialog.cbColorCifra->Value();
        settings.C1 = dialog.cbColorFon->Value();
        settings.C4 = dialog.cbColorCifra2->Value();
        settings.C3 = dialog.cbColorCifraF->Value();
        host.ApplyDigitColours();
        // While the race runs the clock's own refresh repaints.
        if (!host.RaceRunning()) {
            host.ShowTime(0, host.StoppedTime());
            host.ShowTime(1, 0);
        }
        // Acc is stored here but applied only at the end, after the port step.
        settings.Acc = 2 - dialog.cbDigits->currentIndex();
        // Before the light barrier's port, whose error ends the confirmation.
        settings.Web = std::max(0, dialog.cbWeb->currentIndex());
        settings.WebPort = dialog.seWebPort->value();
        host.ApplyWeb();
        // Only what reads as a decoder's address is kept, in its plain form.
        settings.Decoders.clear();
        // Lines are trimmed and blank ones skipped; valid addresses after the eighth (MaxDecoders)
        // are dropped.
        for (const QString& line : dialog.meDecoders->toPlainText().split(u'\n', Qt::SkipEmptyParts)) {
            if (const std::optional<DecoderAddress> address = DecoderAddress::Parse(line.trimmed());
                address && settings.Decoders.size() < MaxDecoders)
                settings.Decoders << address->Text();
        }
        settings.MinFinishSeconds = dialog.seMinFinish->value();
        settings.DecoderAlarmSeconds = dialog.seDecoderAlarm->value();
        settings.BibCodedTransponders = dialog.cbBibCoded->isChecked();
        settings.DecoderEventId = dialog.seEventId->value();
        host.ApplyDecoders();

        const int portIndex = dialog.cbPort->currentIndex();
        // Compared by index: keeping the same port leaves it open, while any other index closes
        // the current port first.
        const bool portChanged = portIndex != OldPortIndex;
        if (portChanged)
            host.ClosePort();
        if (portIndex == 0) {
            settings.Port = 0; // "Keine" keeps the algorithm
        } else {
            settings.Port = dialog.PortOf(portIndex);
            settings.Alg = dialog.cbAlg->currentIndex();
            if (portChanged)
                host.OpenPort();
        }
        // Runs even when the port did not change, taking the mode from PortOpen after the steps
        // above.
        host.SetBarrierMode(host.PortOpen());
    }

    // Also reached on cancel, where it undoes a preview with the stored format; after confirmation
    // it applies the new format.
    host.ApplyAccuracy(settings.Acc);
    host.FocusTimingPanel();
}
