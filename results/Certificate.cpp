/*
 * Produces certificates: an HTML template, shipped as a resource or read from a file, gets its
 * braced placeholders replaced by one runner's values from a result list, and each filled page is
 * laid out by a QTextDocument on a paged device, optionally over a background image.
 * CertificateEntry and FindCertificateRunner pick one placed runner by start number,
 * CertificateBatch picks each age class's first places. WriteCertificatesPdf wraps
 * PaintCertificates in an A4 PDF written through a QSaveFile.
 */
#include "results/Certificate.h"

#include "base/SafeFile.h"
#include "results/ListContent.h"
#include "results/ResultListSet.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>

QString DefaultCertificateHtml()
{
    QFile file(QStringLiteral(":/templates/Urkunde.html"));
    // An empty string when the resource cannot be opened.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool ReadCertificateTemplate(const QString& path, QString* html, QString* error)
{
    QFile file(path);
    // On failure `html` is left unchanged; both pointers must be valid.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Die Vorlage \"%1\" kann nicht gelesen werden.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    *html = QString::fromUtf8(file.readAll());
    return true;
}

QHash<QString, QString> CertificateValues(const ResultList& list, const ResultEntry& entry)
{
    // The German locale gives German month names and a decimal comma.
    const QLocale german(QLocale::German);
    QHash<QString, QString> values;
    values.insert(QStringLiteral("Veranstaltung"), ResultTitle(list));
    values.insert(QStringLiteral("Datum"), list.Race.Date.isValid()
                                               ? german.toString(list.Race.Date, QStringLiteral("d. MMMM yyyy"))
                                               : QString());
    // Without a contest name the distance stands in. Example: 21097 m gives "21,097 km", 10000 m
    // "10 km"; 0 m leaves it empty.
    values.insert(QStringLiteral("Wettbewerb"),
                  !list.Contest.isEmpty() ? list.Contest
                  : list.Race.DistanceMetres > 0
                      ? german.toString(list.Race.DistanceMetres / 1000.0, 'g', 15) + QStringLiteral(" km")
                      : QString());
    values.insert(QStringLiteral("Strecke"),
                  list.Race.DistanceMetres > 0
                      ? german.toString(list.Race.DistanceMetres / 1000.0, 'g', 15) + QStringLiteral(" km")
                      : QString());
    values.insert(QStringLiteral("Name"), entry.LastName);
    values.insert(QStringLiteral("Vorname"), entry.FirstName);
    values.insert(QStringLiteral("Verein"), entry.Club);
    values.insert(QStringLiteral("Stnr"), entry.Number);
    // Birth year 0 or less gives an empty value.
    values.insert(QStringLiteral("Jg"), entry.BirthYear > 0 ? QString::number(entry.BirthYear) : QString());
    values.insert(QStringLiteral("AK"), entry.Category);
    // Any other Sex leaves MW empty.
    values.insert(QStringLiteral("MW"), entry.Sex == Gender::Male     ? QStringLiteral("Männer")
                                        : entry.Sex == Gender::Female ? QStringLiteral("Frauen")
                                                                      : QString());
    // The time that places the runner, as the list ranks its contest.
    values.insert(QStringLiteral("Zeit"), RankTimeText(list, entry));
    values.insert(QStringLiteral("Brutto"), ListTime(entry));
    values.insert(QStringLiteral("Netto"), ListNetTime(entry));
    values.insert(QStringLiteral("Platz"), ResultCell(list, entry, ResultColumn::Place));
    values.insert(QStringLiteral("PlatzMW"), ResultCell(list, entry, ResultColumn::SexPlace));
    values.insert(QStringLiteral("PlatzAK"), ResultCell(list, entry, ResultColumn::CategoryPlace));
    return values;
}

CertificateRunner FindCertificateRunner(const QList<ResultList>& lists, const QString& number)
{
    // Lists are searched in order; the first with a placed runner of that number wins, otherwise
    // both indexes stay -1.
    for (qsizetype list = 0; list < lists.size(); ++list) {
        const qsizetype entry = CertificateEntry(lists.at(list), number);
        if (entry >= 0)
            return {list, entry};
    }
    return {};
}

QString CertificateBatchFileName(const ResultList& list, bool severalContests)
{
    const QString name = QStringLiteral("Urkunden-Altersklassen");
    if (!severalContests)
        return name + QStringLiteral(".pdf");
    return name + u'-' + FileNamePart(list.Contest) + QStringLiteral(".pdf");
}

// One pass over the template: text between matches is copied as is, so values put in are never
// scanned again. Example: "Hallo {Name}, {Foo}" with Name "A&B" gives "Hallo A&amp;B, {Foo}" and
// adds "Foo" to `unknown` once.
QString FillCertificate(const QString& html, const QHash<QString, QString>& values, QStringList* unknown)
{
    // A placeholder is a word in braces; style rules ("p { ... }") have blanks or colons inside.
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\w+)\\}"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    QString filled;
    filled.reserve(html.size() + 256);
    qsizetype from = 0;
    QRegularExpressionMatchIterator matches = placeholder.globalMatch(html);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        filled += QStringView(html).mid(from, match.capturedStart() - from);
        const QString name = match.captured(1);
        const auto value = values.constFind(name);
        if (value != values.cend()) {
            // Names and clubs come from registration forms: text, never markup.
            filled += value->toHtmlEscaped();
        } else {
            filled += match.captured(0);
            if (unknown && !unknown->contains(name))
                *unknown << name;
        }
        from = match.capturedEnd();
    }
    filled += QStringView(html).mid(from);
    return filled;
}

qsizetype CertificateEntry(const ResultList& list, const QString& number)
{
    // Only the searched number is trimmed; stored numbers are compared as they are.
    const QString wanted = number.trimmed();
    for (qsizetype index = 0; index < list.Entries.size(); ++index) {
        const ResultEntry& entry = list.Entries.at(index);
        // Place 0 or less marks a runner without a place, who gets no certificate.
        if (entry.Place > 0 && entry.Number == wanted)
            return index;
    }
    return -1;
}

QList<qsizetype> CertificateBatch(const ResultList& list, int places)
{
    QList<qsizetype> batch;
    // Order follows list.Categories, then each class's own entry order; `places` of 0 or less
    // gives an empty batch.
    for (const ResultCategory& category : list.Categories) {
        for (const qsizetype index : category.Entries) {
            const ResultEntry& entry = list.Entries.at(index);
            if (entry.Place > 0 && entry.CategoryPlace >= 1 && entry.CategoryPlace <= places)
                batch << index;
        }
    }
    return batch;
}

bool PaintCertificates(QPagedPaintDevice* device, const ResultList& list, const QList<qsizetype>& entries,
                       const CertificateTemplate& certificate, const QImage& background)
{
    QPainter painter;
    if (!painter.begin(device))
        return false;
    // The page in device pixels; with zero page margins it is the whole sheet.
    const QRectF page(0, 0, device->width(), device->height());
    // The text within margins of 20 mm; the background covers the printable sheet.
    const double margin = device->logicalDpiX() * 20 / 25.4;
    const QRectF text = page.adjusted(margin, margin, -margin, -margin);
    for (qsizetype n = 0; n < entries.size(); ++n) {
        if (n > 0)
            device->newPage();
        if (!background.isNull())
            painter.drawImage(page, background);
        // A fresh document per page, so no layout carries over between runners.
        QTextDocument document;
        document.setDocumentMargin(0);
        // Points in the template mean points on paper.
        document.documentLayout()->setPaintDevice(device);
        document.setPageSize(text.size());
        document.setHtml(FillCertificate(certificate.Html, CertificateValues(list, list.Entries.at(entries.at(n)))));
        painter.save();
        painter.translate(text.topLeft());
        document.drawContents(&painter, QRectF(QPointF(0, 0), text.size()));
        painter.restore();
    }
    // Ending the painter finishes the output; its result is what the caller gets.
    return painter.end();
}

bool WriteCertificatesPdf(const ResultList& list, const QList<qsizetype>& entries,
                          const CertificateTemplate& certificate, const QString& fileName, QString* error)
{
    const QString cannot =
        QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(QDir::toNativeSeparators(fileName));
    QImage background;
    // The image is checked before the target file is opened, so a bad image leaves the file
    // untouched.
    if (!certificate.BackgroundPath.isEmpty() && !background.load(certificate.BackgroundPath)) {
        *error = QStringLiteral("Das Hintergrundbild \"%1\" kann nicht gelesen werden.")
                     .arg(QDir::toNativeSeparators(certificate.BackgroundPath));
        return false;
    }
    QSaveFile file(fileName);
    if (!IsReplaceableFile(fileName) || !file.open(QIODevice::WriteOnly)) {
        *error = cannot;
        return false;
    }
    bool painted = false;
    {
        QPdfWriter writer(&file);
        // Zero page margins make the painted page cover the whole A4 sheet, as the background
        // should.
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("Urkunde"));
        writer.setCreator(QStringLiteral("Taktora-Marathon"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                         QPageLayout::Millimeter));
        painted = PaintCertificates(&writer, list, entries, certificate, background);
    }
    // Without commit the QSaveFile discards what was written and the old file stays.
    if (!painted || !file.commit()) {
        *error = cannot;
        return false;
    }
    return true;
}
