// The main window's start list with names, the participants view and the result lists.
#include "app/MainWindow.h"

#include "app/CertificateWindow.h"
#include "app/LiveUploadControl.h"
#include "app/ParticipantsWindow.h"
#include "app/ResultListDialog.h"
#include "base/LoadProgress.h"
#include "base/gui/BackgroundWork.h"
#include "protocol/FileStamp.h"
#include "protocol/NumberCheck.h"
#include "protocol/ProtocolTable.h"
#include "results/ResultList.h"
#include "results/ResultListSet.h"
#include "results/ResultWriters.h"
#include "results/TeamRanking.h"
#include "timing/TickSource.h"
#include "timing/gui/RaceInputs.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>

namespace {
// The day and wall-clock time of the first gun, from the race time gone by since; none before a start.
void TakeStart(const RaceControl& race, const TickSource& ticks, RaceInfo* info)
{
    if (race.State() == RaceState::Idle)
        return;
    const QDateTime start = QDateTime::currentDateTime().addMSecs(-TickDiff(ticks.GetTickCount(), race.StartTick));
    info->Date = start.date();
    info->StartTime = QTime(start.time().hour(), start.time().minute(), start.time().second());
}
} // namespace

void MainWindow::BuildResultControls()
{
    // The runner's name beside the start-number box, in the free part of its row.
    LabName = new QLabel(cbStartN->parentWidget());
    LabName->setObjectName(QStringLiteral("LabName"));
    LabName->setTextFormat(Qt::PlainText); // a name from the start list is never markup
    LabName->setGeometry(200, 3, 240, 30);
    QFont font = LabName->font();
    font.setPixelSize(15);
    font.setBold(false);
    LabName->setFont(font);
    connect(cbStartN, &QComboBox::editTextChanged, this, &MainWindow::ShowRunnerName);

    connect(sbResults, &QToolButton::clicked, this, &MainWindow::sbResultsClick);
    connect(sbParticipants, &QToolButton::clicked, this, &MainWindow::sbParticipantsClick);
    mResults = AddCommand("mResults", QStringLiteral("&Ergebnisliste"), QKeySequence(Qt::ALT | Qt::Key_R),
                          &MainWindow::sbResultsClick);
    mParticipants = AddCommand("mParticipants", QStringLiteral("&Teilnehmer"), QKeySequence(Qt::ALT | Qt::Key_T),
                               &MainWindow::sbParticipantsClick);

    mCertificate = AddCommand("mCertificate", QStringLiteral("&Urkunde"), QKeySequence(Qt::ALT | Qt::Key_U),
                              &MainWindow::mCertificateClick);

    connect(inputs_, &RaceInputs::ParticipantsLoaded, this, &MainWindow::ParticipantsLoaded);
}

void MainWindow::UpdateResultControls()
{
    if (!mResults)
        return;
    // Not while the race runs: the dialog would hold the keyboard that records the finishes.
    const bool results = !Race().IsRunning() && HasFinishRows(Table());
    sbResults->setEnabled(results);
    mResults->setEnabled(results);
    ShowRunnerName();
}

void MainWindow::ShowRunnerName()
{
    const QString number = cbStartN->currentText().trimmed();
    QString text;
    if (Race().IsRunning() && !number.isEmpty() && !session_->Participants().IsEmpty()) {
        const Participant* runner = session_->Participants().Find(number);
        if (!runner)
            text = QStringLiteral("nicht in der Startliste");
        else if (runner->FirstName.isEmpty())
            text = runner->LastName;
        else
            text = runner->FirstName + u' ' + runner->LastName;
        if (runner && !runner->Club.isEmpty())
            text += QStringLiteral(" (") + runner->Club + u')';
    }
    // Touched only on a change: every keystroke in the number box comes here.
    if (LabName->accessibleDescription() == text)
        return;
    // The whole text; the tool tip escaped, as Qt takes a tip that looks like markup for markup.
    LabName->setAccessibleDescription(text);
    LabName->setToolTip(text.toHtmlEscaped());
    LabName->setText(LabName->fontMetrics().elidedText(text, Qt::ElideRight, LabName->width()));
}

void MainWindow::ParticipantsLoaded(const ParticipantList& participants, bool isTable, const QString& summary)
{
    // The box's entries and the participants go into the session, and its journal, together.
    session_->SetStartList(inputs_->StartNumbers(), participants);
    if (participantsWindow_)
        participantsWindow_->Reload();
    ShowRunnerName();
    if (!isTable)
        return;
    // Told without blocking: the list is loaded, the operator reads at leisure.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Startliste"),
                                QStringLiteral("Startliste geladen: ") + summary + u'.', QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("StartListReport"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::sbParticipantsClick()
{
    if (!participantsWindow_) {
        participantsWindow_ = new ParticipantsWindow(*session_, this);
        connect(participantsWindow_, &ParticipantsWindow::StatusesChanged, this, &MainWindow::UpdateResultControls);
    }
    participantsWindow_->Reload();
    participantsWindow_->show();
    participantsWindow_->raise();
    participantsWindow_->activateWindow();
}

void MainWindow::sbResultsClick()
{
    if (!sbResults->isEnabled())
        return;
    RaceInfo race;
    race.Name = session_->RaceEvent().Name.trimmed();
    race.DistanceMetres = settings_.Dist;
    TakeStart(Race(), ticks_, &race);
    // The lists are built from a copy of what the session holds now; writing runs beside the window's thread.
    // An event of several contests or waves: a list of each contest with its gun and net times.
    const ResultSource source = SessionResults(*session_);
    const QList<QStringList>& rows = source.Rows;
    const ParticipantList& participants = source.Participants;
    const QMap<QString, ParticipantStatus>& statuses = source.Statuses;
    QStringList numbers;
    numbers.reserve(rows.size());
    for (const QStringList& cells : rows)
        numbers << cells.value(1);
    // Named once, so that the dialog asks about the very files that are written.
    const QString baseName = QStringLiteral("Ergebnisliste-") + FileStamp();

    ResultListDialog dialog(race, QDir::toNativeSeparators(dialogFolder_), this);
    FinishFindings findings = CheckFinishes(numbers, inputs_->StartNumbers(), statuses);
    findings.BeforeGun = FinishesBeforeGun(rows, source.Contests);
    dialog.ShowFindings(findings.Lines());
    dialog.SetBaseNames(ResultBaseNames(source, baseName));
    QStringList clubs;
    for (const Participant& participant : participants.All())
        clubs << participant.Club;
    dialog.ShowSimilarClubs(SimilarClubNames(clubs));
    if (dialog.exec() != QDialog::Accepted)
        return;
    dialog.Remember();
    // The live pages rank the teams as the lists now do.
    PublishLive();
    const ResultListChoice choice = dialog.Choice();
    if (choice.Formats == 0)
        return;
    if (!QFileInfo(choice.Folder).isDir()) {
        ShowFileError(QStringLiteral("Der Ordner \"%1\" existiert nicht.").arg(choice.Folder));
        return;
    }

    LoadProgress progress;
    QStringList written;
    QStringList notWritten;
    QStringList undrawn;
    QString error;
    bool ok = false;
    RunInBackground(this, QStringLiteral("Ergebnislisten werden geschrieben …"), progress, [&] {
        ok = WriteResultSet(source, choice.Race, choice.Rounding,
                            choice.Teams ? std::optional<TeamRules>(choice.Rules) : std::nullopt, choice.Formats,
                            choice.Folder, baseName, &written, &notWritten, &error, &undrawn);
    });
    for (QString& path : written)
        path = QDir::toNativeSeparators(path);
    for (QString& path : notWritten)
        path = QDir::toNativeSeparators(path);
    if (!ok) {
        // Both halves: a file not named here would be taken for not written, or for the new one.
        // Every list of the set not written is named, also those of contests after the one that failed.
        ShowFileError(error + QStringLiteral("\n\nNicht geschrieben:\n") + notWritten.join(u'\n') +
                      QStringLiteral("\n\nGeschrieben:\n") +
                      (written.isEmpty() ? QStringLiteral("keine Datei") : written.join(u'\n')));
        return;
    }
    QString uploaded;
    if (liveUpload_->IsOn()) {
        // Beside the live pages on the web space, kept up to date by the uploader.
        QList<UploadFile> files;
        for (const QString& path : written) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                files.append({QFileInfo(path).fileName(), file.readAll()});
        }
        liveUpload_->OfferFiles(files);
        uploaded = QStringLiteral("\n\nDie Listen werden auch ins Internet hochgeladen.");
    }
    // A box that still fits on the screen.
    constexpr qsizetype ShownUndrawn = 20;
    // Names with characters no installed font has: drawn as "?" in the PDF, said here so that they can be checked.
    const QString missing =
        undrawn.isEmpty()
            ? QString()
            : QStringLiteral("\n\nIm PDF fehlen Schriftzeichen (als „?“ gedruckt), keine Schrift hat sie, bei:\n") +
                  undrawn.mid(0, ShownUndrawn).join(u'\n') +
                  (undrawn.size() > ShownUndrawn
                       ? QStringLiteral("\n… und %1 weitere").arg(undrawn.size() - ShownUndrawn)
                       : QString());
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Ergebnisliste"),
                                QStringLiteral("Geschrieben:\n") + written.join(u'\n') + uploaded + missing,
                                QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(QStringLiteral("ResultListWritten"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::mCertificateClick()
{
    if (!certificateWindow_) {
        // Each certificate from the lists as they stand, of the runner's own contest, named, dated and
        // rounded as the result lists were written last.
        certificateWindow_ = new CertificateWindow(
            [this] {
                RaceInfo race;
                race.Name = session_->RaceEvent().Name.trimmed();
                if (race.Name.isEmpty())
                    race.Name = ResultListDialog::KeptRaceName();
                race.DistanceMetres = settings_.Dist;
                TakeStart(Race(), ticks_, &race);
                if (!race.Date.isValid())
                    race.Date = ResultListDialog::KeptRaceDate();
                return BuildSourceLists(SessionResults(*session_), race, ResultListDialog::KeptRounding());
            },
            QDir::toNativeSeparators(dialogFolder_), this);
    }
    certificateWindow_->show();
    certificateWindow_->raise();
    certificateWindow_->activateWindow();
}
