/*
 * Generates a reproducible simulated race: runners with start numbers, transponder codes and start
 * and finish times, plus the reads a start mat and a finish mat deliver. Make draws everything
 * from two generators seeded with the same seed, so equal options give equal scripts. StartList
 * and Truth write the runners as semicolon-separated text, the first without times and the second
 * with each runner's start and finish times.
 */
#include "sim/RaceScript.h"

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// A code of seven letters and digits, as passive transponders carry.
QString TransponderCode(QRandomGenerator& random)
{
    // sizeof counts the terminating null, hence the - 1 in the bound.
    static const char letters[] = "ABCDEFGHJKLMNPRSTUVWXYZ0123456789";
    QString code;
    for (int i = 0; i < 7; ++i)
        code += QLatin1Char(letters[random.bounded(int(sizeof letters) - 1)]);
    return code;
}

void Number(QList<DecoderProtocol::Record>& records)
{
    // stable_sort keeps records with equal times in insertion order; records are then numbered
    // from 1 in time order.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.TimeMs < b.TimeMs; });
    for (qsizetype i = 0; i < records.size(); ++i)
        records[i].Number = i + 1;
}

} // namespace

RaceScript RaceScript::Make(const RaceScriptOptions& options)
{
    RaceScript script;
    QRandomGenerator random(options.Seed);
    std::mt19937 engine(options.Seed);
    // Median pace 6:00 min/km; the spread of a city race's field.
    const double medianMs = options.DistanceMetres * 360.0;
    // With 0.18 on the log scale, about two thirds of net times lie within roughly 20% of the
    // median.
    std::lognormal_distribution<double> netTime(std::log(medianMs), 0.18);
    // Every time is divided by speed, so 10 runs the race ten times faster; zero or negative means
    // real time.
    const double speed = options.Speed > 0 ? options.Speed : 1.0;
    const auto hits = [&] {
        // Hits lie in MinHits to MaxHits inclusive, so 3 and 8 gives 3 + bounded(6). The max keeps
        // the bound at least 1, giving MinHits whenever MaxHits < MinHits.
        return options.MinHits + random.bounded(std::max(1, options.MaxHits - options.MinHits + 1));
    };
    const auto read = [&](const QString& code, qint64 ms, int loop) {
        DecoderProtocol::Record record;
        record.Code = code;
        record.TimeMs = ms;
        record.Hits = hits();
        // RSSI ranges from 60 to 99.
        record.Rssi = 60 + random.bounded(40);
        record.Loop = loop;
        record.Channel = 1;
        return record;
    };

    QSet<QString> codes;
    script.runners_.reserve(options.Runners);
    for (int i = 0; i < options.Runners; ++i) {
        SimRunner runner;
        runner.Number = QString::number(i + 1);
        if (options.BibCoded) {
            runner.Transponder = runner.Number;
        } else {
            // Redraws until the code is new, so drawn codes are distinct; bib-coded transponders
            // are distinct through their numbers.
            do
                runner.Transponder = TransponderCode(random);
            while (codes.contains(runner.Transponder));
            codes.insert(runner.Transponder);
        }
        // The field crosses the start mat at about 40 runners a second, the front first.
        const double startMs = i * 25.0 + random.bounded(500);
        // No one runs faster than a world record's pace.
        const double net = std::max(netTime(engine), options.DistanceMetres * 170.0);
        // For example, runner index 10 at speed 1 starts between 250 and 749 ms.
        runner.StartMs = std::llround(startMs / speed);
        runner.FinishMs = std::llround((startMs + net) / speed);
        script.runners_ << runner;
        script.start_ << read(runner.Transponder, runner.StartMs, 1);
        script.finish_ << read(runner.Transponder, runner.FinishMs, 1);
        // About a DuplicateShare fraction of runners get a second finish read 300 to 2299 ms after
        // the first.
        if (random.generateDouble() < options.DuplicateShare)
            script.finish_ << read(runner.Transponder, runner.FinishMs + 300 + random.bounded(2000), 1);
    }
    const qint64 last =
        script.runners_.isEmpty()
            ? 0
            : std::max_element(script.runners_.cbegin(), script.runners_.cend(), [](const auto& a, const auto& b) {
                  return a.FinishMs < b.FinishMs;
              })->FinishMs;
    for (int i = 0; i < options.UnknownTransponders; ++i) {
        QString code = TransponderCode(random);
        while (codes.contains(code))
            code = TransponderCode(random);
        // Unknown codes differ from every runner's code, and their reads fall between 0 and the
        // last finish; the bound stays at least 1 when there are no runners.
        script.finish_ << read(code, random.bounded(std::max<qint64>(last, 1)), 1);
    }
    // The loop stops at the runner count, but a runner may be picked twice. Times are negative, 1
    // to 5 minutes before the gun, divided by speed.
    for (int i = 0; i < options.ReadsBeforeGun && i < script.runners_.size(); ++i) {
        const SimRunner& runner = script.runners_.at(random.bounded(int(script.runners_.size())));
        script.finish_ << read(runner.Transponder, -std::llround((60000.0 + random.bounded(240000)) / speed), 1);
    }
    // Numbering after all reads are added puts duplicates, unknown codes and early reads into one
    // time order.
    Number(script.start_);
    Number(script.finish_);
    return script;
}

QByteArray RaceScript::StartList() const
{
    // Each line holds the number, the fixed surname "Läufer", "Nr. " plus the number as first
    // name, and the transponder.
    QByteArray text = "Startnummer;Nachname;Vorname;Transponder\n";
    for (const SimRunner& runner : runners_)
        text +=
            runner.Number.toUtf8() + ";Läufer;Nr. " + runner.Number.toUtf8() + ';' + runner.Transponder.toUtf8() + '\n';
    return text;
}

QByteArray RaceScript::Truth() const
{
    // Times are in the same speed-scaled milliseconds as the reads.
    QByteArray text = "Transponder;Startnummer;Start;Ziel\n";
    for (const SimRunner& runner : runners_)
        text += runner.Transponder.toUtf8() + ';' + runner.Number.toUtf8() + ';' + QByteArray::number(runner.StartMs) +
                ';' + QByteArray::number(runner.FinishMs) + '\n';
    return text;
}
