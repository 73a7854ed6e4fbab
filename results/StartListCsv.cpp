/*
 * Writes the start list as a semicolon CSV, one line per runner in the order of
 * participants.All(). Each line carries the runner's class and status label.
 */
#include "results/StartListCsv.h"

#include "results/CsvResults.h"
#include "startlist/AgeClass.h"

#include <QStringList>

QString ParticipantClass(const Participant& participant, int raceYear)
{
    // A category from the start list wins even where sex and birth year would give a class.
    if (!participant.Category.isEmpty())
        return participant.Category;
    return AgeClass(participant.Sex, participant.BirthYear, raceYear);
}

QByteArray StartListCsv(const ParticipantList& participants, const QMap<QString, ParticipantStatus>& statuses,
                        int raceYear)
{
    QString csv =
        QStringLiteral("Startnummer;Nachname;Vorname;Verein;Geschlecht;Jahrgang;Altersklasse;AK berechnet;Status\r\n");
    for (const Participant& participant : participants.All()) {
        // A birth year of 0 or less leaves Jahrgang empty. "ja" appears only when no category is
        // given and AgeClass still yields one. Runners missing from statuses get the label of
        // ParticipantStatus::None.
        const QStringList fields{participant.Number,
                                 participant.LastName,
                                 participant.FirstName,
                                 participant.Club,
                                 SexLetter(participant.Sex),
                                 participant.BirthYear > 0 ? QString::number(participant.BirthYear) : QString(),
                                 ParticipantClass(participant, raceYear),
                                 participant.Category.isEmpty() && !ParticipantClass(participant, raceYear).isEmpty()
                                     ? QStringLiteral("ja")
                                     : QString(),
                                 StatusLabel(statuses.value(participant.Number, ParticipantStatus::None))};
        AppendCsvLine(csv, fields);
    }
    return QByteArray("\xEF\xBB\xBF") + csv.toUtf8();
}
