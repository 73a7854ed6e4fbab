// The main window's handlers of the protocol's files: save, load, the exports
// and the automatic save at exit. The writers live in protocol/.
#include "app/MainWindow.h"

#include "base/AppInfo.h"
#include "app/Desktop.h"
#include "app/GunCheckDialog.h"
#include "base/gui/BackgroundWork.h"
#include "base/LoadProgress.h"
#include "exports/CsvFile.h"
#include "exports/DocxWriter.h"
#include "protocol/FileStamp.h"
#include "exports/HtmlPage.h"
#include "protocol/ProtocolFile.h"
#include "protocol/ProtocolTable.h"
#include "protocol/gui/ProtocolView.h"
#include "exports/XlsxWriter.h"
#include "journal/JournalRecovery.h"
#include "journal/RaceJournal.h"
#include "settings/FileTypeLabels.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QUrl>

#include <stdexcept>

void MainWindow::BuildFileDialogs()
{
    // Qt's own dialogs: the same on every desktop, and they keep their folder
    // and file type between uses.
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setNameFilter(QStringLiteral("Text file (*.txt)"));
    OpenDialog1->setDefaultSuffix(QStringLiteral("txt"));

    // The labels of the file types come from the desktop's file-type database.
    saveFilter_ = SaveFilter(ReadFileTypeLabels());
    SaveDialog1->setNameFilters(saveFilter_.NameFilters());
    if (settings_.FilterInd >= 1 && settings_.FilterInd <= SaveFilter::Count)
        SaveDialog1->selectNameFilter(saveFilter_.NameFilter(settings_.FilterInd));
    SaveDialog1->setDirectory(dialogFolder_);
    OpenDialog1->setDirectory(dialogFolder_);
}

QFileDialog& MainWindow::SaveDialog()
{
    if (!SaveDialog1)
        BuildFileDialogs();
    return *SaveDialog1;
}

QFileDialog& MainWindow::OpenDialog()
{
    if (!OpenDialog1)
        BuildFileDialogs();
    return *OpenDialog1;
}

void MainWindow::ShowFileError(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("FileErrorBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MainWindow::sbSaveClick()
{
    SaveDialog().selectFile(FileStamp());
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty())
        return;
    const int index = saveFilter_.IndexOf(SaveDialog1->selectedNameFilter());
    if (index >= 1)
        settings_.FilterInd = index;
    // A name typed without an extension gets the one of the chosen type.
    QString fileName = SaveDialog1->selectedFiles().constFirst();
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QLatin1Char('.') + SaveFilter::Suffix(index >= 1 ? index : 1);

    QString error;
    bool written = true;
    switch (SaveFilter::TypeOf(index)) {
    case SaveFileType::Csv:
        written = SaveCsvFile(Table(), fileName, &error);
        break;
    case SaveFileType::Word:
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        written = ExportWord(Table(), fileName, &error);
        QGuiApplication::restoreOverrideCursor();
        break;
    case SaveFileType::Html:
        written = WriteHtml(Table(), fileName, &error);
        break;
    case SaveFileType::Protocol:
        written = SaveProtocolFile(Table(), fileName, &error);
        break;
    }
    if (!written)
        ShowFileError(error);
}

void MainWindow::sbLoadClick()
{
    // A load replaces the protocol, and a finish recorded during it would go
    // with the old one: no protocol is loaded while a race runs.
    if (!session_->CanLoadProtocol()) {
        ShowNotice(QStringLiteral("Während eines laufenden Rennens kann kein Protokoll geladen werden."));
        return;
    }
    if (OpenDialog().exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty())
        return;
    const QString fileName = OpenDialog1->selectedFiles().constFirst();
    // The file is read beside the window's thread, which goes on meanwhile; the
    // table takes the result in one step.
    LoadProgress progress;
    std::optional<ProtocolFileContent> content;
    bool tooLarge = false;
    RunInBackground(this, QStringLiteral("Protokoll wird geladen …"), progress,
                    [&] { content = ReadProtocolFile(fileName, &progress, &tooLarge); });
    if (tooLarge)
        ShowNotice(QStringLiteral("Die Datei \"%1\" hat mehr als %2 Zeilen; so große Protokolle werden nicht geladen.")
                       .arg(QDir::toNativeSeparators(fileName), QLocale(QLocale::German).toString(MaxProtocolRows)));
    // A file that is no protocol, or a load called off (also once read), leaves
    // the table as it was, without a message.
    if (content && !progress.Cancelled())
        session_->LoadProtocol(std::move(*content));
    ApplyControls();
}

void MainWindow::sbHTMLClick()
{
    const QString fileName = HtmlPageFileName();
    QString error;
    if (!WriteHtml(Table(), fileName, &error))
        ShowFileError(error);
    // An older page is still shown when the new one could not be written.
    if (QFileInfo::exists(fileName))
        Desktop::Instance().Open(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()));
}

void MainWindow::sbWordClick()
{
    const QString fileName = WordFileName();
    QString error;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool written = ExportWord(Table(), fileName, &error);
    QGuiApplication::restoreOverrideCursor();
    if (!written) {
        ShowFileError(error);
        return;
    }
    Desktop::Instance().Open(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()));
}

void MainWindow::sbExcelClick()
{
    QString path, error;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool written = ExportExcel(Table(), &path, &error);
    QGuiApplication::restoreOverrideCursor();
    if (!written)
        throw std::runtime_error(error.toStdString());
    if (!Desktop::Instance().Open(QUrl::fromLocalFile(path))) {
        QMessageBox box(QMessageBox::Information, AppInfo::Title,
                        QStringLiteral("Die Tabelle wurde gespeichert als:\r") + QDir::toNativeSeparators(path),
                        QMessageBox::Ok, this);
        box.exec();
    }
}

bool MainWindow::SaveExitProtocol()
{
    QString error;
    if (session_->SaveAtExit(&error))
        return true;
    ShowFileError(error);
    return false;
}

std::optional<QTime> MainWindow::AskRestoredGun()
{
    const JournalRecovery& recovery = session_->Recovery();
    if (!recovery.NeedsGunCheck(RaceJournal::ReadBootId()))
        return std::nullopt;
    GunCheckDialog dialog(recovery, this);
    dialog.exec();
    return dialog.Gun();
}
