#pragma once

#include "results/ResultList.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

// "Urkunde": the organiser types a start number and presses Return; the
// runner's certificate is printed, or written as a PDF into the chosen
// folder. A second button makes the certificates of the first three of every
// age class at once, a file for each contest of an event. The template is the organiser's HTML file, or the one
// shipped; the template, background, output and folder are kept for next time.
class CertificateWindow : public QDialog
{
    Q_OBJECT

public:
    // `results` gives the current result lists (one per contest) each time a certificate is made.
    CertificateWindow(std::function<QList<ResultList>()> results, const QString& defaultFolder,
                      QWidget* parent = nullptr);

    static QString SettingsPath();

    // Makes the certificate of the typed number; false when there is none (the window says why).
    bool MakeOne();
    // Makes those of the first three of every age class, contest by contest.
    bool MakeBatch();

private:
    // Prints or writes the entries' certificates; false with the reason in `report`, else what was done.
    bool Make(const ResultList& list, const QList<qsizetype>& entries, const QString& fileName, const QString& what,
              QString* report);
    void Remember() const;
    void SaveTemplateCopy();

    std::function<QList<ResultList>()> results_;
    QLineEdit* number_;
    QLineEdit* template_;
    QLineEdit* background_;
    QComboBox* output_;
    QLineEdit* folder_;
    QLabel* status_;
};
