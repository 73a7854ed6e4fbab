#include "app/DecoderPanel.h"
#include "app/MainWindow.h"
#include "app/PlainMessage.h"

#include "base/AppInfo.h"
#include "app/Application.h"
#include "app/Desktop.h"
#include "app/DialogFolder.h"
#include "app/FDlgYesNo.h"
#include "app/HelpWindow.h"
#include "app/LiveUploadControl.h"
#include "app/Pictures.h"
#include "app/ShowsOnly.h"
#include "app/SleepInhibitor.h"
#include "app/WordMark.h"
#include "base/gui/ToolButton.h"
#include "journal/JournalRecovery.h"
#include "live/LiveServer.h"
#include "protocol/gui/ProtocolPrinter.h"
#include "protocol/ProtocolTable.h"
#include "protocol/gui/ProtocolView.h"
#include "timing/gui/RaceButton.h"
#include "timing/gui/RaceInputs.h"
#include "timing/DurationText.h"
#include "timing/TickSource.h"
#include "settings/gui/CfgDialog.h"
#include "settings/gui/ConfigureSettings.h"
#include "settings/FileTypeLabels.h"
#include "settings/IniSettingsBackend.h"
#include "settings/SettingsStore.h"
#include "settings/WindowBounds.h"
#include "settings/ComPortProbe.h"
#include "sources/FinishInput.h"
#include "timing/gui/DatePanel.h"
#include "timing/gui/DisplayFont.h"
#include "timing/gui/InputRows.h"
#include "timing/gui/TimeDisplay.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QScreen>
#include <QMessageBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QIcon>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <stdexcept>

namespace {
// The header's row, and the window's least height with a header of one row.
constexpr int HeaderRowHeight = 35;
constexpr int MinimumHeight = 426;

QString LocalTimeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// Says what the journal holds, so that the operator can weigh it against the
// protocol files there are.
QString RecoveryQuestion(const JournalRecovery& recovery, const QString& exitProtocolName)
{
    QString question =
        QStringLiteral("Das letzte Rennen wurde nicht ordnungsgemäß beendet. Das Rennjournal reicht bis %1 "
                       "(%2 Zieleinläufe).")
            .arg(LocalTimeText(recovery.LastWallMs()))
            .arg(recovery.FinishCount());
    if (recovery.Incomplete())
        question += QStringLiteral("\n\nDas Rennjournal ist unvollständig: es konnte ab da nicht mehr geschrieben "
                                   "werden, spätere Einträge fehlen.");
    const QFileInfo exitProtocol(exitProtocolName);
    if (exitProtocol.exists() && exitProtocol.lastModified().toMSecsSinceEpoch() > recovery.LastWallMs())
        question +=
            QStringLiteral("\n\nDie Protokolldatei „%1“ ist neuer (gespeichert %2); beim Beenden würde sie "
                           "mit dem wiederhergestellten Protokoll überschrieben.")
                .arg(exitProtocol.absoluteFilePath(), LocalTimeText(exitProtocol.lastModified().toMSecsSinceEpoch()));
    return question + QStringLiteral("\n\nProtokoll wiederherstellen?");
}

QToolButton* MakeSpeedButton(QWidget* parent, const QString& name, const QString& hint, const char* picture)
{
    return MakeToolButton(parent, name, hint, picture, Pictures::ButtonSize);
}

// The pictures are drawn on a second thread while the window is built; taken
// once it is built, they are ready without waiting.
void SetButtonPictures(const QWidget& window)
{
    for (QToolButton* button : window.findChildren<QToolButton*>()) {
        const QString picture = button->property(ToolButtonPicture).toString();
        if (!picture.isEmpty())
            button->setIcon(Pictures::ButtonIcon(picture));
    }
}

// Hands every event of the application to the window first.
class EventRouter : public QObject
{
public:
    EventRouter(std::function<bool(QObject*, QEvent*)> route, QObject* parent)
        : QObject(parent), route_(std::move(route))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return route_(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> route_;
};

bool HasTextField(const QWidget* window)
{
    for (const QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(window))
            continue;
        const auto* line = qobject_cast<const QLineEdit*>(child);
        const auto* text = qobject_cast<const QTextEdit*>(child);
        const auto* plain = qobject_cast<const QPlainTextEdit*>(child);
        if ((line && !line->isReadOnly()) || (text && !text->isReadOnly()) || (plain && !plain->isReadOnly()) ||
            qobject_cast<const QAbstractSpinBox*>(child))
            return true;
    }
    return false;
}
} // namespace

MainWindow::MainWindow(const TickSource& ticks, const ComPortMap& ports, const QString& journalPath, QWidget* parent)
    : QMainWindow(parent), ticks_(ticks), ports_(ports)
{
    setObjectName(QStringLiteral("FormMain"));
    session_ = new RaceSession(ticks_, this);

    Clock = new QTimer(this);
    Clock->setObjectName(QStringLiteral("Clock"));
    Clock->setInterval(10);
    Clock->setTimerType(Qt::PreciseTimer);
    connect(Clock, &QTimer::timeout, this, &MainWindow::ClockTimer);

    BuildUi();
    BuildCommands();
    BuildCorrections();
    inputs_ = new RaceInputs(
        cbStartN, cbCurrDist, eCurrSpeed, sbCurrSpeed, sbLoadList, session_->Race(), ticks_,
        [this] { return settings_.Dist; }, this);
    // The start-number list is opened with the protocol's open dialog, which keeps its folder.
    inputs_->SetFileChooser([this] {
        // Opened on a filter that shows number lists and participants tables alike; the protocol's comes back after.
        const QStringList filters = OpenDialog().nameFilters();
        OpenDialog().setNameFilters(StartListFileFilters());
        OpenDialog().selectNameFilter(StartListFileFilters().constFirst());
        const bool chosen = OpenDialog().exec() == QDialog::Accepted && !OpenDialog().selectedFiles().isEmpty();
        const QString file = chosen ? OpenDialog().selectedFiles().constFirst() : QString();
        OpenDialog().setNameFilters(filters);
        return file;
    });
    BuildResultControls();
    LightBarrier::Commands commands;
    commands.FinishEnabled = [this] { return session_->Race().ActionEnabled(RaceAction::Finish); };
    commands.StopEnabled = [this] { return session_->Race().ActionEnabled(RaceAction::Stop); };
    commands.Finish = [this] { mLAP->trigger(); };
    commands.Lost = [this](const QString& text) { ShowNotice(text); };
    finishInput_ = std::make_unique<FinishInput>(ticks_, ports_, settings_, commands);
    FormCreate();
    ApplyWeb();
    inputRouter_ =
        new EventRouter([this](QObject* watched, QEvent* event) { return RouteRaceInput(watched, event); }, this);
    QCoreApplication::instance()->installEventFilter(inputRouter_);
    FDlgYesNo_ = new FDlgYesNo(this);
    SetButtonPictures(*this);
    QApplication::setWindowIcon(Pictures::WindowIcon());
    if (!journalPath.isEmpty())
        RecoverJournal(journalPath);
    ApplyDecoders();
}

// A journal whose run did not end cleanly holds a race the program lost to a
// crash, a kill or a power cut: the operator may take it back.
void MainWindow::RecoverJournal(const QString& journalPath)
{
    connect(session_, &RaceSession::JournalFailed, this, [this](const QString& text) {
        ShowNotice(QStringLiteral("Das Rennjournal kann nicht mehr geschrieben werden (%1). Das Rennen läuft "
                                  "weiter; bitte das Protokoll zwischendurch speichern.")
                       .arg(text));
    });
    connect(session_, &RaceSession::JournalResumed, this,
            [this] { ShowNotice(QStringLiteral("Das Rennjournal wird wieder geschrieben.")); });
    bool restore = false;
    switch (session_->ClaimJournal(journalPath)) {
    case JournalFound::HeldElsewhere:
        PlainWarning(this, AppInfo::Title,
                     QStringLiteral("Taktora-Marathon läuft bereits. Dieses weitere Programm führt kein "
                                    "Rennjournal und speichert sein Protokoll beim Beenden als „%1“.")
                         .arg(session_->ExitProtocolName()));
        return;
    case JournalFound::Damaged:
        PlainWarning(this, AppInfo::Title,
                     QStringLiteral("Das Rennjournal ist beschädigt und wurde beiseitegelegt:\n%1")
                         .arg(session_->JournalError()));
        break;
    case JournalFound::Unfinished: {
        // A message box: the question is longer than the small yes/no dialog holds.
        QMessageBox box(QMessageBox::Question, AppInfo::Title,
                        RecoveryQuestion(session_->Recovery(), session_->ExitProtocolName()),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("RecoveryQuestion"));
        box.setTextFormat(Qt::PlainText);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Ja"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Nein"));
        restore = box.exec() == QMessageBox::Yes;
        break;
    }
    case JournalFound::Clean:
        break;
    }
    session_->TakeUpJournal(restore, restore ? AskRestoredGun() : std::nullopt);
    if (restore) {
        inputs_->ShowStartNumbers(session_->StartNumbers());
        ShowRaceState();
    }
}

// Shows a race that did not start in this window (a restored one) as Start
// and Stop leave the window.
void MainWindow::ShowRaceState()
{
    SortGrid1->FitColumns();
    const RaceControl& race = session_->Race();
    if (race.State() == RaceState::Running) {
        Clock->start();
        inputs_->FillDistanceList();
        Display->ShowTime(1, race.FinishCount > 0 ? race.LapMs() : 0);
    } else if (race.State() == RaceState::Stopped) {
        Display->ShowTime(0, race.ElapsedMs());
        Display->ShowTime(1, 0);
    }
    ApplyControls();
    if (session_->Controls().NumberInput)
        cbStartN->setFocus();
    else if (race.State() == RaceState::Stopped)
        bRESET->setFocus();
    const int row = std::max(1, race.FinishCount);
    if (row < Table().RowCount())
        ShowFinishRow(row);
}

// The start-up sequence; its order matters, later steps rely on earlier ones.
void MainWindow::FormCreate()
{
    setWindowTitle(AppInfo::Title + QLatin1Char(' ') + AppInfo::Version);
    // Settings errors are swallowed: a bad or missing file leaves the defaults.
    const std::optional<QPoint> position = LoadSettings(IniSettingsBackend(), settings_);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    resize(FitWindowSize({settings_.Width, settings_.Height}, minimumSize(), screen));
    if (const auto place = FitWindowPosition(position, size(), screen))
        move(*place);
    sbLoad->setToolTip(QStringLiteral("Protokoll öffnen"));
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    helpFile_ = executable.absoluteDir().filePath(executable.completeBaseName() + QStringLiteral(".hlp"));
    SortGrid1->FitColumns();
    SortGrid1->SelectRange(0, 1, Table().ColCount() - 1, 1);
    Display->ApplyAccuracy(settings_.Acc);
    ComPortMask = ProbeComPorts(ports_);
    dialogFolder_ = DialogFolder(executable.absolutePath());
    Display->ApplyDigitColours(settings_.C1, settings_.C2, settings_.C3, settings_.C4);
    Display->ShowTime(0, 0);
    Display->ShowTime(1, 0);
    PanelDate->TimerDateTimer();
    finishInput_->OpenAtStartUp(settings_.Port);
    session_->SetCaptureMode(CaptureMode(settings_.Capture));
    ApplyControls();
}

MainWindow::~MainWindow()
{
    delete inputRouter_;
    // The barrier goes first: no line event may reach a half-destroyed window.
    finishInput_.reset();
    SleepInhibitor::Instance().Release();
}

void MainWindow::BuildUi()
{
    setMinimumSize(792, MinimumHeight);
    setFont(Application::DefaultFont());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(BuildHeader());

    auto* body = new QFrame(central);
    body->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(1, 1, 1, 1);
    bodyLayout->setSpacing(0);
    bodyLayout->addWidget(BuildTimingArea());
    bodyLayout->addWidget(BuildProtocolArea(), 1);
    layout->addWidget(body, 1);
    decoderPanel_ = new DecoderPanel(ticks_, *session_, central);
    // Its height changes with what it shows.
    decoderPanel_->installEventFilter(this);
    layout->addWidget(decoderPanel_);
    setCentralWidget(central);
}

QWidget* MainWindow::BuildHeader()
{
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("PanelHeader"));
    header_->setFixedHeight(HeaderRowHeight);
    auto* outer = new QHBoxLayout(header_);
    outer->setContentsMargins(9, 0, 4, 0);
    outer->setSpacing(4);
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    outer->addLayout(rows, 1);
    headerRow1_ = new QHBoxLayout;
    headerRow1_->setSpacing(4);
    rows->addLayout(headerRow1_);
    // The event's and the internet's buttons, the gun and the live address, when the first row has no room for them.
    headerRow2_ = new QWidget(header_);
    headerRow2_->setObjectName(QStringLiteral("PanelHeaderMore"));
    headerRow2_->setFixedHeight(HeaderRowHeight);
    auto* more = new QHBoxLayout(headerRow2_);
    more->setContentsMargins(0, 0, 0, 0);
    more->setSpacing(4);
    more->addStretch(1);

    QHBoxLayout* layout = headerRow1_;
    bHelp = MakeSpeedButton(header_, QStringLiteral("bHelp"), QStringLiteral("Hilfe (F1)"), "help");
    bCFG = MakeSpeedButton(header_, QStringLiteral("bCFG"), QStringLiteral("Einstellungen (F2)"), "settings");
    bInfo = MakeSpeedButton(header_, QStringLiteral("bInfo"), QStringLiteral("Info (F3)"), "info");
    for (QToolButton* button : {bHelp, bCFG, bInfo}) {
        button->setFixedSize(38, 35);
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
    }
    connect(bHelp, &QToolButton::clicked, this, &MainWindow::bHelpClick);
    connect(bCFG, &QToolButton::clicked, this, &MainWindow::bCFGClick);
    connect(bInfo, &QToolButton::clicked, this, &MainWindow::bInfoClick);
    BuildLive(header_, layout);
    BuildEvent(layout);
    layout->addSpacing(22);
    auto* wordMark = new WordMark(header_);
    connect(wordMark, &WordMark::Clicked, this, &MainWindow::OpenWebSite);
    layout->addWidget(wordMark);
    layout->addStretch(1);
    PanelDate = new DatePanel(header_);
    layout->addWidget(PanelDate);
    rows->addWidget(headerRow2_);
    rows->addWidget(bLiveAddress, 0, Qt::AlignRight);
    rows->addStretch(1);
    outer->addWidget(bLive, 0, Qt::AlignTop);
    ArrangeHeader();
    return header_;
}

// One row as the program always had it while there is room; a second row for
// the event's and the internet's buttons and the gun of the next wave, and the
// live address beneath them with its QR code beside the rows, at a size a
// phone reads from arm's length.
void MainWindow::ArrangeHeader()
{
    if (!headerRow2_)
        return; // still being built
    const Event& event = session_->RaceEvent();
    const bool guns = event.Contests.size() > 1 || event.Contests.first().Waves.size() > 1;
    const bool live = !bLive->isHidden();
    const bool twoRows = guns || live || liveUpload_->IsOn();
    const int height = std::max(twoRows ? 2 * HeaderRowHeight : HeaderRowHeight, live ? bLive->height() : 0);
    // Called with every change of the race: the widgets move only when the arrangement does.
    const std::tuple arrangement(twoRows, live, height);
    if (headerArranged_ == arrangement)
        return;
    headerArranged_ = arrangement;
    auto* more = static_cast<QHBoxLayout*>(headerRow2_->layout());
    // In one row they follow the announcer's button, as ever.
    QBoxLayout* row = twoRows ? static_cast<QBoxLayout*>(more) : headerRow1_;
    int at = twoRows ? 0 : headerRow1_->indexOf(bAnnouncer) + 1;
    for (QWidget* widget : std::initializer_list<QWidget*>{bUpload, sbEvent, sbGun}) {
        headerRow1_->removeWidget(widget);
        more->removeWidget(widget);
        row->insertWidget(at++, widget);
    }
    headerRow2_->setVisible(twoRows);
    bLiveAddress->setVisible(live);
    header_->setFixedHeight(height);
    UpdateMinimumHeight();
}

void MainWindow::UpdateMinimumHeight()
{
    // The read-out and the input rows keep their room: the window grows by what the
    // header's second row and the decoders' panel (its lines, notices and buttons) take.
    const int header = header_ ? header_->minimumHeight() : HeaderRowHeight;
    const int panel = decoderPanel_ && decoderPanel_->isVisibleTo(this) ? decoderPanel_->sizeHint().height() : 0;
    setMinimumHeight(MinimumHeight + header - HeaderRowHeight + panel);
    if (height() < minimumHeight())
        resize(width(), minimumHeight());
}

QWidget* MainWindow::BuildTimingArea()
{
    auto* area = new QWidget;
    PanelLeft = area;
    area->setObjectName(QStringLiteral("PanelLeft"));
    // Clicks on the read-out, a label or a speed button leave the focus where it
    // is; the panel takes it only when the program gives it.
    area->setFocusPolicy(Qt::NoFocus);
    area->setFixedWidth(446);
    area->setFont(DisplayFont(QStringLiteral("Liberation Sans"), 19, true));
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Display = new TimeDisplay(area);
    layout->addWidget(Display);

    // The input rows keep their place below the read-out.
    auto* inputs = new InputRows(Pictures::ButtonSize, area);
    sbLoadList = inputs->sbLoadList;
    LabelNr = inputs->LabelNr;
    cbStartN = inputs->cbStartN;
    cbStartN->installEventFilter(this);
    LabSpeed1 = inputs->LabSpeed1;
    cbCurrDist = inputs->cbCurrDist;
    sbCurrSpeed = inputs->sbCurrSpeed;
    eCurrSpeed = inputs->eCurrSpeed;
    LabSpeed2 = inputs->LabSpeed2;
    nextLabel_ = inputs->LabNext;
    captureLabel_ = inputs->LabCapture;
    captureLabel_->setTextFormat(Qt::PlainText);
    // A conflict stays in view until the operator types the next number.
    connect(cbStartN, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!text.isEmpty() && !conflictShown_.isEmpty()) {
            conflictShown_.clear();
            ShowCaptureState();
        }
    });
    // The start list's windows, below the button that loads it; the protocol's
    // title bar has no room left for them.
    sbParticipants = MakeSpeedButton(inputs, QStringLiteral("sbParticipants"),
                                     QStringLiteral("Teilnehmer und Markierungen (Alt+T)"), "participants");
    sbResults =
        MakeSpeedButton(inputs, QStringLiteral("sbResults"), QStringLiteral("Ergebnisliste (Alt+R)"), "results");
    sbParticipants->setGeometry(5, 67, 30, 30);
    sbResults->setGeometry(39, 67, 30, 30);
    layout->addWidget(inputs);
    layout->addStretch(1);

    // The race buttons stay at the bottom of the timing area as the window grows.
    auto* buttons = new QWidget(area);
    buttons->setFixedHeight(45);
    const QColor white(Qt::white);
    const QColor gray = Colour::ToQColor(Colour::clGray);
    bSTART = new RaceButton(QStringLiteral("START"), white, buttons);
    bLAP = new RaceButton(QStringLiteral("ZIEL"), gray, buttons);
    bSTOP = new RaceButton(QStringLiteral("STOPP"), white, buttons);
    bRESET = new RaceButton(QStringLiteral("00:00"), white, buttons);
    const struct
    {
        RaceButton* button;
        const char* name;
        const char* hint;
        int x, width;
    } places[] = {{bSTART, "bSTART", "F5", 4, 101},
                  {bLAP, "bLAP", "F4", 112, 148},
                  {bSTOP, "bSTOP", "F9", 266, 95},
                  {bRESET, "bRESET", "", 367, 76}};
    for (const auto& place : places) {
        place.button->setObjectName(QLatin1String(place.name));
        place.button->setToolTip(QLatin1String(place.hint));
        place.button->setGeometry(place.x, 0, place.width, 42);
    }
    layout->addWidget(buttons);
    return area;
}

QWidget* MainWindow::BuildProtocolArea()
{
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("PanelProtocol"));
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* titleBar = new QWidget(area);
    titleBar->setObjectName(QStringLiteral("PanelProtocolTitle"));
    titleBar->setFixedHeight(41);
    titleBar->setAutoFillBackground(true);
    QPalette palette = titleBar->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
    titleBar->setPalette(palette);
    auto* titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(4, 2, 4, 2);
    titleLayout->setSpacing(4);
    sbLoad = MakeSpeedButton(titleBar, QStringLiteral("sbLoad"), QString(), "open");
    sbSave = MakeSpeedButton(titleBar, QStringLiteral("sbSave"), QStringLiteral("Protokoll speichern unter"), "save");
    sbPrint = MakeSpeedButton(titleBar, QStringLiteral("sbPrint"), QStringLiteral("Protokoll drucken"), "print");
    sbWord = MakeSpeedButton(titleBar, QStringLiteral("sbWord"), QStringLiteral("Datei in MS Word"), "word");
    sbExcel = MakeSpeedButton(titleBar, QStringLiteral("sbExcel"), QStringLiteral("Datei in MS Excel"), "excel");
    sbHTML = MakeSpeedButton(titleBar, QStringLiteral("sbHTML"), QStringLiteral("Als Webseite"), "html");
    auto* caption = new QLabel(QStringLiteral("Protokoll"), titleBar);
    caption->setObjectName(QStringLiteral("LabProtocol"));
    caption->setFont(DisplayFont(QStringLiteral("Liberation Sans"), 19, false));
    for (QToolButton* button : {sbLoad, sbSave, sbPrint}) {
        button->setFixedSize(36, 36);
        titleLayout->addWidget(button);
    }
    titleLayout->addStretch(1);
    titleLayout->addWidget(caption);
    titleLayout->addStretch(1);
    for (QToolButton* button : {sbWord, sbExcel, sbHTML}) {
        button->setFixedSize(36, 36);
        titleLayout->addWidget(button);
    }
    layout->addWidget(titleBar);
    connect(sbPrint, &QToolButton::clicked, this, &MainWindow::sbPrintClick);
    connect(sbSave, &QToolButton::clicked, this, &MainWindow::sbSaveClick);
    connect(sbLoad, &QToolButton::clicked, this, &MainWindow::sbLoadClick);
    connect(sbHTML, &QToolButton::clicked, this, &MainWindow::sbHTMLClick);
    connect(sbWord, &QToolButton::clicked, this, &MainWindow::sbWordClick);
    connect(sbExcel, &QToolButton::clicked, this, &MainWindow::sbExcelClick);

    SortGrid1 = new ProtocolView(&Table(), area);
    session_->SetTableClearer([this] { SortGrid1->ClearTable(); });
    SortGrid1->viewport()->installEventFilter(this);
    layout->addWidget(SortGrid1, 1);
    return area;
}

// A command of the window: its key works wherever the window has the focus.
QAction* MainWindow::AddCommand(const char* name, const QString& caption, const QKeySequence& key,
                                void (MainWindow::*handler)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(key);
    // A held key repeats: one press is one command (one finish for F4).
    action->setAutoRepeat(false);
    connect(action, &QAction::triggered, this, handler);
    addAction(action);
    return action;
}

void MainWindow::BuildCommands()
{
    // The commands live in a menu that is never shown; they are added to the
    // window as well, since Qt fires short-cuts only of actions in a visible widget.
    auto* hideMenu = new QMenu(QStringLiteral("HideMenu"), this);
    hideMenu->setObjectName(QStringLiteral("HideMenu"));
    const auto command = [&](QAction*& action, const char* name, const QString& caption, QKeySequence key,
                             void (MainWindow::*handler)()) {
        action = AddCommand(name, caption, key, handler);
        hideMenu->addAction(action);
    };
    command(mStart, "mStart", QStringLiteral("Start"), QKeySequence(Qt::Key_F5), &MainWindow::mStartClick);
    command(mLAP, "mLAP", QStringLiteral("Sp&lit"), QKeySequence(Qt::Key_F4), &MainWindow::mLAPClick);
    command(mStop, "mStop", QStringLiteral("Sto&pp"), QKeySequence(Qt::Key_F9), &MainWindow::mStopClick);
    command(mReset, "mReset", QStringLiteral("0,00"), QKeySequence(), &MainWindow::mResetClick);
    QAction* unused = nullptr;
    command(unused, "EinstellunGen1", QStringLiteral("&Einstellungen"), QKeySequence(Qt::ALT | Qt::Key_E),
            &MainWindow::bCFGClick);
    command(unused, "Hilfe1", QStringLiteral("H&ilfe"), QKeySequence(Qt::ALT | Qt::Key_I), &MainWindow::bHelpClick);
    command(unused, "Drucker1", QStringLiteral("&Drucker"), QKeySequence(Qt::ALT | Qt::Key_D),
            &MainWindow::sbPrintClick);
    command(unused, "Beenden1", QStringLiteral("&Beenden"), QKeySequence(Qt::ALT | Qt::Key_B), &MainWindow::bExitClick);
    command(unused, "mHilfe", QStringLiteral("Hilfe"), QKeySequence(Qt::Key_F1), &MainWindow::bHelpClick);
    // Entries that were never given an action: disabled for good, so their keys do nothing.
    hideMenu->addSeparator();
    for (const auto& [caption, key] :
         {std::pair{"&Auto", Qt::Key_H}, std::pair{"&Hand", Qt::Key_A}, std::pair{"Modus", Qt::Key_M}}) {
        QAction* action = hideMenu->addAction(QLatin1String(caption));
        action->setShortcut(QKeySequence(Qt::ALT | key));
        action->setEnabled(false);
        addAction(action);
    }

    // The big buttons act on the press; START, STOPP and RESET also on keyboard activation.
    const struct
    {
        RaceButton* button;
        QAction* action;
        bool keyboard;
    } wiring[] = {{bSTART, mStart, true}, {bLAP, mLAP, false}, {bSTOP, mStop, true}, {bRESET, mReset, true}};
    for (const auto& wire : wiring) {
        QAction* action = wire.action;
        connect(wire.button, &RaceButton::MouseDown, action, &QAction::trigger);
        if (wire.keyboard)
            connect(wire.button, &QPushButton::clicked, action, &QAction::trigger);
    }
}

void MainWindow::ApplyControls()
{
    const RaceControl& race = session_->Race();
    const struct
    {
        QAction* action;
        RaceButton* button;
        RaceAction which;
    } controls[] = {{mStart, bSTART, RaceAction::Start},
                    {mLAP, bLAP, RaceAction::Finish},
                    {mStop, bSTOP, RaceAction::Stop},
                    {mReset, bRESET, RaceAction::Reset}};
    for (const auto& control : controls) {
        const bool enabled = race.ActionEnabled(control.which);
        control.action->setEnabled(enabled);
        control.button->setEnabled(enabled);
        control.button->SetFace(race.Face(control.which));
    }
    bLAP->setText(race.LapCaption());

    const SessionControls allowed = session_->Controls();
    for (QWidget* widget : std::initializer_list<QWidget*>{LabSpeed1, LabSpeed2, cbCurrDist, eCurrSpeed, sbCurrSpeed})
        widget->setEnabled(allowed.RaceInputs);
    LabelNr->setEnabled(allowed.NumberInput);
    cbStartN->setEnabled(allowed.NumberInput);
    sbLoadList->setEnabled(allowed.StartNumberList);
    for (QWidget* widget : std::initializer_list<QWidget*>{sbWord, sbExcel, sbHTML})
        widget->setEnabled(allowed.Exports);
    sbPrint->setEnabled(allowed.PrintAndSave);
    UpdateResultControls();
    sbSave->setEnabled(allowed.PrintAndSave);
    bCFG->setEnabled(allowed.Settings);
    ShowCaptureState();

    // While the race clock runs the laptop must not sleep nor its screen go dark.
    if (race.IsRunning())
        SleepInhibitor::Instance().Inhibit(QStringLiteral("Ein Rennen läuft"));
    else
        SleepInhibitor::Instance().Release();
}

void MainWindow::mStartClick()
{
    if (!session_->Start())
        return;
    Clock->start();
    finishInput_->RaceStarted();
    ApplyControls();
    inputs_->FillDistanceList();
    ClearNumberBox();
    cbStartN->setFocus();
}

void MainWindow::mLAPClick()
{
    const qsizetype conflicts = session_->Chips().Conflicts().size();
    const int row = session_->Finish(finishInput_->TakeFinish(cbStartN->currentText()), settings_.Dist, settings_.Acc);
    if (row == 0) {
        // The chip finished that runner already: the typed number is spent all
        // the same, so that the next one is never joined to it.
        if (session_->Chips().Conflicts().size() > conflicts) {
            ClearNumberBox();
            ShowConflict(session_->Chips().Conflicts().constLast());
        }
        return;
    }
    Display->ShowTime(1, session_->Race().LapMs());
    ApplyControls();
    ShowFinishRow(row);
    KeepNextWaitingInView();
    // In "Zeit zuerst" a number being typed for an earlier finish stays.
    if (session_->Capture() == CaptureMode::NumberWithTime)
        ClearNumberBox();
    cbStartN->setFocus();
}

// Beside the number box: the runner, the chip's time that stands and the typed one that does not.
void MainWindow::ShowConflict(const FinishConflict& conflict)
{
    const auto time = [this](uint32_t tick) {
        return DurationText(TickDiff(tick, session_->Race().StartTick), settings_.Acc);
    };
    QString runner = QStringLiteral("Nr. ") + conflict.Number;
    if (const Participant* participant = session_->Participants().Find(conflict.Number)) {
        const QString name = (participant->FirstName + u' ' + participant->LastName).trimmed();
        if (!name.isEmpty())
            runner += QStringLiteral(" (") + name + u')';
    }
    conflictShown_ = QStringLiteral("Konflikt %1: Chip %2 steht, getippt %3")
                         .arg(runner, time(conflict.StandingTick), time(conflict.OtherTick));
    ShowCaptureState();
}

// Highlights the row and scrolls only as far as needed to make it the last visible one.
void MainWindow::ShowFinishRow(int row)
{
    SortGrid1->SelectRange(0, row, 4, row);
    const int visible = SortGrid1->VisibleRowCount();
    if (visible < row)
        SortGrid1->SetTopRow(row - visible + 1);
}

// Empties the start-number box and forgets its typing: Ctrl+Z must not bring
// back a number that has already been given.
void MainWindow::ClearNumberBox()
{
    cbStartN->lineEdit()->setText(QString());
}

void MainWindow::mStopClick()
{
    if (!session_->Stop())
        return;
    Clock->stop();
    ClearNumberBox();
    ApplyControls();
    Display->ShowTime(0, session_->Race().ElapsedMs());
    Display->ShowTime(1, 0);
    // Finishes still waiting for their numbers keep the keyboard in the number
    // box: a number and its Enter must not land on RESET.
    if (session_->Controls().NumberInput)
        cbStartN->setFocus();
    else
        bRESET->setFocus();
}

void MainWindow::mResetClick()
{
    if (!session_->Race().ActionEnabled(RaceAction::Reset))
        return;
    FDlgYesNo_->SetQuestion(QStringLiteral("Protokoll wird gelöscht!"));
    FDlgYesNo_->SetButtonCaptions(QStringLiteral("OK"), QStringLiteral("Abbrechen"));
    FDlgYesNo_->FocusCancelButton();
    if (FDlgYesNo_->Ask() && session_->Reset()) {
        SortGrid1->FitColumns();
        Display->ShowTime(0, 0);
        Display->ShowTime(1, 0);
        ApplyControls();
        bSTART->setFocus();
    }
    // "Nine", not "Nein": the button has always been labelled so; keep it.
    FDlgYesNo_->SetButtonCaptions(QStringLiteral("Ja"), QStringLiteral("Nine"));
}

void MainWindow::ClockTimer()
{
    Display->ShowTime(0, TickDiff(ticks_.GetTickCount(), session_->Race().StartTick));
}

void MainWindow::bHelpClick()
{
    // A help file that no program on this desktop can open is as good as none.
    if (QFileInfo::exists(helpFile_) && Desktop::Instance().Open(QUrl::fromLocalFile(helpFile_)))
        return;
    if (!helpWindow_)
        helpWindow_ = new HelpWindow(this);
    helpWindow_->show();
    helpWindow_->raise();
}

void MainWindow::bInfoClick()
{
    QMessageBox box(QMessageBox::Information, AppInfo::Title,
                    AppInfo::Title + QLatin1Char(' ') + AppInfo::Version + QStringLiteral("\n") + AppInfo::Slogan +
                        QStringLiteral("\n\n") + AppInfo::WebSite,
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("InfoBox"));
    box.exec();
}

void MainWindow::bCFGClick()
{
    RunSettingsDialog(SettingsDialog(), settings_, *this);
    session_->SetCaptureMode(CaptureMode(settings_.Capture));
    ApplyControls();
}

void MainWindow::sbPrintClick()
{
    QString error;
    if (!Printer().PrintProtocol(*SortGrid1, error)) {
        QMessageBox box(QMessageBox::Critical, AppInfo::Title, error, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

CfgDialog& MainWindow::SettingsDialog()
{
    // Its port list is the probe of start-up, whenever the dialog is built.
    if (!CfgDialog_) {
        CfgDialog_ = new CfgDialog(ComPortMask, ports_, this);
        connect(CfgDialog_, &CfgDialog::PreviewAccuracy, Display, &TimeDisplay::ApplyAccuracy);
        connect(CfgDialog_, &CfgDialog::PrinterSetupRequested, this, [this] { Printer().PrinterSetup(CfgDialog_); });
    }
    return *CfgDialog_;
}

ProtocolPrinter& MainWindow::Printer()
{
    if (!printer_)
        printer_ = std::make_unique<ProtocolPrinter>();
    return *printer_;
}

void MainWindow::ShowNotice(const QString& text)
{
    // Told during a race: the box neither blocks the window nor takes the
    // keyboard, so the next start number and its Enter still record a finish.
    auto* box = new QMessageBox(QMessageBox::Warning, AppInfo::Title, text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("NoticeBox"));
    box->setTextFormat(Qt::PlainText);
    box->setModal(false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    MarkShowsOnly(box);
    box->show();
}

void MainWindow::bExitClick()
{
    close();
}

void MainWindow::OpenWebSite()
{
    Desktop::Instance().Open(QUrl(AppInfo::WebSite));
}

void MainWindow::FormCloseQuery(bool& CanClose)
{
    // Finishes that still wait for their numbers are asked about, also in a
    // protocol that has been saved since.
    const int waiting = session_->Capture() == CaptureMode::TimeFirst ? session_->WaitingForNumber() : 0;
    if (waiting == 0)
        FDlgYesNo_->SetQuestion(QStringLiteral("Beenden?"));
    else if (waiting == 1)
        FDlgYesNo_->SetQuestion(QStringLiteral("1 Zieleinlauf hat noch keine Nummer. Beenden?"));
    else
        FDlgYesNo_->SetQuestion(QStringLiteral("%1 Zieleinläufe haben noch keine Nummer. Beenden?").arg(waiting));
    // A stray Enter of the next number must not end the program with them.
    if (waiting > 0)
        FDlgYesNo_->FocusCancelButton();
    if (session_->Race().IsRunning() || Table().Modified() || waiting > 0)
        CanClose = FDlgYesNo_->Ask();
}

// The shut-down sequence, run once after the window has closed.
void MainWindow::FormDestroy()
{
    Clock->stop();
    // A settings file that cannot be written must not cost the protocol: the
    // error is shown and the shut-down goes on.
    try {
        IniSettingsBackend backend;
        SaveSettings(backend, settings_, QRect(pos(), size()));
    } catch (const std::exception& error) {
        Application::ShowErrorBox(QString::fromUtf8(error.what()));
    }
    finishInput_->Close();
    SaveExitProtocol();
    FinishLive();
}

void MainWindow::ApplyAccuracy(int acc)
{
    Display->ApplyAccuracy(acc);
}

void MainWindow::ApplyDigitColours()
{
    Display->ApplyDigitColours(settings_.C1, settings_.C2, settings_.C3, settings_.C4);
}

void MainWindow::ShowTime(int row, int32_t ms)
{
    Display->ShowTime(row, ms);
}

bool MainWindow::RaceRunning() const
{
    return session_->Race().IsRunning();
}

int32_t MainWindow::StoppedTime() const
{
    return TickDiff(session_->Race().StopTick, session_->Race().StartTick);
}

void MainWindow::ClosePort()
{
    finishInput_->Close();
}

void MainWindow::OpenPort()
{
    QString error;
    if (!finishInput_->Open(settings_.Port, error))
        throw std::runtime_error(error.toStdString());
}

bool MainWindow::PortOpen() const
{
    return finishInput_->IsOpen();
}

void MainWindow::SetBarrierMode(bool automatic)
{
    finishInput_->SetAutomatic(automatic);
}

void MainWindow::FocusTimingPanel()
{
    if (session_->Race().IsRunning())
        cbStartN->setFocus();
    else
        PanelLeft->setFocus();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // FormResize: the table's inner width follows the window's, so the columns
    // are refitted whenever it changes (the window grows, the scroll bar comes).
    if (watched == SortGrid1->viewport() && event->type() == QEvent::Resize)
        SortGrid1->FitColumns();
    if (watched == decoderPanel_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
                                     event->type() == QEvent::Hide))
        UpdateMinimumHeight();

    // Ctrl+Z in the empty start-number box is no typing to undo: the window's
    // undo of the last correction takes it.
    if (watched == cbStartN && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo) && cbStartN->currentText().isEmpty()) {
        event->ignore();
        return true;
    }
    // cbStartNKeyDown: Enter in the start-number box records a finish.
    // A held Enter repeats: one press is one finish.
    if (watched == cbStartN && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (!key->isAutoRepeat())
                EnterStartNumber();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// While a race runs (and after Stop while finishes wait for their numbers) the
// keyboard belongs to the start number: number keys and Enter typed anywhere in
// the window, or in a window of the program that only shows something, go to
// the start-number box as if it had the focus, and the box has the focus again
// whenever the window comes back. Left alone: the distance box's own typing, and
// an in-place edit of the table, which the operator opens on purpose
// (double-click, F2).
bool MainWindow::RouteRaceInput(QObject* watched, QEvent* event)
{
    // Also after Stop while finishes still wait for their numbers.
    if (!session_->Controls().NumberInput)
        return false;
    if (finishInput_->IsUnmarkedRepeat(event))
        return true;
    finishInput_->NoteInputTime(event);
    // F4 in another window of the program (the settings, a question, an error
    // box, also one without a parent) still records the finish; the dialog
    // stays as it was. Another main window has its own race.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (FinishInput::IsFinishShortcut(*key) && widget && widget->window() != this &&
            !qobject_cast<MainWindow*>(widget->window())) {
            if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
                mLAP->trigger();
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::WindowActivate && watched == this) {
        cbStartN->setFocus(Qt::ActiveWindowFocusReason);
        return false;
    }
    // A dialog of the window closes: the window takes the keyboard back, which
    // not every window system hands it by itself.
    if (event->type() == QEvent::Hide) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog && dialog->parentWidget() && dialog->parentWidget()->window() == this) {
            activateWindow();
            cbStartN->setFocus();
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (routingKey_ || !widget || !FinishInput::IsNumberKey(*key))
        return false;
    QWidget* window = widget->window();
    if (window == this) {
        // Judged by the focus, not the receiver: a key the focused widget leaves
        // passes on to its parents (Enter from the table's editor to the table).
        const QWidget* focus = QApplication::focusWidget();
        for (QWidget* owner :
             {static_cast<QWidget*>(cbStartN), static_cast<QWidget*>(cbCurrDist), SortGrid1->viewport()})
            if (focus && (focus == owner || owner->isAncestorOf(focus)))
                return false;
    } else if (!TakesNumberKeysOf(window, *key)) {
        return false;
    }
    cbStartN->setFocus(Qt::OtherFocusReason);
    // The key is the box's now, also where the box passes it on to its parents.
    const QScopedValueRollback routing(routingKey_, true);
    QCoreApplication::sendEvent(cbStartN, event);
    // The next keys come to the window itself; a modal dialog keeps it blocked.
    if (window != this && !QApplication::activeModalWidget())
        activateWindow();
    return true;
}

// A start number typed in another window of the program is the box's where
// that window has no text field of its own; Enter there is the box's only where
// the window just shows something (elsewhere Enter answers a question).
// Another main window has its own race.
bool MainWindow::TakesNumberKeysOf(const QWidget* window, const QKeyEvent& key) const
{
    // A drop-down list or menu hands its keys on to its owner itself.
    if (qobject_cast<const MainWindow*>(window) || window->windowType() == Qt::Popup || HasTextField(window))
        return false;
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        return ShowsOnly(window);
    return true;
}
