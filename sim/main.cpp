// taktora-decoder-sim: plays a race through a start and a finish mat, each a
// simulated RACE RESULT decoder on a TCP port, for rehearsals and tests.

#include "sim/RaceScript.h"
#include "sim/SimDecoder.h"

#include "base/SafeFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <functional>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Set only by the signal handlers and cleared by the poll timer; volatile sig_atomic_t is the type
// the language allows a handler to write.
volatile std::sig_atomic_t dropSignal = 0;
volatile std::sig_atomic_t restartSignal = 0;

// Qt::endl flushes, so each message shows at once even when stdout is a pipe.
void Print(const QString& text)
{
    QTextStream(stdout) << text << Qt::endl;
}

// Reports the failed file on stderr and returns false, so main can stop with exit code 1.
bool WriteFile(const QString& name, const QByteArray& bytes)
{
    if (SaveFileBytes(name, bytes))
        return true;
    QTextStream(stderr) << name << ": nicht geschrieben" << Qt::endl;
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("taktora-decoder-sim"));
    QCommandLineParser parser;
    // The standard-input commands listed here are the ones obey handles below, German and English
    // words alike.
    parser.setApplicationDescription(QStringLiteral(
        "Simuliert einen Lauf über eine Start- und eine Zielmatte, jede ein RACE-RESULT-Decoder (TCP, Pull- und "
        "Push-Betrieb).\n"
        "Befehle auf der Standardeingabe (für beide Decoder):\n"
        "  trennen (drop)                   Verbindungen abbrechen\n"
        "  neustart (restart, reset)        neue Durchgangsdatei, Zählung ab 1\n"
        "  testbetrieb (testmode)           Zeitmessung aus: nichts wird gespeichert\n"
        "  messen (timing)                  Zeitmessung an (neue Durchgangsdatei)\n"
        "  nachkomma N (decimals N)         N Nachkommastellen der Sekunden (1-6)\n"
        "  verstuemmeln [stunde|kurz|lang|fehler|only]\n"
        "                                   den nächsten Durchgang verstümmeln (garble [hour|cut|long|error|only])\n"
        "  zukunft (future)                 der nächste Durchgang mit Datum 2099\n"
        "  fremd [ID] (stray [ID])          vor dem nächsten Durchgang derselbe Code mit fremder Event-ID\n"
        "  uhr-steht S (clock-stop S)       die Uhr steht S Sekunden still\n"
        "  uhr-springt S (clock-jump S)     die Uhr springt um S Sekunden\n"
        "  stumm (silent), reden (talk)     keine Antworten mehr, Verbindung bleibt; wieder antworten\n"
        "  senden an|aus (push on|off)      neue Durchgänge ungefragt an jede Verbindung\n"
        "  status, ende (quit)\n"
        "Signale: SIGUSR1 trennt, SIGUSR2 öffnet eine neue Durchgangsdatei."));
    parser.addHelpOption();
    // The finish decoder's port; the range check keeps it at 1 or above, so the finish mat always
    // gets a decoder.
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Port des Ziel-Decoders (Vorgabe 3601)."), QStringLiteral("port"),
                                  QStringLiteral("3601"));
    // No default: whether the option was given decides between its value and finish port + 1.
    const QCommandLineOption startPort(QStringLiteral("start-port"),
                                       QStringLiteral("Port des Start-Decoders (Vorgabe Zielport + 1, 0: keiner)."),
                                       QStringLiteral("port"));
    const QCommandLineOption runners({QStringLiteral("n"), QStringLiteral("runners")},
                                     QStringLiteral("Anzahl der Läufer (Vorgabe 500)."), QStringLiteral("n"),
                                     QStringLiteral("500"));
    const QCommandLineOption distance(QStringLiteral("distance"), QStringLiteral("Strecke in Metern (Vorgabe 10000)."),
                                      QStringLiteral("m"), QStringLiteral("10000"));
    const QCommandLineOption speed({QStringLiteral("s"), QStringLiteral("speed")},
                                   QStringLiteral("Zeitraffer: der Lauf läuft so viel mal schneller (Vorgabe 1)."),
                                   QStringLiteral("faktor"), QStringLiteral("1"));
    const QCommandLineOption gun(QStringLiteral("gun"), QStringLiteral("Sekunden bis zum Startschuss (Vorgabe 30)."),
                                 QStringLiteral("s"), QStringLiteral("30"));
    // Its value, in ms, is where the simulator clock starts; the decoders put their date on top.
    const QCommandLineOption offset(QStringLiteral("clock"),
                                    QStringLiteral("Uhrzeit des Decoders beim Start des Simulators in Sekunden "
                                                   "(Vorgabe 25200 = 07:00:00)."),
                                    QStringLiteral("s"), QStringLiteral("25200"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Startwert des Zufalls (Vorgabe 1)."),
                                  QStringLiteral("zahl"), QStringLiteral("1"));
    const QCommandLineOption bibCoded(QStringLiteral("bib-coded"),
                                      QStringLiteral("Transponder tragen die Startnummer."));
    const QCommandLineOption unknown(QStringLiteral("unknown"),
                                     QStringLiteral("Fremde Transponder im Ziel (Vorgabe 3)."), QStringLiteral("n"),
                                     QStringLiteral("3"));
    const QCommandLineOption duplicates(QStringLiteral("duplicates"),
                                        QStringLiteral("Anteil doppelt gemeldeter Zieldurchgänge (Vorgabe 0.02)."),
                                        QStringLiteral("anteil"), QStringLiteral("0.02"));
    const QCommandLineOption version(QStringLiteral("protocol"),
                                     QStringLiteral("Neueste angebotene Protokollversion (Vorgabe 2.0)."),
                                     QStringLiteral("version"), QStringLiteral("2.0"));
    const QCommandLineOption gps(QStringLiteral("gps"),
                                 QStringLiteral("GPS-Empfang melden (das Datum ist ohnehin das gestellte)."));
    const QCommandLineOption unsetClock(QStringLiteral("unset-clock"),
                                        QStringLiteral("Uhr nie gestellt: Datum 0000-00-TT, Tage ab dem "
                                                       "Einschalten (bis SETTIME)."));
    const QCommandLineOption oldReplies(QStringLiteral("old-replies"),
                                        QStringLiteral("Antworten älterer Decoder: PASSINGS ohne Dateinummer, "
                                                       "keine Leerzeile nach den Durchgängen."));
    const QCommandLineOption testMode(QStringLiteral("test-mode"),
                                      QStringLiteral("Im Testbetrieb beginnen: nichts wird gespeichert bis "
                                                     "STARTOPERATION (oder \"messen\")."));
    const QCommandLineOption resetAfter(QStringLiteral("reset-after"),
                                        QStringLiteral("Nach je n Durchgängen eine neue Durchgangsdatei (0: nie)."),
                                        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption decimals(QStringLiteral("decimals"),
                                      QStringLiteral("Nachkommastellen der Sekunden, 1 bis 6 (Vorgabe 3)."),
                                      QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption garbleEvery(QStringLiteral("garble-every"),
                                         QStringLiteral("Jeden n-ten Durchgang verstümmelt senden (0: nie)."),
                                         QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption garbleKind(QStringLiteral("garble-kind"),
                                        QStringLiteral("Wie: stunde (25:61:61), kurz (abgeschnitten), lang (über "
                                                       "4 KB), fehler (ERROR statt des Durchgangs), only (ONLY n "
                                                       "statt des Durchgangs); Vorgabe stunde."),
                                        QStringLiteral("art"), QStringLiteral("stunde"));
    const QCommandLineOption futureEvery(QStringLiteral("future-every"),
                                         QStringLiteral("Jeder n-te Durchgang mit Datum 2099 (0: nie)."),
                                         QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption eventId(QStringLiteral("event-id"),
                                     QStringLiteral("Event-ID, für die die Transponder programmiert sind "
                                                    "(Vorgabe 0: keine)."),
                                     QStringLiteral("id"), QStringLiteral("0"));
    const QCommandLineOption strayEvent(QStringLiteral("stray-event"),
                                        QStringLiteral("Fremde Event-ID: vor jedem n-ten Durchgang (--stray-every) "
                                                       "derselbe Code mit dieser ID (0: keine)."),
                                        QStringLiteral("id"), QStringLiteral("0"));
    // Used only with a nonzero --stray-event, as the StrayEvery call in open shows.
    const QCommandLineOption strayEvery(QStringLiteral("stray-every"),
                                        QStringLiteral("Jeder n-te Durchgang mit fremdem Lesen (Vorgabe 10)."),
                                        QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption clockStand(QStringLiteral("clock-stand"),
                                        QStringLiteral("Die Uhr des Decoders steht beim Startschuss s Sekunden "
                                                       "still."),
                                        QStringLiteral("s"), QStringLiteral("0"));
    const QCommandLineOption clockJump(QStringLiteral("clock-jump"),
                                       QStringLiteral("Die Uhr des Decoders springt beim Startschuss um s "
                                                      "Sekunden."),
                                       QStringLiteral("s"), QStringLiteral("0"));
    const QCommandLineOption push(QStringLiteral("push"),
                                  QStringLiteral("Neue Durchgänge als #P-Zeilen an jede Verbindung, auch ungefragt "
                                                 "(wie von einem anderen Programm eingeschaltet)."));
    // No default: left unset, the decoders never fall silent on their own.
    const QCommandLineOption silentAt(QStringLiteral("silent-at"),
                                      QStringLiteral("Die Decoder verstummen s Sekunden nach dem Start des "
                                                     "Simulators, die Verbindungen bleiben (bis \"reden\")."),
                                      QStringLiteral("s"));
    const QCommandLineOption local(QStringLiteral("local"), QStringLiteral("Nur auf 127.0.0.1 lauschen."));
    const QCommandLineOption dropEvery(QStringLiteral("drop-every"),
                                       QStringLiteral("Verbindungen alle s Sekunden abbrechen (0: nie)."),
                                       QStringLiteral("s"), QStringLiteral("0"));
    const QCommandLineOption startList(QStringLiteral("startlist"),
                                       QStringLiteral("Startliste mit Transpondern in diese Datei schreiben."),
                                       QStringLiteral("datei"));
    const QCommandLineOption truth(QStringLiteral("truth"),
                                   QStringLiteral("Wahre Zeiten (Transponder;Startnummer;Start;Ziel in ms nach dem "
                                                  "Schuss) in diese Datei schreiben."),
                                   QStringLiteral("datei"));
    parser.addOptions({port,        startPort,  runners,    distance,   speed,      gun,       offset,      seed,
                       bibCoded,    unknown,    duplicates, version,    gps,        local,     dropEvery,   startList,
                       truth,       unsetClock, oldReplies, testMode,   resetAfter, decimals,  garbleEvery, garbleKind,
                       futureEvery, eventId,    strayEvent, strayEvery, clockStand, clockJump, silentAt,    push});
    // Handles --help and unknown options itself and ends the program in those cases.
    parser.process(app);

    // Bad arguments end the program with exit code 2; files and ports that fail end it with 1.
    const auto fail = [](const QString& text) {
        QTextStream(stderr) << text << Qt::endl;
        return 2;
    };
    bool ok = true;
    // Checks every numeric option the same way: parse as a double and keep it within [low, high].
    // A bad value is reported and clears ok, but checking goes on, so one run reports every bad
    // option before main gives up.
    const auto number = [&](const QCommandLineOption& option, double low, double high) {
        bool valid = false;
        const double value = parser.value(option).toDouble(&valid);
        if (!valid || value < low || value > high) {
            // For options with a short and a long name this is the long one, e.g. port for
            // -p/--port.
            QTextStream(stderr) << "--" << option.names().constLast() << ": " << parser.value(option)
                                << " liegt nicht zwischen " << low << " und " << high << Qt::endl;
            ok = false;
        }
        return value;
    };
    RaceScriptOptions options;
    // Values come as doubles and the casts truncate: --runners 12.7 gives 12.
    options.Runners = static_cast<int>(number(runners, 0, 200000));
    options.DistanceMetres = static_cast<int>(number(distance, 100, 1000000));
    options.Speed = number(speed, 0.01, 10000);
    // The upper bound is the largest uint32_t, so every accepted seed fits the cast.
    options.Seed = static_cast<uint32_t>(number(seed, 0, 4294967295.0));
    options.BibCoded = parser.isSet(bibCoded);
    options.UnknownTransponders = static_cast<int>(number(unknown, 0, 100000));
    options.DuplicateShare = number(duplicates, 0, 1);
    const quint16 finishPort = static_cast<quint16>(number(port, 1, 65535));
    const quint16 startPortNumber =
        parser.isSet(startPort) ? static_cast<quint16>(number(startPort, 0, 65535)) : quint16(finishPort + 1);
    // Seconds to ms, fractions kept: --gun 1.5 gives 1500.
    const qint64 gunMs = static_cast<qint64>(number(gun, 0, 86400) * 1000);
    const qint64 clockMs = static_cast<qint64>(number(offset, 400, 86400 * 9000.0) * 1000);
    const int dropMs = static_cast<int>(number(dropEvery, 0, 86400) * 1000);
    const qint64 resetEvery = static_cast<qint64>(number(resetAfter, 0, 1e9));
    const int decimalDigits = static_cast<int>(number(decimals, 1, 6));
    const int garbleN = static_cast<int>(number(garbleEvery, 0, 1e9));
    const int futureN = static_cast<int>(number(futureEvery, 0, 1e9));
    const int ownEvent = static_cast<int>(number(eventId, 0, 1e9));
    const int otherEvent = static_cast<int>(number(strayEvent, 0, 1e9));
    // At least 1; whether strays happen at all is decided by --stray-event.
    const int strayN = static_cast<int>(number(strayEvery, 1, 1e9));
    const qint64 standMs = static_cast<qint64>(number(clockStand, 0, 86400) * 1000);
    const qint64 jumpMs = static_cast<qint64>(number(clockJump, -86400, 86400) * 1000);
    // -1 marks no silencing.
    const int silentMs = parser.isSet(silentAt) ? static_cast<int>(number(silentAt, 0, 86400) * 1000) : -1;
    // Trimmed and lower-cased, as GarbleByName knows only lower-case words.
    const std::optional<SimLines::Garble> garbling =
        SimLines::GarbleByName(parser.value(garbleKind).trimmed().toLower());
    if (!garbling)
        return fail(QStringLiteral("--garble-kind: stunde, kurz, lang, fehler oder only"));
    const std::optional<int> newest = DecoderProtocol::ParseVersion(parser.value(version));
    // ParseVersion gives tenths, so 10 is 1.0; the newest offered is capped at what
    // DecoderProtocol knows.
    if (!newest || *newest < 10 || *newest > DecoderProtocol::NewestVersion)
        return fail(QStringLiteral("--protocol: 1.0 bis 2.0"));
    // Checked only now, after every number was parsed and reported.
    if (!ok)
        return 2;

    // One script for both mats, so start and finish reads belong to the same runners.
    const RaceScript script = RaceScript::Make(options);
    // The files are written before any decoder listens, so a failure stops the run before anything
    // is served.
    if (parser.isSet(startList) && !WriteFile(parser.value(startList), script.StartList()))
        return 1;
    if (parser.isSet(truth) && !WriteFile(parser.value(truth), script.Truth()))
        return 1;

    QElapsedTimer elapsed;
    elapsed.start();
    // The simulator clock: --clock plus real elapsed ms. Both decoders share it, and each adds its
    // own offset for dates, SETTIME and jumps.
    const auto clock = [&elapsed, clockMs] { return clockMs + elapsed.elapsed(); };
    // The gun on that same clock; a record falls due once gunAt plus its time after the gun has
    // passed.
    const qint64 gunAt = clockMs + gunMs;
    // Owned here without Qt parents; they live until main returns.
    std::vector<std::unique_ptr<SimDecoder>> decoders;
    const auto open = [&](const QList<DecoderProtocol::Record>& records, quint16 onPort, const QString& name) {
        // The lambda captures by reference, which holds because open runs only inside main.
        auto decoder = std::make_unique<SimDecoder>(records, clock, gunAt);
        decoder->SetNewestVersion(*newest);
        // Everything that shapes the stored passings first: the race's first reads are due at once.
        decoder->SetGps(parser.isSet(gps));
        // Sets the offset, which has to be in place before any Reveal stamps a passing.
        decoder->SetClockNeverSet(parser.isSet(unsetClock));
        decoder->SetOldReplies(parser.isSet(oldReplies));
        decoder->ResetAfter(resetEvery);
        decoder->SetDecimals(decimalDigits);
        decoder->GarbleEvery(garbleN, *garbling);
        decoder->FutureEvery(futureN);
        decoder->SetEventId(ownEvent);
        // No foreign event ID means no strays, whatever --stray-every says.
        decoder->StrayEvery(otherEvent != 0 ? strayN : 0, otherEvent);
        // Decoders start in timing mode with file 1, so starting in test mode opens no file here;
        // a later switch back on opens file 2.
        decoder->SetTimingMode(!parser.isSet(testMode));
        decoder->SetPushToAll(parser.isSet(push));
        // A port in use or refused ends the program with code 1; the decoder is destroyed with its
        // unique_ptr.
        if (!decoder->Listen(onPort, parser.isSet(local))) {
            QTextStream(stderr) << name << ", Port " << onPort << ": " << decoder->Error() << Qt::endl;
            return false;
        }
        // Port() shows the port actually bound.
        Print(QStringLiteral("%1-Decoder auf Port %2").arg(name).arg(decoder->Port()));
        decoders.push_back(std::move(decoder));
        return true;
    };
    // The finish decoder comes first and is required; the start decoder is optional.
    if (!open(script.FinishMat(), finishPort, QStringLiteral("Ziel")))
        return 1;
    // A start port of 0 means the start mat's reads are served by no decoder.
    if (startPortNumber != 0 && !open(script.StartMat(), startPortNumber, QStringLiteral("Start")))
        return 1;
    Print(QStringLiteral("%1 Läufer, Startschuss in %2 s (Decoderzeit %3)")
              .arg(options.Runners)
              .arg(gunMs / 1000)
              .arg(DecoderProtocol::TimeText(gunAt)));

    // drop and restart act on all decoders at once and are shared by the signals, the drop timer
    // and the typed commands.
    const auto drop = [&] {
        for (const auto& decoder : decoders)
            decoder->Drop();
        Print(QStringLiteral("Verbindungen getrennt"));
    };
    const auto restart = [&] {
        for (const auto& decoder : decoders)
            decoder->NewFile();
        Print(QStringLiteral("Neue Durchgangsdatei"));
    };
    // Count and Reported reveal first, so the numbers include crossings due up to now.
    const auto status = [&] {
        for (const auto& decoder : decoders)
            Print(QStringLiteral("Port %1: Datei %2 mit %3 Durchgängen, %4 gespeichert, %5 Verbindungen, %6%7")
                      .arg(decoder->Port())
                      .arg(decoder->FileNumber())
                      .arg(decoder->Count())
                      .arg(decoder->Reported())
                      .arg(decoder->Connections())
                      .arg(decoder->TimingMode() ? QStringLiteral("Zeitmessung") : QStringLiteral("Testbetrieb"))
                      .arg(decoder->Silent() ? QStringLiteral(", stumm") : QString()));
    };
    // Runs one action on every decoder, then prints its message once.
    const auto each = [&](const QString& said, const std::function<void(SimDecoder&)>& act) {
        for (const auto& decoder : decoders)
            act(*decoder);
        Print(said);
    };
    // Lambdas without captures convert to the plain function pointers std::signal needs; they only
    // set the flags.
    std::signal(SIGUSR1, [](int) { dropSignal = 1; });
    std::signal(SIGUSR2, [](int) { restartSignal = 1; });
    QTimer signalPoll;
    // Polled every 100 ms on the event loop, where the decoders may be touched. A signal is acted
    // on within about that time, and several of one kind in between count once.
    QObject::connect(&signalPoll, &QTimer::timeout, [&] {
        if (dropSignal) {
            dropSignal = 0;
            drop();
        }
        if (restartSignal) {
            restartSignal = 0;
            restart();
        }
    });
    signalPoll.start(100);

    QTimer dropper;
    // --drop-every 0 leaves the timer off.
    if (dropMs > 0) {
        QObject::connect(&dropper, &QTimer::timeout, drop);
        dropper.start(dropMs);
    }
    QTimer gunTimer;
    gunTimer.setSingleShot(true);
    // Stand and jump start at the gun on every decoder. The stand is kept on simulator time and
    // the offset is added afterwards, so the jump also shifts the time the standing clock shows.
    QObject::connect(&gunTimer, &QTimer::timeout, [&] {
        Print(QStringLiteral("Startschuss!"));
        for (const auto& decoder : decoders) {
            if (standMs > 0)
                decoder->StandClock(standMs);
            if (jumpMs != 0)
                decoder->JumpClock(jumpMs);
        }
    });
    // gunMs is at most 86400000, which fits in int.
    gunTimer.start(static_cast<int>(gunMs));

    if (silentMs >= 0) {
        // With app as context, this runs once, silentMs after start.
        QTimer::singleShot(silentMs, &app, [&] {
            each(QStringLiteral("Decoder stumm"), [](SimDecoder& decoder) { decoder.SetSilent(true); });
        });
    }

    // Handles one typed line: the first word is the command, the second its argument, both
    // lower-cased. A command with a missing or out-of-range argument falls through to the help
    // line at the end.
    const auto obey = [&](const QString& typed) {
        const QStringList words = typed.trimmed().toLower().split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        const QString command = words.constFirst();
        const QString argument = words.value(1);
        bool numberOk = false;
        // Parsed once for all commands; numberOk is false for an empty or non-numeric argument.
        const double value = argument.toDouble(&numberOk);
        if (command == u"trennen" || command == u"drop") {
            drop();
        } else if (command == u"neustart" || command == u"restart" || command == u"reset") {
            restart();
        } else if (command == u"testbetrieb" || command == u"testmode") {
            each(QStringLiteral("Testbetrieb: nichts wird gespeichert"),
                 [](SimDecoder& decoder) { decoder.SetTimingMode(false); });
        } else if (command == u"messen" || command == u"timing") {
            each(QStringLiteral("Zeitmessung an"), [](SimDecoder& decoder) { decoder.SetTimingMode(true); });
        } else if ((command == u"nachkomma" || command == u"decimals") && numberOk && value >= 1 && value <= 6) {
            // int(value) truncates: decimals 2.5 gives 2.
            each(QStringLiteral("%1 Nachkommastellen").arg(int(value)),
                 [&](SimDecoder& decoder) { decoder.SetDecimals(int(value)); });
        } else if ((command == u"verstuemmeln" || command == u"garble") &&
                   (argument.isEmpty() || SimLines::GarbleByName(argument))) {
            // Without an argument the hour is garbled.
            const SimLines::Garble kind =
                argument.isEmpty() ? SimLines::Garble::Hour : *SimLines::GarbleByName(argument);
            each(QStringLiteral("Der nächste Durchgang kommt verstümmelt"),
                 [kind](SimDecoder& decoder) { decoder.GarbleNext(kind); });
        } else if (command == u"zukunft" || command == u"future") {
            each(QStringLiteral("Der nächste Durchgang mit Datum 2099"),
                 [](SimDecoder& decoder) { decoder.FutureNext(); });
        } else if ((command == u"fremd" || command == u"stray") &&
                   (argument.isEmpty() || (numberOk && value >= 1 && value <= 1e9))) {
            // Without an ID the --stray-event one is used, else the own event ID plus 1.
            const int id = argument.isEmpty() ? (otherEvent != 0 ? otherEvent : ownEvent + 1) : int(value);
            each(QStringLiteral("Vor dem nächsten Durchgang derselbe Code mit Event-ID %1").arg(id),
                 [id](SimDecoder& decoder) { decoder.StrayNext(id); });
        } else if ((command == u"uhr-steht" || command == u"clock-stop") && numberOk && value > 0 && value <= 86400) {
            // The stand runs from now, not from the gun.
            each(QStringLiteral("Die Uhr steht %1 s still").arg(value),
                 [&](SimDecoder& decoder) { decoder.StandClock(qint64(value * 1000)); });
        } else if ((command == u"uhr-springt" || command == u"clock-jump") && numberOk && value >= -86400 &&
                   value <= 86400) {
            // A negative value sets the clock back; at most a day either way.
            each(QStringLiteral("Die Uhr springt um %1 s").arg(value),
                 [&](SimDecoder& decoder) { decoder.JumpClock(qint64(value * 1000)); });
        } else if (command == u"stumm" || command == u"silent") {
            each(QStringLiteral("Decoder stumm"), [](SimDecoder& decoder) { decoder.SetSilent(true); });
        } else if (command == u"reden" || command == u"talk") {
            each(QStringLiteral("Decoder antworten wieder"), [](SimDecoder& decoder) { decoder.SetSilent(false); });
        } else if ((command == u"senden" || command == u"push") &&
                   (argument == u"an" || argument == u"on" || argument == u"aus" || argument == u"off")) {
            // Off ends only push to all; connections that asked with SETPUSHPASSINGS;1 keep
            // getting pushes.
            const bool on = argument == u"an" || argument == u"on";
            each(on ? QStringLiteral("Neue Durchgänge gehen ungefragt an jede Verbindung")
                    : QStringLiteral("Durchgänge nur auf Anfrage"),
                 [on](SimDecoder& decoder) { decoder.SetPushToAll(on); });
        } else if (command == u"status") {
            status();
        } else if (command == u"ende" || command == u"quit") {
            // Ends app.exec, and with it main, with code 0.
            QCoreApplication::quit();
        } else {
            Print(QStringLiteral("Befehle: trennen, neustart, testbetrieb, messen, nachkomma N, verstuemmeln "
                                 "[stunde|kurz|lang|fehler|only], zukunft, fremd [ID], uhr-steht S, uhr-springt S, "
                                 "stumm, reden, senden an|aus, status, ende"));
        }
    };

    // Reads stdin through the event loop, so typed commands and the decoders' sockets are served
    // in one thread.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[256];
        // At most 255 bytes per read; the chunk is split on line ends, and obey ignores the empty
        // piece after a final newline.
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        // Left on at end of input, the notifier would keep reporting stdin as readable.
        if (got <= 0) {
            input.setEnabled(false); // end of input: the simulator goes on until it is ended otherwise
            return;
        }
        for (const QString& typed : QString::fromLocal8Bit(line, got).split(u'\n'))
            obey(typed);
    });
    // Runs until quit; its result is main's exit code.
    return app.exec();
}
