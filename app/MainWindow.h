#pragma once

#include "protocol/SaveFilter.h"
#include "settings/Settings.h"
#include "settings/SettingsHost.h"
#include "timing/ComPortMap.h"
#include "timing/RaceControl.h"

#include <QMainWindow>

#include <memory>
#include <utility>

class CfgDialog;
class DatePanel;
class FDlgYesNo;
class HelpWindow;
class JournalLock;
class JournalRecovery;
class LightBarrier;
class RaceJournal;
class ProtocolPrinter;
class SerialPort;
class ProtocolTable;
class ProtocolView;
class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class RaceButton;
class RaceInputs;
class TickSource;
class TimeDisplay;

// The program's main window: it owns the race, the protocol and the settings
// values, lays out the controls that show them and forwards the operator's
// actions. The rules live in RaceControl and ProtocolTable.
class MainWindow : public QMainWindow, private SettingsHost
{
    Q_OBJECT

public:
    // `ports` says which device each COM number means; tests give one that
    // points away from the machine's real serial devices. `journalPath` is the
    // race journal that keeps every finish safe from a crash; empty: none.
    MainWindow(const TickSource& ticks, const ComPortMap& ports, const QString& journalPath, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Race actions and the hidden commands that carry them.
    void mStartClick();
    void mLAPClick();
    void mStopClick();
    void mResetClick();
    void EnableRaceInputs(bool on);
    void UpdateProtocolButtons();
    void ClockTimer();

    // Header and shell.
    void bHelpClick();
    void bInfoClick();
    void bCFGClick();
    void sbPrintClick();
    void bExitClick();
    void OpenWebSite();
    void FormCloseQuery(bool& CanClose);
    void FormDestroy();

    // The protocol's files.
    void sbSaveClick();
    void sbLoadClick();
    void sbHTMLClick();
    void sbWordClick();
    void sbExcelClick();
    bool SaveExitProtocol();
    QString HelpFile() const { return helpFile_; }

    RaceControl& Race() { return *race_; }
    ProtocolTable& Table() { return *table_; }
    Settings& Config() { return settings_; }
    FDlgYesNo& ConfirmDialog() { return *FDlgYesNo_; }
    LightBarrier& Barrier() { return *barrier_; }
    CfgDialog& SettingsDialog();
    // Built on first use: they cost more start-up time than the whole window.
    QFileDialog& SaveDialog();
    QFileDialog& OpenDialog();
    ProtocolPrinter& Printer();
    RaceJournal* Journal() { return journal_.get(); }
    uint32_t ComPortMask = 0;

    QAction* mStart = nullptr;
    QAction* mLAP = nullptr;
    QAction* mStop = nullptr;
    QAction* mReset = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the settings dialog's confirmation needs of the window.
    void ApplyAccuracy(int acc) override;
    void ApplyDigitColours() override;
    void ShowTime(int row, int32_t ms) override;
    bool RaceRunning() const override;
    int32_t StoppedTime() const override;
    void ClosePort() override;
    void OpenPort() override;
    bool PortOpen() const override;
    void SetBarrierMode(bool automatic) override;
    void FocusTimingPanel() override;

    void FormCreate();
    void RecoverJournal(const QString& journalPath);
    void RestoreRace(const JournalRecovery& recovery);
    void BuildFileDialogs();
    QString dialogFolder_;
    void ShowFileError(const QString& text);
    void ShowNotice(const QString& text);
    void BuildUi();
    QWidget* BuildHeader();
    QWidget* BuildTimingArea();
    QWidget* BuildProtocolArea();
    void BuildCommands();
    void ApplyRaceState();
    void ShowFinishRow(int row);
    bool RouteRaceInput(QObject* watched, QEvent* event);
    bool IsUnmarkedRepeat(QEvent* event);

    const TickSource& ticks_;
    ComPortMap ports_;
    Settings settings_;
    ProtocolTable* table_ = nullptr;
    std::unique_ptr<RaceControl> race_;

    // Controls, named as the operator's manual and the protocol code know them.
    TimeDisplay* Display = nullptr;
    RaceButton* bSTART = nullptr;
    RaceButton* bLAP = nullptr;
    RaceButton* bSTOP = nullptr;
    RaceButton* bRESET = nullptr;
    QLabel* LabelNr = nullptr;
    QComboBox* cbStartN = nullptr;
    QLabel* LabSpeed1 = nullptr;
    QLabel* LabSpeed2 = nullptr;
    QComboBox* cbCurrDist = nullptr;
    QLineEdit* eCurrSpeed = nullptr;
    QToolButton* sbCurrSpeed = nullptr;
    QToolButton* sbLoadList = nullptr;
    QToolButton* sbLoad = nullptr;
    QToolButton* sbSave = nullptr;
    QToolButton* sbPrint = nullptr;
    QToolButton* sbWord = nullptr;
    QToolButton* sbExcel = nullptr;
    QToolButton* sbHTML = nullptr;
    QToolButton* bHelp = nullptr;
    QToolButton* bCFG = nullptr;
    QToolButton* bInfo = nullptr;
    DatePanel* PanelDate = nullptr;
    ProtocolView* SortGrid1 = nullptr;
    FDlgYesNo* FDlgYesNo_ = nullptr;
    CfgDialog* CfgDialog_ = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    SaveFilter saveFilter_;
    QWidget* PanelLeft = nullptr;
    RaceInputs* inputs_ = nullptr;
    QTimer* Clock = nullptr;
    QTimer* TimerGesperrt = nullptr;
    HelpWindow* helpWindow_ = nullptr;
    std::unique_ptr<SerialPort> ComPort;
    std::unique_ptr<LightBarrier> barrier_;
    std::unique_ptr<ProtocolPrinter> printer_;
    // Declared first, so that it is released after the journal has stopped.
    std::unique_ptr<JournalLock> journalLock_;
    std::unique_ptr<RaceJournal> journal_;
    QTimer* journalHeartbeat_ = nullptr;
    // The exit save's file; empty: the executable's name (ExitProtocolFileName).
    QString exitProtocolName_;
    QString helpFile_;
    QObject* inputRouter_ = nullptr;
    bool routingKey_ = false;
    // Key and time stamp of the latest key release.
    std::pair<int, quint64> lastRelease_;
};
