#pragma once

#include "base/Colour.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

// The operator's settings as plain values, held by the main window.
struct Settings
{
    int Port = 0;                     // light-barrier COM port, 0 = none
    int Alg = 0;                      // light-barrier algorithm: 0 "Ein", 1 "Aus", 2 "Mit Split"
    int Acc = 2;                      // time format: 0 whole seconds, 1 tenths, 2 hundredths
    int Dist = 42195;                 // race distance in metres
    uint32_t C1 = Colour::clBlack;    // display background and unlit segments
    uint32_t C2 = Colour::clYellow;   // lit digits of the clock row
    uint32_t C3 = Colour::clDarkGrey; // dimmed leading zeros
    uint32_t C4 = Colour::clLime;     // lit digits of the finish row
    bool Sound = true;
    int FilterInd = 2; // the save dialog's file type, 1 to 4
    int Width = 800;
    int Height = 426;
    // Stored after the fourteen values above, so that older files load unchanged.
    int Capture = 0;   // 0 "Nummer mit Zeit", 1 "Zeit zuerst, Nummer später"
    int Web = 0;       // live results: 0 off, 1 this computer only, 2 all networks
    int WebPort = 8080;
    // Chip timing, stored after those: a finish passing counts from this many
    // seconds after the gun on; the timing decoders, each "host:port,point"
    // (point "Start", "Ziel" or a distance in metres), stored as Decoder1, Decoder2, ...
    int MinFinishSeconds = 0;
    QStringList Decoders;
    // Stored after the decoders: how long a decoder may be disconnected or
    // silent during a race before it raises the alarm, and whether the
    // transponders report the start number itself.
    int DecoderAlarmSeconds = 60;
    bool BibCodedTransponders = false;
    // The event bib-coded transponders were programmed for ("Veranstaltungs-ID"); 0: any.
    qint64 DecoderEventId = 0;
    // Decoder entries of the settings file that could not be read, by their
    // number (Decoder<n>), with their text: left in the file as they stand and
    // named to the operator.
    QMap<int, QString> UnreadDecoders;
};
