#pragma once

#include <QString>

#include <functional>

class FDlgYesNo;

// What the question answered by AnswerNextQuestion showed.
struct AskedQuestion
{
    bool answered = false;
    QString title;
    QString question;
    // The captions of the Yes and the Cancel (No) button.
    QString yes;
    QString cancel;
    // The confirmation dialog's focused widget and the button(s) drawn as the default one, by object name.
    QString focused;
    QString defaultButton;
    // A message box's icon (QMessageBox::Icon).
    int icon = 0;
};

// What to do when no question is open as the answer is due.
enum class IfNoQuestion
{
    Fail, // fail the running test
    Ignore
};

// Runs `answer` on the confirmation dialog (FDlgYesNo) as soon as the event loop runs again, the loop of the dialog's
// own question: call it just before the code that asks. Fails the running test when the dialog is not open then.
void OnNextConfirmation(std::function<void(FDlgYesNo& dialog)> answer);

// Answers the next question as the operator does: the confirmation dialog with a mouse click on its Yes button or
// with Escape; a message box with its Yes or No button, or accepts it when it has neither. `asked`, when given,
// receives what the question showed and must live until it is answered.
void AnswerNextQuestion(bool yes, AskedQuestion* asked = nullptr, IfNoQuestion ifNone = IfNoQuestion::Fail);
