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
// A contest's name as part of a file name: letters, digits and dashes; anything else (a slash, a
// dot) becomes an underscore, so no name leads out of the chosen folder.
QString FileNamePart(const QString& name)
{
    QString part;
    for (const QChar c : name.trimmed())
        part += c.isLetterOrNumber() || c == u'-' ? c : u'_';
    return part.isEmpty() ? QStringLiteral("Wettbewerb") : part;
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
    if (Race().State() != RaceState::Idle) {
        // The gun's wall-clock time, from the race time gone by since.
        const QDateTime start =
            QDateTime::currentDateTime().addMSecs(-TickDiff(ticks_.GetTickCount(), Race().StartTick));
        race.Date = start.date();
        race.StartTime = QTime(start.time().hour(), start.time().minute(), start.time().second());
    }
    // The list is built from a copy of what the session holds now; writing runs beside the window's thread.
    const QList<QStringList> rows = FinishRows(Table());
    const ParticipantList participants = session_->Participants();
    const QMap<QString, ParticipantStatus> statuses = session_->Statuses();
    // An event of several contests or waves: a list of each contest with its gun and net times.
    const QList<ContestList> contests = EventContestLists(*session_);
    QStringList numbers;
    numbers.reserve(rows.size());
    for (const QStringList& cells : rows)
        numbers << cells.value(1);
    // Named once, so that the dialog asks about the very files that are written.
    const QString baseName = QStringLiteral("Ergebnisliste-") + FileStamp();

    ResultListDialog dialog(race, QDir::toNativeSeparators(dialogFolder_), this);
    FinishFindings findings = CheckFinishes(numbers, inputs_->StartNumbers(), statuses);
    findings.BeforeGun = FinishesBeforeGun(rows, contests);
    dialog.ShowFindings(findings.Lines());
    dialog.SetBaseName(baseName);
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
    QString error;
    bool ok = false;
    RunInBackground(this, QStringLiteral("Ergebnislisten werden geschrieben …"), progress, [&] {
        const auto write = [&](ResultList list, const QString& name) {
            if (choice.Teams) {
                list.Teams = RankTeams(list, choice.Rules);
                list.TeamRule = TeamRuleText(choice.Rules);
            }
            return WriteResultFiles(list, choice.Formats, choice.Folder, name, &written, &error);
        };
        if (contests.isEmpty()) {
            ok = write(BuildResultList(rows, participants, statuses, choice.Race, choice.Rounding), baseName);
            return;
        }
        ok = true;
        for (const ContestList& contest : contests) {
            ok = write(BuildResultList(rows, participants, statuses, choice.Race, choice.Rounding, contest),
                       baseName + u'-' + FileNamePart(contest.Name));
            if (!ok)
                return;
        }
    });
    for (QString& path : written)
        path = QDir::toNativeSeparators(path);
    if (!ok) {
        // Both halves: a file not named here would be taken for not written, or for the new one.
        ShowFileError(error + QStringLiteral("\n\nGeschrieben:\n") +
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
    auto* box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("Ergebnisliste"),
                        QStringLiteral("Geschrieben:\n") + written.join(u'\n') + uploaded, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ResultListWritten"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::mCertificateClick()
{
    if (!certificateWindow_) {
        // Each certificate from the results as they stand, with the race named as in the result lists.
        certificateWindow_ = new CertificateWindow(
            [this] {
                RaceInfo race;
                race.Name = ResultListDialog::KeptRaceName();
                race.DistanceMetres = settings_.Dist;
                race.Date = QDate::currentDate();
                return BuildResultList(FinishRows(Table()), session_->Participants(), session_->Statuses(), race,
                                       TimeRounding::UpToSeconds);
            },
            QDir::toNativeSeparators(dialogFolder_), this);
    }
    certificateWindow_->show();
    certificateWindow_->raise();
    certificateWindow_->activateWindow();
}
