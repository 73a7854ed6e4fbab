#pragma once

#include "results/ResultList.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Certificates (Urkunden) from a template the organiser edits without code:
// an HTML page with placeholders in braces ({Name}, {Zeit}, ...), optionally
// printed on a background image.
struct CertificateTemplate
{
    QString Html;
    QString BackgroundPath; // an image covering the page; empty: none
};

// The template shipped with the program.
QString DefaultCertificateHtml();

// Reads a template file (UTF-8); false with a German `error`.
bool ReadCertificateTemplate(const QString& path, QString* html, QString* error);

// The placeholders' values for one runner of the list: Veranstaltung, Datum,
// Wettbewerb, Strecke, Name, Vorname, Verein, Stnr, Jg, AK, MW, Zeit (the
// time that ranks, gun or net as the contest ranks), Brutto, Netto, Platz,
// PlatzMW, PlatzAK. The list is the runner's own contest's, so that a
// certificate says what the result list says.
QHash<QString, QString> CertificateValues(const ResultList& list, const ResultEntry& entry);

// The template with each {Placeholder} replaced by its value, escaped as
// HTML text. A placeholder without a value is left as written, so that the
// organiser sees it, and named in `unknown`. Braces of other kinds (style
// rules) stay.
QString FillCertificate(const QString& html, const QHash<QString, QString>& values, QStringList* unknown = nullptr);

// The index into list.Entries of the placed runner with that start number; -1: none.
qsizetype CertificateEntry(const ResultList& list, const QString& number);

// A placed runner among the lists of an event's contests.
struct CertificateRunner
{
    qsizetype List = -1; // -1: none
    qsizetype Entry = -1;
};
CertificateRunner FindCertificateRunner(const QList<ResultList>& lists, const QString& number);

// The file of a contest's batch: "Urkunden-Altersklassen.pdf", with the
// contest's name in it where an event has several.
QString CertificateBatchFileName(const ResultList& list, bool severalContests);

// The first `places` placed runners of every age class, class by class, as
// indexes into list.Entries.
QList<qsizetype> CertificateBatch(const ResultList& list, int places = 3);

class QPagedPaintDevice;

// Paints one page for each of the entries on a PDF writer or a printer that
// has no painter yet; false when the device cannot be painted on.
bool PaintCertificates(QPagedPaintDevice* device, const ResultList& list, const QList<qsizetype>& entries,
                       const CertificateTemplate& certificate, const QImage& background);

// Writes one A4 page for each of the entries as a PDF; false with a German `error`.
bool WriteCertificatesPdf(const ResultList& list, const QList<qsizetype>& entries,
                          const CertificateTemplate& certificate, const QString& fileName, QString* error);
