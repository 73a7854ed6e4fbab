#include "app/FDlgYesNo.h"

#include "base/AppInfo.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

FDlgYesNo::FDlgYesNo(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FDlgYesNo"));
    setWindowTitle(AppInfo::Title);
    setFixedSize(222, 94);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The picture is looked up in the icon theme when first shown: the lookup
    // searches the theme's folders, which would slow down the program's start.
    Picture = new QLabel(this);
    Picture->setGeometry(4, 14, 32, 32);

    Label1 = new QLabel(QStringLiteral("?"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(40, 6, 169, 49);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText);

    OKBtn = new QPushButton(QStringLiteral("Ja"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(39, 60, 75, 25);
    CancelBtn = new QPushButton(QStringLiteral("Nein"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(135, 60, 75, 25);
    // Enter presses the focused button (keyPressEvent); as an auto-default
    // button it is drawn as the default one, so the operator sees which it is.
    for (QPushButton* button : {OKBtn, CancelBtn})
        button->setAutoDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    OKBtn->setFocus();
}

void FDlgYesNo::SetQuestion(const QString& text)
{
    Label1->setText(text);
}

QString FDlgYesNo::Question() const
{
    return Label1->text();
}

void FDlgYesNo::SetButtonCaptions(const QString& yes, const QString& cancel)
{
    OKBtn->setText(yes);
    CancelBtn->setText(cancel);
}

void FDlgYesNo::FocusCancelButton()
{
    CancelBtn->setFocus();
}

bool FDlgYesNo::Ask()
{
    return exec() == QDialog::Accepted;
}

void FDlgYesNo::showEvent(QShowEvent* event)
{
    if (Picture->pixmap().isNull())
        Picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    QDialog::showEvent(event);
}

void FDlgYesNo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}
