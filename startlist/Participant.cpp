/*
 * Orders start numbers, gives the German labels for status and sex, and indexes the start list by
 * number so that a lookup does not scan the rows.
 */
#include "startlist/Participant.h"

#include <algorithm>

void SortNumbers(QStringList& numbers)
{
    std::sort(numbers.begin(), numbers.end(), [](const QString& a, const QString& b) {
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        // "a" and "A" are equal without case, so plain comparison puts "A" first; without it their
        // order would be left to std::sort, which keeps no order among equals.
        return order != 0 ? order < 0 : a < b;
    });
}

QString StatusLabel(ParticipantStatus status)
{
    switch (status) {
    case ParticipantStatus::Dns:
        return QStringLiteral("n. a.");
    case ParticipantStatus::Dnf:
        return QStringLiteral("aufg.");
    case ParticipantStatus::Dsq:
        return QStringLiteral("disq.");
    case ParticipantStatus::None:
        break;
    }
    return QString();
}

QString SexLetter(Gender sex)
{
    switch (sex) {
    case Gender::Male:
        return QStringLiteral("M");
    case Gender::Female:
        return QStringLiteral("W");
    case Gender::Diverse:
        return QStringLiteral("D");
    case Gender::Unknown:
        break;
    }
    return QString();
}

ParticipantList::ParticipantList(QList<Participant> participants) : participants_(std::move(participants))
{
    byNumber_.reserve(participants_.size());
    for (qsizetype i = 0; i < participants_.size(); ++i)
        byNumber_.insert(participants_.at(i).Number, i);
}

const Participant* ParticipantList::Find(const QString& number) const
{
    const auto found = byNumber_.constFind(number.trimmed());
    // The pointer leads into participants_ and holds only as long as this list lives unchanged.
    return found == byNumber_.cend() ? nullptr : &participants_.at(*found);
}

QStringList ParticipantList::Numbers() const
{
    QStringList numbers;
    numbers.reserve(participants_.size());
    for (const Participant& participant : participants_)
        numbers << participant.Number;
    SortNumbers(numbers);
    return numbers;
}
