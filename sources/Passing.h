#pragma once

#include "settings/DecoderAddress.h"

#include <QString>

#include <cstdint>
#include <optional>

// One passing as every source of a finish hands it on: a key press, the light
// barrier, or a transponder read by a timing decoder.
struct Passing
{
    // The source's name (a decoder's "host:port"); unique among the sources of a race.
    QString Source;
    // The source counts its passings afresh after it was reset; each count is a run.
    int Run = 0;
    // The source's own number of the passing, from 1 in each run.
    qint64 Sequence = 0;
    // The moment on the race clock (TickSource).
    uint32_t Tick = 0;
    // The transponder code, or the start number where the source knows it.
    QString Code;
    TimingPoint Point;
    // What the reader tells about the read; 0 where it does not.
    int Hits = 0;
    int Rssi = 0;
    int Loop = 0;

    bool operator==(const Passing&) const = default;
};
