/*
 * Lets a test answer a modal question that the code under test is about to ask. Both functions
 * queue a zero-delay timer on qApp before the asking code runs. The dialog's exec then runs an
 * event loop of its own, the timer fires inside that loop, and the lambda finds the dialog through
 * QApplication::activeModalWidget. QVERIFY and QFAIL in the lambda record the failure and return
 * only from the lambda.
 */
#include "kit/gui/Questions.h"

#include "app/FDlgYesNo.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

void OnNextConfirmation(std::function<void(FDlgYesNo& dialog)> answer)
{
    // `answer` is moved into the lambda so that it lives until the timer fires.
    QTimer::singleShot(0, qApp, [answer = std::move(answer)] {
        auto* dialog = qobject_cast<FDlgYesNo*>(QApplication::activeModalWidget());
        // On failure the lambda returns and `answer` is not called.
        QVERIFY(dialog);
        answer(*dialog);
    });
}

void AnswerNextQuestion(bool yes, AskedQuestion* asked, IfNoQuestion ifNone)
{
    QTimer::singleShot(0, qApp, [yes, asked, ifNone] {
        QWidget* modal = QApplication::activeModalWidget();
        // Filled and copied to *asked before the click, which closes the dialog.
        AskedQuestion seen;
        if (auto* dialog = qobject_cast<FDlgYesNo*>(modal)) {
            seen.answered = true;
            seen.title = dialog->windowTitle();
            seen.question = dialog->Question();
            seen.yes = dialog->OKBtn->text();
            seen.cancel = dialog->CancelBtn->text();
            seen.focused = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
            // Names are appended, so two default buttons give both names.
            for (QPushButton* button : {dialog->OKBtn, dialog->CancelBtn})
                if (button->isDefault())
                    seen.defaultButton += button->objectName();
            if (asked)
                *asked = seen;
            // Yes is a mouse click on OK; no is Escape, as the operator would press it.
            if (yes)
                QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.answered = true;
            seen.title = box->windowTitle();
            seen.question = box->text();
            seen.icon = box->icon();
            QAbstractButton* yesButton = box->button(QMessageBox::Yes);
            QAbstractButton* noButton = box->button(QMessageBox::No);
            seen.yes = yesButton ? yesButton->text() : QString();
            seen.cancel = noButton ? noButton->text() : QString();
            if (asked)
                *asked = seen;
            // A box with both Yes and No gets a click; a box with neither, such as one with only
            // OK, is accepted.
            if (yesButton && noButton)
                (yes ? yesButton : noButton)->click();
            else
                box->accept();
        } else if (ifNone == IfNoQuestion::Fail) {
            // Fails for no modal widget at all; if the check passes, the open modal is of another
            // type and QFAIL reports that. With Ignore nothing happens.
            QVERIFY2(modal, "no question open");
            QFAIL("the open dialog is no question");
        }
    });
}
