// The main window's part of the live results: the web server, the address
// with its QR code in the header, and the announcer window.
#include "app/MainWindow.h"

#include "app/AnnouncerWindow.h"
#include "app/LiveUploadControl.h"
#include "app/Pictures.h"
#include "app/ShowsOnly.h"
#include "app/ResultListDialog.h"
#include "base/gui/ToolButton.h"
#include "live/LivePublisher.h"
#include "live/LiveServer.h"
#include "live/LiveSign.h"
#include "live/QrCode.h"
#include "settings/IniSettingsBackend.h"
#include "startlist/AgeClass.h"
#include "timing/TickSource.h"

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkInterface>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int AllNetworks = 2;
// Changes that come close together give one snapshot; the pages poll every second.
constexpr int PublishDelayMs = 250;
constexpr int HeaderCodeScale = 4;
// While a race runs, the uploaded data change at least this often, so that a page can tell data that stopped coming.
constexpr int LiveBeatMs = 20000;
} // namespace

// The race's name on the pages, the announcer window and the sign: one place to take it from.
QString MainWindow::LiveRaceName() const
{
    // The event's name, set before the race; else the name the result lists were written with.
    const QString event = session_->RaceEvent().Name.trimmed();
    return event.isEmpty() ? ResultListDialog::KeptRaceName() : event;
}

void MainWindow::BuildLive(QWidget* header, QHBoxLayout* layout)
{
    bAnnouncer = MakeToolButton(header, QStringLiteral("bAnnouncer"), QStringLiteral("Sprecheransicht (F7)"),
                                "announcer", Pictures::ButtonSize);
    bAnnouncer->setFixedSize(38, 35);
    bAnnouncer->setCursor(Qt::PointingHandCursor);
    layout->addWidget(bAnnouncer);
    connect(bAnnouncer, &QToolButton::clicked, this, &MainWindow::ShowAnnouncer);
    mAnnouncer = AddCommand("mAnnouncer", QStringLiteral("Sprecheransicht"), QKeySequence(Qt::Key_F7),
                            &MainWindow::ShowAnnouncer);

    bLive = new QPushButton(header);
    bLive->setObjectName(QStringLiteral("bLive"));
    // The code alone, edge to edge: its white border is the quiet zone the readers need.
    bLive->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; margin: 0px; }"));
    bLiveAddress = new QPushButton(header);
    bLiveAddress->setObjectName(QStringLiteral("bLiveAddress"));
    for (QPushButton* button : {bLive, bLiveAddress}) {
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(QStringLiteral("Live-Ergebnisse: mit dem Telefon scannen; ein Klick zeigt Adresse und "
                                          "QR-Code größer"));
        button->hide();
    }
    const auto showAddress = [this] {
        // Not modal: the race goes on while it is shown.
        auto* box = new QDialog(this);
        box->setObjectName(QStringLiteral("LiveAddressBox"));
        box->setWindowTitle(QStringLiteral("Live-Ergebnisse"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        auto* boxLayout = new QVBoxLayout(box);
        auto* code = new QLabel(box);
        code->setPixmap(QPixmap::fromImage(QrCodeImage(LiveAddresses().value(0), 8)));
        code->setAlignment(Qt::AlignCenter);
        auto* text = new QLabel(QStringLiteral("Mit dem Telefon scannen oder im Browser öffnen:\n") +
                                    LiveAddresses().join(u'\n') +
                                    QStringLiteral("\n\nSprecheransicht: die Adresse mit „sprecher“ am Ende."),
                                box);
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* sign = new QPushButton(QStringLiteral("Als A4-Aushang speichern (PDF) …"), box);
        sign->setObjectName(QStringLiteral("bLiveSign"));
        connect(sign, &QPushButton::clicked, box, [this, box] {
            const QString path = QFileDialog::getSaveFileName(box, QStringLiteral("Aushang speichern"),
                                                              QStringLiteral("Live-Ergebnisse-Aushang.pdf"),
                                                              QStringLiteral("PDF (*.pdf)"));
            QString error;
            if (!path.isEmpty() && !WriteLiveSign(path, LiveRaceName(), LiveAddresses().value(0), &error))
                ShowNotice(error);
        });
        boxLayout->addWidget(code);
        boxLayout->addWidget(text);
        boxLayout->addWidget(sign);
        MarkShowsOnly(box);
        box->show();
    };
    connect(bLive, &QPushButton::clicked, this, showAddress);
    connect(bLiveAddress, &QPushButton::clicked, this, showAddress);

    // Publishing to the organiser's web space, with its state beside the address.
    bUpload = new QPushButton(header);
    bUpload->setObjectName(QStringLiteral("bUpload"));
    bUpload->setFlat(true);
    bUpload->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(bUpload);
    const QFileInfo settingsFile(IniSettingsBackend::DefaultPath());
    liveUpload_ =
        new LiveUploadControl(settingsFile.absoluteDir().filePath(settingsFile.completeBaseName()), this, bUpload);
    connect(liveUpload_, &LiveUploadControl::Switched, this, &MainWindow::PublishLive);
    connect(liveUpload_, &LiveUploadControl::Switched, this, &MainWindow::ArrangeHeader);
    AddCommand("mUpload", QStringLiteral("Live-Ergebnisse ins Internet …"), QKeySequence(),
               &MainWindow::ShowLiveUpload);

    liveTimer_ = new QTimer(this);
    liveTimer_->setSingleShot(true);
    liveTimer_->setInterval(PublishDelayMs);
    connect(liveTimer_, &QTimer::timeout, this, &MainWindow::PublishLive);
    // A child: it is destroyed, waiting for its build, before the window's QObject part.
    livePublisher_ = new LivePublisher(this);
    connect(livePublisher_, &LivePublisher::Built, this, [this](const LiveSnapshotPtr& snapshot) {
        if (liveServer_)
            liveServer_->SetSnapshot(snapshot);
        if (announcer_ && announcer_->isVisible())
            announcer_->ShowSnapshot(snapshot);
        liveUpload_->Offer(snapshot);
    });
    auto* beat = new QTimer(this);
    beat->setInterval(LiveBeatMs);
    connect(beat, &QTimer::timeout, this, [this] {
        if (liveUpload_->IsOn() && session_->Race().IsRunning())
            PublishLive();
    });
    beat->start();
    connect(session_, &RaceSession::StartListChanged, this, &MainWindow::UpdateLiveStartList);
    connect(session_, &RaceSession::Changed, this, [this] {
        if (!liveTimer_->isActive() && (liveServer_ || liveUpload_->IsOn() || (announcer_ && announcer_->isVisible())))
            liveTimer_->start();
    });
}

void MainWindow::ApplyWeb()
{
    if (settings_.Web <= 0) {
        liveServer_.reset();
    } else if (!liveServer_ || liveWeb_ != settings_.Web || liveServer_->Port() != settings_.WebPort) {
        liveServer_.reset();
        auto server = std::make_unique<LiveServer>();
        const QHostAddress address(settings_.Web == AllNetworks ? QHostAddress::Any : QHostAddress::LocalHost);
        QString error;
        if (server->Listen(address, quint16(settings_.WebPort), &error)) {
            liveServer_ = std::move(server);
            liveWeb_ = settings_.Web;
            PublishLive();
        } else {
            ShowNotice(error);
        }
    }
    ShowLiveAddress();
}

void MainWindow::PublishLive()
{
    const bool announcing = announcer_ && announcer_->isVisible();
    if (!liveServer_ && !announcing && !liveUpload_->IsOn())
        return;
    livePublisher_->Publish(
        TakeLiveSource(*session_, {LiveRaceName(), settings_.Dist, QDateTime::currentMSecsSinceEpoch(),
                                   ticks_.GetTickCount(), ResultListDialog::KeptTeamRules()}),
        liveStartList_);
}

void MainWindow::FinishLive()
{
    liveTimer_->stop();
    if (!liveUpload_->IsOn())
        return;
    LiveSource source =
        TakeLiveSource(*session_, {LiveRaceName(), settings_.Dist, QDateTime::currentMSecsSinceEpoch(),
                                   ticks_.GetTickCount(), ResultListDialog::KeptTeamRules()});
    // The program ends: the pages' clock must not run on for good.
    if (source.State == RaceState::Running)
        source.State = RaceState::Stopped;
    liveUpload_->Finish(MakeLiveSnapshot(source, liveStartList_));
}

// The start list as the live results show it: a copy of its own, as the
// snapshots are built beside the window's thread.
void MainWindow::UpdateLiveStartList()
{
    struct Runners
    {
        QHash<QString, LiveParticipant> ByNumber;
        QList<LiveParticipant> All;
    };
    auto runners = std::make_shared<Runners>();
    const int raceYear = QDate::currentDate().year();
    for (const Participant& participant : session_->Participants().All()) {
        LiveParticipant runner{
            participant.Number, participant.LastName, participant.FirstName, participant.Club,
            participant.Category.isEmpty() ? AgeClass(participant.Sex, participant.BirthYear, raceYear)
                                           : participant.Category,
            StatusLabel(session_->Status(participant.Number)),
            // Folded here once, not at every snapshot.
            FoldRunner(participant.LastName, participant.FirstName, participant.Club), participant.Sex};
        runners->ByNumber.insert(participant.Number.trimmed(), runner);
        runners->All.append(runner);
    }
    if (runners->All.isEmpty()) {
        SetLiveStartList({});
        return;
    }
    const std::shared_ptr<const Runners> shared = std::move(runners);
    LiveStartList list;
    list.Find = [shared](const QString& number) -> std::optional<LiveParticipant> {
        const auto found = shared->ByNumber.constFind(number.trimmed());
        if (found == shared->ByNumber.cend())
            return std::nullopt;
        return *found;
    };
    list.All = [shared] { return shared->All; };
    SetLiveStartList(std::move(list));
}

void MainWindow::SetLiveStartList(LiveStartList startList)
{
    liveStartList_ = std::move(startList);
    PublishLive();
}

QStringList MainWindow::LiveAddresses() const
{
    if (!liveServer_)
        return {};
    const QString port = QString::number(liveServer_->Port());
    QStringList addresses;
    if (liveWeb_ == AllNetworks) {
        for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() && !address.isLinkLocal())
                addresses.append(QStringLiteral("http://%1:%2/").arg(address.toString(), port));
        }
    }
    addresses.append(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    return addresses;
}

void MainWindow::ShowLiveAddress()
{
    const QStringList addresses = LiveAddresses();
    bLive->setVisible(!addresses.isEmpty());
    if (!addresses.isEmpty()) {
        bLiveAddress->setText(addresses.constFirst());
        // Four pixels a module: a phone reads it from arm's length; a click shows it larger.
        const QImage code = QrCodeImage(addresses.constFirst(), HeaderCodeScale);
        bLive->setIconSize(code.size());
        bLive->setFixedSize(code.size());
        bLive->setIcon(QPixmap::fromImage(code));
        bLive->setAccessibleName(addresses.constFirst());
    }
    ArrangeHeader();
}

void MainWindow::ShowLiveUpload()
{
    liveUpload_->ShowDialog();
}

void MainWindow::ShowAnnouncer()
{
    if (!announcer_) {
        const QFileInfo settingsFile(IniSettingsBackend::DefaultPath());
        announcer_ = new AnnouncerWindow(
            settingsFile.absoluteDir().filePath(settingsFile.completeBaseName() + QStringLiteral("-sprecher.ini")),
            this);
    }
    announcer_->Open();
    // The keyboard stays with the race: the next start number goes to the main window.
    activateWindow();
    PublishLive();
}
