#pragma once

#include "event/Event.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The event as JSON: the organiser's file, which is kept and used again next
// year, and the journal's copy of the set-up and its guns.
QByteArray EventToJson(const Event& event, bool compact = false);
// Nothing, with a German `errorText` naming what is wrong, when the text is
// not an event: no JSON object, a contest without a name or waves, a bad
// range of start numbers, a negative distance or pace, more contests, waves,
// points or values than an event may have.
std::optional<Event> EventFromJson(const QByteArray& json, QString* errorText = nullptr);

// Writes the file whole or not at all.
bool SaveEventFile(const Event& event, const QString& fileName, QString* errorText = nullptr);
// Reads an event file for a new race: the guns it names were fired in another
// one, so they come back as planned times. An event that EventProblem finds
// fault with is refused with its text.
std::optional<Event> LoadEventFile(const QString& fileName, QString* errorText = nullptr);
