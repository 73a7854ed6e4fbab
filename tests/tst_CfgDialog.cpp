/*
 * Runs the settings dialog through RunSettingsDialog against a fake host that logs every call it
 * receives, so each test can compare the Settings before and after and the exact order of host
 * calls. init builds a fresh Settings, dialog and host for every test. It also swaps the colour
 * picker for a lambda that counts calls, records the colour it starts at and returns a preset
 * answer. Run queues the operator's actions on a zero timer so they run once control is inside
 * RunSettingsDialog, and ends them with a click on OK or Abbrechen.
 */
#include "settings/gui/CfgDialog.h"
#include "settings/gui/ColorCombo.h"
#include "settings/gui/ConfigureSettings.h"
#include "settings/Settings.h"
#include "settings/gui/SettingsHost.h"
#include "settings/ComPortMap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace {
// The main window as the dialog sees it: every call is logged.
class FakeHost : public SettingsHost
{
public:
    // Keeps a reference to the test's Settings, so OpenPort logs the port as the dialog has
    // written it at the moment of the call.
    explicit FakeHost(const Settings& settings) : settings_(settings) {}

    void ApplyAccuracy(int acc) override { log << QStringLiteral("ApplyAccuracy(%1)").arg(acc); }
    void ApplyDigitColours() override { log << QStringLiteral("ApplyDigitColours"); }
    void ShowTime(int row, int32_t ms) override { log << QStringLiteral("ShowTime(%1,%2)").arg(row).arg(ms); }
    bool RaceRunning() const override { return running; }
    int32_t StoppedTime() const override { return stoppedTime; }
    void ClosePort() override
    {
        log << QStringLiteral("ClosePort");
        portOpen = false;
    }
    // Logs before throwing, so a failing open still shows as OpenPort(n); portOpen is set only
    // when the open succeeds.
    void OpenPort() override
    {
        log << QStringLiteral("OpenPort(%1)").arg(settings_.Port);
        if (openFails)
            throw std::runtime_error("Unable to open com port: 2");
        portOpen = true;
    }
    bool PortOpen() const override { return portOpen; }
    void SetBarrierMode(bool automatic) override
    {
        log << (automatic ? QStringLiteral("Auto") : QStringLiteral("Hand"));
    }
    void FocusTimingPanel() override { log << QStringLiteral("Focus"); }
    // Counted instead of logged, so the log comparisons of other tests never see it.
    void ApplyDecoders() override { ++decodersApplied; }

    // The entries about the port and the barrier mode only.
    QStringList PortLog() const
    {
        // Keeps ClosePort and OpenPort(n) through the substring Port, plus the barrier modes;
        // accuracy, colours, times and focus are dropped.
        QStringList entries;
        for (const QString& entry : log) {
            if (entry.contains(QStringLiteral("Port")) || entry == QStringLiteral("Auto") ||
                entry == QStringLiteral("Hand"))
                entries << entry;
        }
        return entries;
    }

    QStringList log;
    int decodersApplied = 0;
    bool running = false;
    int32_t stoppedTime = 0;
    bool portOpen = false;
    bool openFails = false;

private:
    const Settings& settings_;
};

// Only the fields listed here are compared; the decoder settings, minimum time and event id are
// left out.
QString Dump(const Settings& s)
{
    return QStringLiteral("Port=%1 Alg=%2 Acc=%3 Dist=%4 C1=%5 C2=%6 C3=%7 C4=%8 Sound=%9 FilterInd=%10 %11x%12")
        .arg(s.Port)
        .arg(s.Alg)
        .arg(s.Acc)
        .arg(s.Dist)
        .arg(s.C1)
        .arg(s.C2)
        .arg(s.C3)
        .arg(s.C4)
        .arg(s.Sound)
        .arg(s.FilterInd)
        .arg(s.Width)
        .arg(s.Height);
}

// The operator picks an entry of a list.
void Pick(QComboBox* list, int index)
{
    // setCurrentIndex alone does not emit activated, the signal a user's choice sends, so it is
    // emitted by hand to run the dialog's reaction to a pick.
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// COM1, COM3 and COM5 found by the probe.
constexpr uint32_t ThreePorts = 0b10101u | (5u << 16);
// COM n maps to entry n-1: COM1 is /dev/ttyS0, COM3 /dev/ttyS2 and COM5 /dev/ttyUSB0, while COM16
// lies beyond the list and has no device.
const QStringList Devices{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyUSB0"};
} // namespace

class TestCfgDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void controlsAndEntries();
    void portListFromProbe_data();
    void portListFromProbe();
    void cancelUndoesPreview();
    void timeFormat();
    void confirmRepaintsAndRestoresLayout_data();
    void confirmRepaintsAndRestoresLayout();
    void portChoice_data();
    void portChoice();
    void algorithmListFollowsPortChoice();
    void portListOnShow_data();
    void portListOnShow();
    void storedColoursFillTheirLists();
    void pickOtherColour_data();
    void pickOtherColour();
    void colourDialogStartsAtLastColour();
    void distance_data();
    void distance();
    void distanceNotANumber_data();
    void distanceNotANumber();
    void openPortErrorSkipsLastSteps();
    void printerButton();
    void tabFollowsTheRows();
    void decodersAndMinimumTime();

private:
    // Runs the settings action; `during` acts in the shown dialog, which is then closed with OK or Abbrechen.
    void Run(const std::function<void()>& during, bool confirm);

    CfgDialog* dialog_ = nullptr;
    Settings settings_;
    FakeHost* host_ = nullptr;
    int pickerCalls_ = 0;
    QColor pickerInitial_;
    // An empty answer acts as a cancelled colour dialog.
    std::optional<QColor> pickerAnswer_;
};

void TestCfgDialog::init()
{
    // Reset because the test object and its Settings outlive each test function; the host keeps a
    // reference to this member.
    settings_ = Settings();
    // A new dialog per test, so anything it remembers, such as the last picked colour, cannot
    // carry into the next test.
    dialog_ = new CfgDialog(ThreePorts, ComPortMap(Devices));
    host_ = new FakeHost(settings_);
    pickerCalls_ = 0;
    pickerAnswer_.reset();
    dialog_->SetColorPicker([this](const QColor& initial, QWidget*) {
        ++pickerCalls_;
        pickerInitial_ = initial;
        return pickerAnswer_;
    });
}

void TestCfgDialog::cleanup()
{
    delete host_;
    delete dialog_;
}

void TestCfgDialog::Run(const std::function<void()>& during, bool confirm)
{
    // With dialog_ as context object, the lambda runs from the event loop once RunSettingsDialog
    // has shown the dialog, and its final click ends that call.
    QTimer::singleShot(0, dialog_, [this, during, confirm] {
        during();
        QTest::mouseClick(confirm ? dialog_->OKBtn : dialog_->CancelBtn, Qt::LeftButton);
    });
    RunSettingsDialog(*dialog_, settings_, *host_);
    // Whether confirmed or cancelled, the dialog must be hidden once RunSettingsDialog returns.
    QVERIFY(!dialog_->isVisible());
}

void TestCfgDialog::controlsAndEntries()
{
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("Einstellungen"));
    // These object names are the ones the other tests and the tab order look up.
    for (const char* name : {"cbDigits", "cbPort", "cbAlg", "feDist", "cbColorCifra", "cbColorCifra2", "cbColorCifraF",
                             "cbColorFon", "Button1", "OKBtn", "CancelBtn"})
        QVERIFY2(dialog_->findChild<QWidget*>(QLatin1String(name)), name);
    const auto entries = [](QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    };
    // Index and accuracy run opposite: the tests below pair Acc 2 with index 0, Acc 1 with index 1
    // and index 2 with Acc 0.
    QCOMPARE(entries(dialog_->cbDigits), (QStringList{"HH:MM.SS,ms", "HH:MM.SS,s", "HH:MM.SS"}));
    QCOMPARE(entries(dialog_->cbAlg), (QStringList{"Ein", "Aus", "Mit Split"}));
    QCOMPARE(dialog_->Button1->text(), QStringLiteral("Drucker"));
    QCOMPARE(dialog_->CancelBtn->text(), QStringLiteral("Abbrechen"));
    // OK is the default button, so Return in a field confirms the dialog, which distanceNotANumber
    // relies on.
    QVERIFY(dialog_->OKBtn->isDefault());
}

void TestCfgDialog::portListFromProbe_data()
{
    QTest::addColumn<uint>("mask");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("no port found") << 0u << QStringList{"Keine"};
    // The low 16 bits mark found ports, bit 0 for COM1, and the high half gives the highest port
    // number. Bits 0, 2 and 4 with 5 give COM1, COM3 and COM5, each followed by its device in
    // brackets after two spaces.
    QTest::newRow("three ports, ascending")
        << uint(ThreePorts) << QStringList{"Keine", "COM1  (/dev/ttyS0)", "COM3  (/dev/ttyS2)", "COM5  (/dev/ttyUSB0)"};
    // Only the ports up to the number in the high half count.
    QTest::newRow("bits beyond the highest port")
        << (0b10000001u | (1u << 16)) << QStringList{"Keine", "COM1  (/dev/ttyS0)"};
    // Bit 15 with highest port 16 gives COM16, which has no device in the map and so is listed by
    // name only.
    QTest::newRow("port without a device") << ((1u << 15) | (16u << 16)) << QStringList{"Keine", "COM16"};
}

void TestCfgDialog::portListFromProbe()
{
    QFETCH(uint, mask);
    QFETCH(QStringList, entries);

    // A separate dialog per row, since its port list is filled from the mask given at
    // construction.
    const CfgDialog dialog(mask, ComPortMap(Devices));
    QStringList texts;
    for (int i = 0; i < dialog.cbPort->count(); ++i)
        texts << dialog.cbPort->itemText(i);
    QCOMPARE(texts, entries);
}

void TestCfgDialog::cancelUndoesPreview()
{
    settings_.Port = 3;
    settings_.Alg = 1;
    const QString before = Dump(settings_);
    // An open port would log ClosePort if the pick of Keine took effect before OK; the expected
    // log shows it does not.
    host_->portOpen = true;
    Run(
        [this] {
            // Only the time format shows at once: picking index 2 logs ApplyAccuracy(0), while
            // port, colour and distance changes make no host call before confirmation.
            Pick(dialog_->cbDigits, 2);
            Pick(dialog_->cbPort, 0);
            dialog_->cbColorCifra->SetValue(255);
            dialog_->feDist->setValue(5);
        },
        false);
    // Cancel restores every field Dump covers and reapplies the accuracy the fresh Settings hold,
    // logged as ApplyAccuracy(2), before FocusTimingPanel.
    QCOMPARE(Dump(settings_), before);
    QCOMPARE(host_->log, (QStringList{"ApplyAccuracy(0)", "ApplyAccuracy(2)", "Focus"}));
}

void TestCfgDialog::timeFormat()
{
    settings_.Acc = 1;
    int shown = -2;
    Run(
        [this, &shown] {
            // Read before the pick, so it shows how the stored Acc 1 is displayed.
            shown = dialog_->cbDigits->currentIndex();
            Pick(dialog_->cbDigits, 2);
        },
        true);
    QCOMPARE(shown, 1);
    QCOMPARE(settings_.Acc, 0);
    // The pick applies at once, and OK applies the kept value again as the last step before focus.
    QCOMPARE(host_->log.first(), QStringLiteral("ApplyAccuracy(0)"));
    QCOMPARE(host_->log.mid(host_->log.size() - 2), (QStringList{"ApplyAccuracy(0)", "Focus"}));
}

void TestCfgDialog::confirmRepaintsAndRestoresLayout_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("log");

    // With the race stopped, the host shows row 0 at the stopped time, 5000, and row 1 at 0 after
    // the colours change; Hand follows because the host's port is closed.
    QTest::newRow("race stopped") << false << QStringList{"ApplyDigitColours", "ShowTime(0,5000)",
                                                          "ShowTime(1,0)",     "Hand",
                                                          "ApplyAccuracy(2)",  "Focus"};
    // The running clock repaints by itself.
    QTest::newRow("race running") << true << QStringList{"ApplyDigitColours", "Hand", "ApplyAccuracy(2)", "Focus"};
}

void TestCfgDialog::confirmRepaintsAndRestoresLayout()
{
    QFETCH(bool, running);
    QFETCH(QStringList, log);

    host_->running = running;
    host_->stoppedTime = 5000;
    Run([] {}, true);
    QCOMPARE(host_->log, log);
}

void TestCfgDialog::portChoice_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("alg");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("pickPort"); // -1: the operator leaves it
    QTest::addColumn<int>("pickAlg");
    QTest::addColumn<int>("newPort");
    QTest::addColumn<int>("newAlg");
    QTest::addColumn<QStringList>("portLog");

    // List indexes are 0 for Keine, 1 for COM1, 2 for COM3 and 3 for COM5, so pickPort 3 stores
    // port 5. In every row Auto is logged exactly when the host's port is open after the port
    // step. Keeping the same port neither closes nor reopens it, even one that failed to open.
    QTest::newRow("same port") << 3 << 1 << true << -1 << -1 << 3 << 1 << QStringList{"Auto"};
    QTest::newRow("same port that failed to open") << 3 << 1 << false << -1 << -1 << 3 << 1 << QStringList{"Hand"};
    QTest::newRow("same port, other algorithm") << 3 << 0 << true << -1 << 2 << 3 << 2 << QStringList{"Auto"};
    QTest::newRow("another port") << 3 << 1 << true << 3 << 2 << 5 << 2
                                  << QStringList{"ClosePort", "OpenPort(5)", "Auto"};
    QTest::newRow("Keine keeps the algorithm")
        << 3 << 2 << true << 0 << -1 << 0 << 2 << QStringList{"ClosePort", "Hand"};
    // The close is logged even though the port was already shut, then COM1 is opened.
    QTest::newRow("from Keine to a port")
        << 0 << 1 << false << 1 << -1 << 1 << 1 << QStringList{"ClosePort", "OpenPort(1)", "Auto"};
    // Port 7 is not among the probed ports: the stored port falls back to 0 without any ClosePort.
    QTest::newRow("stored port not found") << 7 << 0 << false << -1 << -1 << 0 << 0 << QStringList{"Hand"};
}

void TestCfgDialog::portChoice()
{
    QFETCH(int, port);
    QFETCH(int, alg);
    QFETCH(bool, open);
    QFETCH(int, pickPort);
    QFETCH(int, pickAlg);
    QFETCH(int, newPort);
    QFETCH(int, newAlg);
    QFETCH(QStringList, portLog);

    settings_.Port = port;
    settings_.Alg = alg;
    host_->portOpen = open;
    Run(
        [this, pickPort, pickAlg] {
            if (pickPort >= 0)
                Pick(dialog_->cbPort, pickPort);
            if (pickAlg >= 0)
                Pick(dialog_->cbAlg, pickAlg);
        },
        true);
    QCOMPARE(settings_.Port, newPort);
    QCOMPARE(settings_.Alg, newAlg);
    QCOMPARE(host_->PortLog(), portLog);
}

void TestCfgDialog::algorithmListFollowsPortChoice()
{
    QList<bool> enabled;
    Run(
        [this, &enabled] {
            // With fresh Settings no port is chosen and the algorithm list is disabled; choosing
            // COM3 enables it and Keine disables it again.
            enabled << dialog_->cbAlg->isEnabled();
            Pick(dialog_->cbPort, 2);
            enabled << dialog_->cbAlg->isEnabled();
            Pick(dialog_->cbPort, 0);
            enabled << dialog_->cbAlg->isEnabled();
        },
        false);
    QCOMPARE(enabled, (QList<bool>{false, true, false}));
}

void TestCfgDialog::portListOnShow_data()
{
    QTest::addColumn<int>("alg");
    QTest::addColumn<bool>("portListEnabled");
    QTest::addColumn<int>("algIndex");

    // Only a negative algorithm disables the port list; an algorithm outside the three entries
    // selects none, and cancelling leaves the stored value as it was.
    QTest::newRow("negative algorithm") << -1 << false << -1;
    QTest::newRow("Ein") << 0 << true << 0;
    QTest::newRow("Mit Split") << 2 << true << 2;
    QTest::newRow("algorithm beyond the list") << 9 << true << -1;
}

void TestCfgDialog::portListOnShow()
{
    QFETCH(int, alg);
    QFETCH(bool, portListEnabled);
    QFETCH(int, algIndex);

    settings_.Port = 3;
    settings_.Alg = alg;
    bool enabled = !portListEnabled;
    int index = -2;
    Run(
        [this, &enabled, &index] {
            enabled = dialog_->cbPort->isEnabled();
            index = dialog_->cbAlg->currentIndex();
        },
        false);
    QCOMPARE(enabled, portListEnabled);
    QCOMPARE(index, algIndex);
    QCOMPARE(settings_.Alg, alg);
}

void TestCfgDialog::storedColoursFillTheirLists()
{
    settings_.C1 = 255;
    settings_.C2 = 0x123456;
    settings_.C3 = 8388608;
    settings_.C4 = 4294967295u;
    QList<uint> shown;
    bool otherSelected = false;
    Run(
        [this, &shown, &otherSelected] {
            // The lists pair with the fields as cbColorFon with C1, cbColorCifra with C2,
            // cbColorCifraF with C3 and cbColorCifra2 with C4, as the expected order below fixes.
            shown << dialog_->cbColorFon->Value() << dialog_->cbColorCifra->Value() << dialog_->cbColorCifraF->Value()
                  << dialog_->cbColorCifra2->Value();
            // 0x123456 matches no standard entry, so its list sits on the Other entry.
            otherSelected = dialog_->cbColorCifra->currentIndex() == ColorCombo::OtherIndex;
        },
        true);
    QCOMPARE(shown, (QList<uint>{255, 0x123456, 8388608, 4294967295u}));
    QVERIFY(otherSelected);
    // Filling the lists opens no colour dialog.
    QCOMPARE(pickerCalls_, 0);
    // Confirming without changes writes the stored values back unchanged, 4294967295 included.
    QCOMPARE(Dump(settings_), Dump([] {
                 Settings expected;
                 expected.C1 = 255;
                 expected.C2 = 0x123456;
                 expected.C3 = 8388608;
                 expected.C4 = 4294967295u;
                 return expected;
             }()));
}

void TestCfgDialog::pickOtherColour_data()
{
    QTest::addColumn<std::optional<QColor>>("answer");
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("value");

    // Colours are stored with red in the low byte, so 0x12, 0x34, 0x56 becomes 0x563412. Yellow
    // (255, 255, 0) becomes 65535, which equals standard entry 11 and selects it instead of Other.
    QTest::newRow("pure yellow selects the standard entry")
        << std::optional<QColor>(QColor(255, 255, 0)) << 11 << 65535u;
    QTest::newRow("other colour") << std::optional<QColor>(QColor(0x12, 0x34, 0x56)) << ColorCombo::OtherIndex
                                  << 0x563412u;
    // A cancelled picker stays on Other and leaves C4 at the value a fresh Settings holds.
    QTest::newRow("cancelled keeps the previous user colour")
        << std::optional<QColor>() << ColorCombo::OtherIndex << 16777215u;
}

void TestCfgDialog::pickOtherColour()
{
    QFETCH(std::optional<QColor>, answer);
    QFETCH(int, index);
    QFETCH(uint, value);

    pickerAnswer_ = answer;
    int shownIndex = -2;
    Run(
        [this, &shownIndex] {
            // End selects the last entry, the Other entry that opens the picker.
            QTest::keyClick(dialog_->cbColorCifra2, Qt::Key_End);
            shownIndex = dialog_->cbColorCifra2->currentIndex();
        },
        true);
    QCOMPARE(pickerCalls_, 1);
    // The first picker call of a fresh dialog starts at black.
    QCOMPARE(pickerInitial_, QColor(Qt::black));
    QCOMPARE(shownIndex, index);
    QCOMPARE(settings_.C4, value);
}

void TestCfgDialog::colourDialogStartsAtLastColour()
{
    pickerAnswer_ = QColor(0x12, 0x34, 0x56);
    // This dialog is cancelled, yet the colour picked in it is what the second picker starts at.
    // That holds even in another list and with the second picker cancelled.
    Run([this] { QTest::keyClick(dialog_->cbColorCifra, Qt::Key_End); }, false);
    pickerAnswer_.reset();
    Run([this] { QTest::keyClick(dialog_->cbColorFon, Qt::Key_End); }, false);
    QCOMPARE(pickerCalls_, 2);
    QCOMPARE(pickerInitial_, QColor(0x12, 0x34, 0x56));
}

void TestCfgDialog::distance_data()
{
    QTest::addColumn<int>("dist");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("result");

    // Metres show as kilometres with three decimals and a comma: 42195 gives "42,195", 1 gives
    // "0,001".
    QTest::newRow("marathon") << 42195 << QString() << "42,195" << 42195;
    // Out-of-range values are clamped to 0 to 100000, both in the field and in what OK stores.
    QTest::newRow("beyond 100 km") << 150000 << QString() << "100,000" << 100000;
    QTest::newRow("negative") << -5000 << QString() << "0,000" << 0;
    QTest::newRow("one metre") << 1 << QString() << "0,001" << 1;
    // shown is the text before typing; the typed "21,098" is stored as 21098 metres.
    QTest::newRow("typed half marathon") << 42195 << "21,098"
                                         << "42,195" << 21098;
}

void TestCfgDialog::distance()
{
    QFETCH(int, dist);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, result);

    settings_.Dist = dist;
    QString text;
    Run(
        [this, &text, typed] {
            text = dialog_->feDist->text();
            if (!typed.isEmpty()) {
                dialog_->feDist->setFocus();
                // selectAll makes the typed text replace the shown distance.
                dialog_->feDist->selectAll();
                QTest::keyClicks(dialog_->feDist, typed);
            }
        },
        true);
    QCOMPARE(text, shown);
    QCOMPARE(settings_.Dist, result);
}

void TestCfgDialog::distanceNotANumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("returnKey");

    QTest::newRow("emptied, Return") << QString() << true;
    QTest::newRow("emptied, OK clicked") << QString() << false;
    QTest::newRow("only a comma, Return") << "," << true;
}

// A distance text that is not a number counts as 0 km when the dialog is confirmed.
void TestCfgDialog::distanceNotANumber()
{
    QFETCH(QString, typed);
    QFETCH(bool, returnKey);

    settings_.Dist = 42195;
    bool closedByConfirming = false;
    // The references captured here stay valid because the lambda runs before RunSettingsDialog
    // returns.
    QTimer::singleShot(0, dialog_, [&] {
        dialog_->feDist->setFocus();
        dialog_->feDist->selectAll();
        // Backspace on the selection empties the field before the text, possibly empty, is typed.
        QTest::keyClick(dialog_->feDist, Qt::Key_Backspace);
        QTest::keyClicks(dialog_->feDist, typed);
        if (returnKey)
            QTest::keyClick(dialog_->feDist, Qt::Key_Return);
        else
            QTest::mouseClick(dialog_->OKBtn, Qt::LeftButton);
        closedByConfirming = !dialog_->isVisible();
        // If confirming left the dialog open it is rejected, so RunSettingsDialog returns and the
        // flag check fails.
        if (!closedByConfirming)
            dialog_->reject();
    });
    RunSettingsDialog(*dialog_, settings_, *host_);
    QVERIFY(closedByConfirming);
    QCOMPARE(settings_.Dist, 0);
}

void TestCfgDialog::openPortErrorSkipsLastSteps()
{
    settings_.Port = 3;
    settings_.Alg = 0;
    host_->portOpen = true;
    host_->openFails = true;
    // The exception from OpenPort leaves RunSettingsDialog and Run, so the QVERIFY in Run is
    // skipped and the catch checks the message.
    try {
        Run(
            [this] {
                Pick(dialog_->cbPort, 3);
                Pick(dialog_->cbAlg, 1);
            },
            true);
        QFAIL("no error raised");
    } catch (const std::runtime_error& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Unable to open com port: 2"));
    }
    // The log ends at the failed open: barrier mode, accuracy and focus never follow, though port
    // 5 and algorithm 1 were already stored.
    QCOMPARE(host_->log.mid(host_->log.size() - 2), (QStringList{"ClosePort", "OpenPort(5)"}));
    QCOMPARE(settings_.Port, 5);
    QCOMPARE(settings_.Alg, 1);
}

void TestCfgDialog::printerButton()
{
    QSignalSpy requested(dialog_, &CfgDialog::PrinterSetupRequested);
    bool stillShown = false;
    Run(
        [this, &stillShown] {
            // Button1 only signals PrinterSetupRequested; the dialog stays open and is cancelled
            // afterwards.
            QTest::mouseClick(dialog_->Button1, Qt::LeftButton);
            stillShown = dialog_->isVisible();
        },
        false);
    QCOMPARE(requested.size(), 1);
    QVERIFY(stillShown);
}

// Tab walks the fields as they stand on the dialog, top to bottom, left column
// before the colours, the live results and the buttons last.
void TestCfgDialog::tabFollowsTheRows()
{
    dialog_->show();
    // Every field open to the keyboard: a port and its algorithm, the live results' port.
    dialog_->cbPort->setEnabled(true);
    dialog_->cbAlg->setEnabled(true);
    dialog_->cbWeb->setCurrentIndex(1);
    // The dialog must be the active window, or the focus changes and Tab clicks would not land in
    // it.
    QApplication::setActiveWindow(dialog_);
    QVERIFY(QTest::qWaitForWindowActive(dialog_));
    dialog_->cbDigits->setFocus();
    QStringList order{QApplication::focusWidget()->objectName()};
    // 18 presses give 19 names, from cbDigits through CancelBtn.
    for (int i = 0; i < 18; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, (QStringList{"cbDigits", "cbPort", "cbAlg", "feDist", "cbCapture", "Button1", "cbColorCifra",
                                 "cbColorCifra2", "cbColorCifraF", "cbColorFon", "cbWeb", "seWebPort", "meDecoders",
                                 "seMinFinish", "seDecoderAlarm", "cbBibCoded", "seEventId", "OKBtn", "CancelBtn"}));
}

// The decoders are kept in their plain form, lines that are no address left out; Cancel keeps the old ones.
void TestCfgDialog::decodersAndMinimumTime()
{
    settings_.Decoders = {QStringLiteral("alt:3601,Ziel")};
    Run([this] {
        QCOMPARE(dialog_->meDecoders->toPlainText(), QStringLiteral("alt:3601,Ziel"));
        // Blank lines and "kaputt" are dropped and the space is trimmed; as the expected list
        // shows, ziel comes back as Ziel and zeit2 without a port gets 3601.
        dialog_->meDecoders->setPlainText(
            QStringLiteral(" 192.168.0.10:3601,ziel\n\nkaputt\nzeit2,Start\n[fe80::1]:3602,21097\n"));
        // A fresh Settings shows a 60-second alarm, bib coding off and event id 0.
        QCOMPARE(dialog_->seDecoderAlarm->value(), 60);
        QVERIFY(!dialog_->cbBibCoded->isChecked());
        dialog_->seMinFinish->setValue(90);
        dialog_->seDecoderAlarm->setValue(120);
        dialog_->cbBibCoded->setChecked(true);
        QCOMPARE(dialog_->seEventId->value(), 0);
        dialog_->seEventId->setValue(1111);
    }, true);
    QCOMPARE(settings_.Decoders,
             (QStringList{"192.168.0.10:3601,Ziel", "zeit2:3601,Start", "[fe80::1]:3602,21097"}));
    QCOMPARE(settings_.MinFinishSeconds, 90);
    QCOMPARE(settings_.DecoderAlarmSeconds, 120);
    QVERIFY(settings_.BibCodedTransponders);
    QCOMPARE(settings_.DecoderEventId, 1111);
    // OK applies the decoders exactly once.
    QCOMPARE(host_->decodersApplied, 1);

    Run([this] {
        // The same dialog reopened shows what the first run stored; Abbrechen then keeps the three
        // decoders and bib coding on.
        QCOMPARE(dialog_->seDecoderAlarm->value(), 120);
        QVERIFY(dialog_->cbBibCoded->isChecked());
        QCOMPARE(dialog_->seEventId->value(), 1111);
        dialog_->meDecoders->clear();
        dialog_->cbBibCoded->setChecked(false);
    }, false);
    QCOMPARE(settings_.Decoders.size(), 3);
    QVERIFY(settings_.BibCodedTransponders);
}

QTEST_MAIN(TestCfgDialog)
#include "tst_CfgDialog.moc"
