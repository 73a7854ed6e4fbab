/*
 * Runs the optional upload of live results. The connection settings sit in an ini file named from
 * placeBase, the password sits in the system key store through QtKeychain, and a LiveUploader
 * built from both does the sending. The constructor and Apply both end in Restart, which replaces
 * the uploader, wires its signals to the caption and colour of the status button, and replays the
 * latest snapshot. Offer and OfferFiles forward data while an uploader exists; it may hold back
 * until a race exists, and PublishNow overrides that. Finish flushes the last state at exit within
 * a five-second limit.
 */
#include "app/LiveUploadControl.h"

#include "app/ShowsOnly.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTime>
#include <QUrl>

#include <qt6keychain/keychain.h>

namespace {
// This is the service name under which every upload password is stored in the key store; the entry
// within it comes from KeyName.
constexpr char Service[] = "taktora-marathon";
// How long the exit waits for the last state to reach the server.
constexpr std::chrono::seconds ExitUploadLimit{5};
} // namespace

// The button starts with the idle caption. When upload is switched off in the settings, no
// uploader is made and Offer only remembers snapshots.
LiveUploadControl::LiveUploadControl(const QString& placeBase, QWidget* window, QPushButton* status)
    : QObject(window), placeBase_(placeBase), window_(window), status_(status)
{
    connect(status_, &QPushButton::clicked, this, &LiveUploadControl::ShowDialog);
    ShowState({}, "black");
    const QSettings place(placeBase_ + QStringLiteral("-upload.ini"), QSettings::IniFormat);
    if (!place.value(QStringLiteral("On")).toBool())
        return;
    UploadTarget target;
    target.Url = place.value(QStringLiteral("Url")).toString();
    target.User = place.value(QStringLiteral("User")).toString();
    target.KeyFile = place.value(QStringLiteral("KeyFile")).toString();
    // The password from the key store; without it the uploader starts all the same (a key may do).
    // Not a child: the key store's jobs delete themselves when done, even after this object.
    auto* job = new QKeychain::ReadPasswordJob(QLatin1String(Service));
    job->setKey(KeyName(target));
    // finished also fires when the read fails or no entry exists. The password is then empty, and
    // Restart falls back to the session password, which is still empty at this point. target is
    // captured as a mutable copy so its password can be filled in.
    connect(job, &QKeychain::Job::finished, this, [this, job, target]() mutable {
        target.Password = job->textData();
        Restart(target);
    });
    job->start();
}

LiveUploadControl::~LiveUploadControl() = default;

// The key uses only the user and the host, giving "upload:u@h" for user u on host h. Two folders
// on the same server with the same user therefore share one stored password.
QString LiveUploadControl::KeyName(const UploadTarget& target) const
{
    return QStringLiteral("upload:") + target.User + u'@' + QUrl(target.Url).host();
}

void LiveUploadControl::Offer(const LiveSnapshotPtr& snapshot)
{
    // The snapshot is kept even without an uploader, so a later Restart can send the newest state
    // at once.
    latest_ = snapshot;
    if (!uploader_)
        return;
    uploader_->Offer(snapshot);
    // The caption changes from waiting to connecting the first time the uploader stops holding
    // back; from then on published_ stays true for the rest of the run.
    if (holding_ && !uploader_->HoldsBack()) {
        holding_ = false;
        ShowState(QStringLiteral("Internet: verbinde …"), "gray");
    }
    published_ = published_ || !uploader_->HoldsBack();
}

void LiveUploadControl::PublishNow()
{
    if (!uploader_)
        return;
    uploader_->PublishAnyway();
    holding_ = false;
    published_ = true;
    ShowState(QStringLiteral("Internet: verbinde …"), "gray");
}

bool LiveUploadControl::Finish(const LiveSnapshotPtr& last)
{
    if (!uploader_)
        return true;
    // Flush returns false when the last state is not confirmed within ExitUploadLimit. The
    // operator is then warned, and the false result tells the caller that the server still shows
    // an older state.
    uploader_->Offer(last);
    if (uploader_->Flush(ExitUploadLimit))
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Live-Ergebnisse"),
                    QStringLiteral("Der letzte Stand konnte nicht ins Internet hochgeladen werden. Die Seiten dort "
                                   "zeigen einen älteren Stand und melden, dass keine neuen Daten kommen."),
                    QMessageBox::Ok, window_);
    box.setObjectName(QStringLiteral("ExitUploadBox"));
    box.exec();
    return false;
}

void LiveUploadControl::ShowHoldingBack()
{
    holding_ = true;
    ShowState(QStringLiteral("Internet: wartet auf das Rennen"), "#a06000");
    status_->setToolTip(QStringLiteral("Noch nichts hochgeladen: auf dem Server bleibt der bisherige Stand, bis ein "
                                       "Rennen gestartet oder ein Protokoll geladen ist. Im Dialog lässt sich auch "
                                       "jetzt schon hochladen."));
}

void LiveUploadControl::OfferFiles(const QList<UploadFile>& files)
{
    if (uploader_)
        uploader_->OfferFiles(files);
}

void LiveUploadControl::ShowState(const QString& text, const char* colour)
{
    // A long error is cut short in the header; the tool tip has it whole.
    constexpr int MaxTextWidth = 220;
    // An empty text stands for the idle state. Longer texts are cut to 220 pixels in the button's
    // font, so a long server error ends in an ellipsis.
    status_->setText(text.isEmpty() ? QStringLiteral("Internet …")
                                    : status_->fontMetrics().elidedText(text, Qt::ElideRight, MaxTextWidth));
    // The text is escaped because tool tips may be read as rich text, and a server's error detail
    // could contain angle brackets.
    status_->setToolTip(text.isEmpty() ? QStringLiteral("Live-Ergebnisse ins Internet hochladen") : text.toHtmlEscaped());
    status_->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(colour)));
}

void LiveUploadControl::Restart(const UploadTarget& target)
{
    // The old uploader is destroyed first, which also drops the connections made to it. An empty
    // URL leaves no uploader at all and shows the idle state.
    uploader_.reset();
    if (target.Url.isEmpty()) {
        ShowState({}, "black");
        emit Switched();
        return;
    }
    UploadTarget full = target;
    full.KnownHostsFile = placeBase_ + QStringLiteral("-known_hosts");
    // When the key-store read gave nothing, the password typed in this session is used instead, if
    // there is one.
    if (full.Password.isEmpty())
        full.Password = sessionPassword_;
    uploader_ = std::make_unique<LiveUploader>(full);
    ShowState(QStringLiteral("Internet: verbinde …"), "gray");
    connect(uploader_.get(), &LiveUploader::Sent, this, [this] {
        ShowState(QStringLiteral("Internet: aktuell (%1)").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))),
                  "darkgreen");
    });
    connect(uploader_.get(), &LiveUploader::Recovered, this,
            [this] { ShowState(QStringLiteral("Internet: läuft wieder"), "darkgreen"); });
    LiveUploader* uploader = uploader_.get();
    // The lambda captures the raw pointer and a copy of full because it outlives this call. For
    // HostKeyUnknown, detail carries the fingerprint that the box below shows and TrustHostKey
    // receives.
    connect(uploader, &LiveUploader::Trouble, this, [this, uploader, full](UploadFault fault, const QString& detail) {
        if (fault != UploadFault::HostKeyUnknown) {
            ShowState(QStringLiteral("Internet gestört: ") + detail, "#b00000");
            return;
        }
        ShowState(QStringLiteral("Internet: Schlüssel des Servers bestätigen"), "#b00000");
        // First contact with the server: the operator compares the fingerprint with the host's.
        auto* ask = new QMessageBox(QMessageBox::Question, QStringLiteral("SFTP-Server bestätigen"),
                                    QStringLiteral("Der Server %1 ist neu. Sein Schlüssel hat den Fingerabdruck\n\n%2\n\n"
                                                   "Stimmt er mit dem überein, den der Anbieter nennt?")
                                        .arg(QUrl(full.Url).host(), detail),
                                    QMessageBox::Yes | QMessageBox::No, window_);
        ask->setObjectName(QStringLiteral("HostKeyBox"));
        ask->setTextFormat(Qt::PlainText);
        ask->setAttribute(Qt::WA_DeleteOnClose);
        ask->setModal(false);
        // A later Restart can destroy this uploader while the non-modal question is still open.
        // The QPointer then turns a Yes press into nothing instead of touching a deleted object.
        QPointer<LiveUploader> alive(uploader);
        connect(ask->button(QMessageBox::Yes), &QAbstractButton::clicked, this, [alive, detail] {
            if (alive)
                alive->TrustHostKey(detail);
        });
        ask->show();
    });
    // Once anything has been published in this run, a new uploader publishes as well, so changing
    // the settings does not fall back to holding back. The latest snapshot is replayed before the
    // hold state is read.
    if (published_)
        uploader_->PublishAnyway();
    if (latest_)
        uploader_->Offer(latest_);
    published_ = published_ || !uploader_->HoldsBack();
    if (uploader_->HoldsBack())
        ShowHoldingBack();
    else
        holding_ = false;
    emit Switched();
}

void LiveUploadControl::Apply(UploadTarget target, bool on)
{
    // The password is never written into the ini file; only the key store or memory keep it.
    QSettings place(placeBase_ + QStringLiteral("-upload.ini"), QSettings::IniFormat);
    place.setValue(QStringLiteral("Url"), target.Url);
    place.setValue(QStringLiteral("User"), target.User);
    place.setValue(QStringLiteral("KeyFile"), target.KeyFile);
    place.setValue(QStringLiteral("On"), on);
    place.sync();
    if (!on) {
        Restart({});
        return;
    }
    if (target.Password.isEmpty()) {
        Restart(target);
        return;
    }
    // The password is set before the asynchronous write so that the Restart in its callback has
    // it. It is cleared only after the key store accepts it, so a failed write leaves it as the
    // fallback for later Restarts.
    sessionPassword_ = target.Password;
    auto* job = new QKeychain::WritePasswordJob(QLatin1String(Service));
    job->setKey(KeyName(target));
    job->setTextData(target.Password);
    connect(job, &QKeychain::Job::finished, this, [this, job, target] {
        Restart(target);
        // Restart runs first, so this warning replaces the connecting caption that Restart sets.
        if (job->error() != QKeychain::NoError) {
            // Kept in memory only: said plainly, so that nobody counts on it after a restart.
            ShowState(QStringLiteral("Internet: kein Schlüsselbund erreichbar – das Passwort gilt nur bis zum "
                                     "Programmende"),
                      "#a06000");
        } else {
            sessionPassword_.clear();
        }
    });
    job->start();
}

void LiveUploadControl::ShowDialog()
{
    // The dialog is non-modal and deleted on close. Its fields are filled from the ini file, while
    // the password box is left empty.
    const QSettings place(placeBase_ + QStringLiteral("-upload.ini"), QSettings::IniFormat);
    auto* dialog = new QDialog(window_);
    dialog->setObjectName(QStringLiteral("UploadDialog"));
    dialog->setWindowTitle(QStringLiteral("Live-Ergebnisse ins Internet"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* form = new QFormLayout(dialog);
    auto* on = new QCheckBox(QStringLiteral("Während des Rennens alle paar Sekunden hochladen"), dialog);
    on->setObjectName(QStringLiteral("cbUploadOn"));
    on->setChecked(place.value(QStringLiteral("On")).toBool());
    auto* url = new QLineEdit(place.value(QStringLiteral("Url")).toString(), dialog);
    url->setObjectName(QStringLiteral("eUploadUrl"));
    url->setPlaceholderText(QStringLiteral("sftp://server/pfad/  ·  ftps://…  ·  https://… (WebDAV)"));
    auto* user = new QLineEdit(place.value(QStringLiteral("User")).toString(), dialog);
    user->setObjectName(QStringLiteral("eUploadUser"));
    auto* password = new QLineEdit(dialog);
    password->setObjectName(QStringLiteral("eUploadPassword"));
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(QStringLiteral("bleibt im Schlüsselbund, leer: unverändert"));
    auto* key = new QLineEdit(place.value(QStringLiteral("KeyFile")).toString(), dialog);
    key->setObjectName(QStringLiteral("eUploadKey"));
    key->setPlaceholderText(QStringLiteral("SSH-Schlüsseldatei (freiwillig)"));
    form->addRow(on);
    form->addRow(QStringLiteral("Ordner (Adresse):"), url);
    form->addRow(QStringLiteral("Benutzer:"), user);
    form->addRow(QStringLiteral("Passwort:"), password);
    form->addRow(QStringLiteral("SSH-Schlüssel:"), key);
    // Before this run has a race nothing goes up, so that a start only to print keeps the last race online.
    if (uploader_ && uploader_->HoldsBack()) {
        // The button shows only when the uploader is holding back at the moment the dialog opens.
        // It disables itself after one press.
        auto* now = new QPushButton(QStringLiteral("Jetzt hochladen (ersetzt den Stand auf dem Server)"), dialog);
        now->setObjectName(QStringLiteral("bUploadNow"));
        connect(now, &QPushButton::clicked, this, [this, now] {
            PublishNow();
            now->setEnabled(false);
        });
        form->addRow(new QLabel(QStringLiteral("Noch kein Rennen: der Stand auf dem Server bleibt."), dialog), now);
    }
    auto* note = new QLabel(QStringLiteral("Die Seiten funktionieren auf jedem Webspace: index.html, sprecher.html, "
                                           "live.js, live.css und results.json werden in den Ordner gelegt."),
                            dialog);
    note->setWordWrap(true);
    form->addRow(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, on, url, user, password, key] {
        UploadTarget target;
        target.Url = url->text().trimmed();
        target.User = user->text().trimmed();
        target.Password = password->text();
        target.KeyFile = key->text().trimmed();
        // Upload counts as on only when the box is checked and a URL is given; an empty URL
        // switches it off even if the box is checked.
        Apply(target, on->isChecked() && !target.Url.isEmpty());
        dialog->accept();
    });
    dialog->show();
}
