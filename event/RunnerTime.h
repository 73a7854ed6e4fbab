#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// A runner's time at an intermediate timing point.
struct SplitTime
{
    int Metres = 0;
    qint64 Ms = -1; // from the runner's start (the start-mat passing, else the wave's gun); -1: missing
};

// What an event makes of one finish beside the protocol's arrival time (which
// counts from the first gun): the times the result lists, live pages and the
// announcer show.
struct RunnerTime
{
    QString Contest;         // the contest's name; empty in an event of one contest
    qint64 GunMs = -1;       // the finish minus the gun of the runner's wave (Brutto)
    qint64 NetMs = -1;       // the finish minus the runner's start-mat passing (Netto)
    bool NetFromGun = false; // no start passing: the gun time stands in for the net time, flagged wherever shown
    QList<SplitTime> Splits; // one per intermediate point of the contest, in course order
};
