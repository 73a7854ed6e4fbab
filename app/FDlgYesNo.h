#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The small yes/no question of the program, used by Reset and the close question.
// Created once and reused: the captions set by SetButtonCaptions stay until set
// again, and the button that had the focus when the dialog closed keeps it.
class FDlgYesNo : public QDialog
{
    Q_OBJECT

public:
    explicit FDlgYesNo(QWidget* parent = nullptr);

    void SetQuestion(const QString& text);
    QString Question() const;
    void SetButtonCaptions(const QString& yes, const QString& cancel);
    void FocusCancelButton();
    // Shows the dialog modally; true when the answer is Yes.
    bool Ask();

    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* Picture = nullptr;
    QLabel* Label1 = nullptr;
};
