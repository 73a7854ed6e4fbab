#pragma once

#include "settings/SaveFilter.h"
#include "settings/Settings.h"
#include "settings/gui/SettingsHost.h"
#include "settings/ComPortMap.h"
#include "session/RaceSession.h"
#include "live/LiveSnapshot.h"

#include <QMainWindow>

#include <memory>
#include <optional>
#include <tuple>
#include <utility>

class AnnouncerWindow;
class LiveUploadControl;
class CfgDialog;
class DatePanel;
class FDlgYesNo;
class FinishInput;
class HelpWindow;
class LivePublisher;
class LiveServer;
class ParticipantsWindow;
class CertificateWindow;
class ProtocolPrinter;
class ProtocolTable;
class ProtocolView;
class QAction;
class QComboBox;
class QFileDialog;
class QKeyEvent;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class RaceButton;
class RaceInputs;
class DecoderPanel;
class TickSource;
class TimeDisplay;

// The program's main window: it lays out the controls that show the race
// session and the settings values, and hands the operator's actions to the
// session. The rules live in RaceSession and below.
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
    // Enables the controls as the session allows and shows the race state on
    // the race buttons.
    void ApplyControls();
    void ClockTimer();

    // Enter in the start-number box: a finish with the number, or in "Zeit
    // zuerst" mode the number for the earliest finish without one.
    void EnterStartNumber();
    // Corrections of the protocol (MainWindowCorrections.cpp), at the current row.
    void DeleteRowPressed();
    void InsertFinishClick();
    void ShiftNumbers(bool down);
    void UndoCorrection();
    void ShowNumberProblems();

    // Header and shell.
    void bHelpClick();
    void bInfoClick();
    void bCFGClick();
    void sbPrintClick();
    void bExitClick();
    void OpenWebSite();
    void FormCloseQuery(bool& CanClose);
    void FormDestroy();
    // At exit: the live results' last state to the web space.
    void FinishLive();

    // The protocol's files.
    void sbSaveClick();
    void sbLoadClick();
    void sbHTMLClick();
    void sbWordClick();
    void sbExcelClick();
    bool SaveExitProtocol();

    // The event of contests and waves: its dialog (Alt+V) and the gun of the
    // next wave (F6), whose choice the button shows and its menu changes.
    void sbEventClick();
    void sbGunClick();
    QToolButton* EventButton() { return sbEvent; }
    QToolButton* GunButton() { return sbGun; }

    // The start list with names, the participants view and the result lists.
    void sbResultsClick();
    void mCertificateClick();
    void sbParticipantsClick();
    QString HelpFile() const { return helpFile_; }

    RaceSession& Session() { return *session_; }
    const RaceControl& Race() const { return session_->Race(); }
    ProtocolTable& Table() { return session_->Table(); }
    Settings& Config() { return settings_; }
    FDlgYesNo& ConfirmDialog() { return *FDlgYesNo_; }
    CfgDialog& SettingsDialog();
    // Built on first use: they cost more start-up time than the whole window.
    QFileDialog& SaveDialog();
    QFileDialog& OpenDialog();
    ProtocolPrinter& Printer();
    RaceJournal* Journal() { return session_->Journal(); }
    uint32_t ComPortMask = 0;

    // Live results: the web server as the settings say (SettingsHost), the
    // snapshot it and the announcer window show, and the announcer window.
    void ApplyWeb() override;
    void ApplyDecoders() override;
    // The least height that shows the header, the read-out with its input rows and the decoders' panel whole.
    void UpdateMinimumHeight();
    void PublishLive();
    void ShowAnnouncer();
    void ShowLiveUpload();
    // Where the live results take names, clubs, categories and statuses from;
    // read beside the window's thread, so it must read data that stays as it is.
    void SetLiveStartList(LiveStartList startList);
    void UpdateLiveStartList();
    // The addresses a phone opens; the first one is in the QR code.
    QStringList LiveAddresses() const;
    QString LiveRaceName() const;
    LiveServer* Live() { return liveServer_.get(); }
    AnnouncerWindow* Announcer() { return announcer_; }
    LiveUploadControl* LiveUpload() { return liveUpload_; }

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

    void BuildEvent(QHBoxLayout* layout);
    void ShowNextGun();
    void BuildResultControls();
    void UpdateResultControls();
    void ShowRunnerName();
    void ParticipantsLoaded(const ParticipantList& participants, bool isTable, const QString& summary);

    void FormCreate();
    void RecoverJournal(const QString& journalPath);
    // After a reboot: the restored race's gun as the operator confirms it; nothing in the same boot.
    std::optional<QTime> AskRestoredGun();
    void ShowRaceState();
    void BuildFileDialogs();
    QString dialogFolder_;
    void ShowFileError(const QString& text);
    void ShowNotice(const QString& text);
    void BuildUi();
    QWidget* BuildHeader();
    void ArrangeHeader();
    void BuildLive(QWidget* header, QHBoxLayout* layout);
    void ShowLiveAddress();
    QWidget* BuildTimingArea();
    QWidget* BuildProtocolArea();
    void BuildCommands();
    QAction* AddCommand(const char* name, const QString& caption, const QKeySequence& key,
                        void (MainWindow::*handler)());
    void ShowFinishRow(int row);
    void ClearNumberBox();
    bool RouteRaceInput(QObject* watched, QEvent* event);
    bool TakesNumberKeysOf(const QWidget* window, const QKeyEvent& key) const;
    void BuildCorrections();
    void ShowCorrected(int row);
    void ShowCaptureState(const QString& hint = QString());
    void ShowConflict(const FinishConflict& conflict);
    int NextWaitingRow() const;
    void ShowNextWaiting();
    void KeepNextWaitingInView();

    const TickSource& ticks_;
    ComPortMap ports_;
    Settings settings_;
    RaceSession* session_ = nullptr;
    // The timing decoders and their health, below the protocol.
    DecoderPanel* decoderPanel_ = nullptr;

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
    QLabel* LabName = nullptr;
    QToolButton* sbResults = nullptr;
    QToolButton* sbParticipants = nullptr;
    QToolButton* sbEvent = nullptr;
    QToolButton* sbGun = nullptr;
    QAction* mResults = nullptr;
    QAction* mParticipants = nullptr;
    QAction* mCertificate = nullptr;
    ParticipantsWindow* participantsWindow_ = nullptr;
    CertificateWindow* certificateWindow_ = nullptr;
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
    QWidget* header_ = nullptr;
    QHBoxLayout* headerRow1_ = nullptr;
    QWidget* headerRow2_ = nullptr;
    // Two rows, the live address, the height: as the header was arranged last.
    std::optional<std::tuple<bool, bool, int>> headerArranged_;
    ProtocolView* SortGrid1 = nullptr;
    FDlgYesNo* FDlgYesNo_ = nullptr;
    CfgDialog* CfgDialog_ = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    SaveFilter saveFilter_;
    QWidget* PanelLeft = nullptr;
    RaceInputs* inputs_ = nullptr;
    QTimer* Clock = nullptr;
    HelpWindow* helpWindow_ = nullptr;
    // The keyboard, the ZIEL button and the light barrier as sources of finishes.
    std::unique_ptr<FinishInput> finishInput_;
    std::unique_ptr<ProtocolPrinter> printer_;
    QString helpFile_;
    QObject* inputRouter_ = nullptr;
    bool routingKey_ = false;
    // "Zeit zuerst": how many finishes wait for a number, and why a number stayed typed.
    QLabel* captureLabel_ = nullptr;
    // A typed number the chip had finished already, shown until the next number.
    QString conflictShown_;
    // "Zeit zuerst": the place and time of the finish that takes the next number.
    QLabel* nextLabel_ = nullptr;
    // The first press of the double Del that deletes a row: the row and its tick.
    std::optional<std::pair<int, uint32_t>> deletePressed_;
    std::unique_ptr<LiveServer> liveServer_;
    int liveWeb_ = 0; // the Web setting the server listens for
    LiveStartList liveStartList_;
    LivePublisher* livePublisher_ = nullptr;
    QTimer* liveTimer_ = nullptr;
    LiveUploadControl* liveUpload_ = nullptr;
    QPushButton* bLive = nullptr; // the address's QR code; not a picture button
    QPushButton* bLiveAddress = nullptr; // the address as text, beside the code
    QPushButton* bUpload = nullptr; // the state of publishing to the internet
    QToolButton* bAnnouncer = nullptr;
    QAction* mAnnouncer = nullptr;
    AnnouncerWindow* announcer_ = nullptr;
};
