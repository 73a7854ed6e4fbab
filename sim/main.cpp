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
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t dropSignal = 0;
volatile std::sig_atomic_t restartSignal = 0;

void Print(const QString& text)
{
    QTextStream(stdout) << text << Qt::endl;
}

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
    parser.setApplicationDescription(QStringLiteral(
        "Simuliert einen Lauf über eine Start- und eine Zielmatte, jede ein RACE-RESULT-Decoder (TCP, Pull-Betrieb).\n"
        "Befehle auf der Standardeingabe: \"trennen\" (Verbindungen abbrechen), \"neustart\" (Zähler von vorn), "
        "\"status\", \"ende\".\nSignale: SIGUSR1 trennt, SIGUSR2 startet den Zähler neu."));
    parser.addHelpOption();
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Port des Ziel-Decoders (Vorgabe 3601)."), QStringLiteral("port"),
                                  QStringLiteral("3601"));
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
    const QCommandLineOption gps(QStringLiteral("gps"), QStringLiteral("Mit GPS-Datum statt 0000-00-00."));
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
    parser.addOptions({port, startPort, runners, distance, speed, gun, offset, seed, bibCoded, unknown, duplicates,
                       version, gps, local, dropEvery, startList, truth});
    parser.process(app);

    const auto fail = [](const QString& text) {
        QTextStream(stderr) << text << Qt::endl;
        return 2;
    };
    bool ok = true;
    const auto number = [&](const QCommandLineOption& option, double low, double high) {
        bool valid = false;
        const double value = parser.value(option).toDouble(&valid);
        if (!valid || value < low || value > high) {
            QTextStream(stderr) << "--" << option.names().constLast() << ": " << parser.value(option)
                                << " liegt nicht zwischen " << low << " und " << high << Qt::endl;
            ok = false;
        }
        return value;
    };
    RaceScriptOptions options;
    options.Runners = static_cast<int>(number(runners, 0, 200000));
    options.DistanceMetres = static_cast<int>(number(distance, 100, 1000000));
    options.Speed = number(speed, 0.01, 10000);
    options.Seed = static_cast<uint32_t>(number(seed, 0, 4294967295.0));
    options.BibCoded = parser.isSet(bibCoded);
    options.UnknownTransponders = static_cast<int>(number(unknown, 0, 100000));
    options.DuplicateShare = number(duplicates, 0, 1);
    const quint16 finishPort = static_cast<quint16>(number(port, 1, 65535));
    const quint16 startPortNumber =
        parser.isSet(startPort) ? static_cast<quint16>(number(startPort, 0, 65535)) : quint16(finishPort + 1);
    const qint64 gunMs = static_cast<qint64>(number(gun, 0, 86400) * 1000);
    const qint64 clockMs = static_cast<qint64>(number(offset, 400, 86400 * 9000.0) * 1000);
    const int dropMs = static_cast<int>(number(dropEvery, 0, 86400) * 1000);
    const std::optional<int> newest = DecoderProtocol::ParseVersion(parser.value(version));
    if (!newest || *newest < 10 || *newest > DecoderProtocol::NewestVersion)
        return fail(QStringLiteral("--protocol: 1.0 bis 2.0"));
    if (!ok)
        return 2;

    const RaceScript script = RaceScript::Make(options);
    if (parser.isSet(startList) && !WriteFile(parser.value(startList), script.StartList()))
        return 1;
    if (parser.isSet(truth) && !WriteFile(parser.value(truth), script.Truth()))
        return 1;

    QElapsedTimer elapsed;
    elapsed.start();
    const auto clock = [&elapsed, clockMs] { return clockMs + elapsed.elapsed(); };
    const qint64 gunAt = clockMs + gunMs;
    std::vector<std::unique_ptr<SimDecoder>> decoders;
    const auto open = [&](const QList<DecoderProtocol::Record>& records, quint16 onPort, const QString& name) {
        auto decoder = std::make_unique<SimDecoder>(records, clock, gunAt);
        decoder->SetNewestVersion(*newest);
        decoder->SetGps(parser.isSet(gps));
        if (!decoder->Listen(onPort, parser.isSet(local))) {
            QTextStream(stderr) << name << ", Port " << onPort << ": " << decoder->Error() << Qt::endl;
            return false;
        }
        Print(QStringLiteral("%1-Decoder auf Port %2").arg(name).arg(decoder->Port()));
        decoders.push_back(std::move(decoder));
        return true;
    };
    if (!open(script.FinishMat(), finishPort, QStringLiteral("Ziel")))
        return 1;
    if (startPortNumber != 0 && !open(script.StartMat(), startPortNumber, QStringLiteral("Start")))
        return 1;
    Print(QStringLiteral("%1 Läufer, Startschuss in %2 s (Decoderzeit %3)")
              .arg(options.Runners)
              .arg(gunMs / 1000)
              .arg(DecoderProtocol::TimeText(gunAt)));

    const auto drop = [&] {
        for (const auto& decoder : decoders)
            decoder->Drop();
        Print(QStringLiteral("Verbindungen getrennt"));
    };
    const auto restart = [&] {
        for (const auto& decoder : decoders)
            decoder->RestartCount();
        Print(QStringLiteral("Zähler neu gestartet"));
    };
    const auto status = [&] {
        for (const auto& decoder : decoders)
            Print(QStringLiteral("Port %1: %2 Durchgänge im Zähler, %3 gemeldet, %4 Verbindungen")
                      .arg(decoder->Port())
                      .arg(decoder->Count())
                      .arg(decoder->Reported())
                      .arg(decoder->Connections()));
    };

    std::signal(SIGUSR1, [](int) { dropSignal = 1; });
    std::signal(SIGUSR2, [](int) { restartSignal = 1; });
    QTimer signalPoll;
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
    if (dropMs > 0) {
        QObject::connect(&dropper, &QTimer::timeout, drop);
        dropper.start(dropMs);
    }
    QTimer gunTimer;
    gunTimer.setSingleShot(true);
    QObject::connect(&gunTimer, &QTimer::timeout, [] { Print(QStringLiteral("Startschuss!")); });
    gunTimer.start(static_cast<int>(gunMs));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[256];
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0) {
            input.setEnabled(false); // end of input: the simulator goes on until it is ended otherwise
            return;
        }
        const QString command = QString::fromLocal8Bit(line, got).trimmed().toLower();
        if (command == u"trennen" || command == u"drop")
            drop();
        else if (command == u"neustart" || command == u"restart")
            restart();
        else if (command == u"status")
            status();
        else if (command == u"ende" || command == u"quit")
            QCoreApplication::quit();
        else if (!command.isEmpty())
            Print(QStringLiteral("Befehle: trennen, neustart, status, ende"));
    });
    return app.exec();
}
