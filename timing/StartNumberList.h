#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// The start numbers the start-number box offers, read from a text file: every
// line is one entry, empty lines too, and the list is kept sorted as text.
class StartNumberList
{
public:
    // A file of more lines than this is refused: far beyond the field of any
    // race, and a drop-down of millions of entries helps no operator.
    static constexpr qsizetype MaxEntries = 100000;

    // Replaces the entries with the lines of `fileName`. A file that cannot be
    // read, or has more than MaxEntries lines, leaves the entries as they were
    // and gives a German message in `error`.
    bool Load(const QString& fileName, QString* error);

    const QStringList& Entries() const { return entries_; }
    // Entries read elsewhere (a participants table), already sorted by Sort.
    void SetEntries(QStringList entries) { entries_ = std::move(entries); }

    // The sorted entries of a file's bytes. UTF-8 when the bytes are valid
    // UTF-8 (a byte-order mark is dropped), else Windows-1252, the code page of
    // the program's other files; plain ASCII reads the same either way.
    static QStringList Parse(QByteArrayView bytes);
    // Sorted as text without regard to case, case deciding only between
    // otherwise equal entries; the start-number box finds prefixes by this order.
    static void Sort(QStringList& entries);

private:
    QStringList entries_;
};
