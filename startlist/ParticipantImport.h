#pragma once

#include "startlist/Participant.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// What reading a start list gave.
struct ParticipantImport
{
    // A table with a start-number column: the participants with a number, the
    // first of each number. A plain list of numbers: empty.
    ParticipantList Participants;
    // The numbers the start-number box offers, sorted: the participants'
    // numbers, or every line of a plain list, empty lines included.
    QStringList Numbers;
    bool IsTable = false;
    int RowsWithoutNumber = 0;
    // Numbers that more than one row carries, each once.
    QStringList DuplicateNumbers;
    // Transponders that more than one runner holds: "AB12 (Nr. 3, 9)", in the file's order.
    QStringList SharedTransponders;
    // Transponders that read as another runner's start number (ambiguous with bib-coded
    // transponders): "16 bei Nr. 15".
    QStringList TransponderCollisions;
    // Which fields the header named ("Nachname", "Jahrgang", ...).
    QStringList Columns;

    // "n Teilnehmer, m ohne Startnummer, k doppelte Startnummern" and the
    // doubled numbers, then the shared transponders and the collisions; for a
    // plain list the count of numbers.
    QString Summary() const;
};

// Reads a start list: a text file whose first line names its columns, or a
// plain list of start numbers, one a line.
class ParticipantReader
{
public:
    // Far beyond any race's start list; a file this large is not one.
    static constexpr qint64 MaxFileSize = 32 * 1024 * 1024;
    static constexpr qsizetype MaxLineLength = 64 * 1024;
    static constexpr qsizetype MaxRows = 100000;

    // Reads the file; false with a German `error` when it is no start list.
    static bool Load(const QString& fileName, ParticipantImport* result, QString* error);
    // The same for the file's bytes.
    static bool Parse(QByteArrayView bytes, ParticipantImport* result, QString* error);
};
