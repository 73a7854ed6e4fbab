#pragma once

#include "startlist/Participant.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// The runner's age class: the start list's own, else the German athletics
// class of the race's year (AgeClass); empty when neither is known.
QString ParticipantClass(const Participant& participant, int raceYear);

// The start list with the runners' classes as CSV for a spreadsheet or a
// registration platform: UTF-8 with byte-order mark, ";" separated, a header
// line; "AK berechnet" says "ja" where the class comes from sex and year, not
// from the list. Text a spreadsheet would run as a formula is written as text.
QByteArray StartListCsv(const ParticipantList& participants, const QMap<QString, ParticipantStatus>& statuses,
                        int raceYear);
