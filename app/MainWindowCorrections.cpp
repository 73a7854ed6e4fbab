// The main window's handlers of the numbers typed in "Zeit zuerst" mode and of
// the corrections of the protocol. The rules live in the race session.
#include "app/MainWindow.h"
#include "app/PlainMessage.h"

#include "app/ShowsOnly.h"
#include "base/AppInfo.h"
#include "protocol/NumberCheck.h"
#include "protocol/ProtocolTable.h"
#include "protocol/gui/ProtocolView.h"
#include "timing/DurationText.h"
#include "timing/TickSource.h"
#include "timing/gui/RaceButton.h"
#include "timing/gui/RaceInputs.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Two presses of Del within this time delete the row.
constexpr int32_t DoublePressMs = 2000;
// What a title bar takes beside the caption: the window's icon and three buttons.
constexpr int TitleButtonsWidth = 150;

QAction* AddTableAction(QWidget* table, const QString& caption, const QKeySequence& key, const char* name)
{
    auto* action = new QAction(caption, table);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setAutoRepeat(false);
    table->addAction(action);
    return action;
}
} // namespace

void MainWindow::BuildCorrections()
{
    // On the protocol: its context menu, and keys while it has the focus.
    SortGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(AddTableAction(SortGrid1, QStringLiteral("Zeile löschen (2× Entf)"), QKeySequence(Qt::Key_Delete),
                           "mDeleteRow"),
            &QAction::triggered, this, &MainWindow::DeleteRowPressed);
    connect(AddTableAction(SortGrid1, QStringLiteral("Zieleinlauf einfügen …"), QKeySequence(Qt::Key_Insert),
                           "mInsertFinish"),
            &QAction::triggered, this, &MainWindow::InsertFinishClick);
    connect(AddTableAction(SortGrid1, QStringLiteral("Nummern ab hier eine Zeile nach unten"),
                           QKeySequence(Qt::ALT | Qt::Key_Down), "mShiftDown"),
            &QAction::triggered, this, [this] { ShiftNumbers(true); });
    connect(AddTableAction(SortGrid1, QStringLiteral("Nummern ab hier eine Zeile nach oben"),
                           QKeySequence(Qt::ALT | Qt::Key_Up), "mShiftUp"),
            &QAction::triggered, this, [this] { ShiftNumbers(false); });
    auto* undo = AddTableAction(SortGrid1, QStringLiteral("Korrektur rückgängig"), QKeySequence(Qt::CTRL | Qt::Key_Z),
                                "mUndoCorrection");
    // Also where the focus is elsewhere in the window, unless a field undoes its own typing.
    undo->setShortcutContext(Qt::WindowShortcut);
    addAction(undo);
    connect(undo, &QAction::triggered, this, &MainWindow::UndoCorrection);
    connect(AddTableAction(SortGrid1, QStringLiteral("Nummernprüfung …"), QKeySequence(Qt::CTRL | Qt::Key_L),
                           "mNumberProblems"),
            &QAction::triggered, this, &MainWindow::ShowNumberProblems);
}

void MainWindow::EnterStartNumber()
{
    if (session_->Capture() == CaptureMode::NumberWithTime) {
        mLAP->trigger();
        // Whatever the finish did (also none: a conflict, no race), the number is spent.
        ClearNumberBox();
        return;
    }
    int row = 0;
    switch (
        session_->EnterNumber(cbStartN->currentText().trimmed(), settings_.Dist, settings_.Acc, std::nullopt, &row)) {
    case NumberEntry::Assigned:
        ClearNumberBox();
        ShowCorrected(row);
        break;
    case NumberEntry::NoneWaiting:
        // The number stays typed for the next finish, selected whole: the next
        // digit replaces it and is never joined to it.
        cbStartN->lineEdit()->selectAll();
        ShowCaptureState(QStringLiteral("Kein Zieleinlauf wartet auf eine Nummer."));
        break;
    case NumberEntry::Recorded:
    case NumberEntry::Refused:
        ClearNumberBox();
        break;
    }
    // The last number after Stop closes the box: the keyboard goes where Stop puts it.
    if (cbStartN->isEnabled())
        cbStartN->setFocus();
    else
        bRESET->setFocus();
}

void MainWindow::ShowCaptureState(const QString& hint)
{
    QString text = hint.isEmpty() ? conflictShown_ : hint;
    if (text.isEmpty() && session_->Capture() == CaptureMode::TimeFirst && session_->WaitingForNumber() > 0)
        text = QStringLiteral("%1 ohne Nummer").arg(session_->WaitingForNumber());
    captureLabel_->setText(text);
    ShowNextWaiting();
}

// The protocol row of the earliest finish without a number, which Enter in
// "Zeit zuerst" gives the typed number to; 0: none waits.
int MainWindow::NextWaitingRow() const
{
    if (session_->Capture() != CaptureMode::TimeFirst || session_->WaitingForNumber() == 0)
        return 0;
    const QList<FinishRecord>& finishes = session_->Finishes();
    const auto waiting = std::find_if(finishes.cbegin(), finishes.cend(),
                                      [](const FinishRecord& finish) { return finish.StartNumber.isEmpty(); });
    return waiting == finishes.cend() ? 0 : int(waiting - finishes.cbegin()) + 1;
}

// Marks the finish that takes the next number in the protocol and names it
// beside the box, so that a number going to an older row than the operator
// thinks is seen before Enter.
void MainWindow::ShowNextWaiting()
{
    const int row = NextWaitingRow() < Table().RowCount() ? NextWaitingRow() : 0;
    SortGrid1->SetMarkedRow(row);
    const QString text =
        row == 0 ? QString() : QStringLiteral("→ %1 %2").arg(Table().GetCell(0, row), Table().GetCell(2, row));
    if (text == nextLabel_->text() && nextLabel_->isHidden() == (row == 0))
        return;
    nextLabel_->setText(text);
    nextLabel_->adjustSize();
    nextLabel_->setVisible(row > 0);
    // The runner's name moves over to make room and is shortened to its new width.
    const int nameLeft = row > 0 ? nextLabel_->geometry().right() + 8 : nextLabel_->x();
    const QRect name = LabName->geometry();
    LabName->setGeometry(nameLeft, name.y(), name.right() + 1 - nameLeft, name.height());
    LabName->setText(
        LabName->fontMetrics().elidedText(LabName->accessibleDescription(), Qt::ElideRight, LabName->width()));
}

// Scrolls the protocol so that the finish taking the next number stays in view.
void MainWindow::KeepNextWaitingInView()
{
    const int row = SortGrid1->MarkedRow();
    if (row == 0)
        return;
    const int top = SortGrid1->TopRow();
    if (row < top || row >= top + SortGrid1->VisibleRowCount())
        SortGrid1->SetTopRow(std::max(1, row - 1));
}

// Shows the protocol after a correction, with the row it concerned marked.
void MainWindow::ShowCorrected(int row)
{
    ApplyControls();
    if (row >= 1 && row < Table().RowCount())
        ShowFinishRow(row);
    KeepNextWaitingInView();
}

void MainWindow::DeleteRowPressed()
{
    const int row = SortGrid1->CurrentCell().y();
    const uint32_t now = ticks_.GetTickCount();
    if (!deletePressed_ || deletePressed_->first != row || TickDiff(now, deletePressed_->second) > DoublePressMs) {
        deletePressed_ = {row, now};
        ShowCaptureState(QStringLiteral("Entf noch einmal: Zeile %1 löschen").arg(row));
        return;
    }
    deletePressed_.reset();
    if (session_->DeleteRow(row, settings_.Dist, settings_.Acc))
        ShowCorrected(std::min(row, Table().RowCount() - 1));
    else
        ShowCaptureState();
}

void MainWindow::InsertFinishClick()
{
    // The time of the marked row is offered: a finish just before or after it.
    const int row = SortGrid1->CurrentCell().y();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("InsertFinishDialog"));
    dialog.setWindowTitle(QStringLiteral("Zieleinlauf einfügen"));
    // The window system's title bar shows the caption, in its own larger bold
    // type, beside its buttons: the dialog is made wide enough for both.
    QFont titleFont = dialog.font();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    dialog.setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(dialog.windowTitle()) + TitleButtonsWidth);
    auto* time = new QLineEdit(Table().GetCell(2, row), &dialog);
    time->setObjectName(QStringLiteral("eInsertTime"));
    auto* number = new QLineEdit(&dialog);
    number->setObjectName(QStringLiteral("eInsertNumber"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    auto* layout = new QFormLayout(&dialog);
    const QString format = settings_.Acc <= 0   ? QStringLiteral("H:MM.SS")
                           : settings_.Acc == 1 ? QStringLiteral("H:MM.SS,z")
                                                : QStringLiteral("H:MM.SS,hh");
    layout->addRow(QStringLiteral("Zeit (%1):").arg(format), time);
    layout->addRow(QStringLiteral("Nr.:"), number);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (ParseDuration(time->text()))
            dialog.accept();
        else
            PlainWarning(&dialog, AppInfo::Title,
                         QStringLiteral("„%1“ ist keine Zeit (etwa 1:23.45,67).").arg(time->text()));
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int put =
        session_->InsertFinish(*ParseDuration(time->text()), number->text().trimmed(), settings_.Dist, settings_.Acc);
    if (put == 0) {
        PlainWarning(this, AppInfo::Title,
                     QStringLiteral("Ein Zieleinlauf zur Zeit %1 kann nicht eingefügt werden: sie liegt "
                                    "vor dem Start oder nach der laufenden Rennzeit.")
                         .arg(time->text()));
        return;
    }
    ShowCorrected(put);
}

void MainWindow::ShiftNumbers(bool down)
{
    const int row = SortGrid1->CurrentCell().y();
    if (session_->ShiftNumbers(row, down)) {
        ShowCorrected(row);
        return;
    }
    if (down)
        ShowCaptureState(QStringLiteral("Nicht nach unten: die Nummer der letzten Zeile ginge verloren."));
}

void MainWindow::UndoCorrection()
{
    if (session_->Undo(settings_.Dist, settings_.Acc))
        ShowCorrected(SortGrid1->CurrentCell().y());
}

// The numbers that stand twice or are not on the list, and the finishes still
// without a number. During the race the box only shows: the keyboard stays
// with the start numbers.
void MainWindow::ShowNumberProblems()
{
    const QStringList problems = session_->NumberProblems();
    const QStringList unnumbered = PlacesWithoutNumber(Table());
    QStringList parts;
    if (!problems.isEmpty())
        parts << (problems.size() == 1 ? QStringLiteral("1 Nummer fällt auf:\n\n")
                                       : QStringLiteral("%1 Nummern fallen auf:\n\n").arg(problems.size())) +
                     problems.join(QLatin1Char('\n'));
    if (!unnumbered.isEmpty())
        parts << (unnumbered.size() == 1 ? QStringLiteral("1 Zieleinlauf ohne Nummer")
                                         : QStringLiteral("%1 Zieleinläufe ohne Nummer").arg(unnumbered.size())) +
                     QStringLiteral(" (Platz %1)").arg(unnumbered.join(QStringLiteral(", ")));
    const QString text = parts.isEmpty() ? QStringLiteral("Alle Nummern im Protokoll sind eindeutig und bekannt.")
                                         : parts.join(QStringLiteral("\n\n"));
    // One list at a time: an older one is out of date.
    for (QMessageBox* older : findChildren<QMessageBox*>(QStringLiteral("NumberProblems")))
        older->close();
    auto* box = new QMessageBox(QMessageBox::Information, AppInfo::Title, text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("NumberProblems"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (session_->Controls().NumberInput) {
        box->setModal(false);
        MarkShowsOnly(box);
        box->show();
    } else {
        box->exec();
    }
}
