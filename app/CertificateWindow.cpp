/*
 * Builds the certificate dialog and turns a typed start number, or the podiums of every class,
 * into certificates. Each action asks the `results` callback again for the current lists and finds
 * the entries to use. It then hands them to Make, which first stores the form's settings and loads
 * the template (the organiser's or the shipped one). Make reports placeholders the template names
 * but has no value for, and either prints or writes a PDF. The status label shows the outcome of
 * the last action. The template, background, output and folder fields are filled from the ini file
 * at construction and written back by Remember on every make.
 */
#include "app/CertificateWindow.h"

#include "results/Certificate.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Keys in the ini file from SettingsPath; the constructor reads them and Remember writes them, so
// the two must use the same keys.
const QString TemplateKey = QStringLiteral("Urkunde/Vorlage");
const QString BackgroundKey = QStringLiteral("Urkunde/Hintergrund");
const QString OutputKey = QStringLiteral("Urkunde/Ausgabe");
const QString FolderKey = QStringLiteral("Urkunde/Ordner");

// Puts the line edit and a "…" button in one row; the button runs `browse`, which fills the edit
// from a file dialog. `parent` owns the button and is the connection's context.
QHBoxLayout* WithBrowse(QLineEdit* edit, QWidget* parent, const std::function<void()>& browse)
{
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("…"));
    QObject::connect(button, &QToolButton::clicked, parent, browse);
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(button);
    return row;
}
} // namespace

QString CertificateWindow::SettingsPath()
{
    // The ini file is named after the executable, e.g. an executable "race" keeps its settings in
    // "race-urkunde.ini" in the generic config folder.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(name + QStringLiteral("-urkunde.ini"));
}

CertificateWindow::CertificateWindow(std::function<QList<ResultList>()> results, const QString& defaultFolder,
                                     QWidget* parent)
    : QDialog(parent), results_(std::move(results))
{
    setObjectName(QStringLiteral("CertificateWindow"));
    setWindowTitle(QStringLiteral("Urkunde"));
    const QSettings kept(SettingsPath(), QSettings::IniFormat);

    number_ = new QLineEdit(this);
    number_->setObjectName(QStringLiteral("eNumber"));
    number_->setPlaceholderText(QStringLiteral("Startnummer, dann Eingabetaste"));
    QFont big = number_->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    number_->setFont(big);
    // Return in the number field makes the certificate at once, so numbers can be typed one after
    // another.
    connect(number_, &QLineEdit::returnPressed, this, &CertificateWindow::MakeOne);

    template_ = new QLineEdit(kept.value(TemplateKey).toString(), this);
    template_->setObjectName(QStringLiteral("eTemplate"));
    template_->setPlaceholderText(QStringLiteral("mitgelieferte Vorlage"));
    background_ = new QLineEdit(kept.value(BackgroundKey).toString(), this);
    background_->setObjectName(QStringLiteral("eBackground"));
    background_->setPlaceholderText(QStringLiteral("kein Hintergrundbild"));
    output_ = new QComboBox(this);
    output_->setObjectName(QStringLiteral("cbOutput"));
    output_->addItems({QStringLiteral("als PDF in den Ordner"), QStringLiteral("an den Drucker")});
    // Only a stored 1 selects the printer; a missing or any other value falls back to PDF (index
    // 0).
    output_->setCurrentIndex(kept.value(OutputKey, 0).toInt() == 1 ? 1 : 0);
    // The caller's default folder is used only until a folder has been kept.
    folder_ = new QLineEdit(kept.value(FolderKey, defaultFolder).toString(), this);
    folder_->setObjectName(QStringLiteral("eFolder"));

    auto* copy = new QPushButton(QStringLiteral("Vorlage zum Bearbeiten speichern …"), this);
    connect(copy, &QPushButton::clicked, this, &CertificateWindow::SaveTemplateCopy);
    auto* batch = new QPushButton(QStringLiteral("Erste drei jeder Altersklasse"), this);
    batch->setObjectName(QStringLiteral("bBatch"));
    // Neither button may become the dialog's default, so a Return in the number field is not taken
    // by it as well.
    batch->setAutoDefault(false);
    copy->setAutoDefault(false);
    connect(batch, &QPushButton::clicked, this, &CertificateWindow::MakeBatch);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Startnummer:"), number_);
    form->addRow(QStringLiteral("Vorlage (HTML):"), WithBrowse(template_, this, [this] {
                     const QString path =
                         QFileDialog::getOpenFileName(this, QStringLiteral("Vorlage der Urkunde"), template_->text(),
                                                      QStringLiteral("Webseiten (*.html *.htm)"));
                     if (!path.isEmpty())
                         template_->setText(QDir::toNativeSeparators(path));
                 }));
    form->addRow(QStringLiteral("Hintergrundbild:"), WithBrowse(background_, this, [this] {
                     const QString path =
                         QFileDialog::getOpenFileName(this, QStringLiteral("Hintergrundbild"), background_->text(),
                                                      QStringLiteral("Bilder (*.png *.jpg *.jpeg)"));
                     if (!path.isEmpty())
                         background_->setText(QDir::toNativeSeparators(path));
                 }));
    form->addRow(QStringLiteral("Ausgabe:"), output_);
    form->addRow(QStringLiteral("Ordner:"), WithBrowse(folder_, this, [this] {
                     const QString folder = QFileDialog::getExistingDirectory(
                         this, QStringLiteral("Ordner für die Urkunden"), folder_->text());
                     if (!folder.isEmpty())
                         folder_->setText(QDir::toNativeSeparators(folder));
                 }));

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("LabStatus"));
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(batch);
    buttons->addStretch(1);
    buttons->addWidget(copy);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(status_);
    layout->addLayout(buttons);
    setMinimumWidth(520);
}

bool CertificateWindow::MakeOne()
{
    const QString number = number_->text().trimmed();
    // An empty field does nothing and leaves the status as it was.
    if (number.isEmpty())
        return false;
    // Fetched on every call, so the certificate uses the results as they stand at that moment.
    const QList<ResultList> lists = results_();
    // The runner's own contest's list: its name, distance, time rule and places.
    const CertificateRunner found = FindCertificateRunner(lists, number);
    // A negative list index means the number has no entry in any list.
    if (found.List < 0) {
        status_->setText(QStringLiteral("Startnummer %1 hat keinen Platz in der Wertung.").arg(number));
        // Selected, so the next number typed replaces the wrong one.
        number_->selectAll();
        return false;
    }
    const ResultList& list = lists.at(found.List);
    const ResultEntry& runner = list.Entries.at(found.Entry);
    const QString name = (runner.FirstName + u' ' + runner.LastName).trimmed();
    QString report;
    // A slash in the number would name a subfolder: "12/3" becomes "Urkunde-12_3.pdf". A runner
    // without a name is reported as "Nr. 12".
    const bool made =
        Make(list, {found.Entry}, QStringLiteral("Urkunde-%1.pdf").arg(QString(number).replace(u'/', u'_')),
             name.isEmpty() ? QStringLiteral("Nr. ") + number : name, &report);
    status_->setText(report);
    if (made)
        number_->clear();
    return made;
}

bool CertificateWindow::MakeBatch()
{
    const QList<ResultList> lists = results_();
    QStringList reports;
    bool any = false;
    // Stays true when every list succeeds; the first failure ends the loop, and its reason is the
    // last line of the status.
    bool made = true;
    for (const ResultList& list : lists) {
        // Each contest's classes on their own: the first three of M40 in the 10 km are not those of the marathon.
        const QList<qsizetype> entries = CertificateBatch(list);
        if (entries.isEmpty())
            continue;
        any = true;
        QString what = entries.size() == 1 ? QStringLiteral("1 Urkunde")
                                           : QStringLiteral("%1 Urkunden").arg(entries.size());
        if (!list.Contest.isEmpty())
            what += QStringLiteral(" (") + list.Contest + u')';
        QString report;
        // The file name is told whether there is more than one list, so each contest can get its
        // own file.
        made = Make(list, entries, CertificateBatchFileName(list, lists.size() > 1), what, &report);
        reports << report;
        if (!made)
            break;
    }
    // Also reached when there are no lists at all.
    if (!any) {
        status_->setText(QStringLiteral("Keine Altersklasse hat Platzierte."));
        return false;
    }
    status_->setText(reports.join(u'\n'));
    return made;
}

// `entries` must not be empty: the placeholders are checked against the first entry's values.
bool CertificateWindow::Make(const ResultList& list, const QList<qsizetype>& entries, const QString& fileName,
                             const QString& what, QString* report)
{
    QElapsedTimer clock;
    clock.start();
    // Stored before anything can fail, so a path that turned out wrong is still kept for
    // correction next time.
    Remember();
    CertificateTemplate certificate;
    QString error;
    const QString templatePath = template_->text().trimmed();
    // An empty template field means the shipped template.
    if (templatePath.isEmpty())
        certificate.Html = DefaultCertificateHtml();
    else if (!ReadCertificateTemplate(templatePath, &certificate.Html, &error)) {
        *report = error;
        return false;
    }
    certificate.BackgroundPath = background_->text().trimmed();
    // Placeholders the template names but the program does not know stay visible; the organiser hears of them.
    QStringList unknown;
    // Collects into `unknown` the placeholders the template names that have no value among the
    // first entry's values.
    FillCertificate(certificate.Html, CertificateValues(list, list.Entries.at(entries.constFirst())), &unknown);
    const QString warning =
        unknown.isEmpty()
            ? QString()
            : QStringLiteral("\nUnbekannte Platzhalter in der Vorlage: {%1}").arg(unknown.join(QStringLiteral("} {")));
    if (output_->currentIndex() == 1) {
        QImage background;
        // Read here for the printer; an empty path leaves a null image, and an unreadable one
        // stops before anything is printed.
        if (!certificate.BackgroundPath.isEmpty() && !background.load(certificate.BackgroundPath)) {
            *report = QStringLiteral("Das Hintergrundbild \"%1\" kann nicht gelesen werden.")
                          .arg(certificate.BackgroundPath);
            return false;
        }
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setDocName(QStringLiteral("Urkunde"));
        if (!PaintCertificates(&printer, list, entries, certificate, background)) {
            *report = QStringLiteral("Der Drucker ist nicht bereit.");
            return false;
        }
        *report =
            QStringLiteral("Gedruckt: %1 (%2)")
                .arg(what, QLocale(QLocale::German).toString(clock.elapsed() / 1000.0, 'f', 1) + QStringLiteral(" s")) +
            warning;
        return true;
    }
    // A relative or empty folder is resolved against the current directory.
    const QString path = QDir(folder_->text().trimmed()).absoluteFilePath(fileName);
    if (!WriteCertificatesPdf(list, entries, certificate, path, &error)) {
        *report = error;
        return false;
    }
    *report = QStringLiteral("Geschrieben: %1 → %2 (%3)")
                  .arg(what, QDir::toNativeSeparators(path),
                       QLocale(QLocale::German).toString(clock.elapsed() / 1000.0, 'f', 1) + QStringLiteral(" s")) +
              warning;
    return true;
}

void CertificateWindow::Remember() const
{
    // The same trimmed values that Make uses, so the next dialog opens with exactly these.
    QSettings kept(SettingsPath(), QSettings::IniFormat);
    kept.setValue(TemplateKey, template_->text().trimmed());
    kept.setValue(BackgroundKey, background_->text().trimmed());
    kept.setValue(OutputKey, output_->currentIndex());
    kept.setValue(FolderKey, folder_->text().trimmed());
}

void CertificateWindow::SaveTemplateCopy()
{
    // Suggests "Urkunde.html" in the certificate folder; a cancelled dialog returns an empty path
    // and nothing is written.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Vorlage speichern"),
                                                      QDir(folder_->text()).filePath(QStringLiteral("Urkunde.html")),
                                                      QStringLiteral("Webseiten (*.html)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    // Fails when the file cannot be opened or the write reports an error; the template field then
    // keeps its old path.
    if (!file.open(QIODevice::WriteOnly) || file.write(DefaultCertificateHtml().toUtf8()) < 0) {
        status_->setText(
            QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(QDir::toNativeSeparators(path)));
        return;
    }
    // From now on the copy is the template, so edits to it show on the next certificate.
    template_->setText(QDir::toNativeSeparators(path));
    status_->setText(QStringLiteral("Vorlage gespeichert; mit einem Texteditor bearbeiten. Platzhalter: {Name} "
                                    "{Vorname} {Verein} {Wettbewerb} {Zeit} {Brutto} {Netto} {Platz} {PlatzMW} {PlatzAK} {AK} "
                                    "{Veranstaltung} {Datum}."));
}
