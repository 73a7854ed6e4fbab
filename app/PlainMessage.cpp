/*
 * Shows a modal warning with a single OK button, its text never read as markup.
 */
#include "app/PlainMessage.h"

#include <QMessageBox>

void PlainWarning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
