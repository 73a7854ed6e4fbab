#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// One cell of a workbook sheet written by WriteXlsxSheets.
struct OfficeCell
{
    enum Kind
    {
        Text,
        Number,
        Duration, // Value in seconds, shown as [h]:mm:ss with Decimals digits of the second
    };
    Kind Type = Text;
    QString Content; // Text
    double Value = 0; // Number, Duration
    int Decimals = 0; // Duration
    // Text: broken into lines at its line breaks and where the column ends;
    // the column is then as wide as the longest line, up to WrapWidth.
    bool Wrap = false;
    static constexpr int WrapWidth = 60; // characters
};

struct OfficeSheet
{
    QString Name; // at most 31 characters, none of []:*?/\ ; unique in the workbook
    QList<QList<OfficeCell>> Rows;
};

// What the office module offers the program. The module holds the zip and
// workbook libraries, which are only needed for a Word or Excel export; the
// program loads it on the first export instead of at every start.
struct OfficeFunctions
{
    // Reads the entry `name` of the zip archive held in `archive`. Fails for a
    // damaged archive, a missing entry, or an entry too large to hold in memory.
    bool (*ReadZipEntry)(const QByteArray& archive, const char* name, QByteArray* data);

    // Builds a zip archive in memory: the archive in `base` (a new one when
    // `base` is empty) with each of `entries` (name, data) added or replaced.
    bool (*WriteZip)(const QByteArray& base, const QList<std::pair<QByteArray, QByteArray>>& entries,
                     QByteArray* archive);

    // Writes `rows` as the first sheet of a new workbook (.xlsx) at `fileName`,
    // one item per cell from column A on; plain decimal numbers as numbers,
    // every other item as text; each column as wide as its longest item.
    bool (*WriteXlsx)(const QList<QStringList>& rows, const QString& fileName);

    // Writes a new workbook (.xlsx) at `fileName` with the sheets in order, each
    // row from column A on, the first row of each sheet in bold; each column as
    // wide as its longest item (a wrapped one's longest line, see Wrap). A row
    // with a wrapped cell has all its cells at the top. Printed, each sheet is
    // as wide as the page and repeats its first row on each page.
    bool (*WriteXlsxSheets)(const QList<OfficeSheet>& sheets, const QString& fileName);
};

// The module's one exported symbol.
#define TAKTORA_OFFICE_ENTRY "TaktoraOfficeFunctions"
using OfficeEntry = const OfficeFunctions* (*)();
