#pragma once

#include "sources/DecoderProtocol.h"

#include <QList>
#include <QString>

#include <cstdint>

// What the simulated race looks like.
struct RaceScriptOptions
{
    int Runners = 500;
    int DistanceMetres = 10000;
    // The race runs this many times faster than real time.
    double Speed = 1.0;
    uint32_t Seed = 1;
    // Transponders that carry the start number rather than a code of their own.
    bool BibCoded = false;
    // Share of crossings that the decoder reports twice, a moment apart.
    double DuplicateShare = 0.02;
    // Transponders that are on no start list, each read once at the finish.
    int UnknownTransponders = 3;
    // Runners whose transponder the finish mat reads before the gun (a warm-up across the line).
    int ReadsBeforeGun = 2;
    int MinHits = 2;
    int MaxHits = 30;
};

// One runner as the simulator knows it: what each mat should report.
struct SimRunner
{
    QString Number;
    QString Transponder;
    // Milliseconds after the gun on the simulated clock (already sped up).
    qint64 StartMs = 0;
    qint64 FinishMs = 0;
};

// A race of N runners through a start and a finish mat: a mass start that takes
// its time to cross the start mat, finish times spread as in a real field
// (log-normal about a median pace, the fast few well ahead), several reads per
// crossing, stray duplicates, unknown transponders and reads before the gun.
// Times are milliseconds after the gun; the decoders put their clock on top.
class RaceScript
{
public:
    static RaceScript Make(const RaceScriptOptions& options);

    const QList<SimRunner>& Runners() const { return runners_; }
    // Each mat's passings in time order, numbered from 1, times after the gun.
    const QList<DecoderProtocol::Record>& StartMat() const { return start_; }
    const QList<DecoderProtocol::Record>& FinishMat() const { return finish_; }

    // "Startnummer;Nachname;Vorname;Transponder" for the program to load.
    QByteArray StartList() const;
    // Transponder -> crossing times: "Transponder;Startnummer;Start;Ziel" in ms after the gun.
    QByteArray Truth() const;

private:
    QList<SimRunner> runners_;
    QList<DecoderProtocol::Record> start_;
    QList<DecoderProtocol::Record> finish_;
};
