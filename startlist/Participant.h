#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Sorts start numbers as text without regard to case, case deciding only
// between otherwise equal entries (the start-number box's order).
void SortNumbers(QStringList& numbers);

// A runner's mark besides a finish. The values are stored in the race journal.
enum class ParticipantStatus
{
    None = 0,
    Dns = 1, // did not start
    Dnf = 2, // did not finish
    Dsq = 3, // disqualified
};

// The short German label shown in lists ("n. a.", "aufg.", "disq."); empty for None.
QString StatusLabel(ParticipantStatus status);

enum class Gender
{
    Unknown,
    Male,
    Female,
    Diverse,
};

// "M", "W", "D" or empty.
QString SexLetter(Gender sex);

// One row of the start list.
struct Participant
{
    QString Number;
    QString LastName;
    QString FirstName;
    QString Club;
    Gender Sex = Gender::Unknown;
    int BirthYear = 0;  // 0: unknown
    QString Category;   // as the file names it; empty when it has none
    QString Transponder; // the chip's code; empty when the runner has none or it is the start number
    QString Contest = {}; // the contest or distance the runner entered, as the file names it; empty when none

    bool operator==(const Participant&) const = default;
};

// The start list: participants by start number, in the order of the file.
class ParticipantList
{
public:
    ParticipantList() = default;
    explicit ParticipantList(QList<Participant> participants);

    const QList<Participant>& All() const { return participants_; }
    bool IsEmpty() const { return participants_.isEmpty(); }
    // The participant with that start number (compared without surrounding
    // blanks), or nullptr.
    const Participant* Find(const QString& number) const;
    // The start numbers, sorted as the start-number box sorts them.
    QStringList Numbers() const;

private:
    QList<Participant> participants_;
    QHash<QString, qsizetype> byNumber_;
};
