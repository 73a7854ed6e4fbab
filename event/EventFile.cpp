/*
 * Turns an event into a JSON document and back, refusing any input that is not a well-formed
 * event. EventToJson writes the format tag, version, name, start window and contests with their
 * waves and points, leaving out empty selections, unset guns and zero limits. EventFromJson checks
 * the tag and version first, then every field, and returns nothing with a German message at the
 * first fault. LoadEventFile adds a size cap before reading and EventProblem's checks after
 * parsing, and it marks every gun read from a file as planned. SaveEventFile writes EventToJson's
 * output through SaveFileBytes.
 */
#include "event/EventFile.h"

#include "base/SafeFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Larger than any event; a file beyond it is no event file.
constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

// Empty parts are left out. Ranges go out as one text in NumberRangesText's form, which
// SelectionFromJson reads back with ParseNumberRanges.
QJsonObject SelectionToJson(const RunnerSelection& runners)
{
    QJsonObject object;
    if (!runners.Values.isEmpty())
        object.insert(QStringLiteral("values"), QJsonArray::fromStringList(runners.Values));
    if (!runners.Ranges.isEmpty())
        object.insert(QStringLiteral("numbers"), NumberRangesText(runners.Ranges));
    return object;
}

// Reads the fields of a contest or wave that select runners; false with the error's text.
bool SelectionFromJson(const QJsonObject& object, RunnerSelection* runners, QString* error)
{
    // A missing or non-array "values" reads as no values. The count is checked before anything is
    // copied, and every value must be a string; values are appended to whatever runners already
    // holds.
    const QJsonArray values = object.value(QStringLiteral("values")).toArray();
    if (values.size() > MaxSelectionItems) {
        *error = QStringLiteral("Mehr als %1 Werte der Spalte Wettbewerb.").arg(MaxSelectionItems);
        return false;
    }
    for (const QJsonValue& value : values) {
        if (!value.isString()) {
            *error = QStringLiteral("Ein Wert der Spalte Wettbewerb ist kein Text.");
            return false;
        }
        runners->Values << value.toString();
    }
    // A missing or non-text "numbers" reads as an empty text and so as no ranges; only a malformed
    // text fails.
    const QString numbers = object.value(QStringLiteral("numbers")).toString();
    const std::optional<QList<NumberRange>> ranges = ParseNumberRanges(numbers);
    if (!ranges) {
        *error = QStringLiteral("Die Startnummern „%1“ sind keine Liste von Bereichen wie „1-999, 2000“.").arg(numbers);
        return false;
    }
    runners->Ranges = *ranges;
    return true;
}

// A whole number of the object (non-negative unless `signedOk`), or `fallback` where it has none; false when it is
// something else.
bool NumberOf(const QJsonObject& object, const QString& key, qint64 fallback, qint64* number, bool signedOk = false)
{
    // A missing or null key gives the fallback. Anything else must be a JSON number that is whole
    // and lies within 0 to 1e12 (from −1e12 with signedOk), so the cast to qint64 cannot overflow.
    // 12.5, the text "5" and, without signedOk, -5 all fail.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        *number = fallback;
        return true;
    }
    const double d = value.toDouble(-1);
    if (!value.isDouble() || d < (signedOk ? -1e12 : 0) || d > 1e12 || d != double(qint64(d)))
        return false;
    *number = qint64(d);
    return true;
}

// Writes the text only when a target is given and always returns false, so callers can return its
// result directly.
bool Fail(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
    return false;
}
} // namespace

QByteArray EventToJson(const Event& event, bool compact)
{
    QJsonArray contests;
    for (const Contest& contest : event.Contests) {
        QJsonObject c = SelectionToJson(contest.Runners);
        c.insert(QStringLiteral("name"), contest.Name);
        c.insert(QStringLiteral("metres"), contest.Metres);
        // The rank is written as "net" or "gun", the only two values EventFromJson accepts.
        c.insert(QStringLiteral("rankBy"), contest.Rank == RankBy::Net ? QStringLiteral("net") : QStringLiteral("gun"));
        QJsonArray waves;
        for (const Wave& wave : contest.Waves) {
            QJsonObject w = SelectionToJson(wave.Runners);
            w.insert(QStringLiteral("name"), wave.Name);
            // The gun and its planned flag are written only when a gun is set; the reader takes
            // the key's presence as a set gun and reads planned only then.
            if (wave.GunMs) {
                // The gun goes out as a JSON number, a double; NumberOf reads it back as a whole
                // number and refuses one beyond ±1e12.
                w.insert(QStringLiteral("gunMs"), double(*wave.GunMs));
                w.insert(QStringLiteral("planned"), wave.Planned);
            }
            waves << w;
        }
        c.insert(QStringLiteral("waves"), waves);
        QJsonArray points;
        for (const IntermediatePoint& point : contest.Points) {
            QJsonObject p;
            p.insert(QStringLiteral("metres"), point.Metres);
            // Optional fields at 0 are left out; the reader's fallback of 0 restores them.
            if (point.MatMetres > 0)
                p.insert(QStringLiteral("matMetres"), point.MatMetres);
            if (point.MinPaceS > 0)
                p.insert(QStringLiteral("minPaceSeconds"), point.MinPaceS);
            if (point.MaxPaceS > 0)
                p.insert(QStringLiteral("maxPaceSeconds"), point.MaxPaceS);
            points << p;
        }
        if (!points.isEmpty())
            c.insert(QStringLiteral("points"), points);
        contests << c;
    }
    QJsonObject root;
    // The tag and the version are the first things EventFromJson checks.
    root.insert(QStringLiteral("format"), QStringLiteral("taktora-event"));
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("name"), event.Name);
    root.insert(QStringLiteral("startWindow"),
                QJsonObject{{QStringLiteral("beforeSeconds"), event.Window.BeforeS},
                            {QStringLiteral("afterSeconds"), event.Window.AfterS}});
    root.insert(QStringLiteral("contests"), contests);
    return QJsonDocument(root).toJson(compact ? QJsonDocument::Compact : QJsonDocument::Indented);
}

std::optional<Event> EventFromJson(const QByteArray& json, QString* errorText)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A parse error is reported with its character offset. Valid JSON that is not an object gets
    // the plain "no event" message.
    if (document.isNull() || !document.isObject()) {
        Fail(errorText, parseError.error != QJsonParseError::NoError
                            ? QStringLiteral("Die Datei ist kein gültiges JSON (Zeichen %1: %2).")
                                  .arg(parseError.offset)
                                  .arg(parseError.errorString())
                            : QStringLiteral("Die Datei enthält keine Veranstaltung."));
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != QStringLiteral("taktora-event")) {
        Fail(errorText, QStringLiteral("Die Datei enthält keine Veranstaltung."));
        return std::nullopt;
    }
    // A missing or non-numeric version reads as 0 and is refused like any other unknown version.
    if (root.value(QStringLiteral("version")).toInt() != 1) {
        Fail(errorText, QStringLiteral("Die Veranstaltung hat ein unbekanntes Format (Version %1).")
                            .arg(root.value(QStringLiteral("version")).toVariant().toString()));
        return std::nullopt;
    }
    Event event;
    event.Name = root.value(QStringLiteral("name")).toString();
    // A missing window, or a missing field in it, falls back to the StartWindow defaults held in
    // the fresh event. Both bounds must be whole seconds from 0 to 86400.
    const QJsonObject window = root.value(QStringLiteral("startWindow")).toObject();
    qint64 before = 0;
    qint64 after = 0;
    if (!NumberOf(window, QStringLiteral("beforeSeconds"), event.Window.BeforeS, &before) ||
        !NumberOf(window, QStringLiteral("afterSeconds"), event.Window.AfterS, &after) || before > 86400 ||
        after > 86400) {
        Fail(errorText, QStringLiteral("Das Startfenster ist keine Zahl von Sekunden zwischen 0 und 86400."));
        return std::nullopt;
    }
    event.Window = StartWindow{int(before), int(after)};

    QString error;
    const QJsonArray contests = root.value(QStringLiteral("contests")).toArray();
    // Refused before anything is built of it: a huge event would keep the window busy for minutes.
    if (contests.size() > MaxContests) {
        Fail(errorText, QStringLiteral("Die Veranstaltung hat %1 Wettbewerbe; erlaubt sind höchstens %2.")
                            .arg(contests.size())
                            .arg(MaxContests));
        return std::nullopt;
    }
    for (qsizetype ci = 0; ci < contests.size(); ++ci) {
        const QJsonObject c = contests.at(ci).toObject();
        Contest contest;
        contest.Name = c.value(QStringLiteral("name")).toString().trimmed();
        const QString where = QStringLiteral("Wettbewerb %1").arg(ci + 1);
        // A name is required only when there are several contests, and ComputeTimes names rows
        // only in that case; names are trimmed first.
        if (contests.size() > 1 && contest.Name.isEmpty()) {
            Fail(errorText, QStringLiteral("%1 hat keinen Namen.").arg(where));
            return std::nullopt;
        }
        qint64 metres = 0;
        // A missing distance means 0; otherwise it must lie between 0 and 1000000 m.
        if (!NumberOf(c, QStringLiteral("metres"), 0, &metres) || metres > 1000000) {
            Fail(errorText, QStringLiteral("%1: die Strecke ist keine Zahl von Metern.").arg(where));
            return std::nullopt;
        }
        contest.Metres = int(metres);
        // A missing or non-text rankBy counts as "gun"; any other text fails.
        const QString rank = c.value(QStringLiteral("rankBy")).toString(QStringLiteral("gun"));
        if (rank != QStringLiteral("gun") && rank != QStringLiteral("net")) {
            Fail(errorText, QStringLiteral("%1: „%2“ ist keine Wertung (gun oder net).").arg(where, rank));
            return std::nullopt;
        }
        contest.Rank = rank == QStringLiteral("net") ? RankBy::Net : RankBy::Gun;
        if (!SelectionFromJson(c, &contest.Runners, &error)) {
            Fail(errorText, where + QStringLiteral(": ") + error);
            return std::nullopt;
        }
        const QJsonArray waves = c.value(QStringLiteral("waves")).toArray();
        // Every contest needs at least one wave, since Locate and ComputeTimes index into Waves.
        if (waves.isEmpty()) {
            Fail(errorText, QStringLiteral("%1 hat keine Startwelle.").arg(where));
            return std::nullopt;
        }
        const QJsonArray points = c.value(QStringLiteral("points")).toArray();
        // Wave and point counts are refused before any wave or point is built.
        if (waves.size() > MaxWavesPerContest || points.size() > MaxPointsPerContest) {
            Fail(errorText, QStringLiteral("%1 hat %2 Startwellen und %3 Zwischenzeitpunkte; erlaubt sind höchstens "
                                           "%4 Startwellen und %5 Zwischenzeitpunkte je Wettbewerb.")
                                .arg(where)
                                .arg(waves.size())
                                .arg(points.size())
                                .arg(MaxWavesPerContest)
                                .arg(MaxPointsPerContest));
            return std::nullopt;
        }
        for (const QJsonValue& value : waves) {
            const QJsonObject w = value.toObject();
            Wave wave;
            wave.Name = w.value(QStringLiteral("name")).toString();
            if (!SelectionFromJson(w, &wave.Runners, &error)) {
                Fail(errorText, where + QStringLiteral(": ") + error);
                return std::nullopt;
            }
            // Only a present key sets a gun. A null gunMs still counts as present and, through
            // NumberOf's fallback, reads as 0.
            if (w.contains(QStringLiteral("gunMs"))) {
                qint64 gun = 0;
                // A gun corrected to before the first key press lies before zero.
                if (!NumberOf(w, QStringLiteral("gunMs"), 0, &gun, true)) {
                    Fail(errorText, QStringLiteral("%1: ein Startschuss ist keine Zeit.").arg(where));
                    return std::nullopt;
                }
                wave.GunMs = gun;
                wave.Planned = w.value(QStringLiteral("planned")).toBool();
            }
            contest.Waves << wave;
        }
        for (const QJsonValue& value : points) {
            const QJsonObject p = value.toObject();
            qint64 m = 0, mat = 0, minPace = 0, maxPace = 0;
            // The fallback -1 makes a missing distance fail as m <= 0, while missing mat and pace
            // fields default to 0. Paces are capped at 3600 s, and when a maximum is set the
            // minimum may not exceed it: 240 against 180 fails.
            if (!NumberOf(p, QStringLiteral("metres"), -1, &m) || m <= 0 || m > 1000000 ||
                !NumberOf(p, QStringLiteral("matMetres"), 0, &mat) || mat > 1000000 ||
                !NumberOf(p, QStringLiteral("minPaceSeconds"), 0, &minPace) || minPace > 3600 ||
                !NumberOf(p, QStringLiteral("maxPaceSeconds"), 0, &maxPace) || maxPace > 3600 ||
                (maxPace > 0 && minPace > maxPace)) {
                Fail(errorText, QStringLiteral("%1: ein Zwischenzeitpunkt hat keine gültige Strecke oder Pace.").arg(where));
                return std::nullopt;
            }
            contest.Points << IntermediatePoint{int(m), int(mat), int(minPace), int(maxPace)};
        }
        event.Contests << contest;
    }
    // A missing or empty contests array fails here, since the loop found nothing to build.
    if (event.Contests.isEmpty()) {
        Fail(errorText, QStringLiteral("Die Veranstaltung hat keinen Wettbewerb."));
        return std::nullopt;
    }
    return event;
}

bool SaveEventFile(const Event& event, const QString& fileName, QString* errorText)
{
    // Every write failure gives the same message, naming only the file.
    if (!SaveFileBytes(fileName, EventToJson(event)))
        return Fail(errorText, QStringLiteral("Die Veranstaltung kann nicht in „%1“ gespeichert werden.").arg(fileName));
    return true;
}

std::optional<Event> LoadEventFile(const QString& fileName, QString* errorText)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(errorText, QStringLiteral("„%1“ kann nicht gelesen werden: %2").arg(fileName, file.errorString()));
        return std::nullopt;
    }
    // The size is checked before reading, and at most one byte more than the cap is read.
    if (file.size() > MaxFileSize) {
        Fail(errorText, QStringLiteral("„%1“ ist zu groß für eine Veranstaltung.").arg(fileName));
        return std::nullopt;
    }
    QString error;
    std::optional<Event> event = EventFromJson(file.read(MaxFileSize + 1), &error);
    if (!event) {
        Fail(errorText, QStringLiteral("„%1“: %2").arg(fileName, error));
        return std::nullopt;
    }
    // The organiser's file must say where each runner runs; the journal's own copy was checked when it was set.
    if (const QString problem = EventProblem(*event); !problem.isEmpty()) {
        Fail(errorText, QStringLiteral("„%1“: %2").arg(fileName, problem));
        return std::nullopt;
    }
    // Every gun from the file is marked planned, so a gun fired for the wave replaces it.
    for (Contest& contest : event->Contests) {
        for (Wave& wave : contest.Waves) {
            if (wave.GunMs)
                wave.Planned = true;
        }
    }
    return event;
}
