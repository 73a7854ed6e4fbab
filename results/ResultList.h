#pragma once

#include "event/RunnerTime.h"
#include "protocol/FinishRanking.h"
#include "startlist/Participant.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>

class ProtocolTable;
class RaceSession;

// How the result list gives the times.
enum class TimeRounding
{
    AsProtocol,  // the protocol's own text, truncated as the protocol shows it
    UpToSeconds, // any fraction makes the next whole second (road-race rule)
};

// The race as the head of the result list names it.
struct RaceInfo
{
    QString Name;
    QDate Date;      // invalid: not shown
    QTime StartTime; // invalid: not shown
    int DistanceMetres = 0;
};

// One line of the result list.
struct ResultEntry
{
    int Place = 0; // among the ranked finishes, by the recorded times; 0 for the others
    int Row = 0;   // the protocol row; 0 for a runner without a finish
    QString Number;
    QString LastName;
    QString FirstName;
    QString Club;
    Gender Sex = Gender::Unknown;
    int BirthYear = 0;
    QString Category;
    int CategoryPlace = 0; // 0: no category, or not a finisher
    int SexPlace = 0;      // among the ranked men or the ranked women; 0 for the others
    qint64 Ms = -1;        // the time as given (rounded or truncated); -1: none or unreadable
    int Decimals = 0;      // of the seconds in TimeText and ClockText
    QString TimeText;      // as the list shows it
    QString ClockText;     // h:mm:ss[,f] for spreadsheets and platforms; empty without a time
    // The net time (from the runner's start-mat passing), given as Ms is; -1: none.
    qint64 NetMs = -1;
    QString NetClockText;
    bool NetFromGun = false; // no start passing: the gun time stands in
    ParticipantStatus Status = ParticipantStatus::None;
    FinishStanding Standing = FinishStanding::Ranked;
    bool OnStartList = false;
};

struct ResultCategory
{
    QString Name;
    QList<qsizetype> Entries; // indexes into ResultList::Entries, in the list's order
};

// A club's team in the team ranking: its counting runners and their sum.
struct Team
{
    QString Club;             // as ranked, after names written differently were merged
    int Ordinal = 1;          // the club's first, second, ... team of the group
    QString Name;             // the club, with "I", "II" where it has several
    QList<qsizetype> Members; // indexes into ResultList::Entries, best first
    QStringList MemberTexts;  // each member as the lists write them, when worked out already (TeamMemberTexts)
    qint64 SumMs = 0;         // the sum of the members' times as the list gives them
    bool Complete = false;    // as many members as count
    int Place = 0;            // 0: incomplete, no place
};

// The teams of one ranking (men, women, an age class, mixed), placed first,
// then the incomplete ones.
struct TeamGroup
{
    QString Title;
    QList<Team> Teams;
};

struct ResultList
{
    RaceInfo Race;
    TimeRounding Rounding = TimeRounding::AsProtocol;
    bool HasStartList = false;
    QString Contest;        // the contest's name; empty for a race of one contest
    bool HasNet = false;    // the lists carry a net time beside the gun time
    bool RankByNet = false; // the places follow the net times
    // The guns of the contest's waves, from the first gun (the race's start); empty: the first gun alone.
    QList<qint64> GunsMs;
    int Decimals = 0;       // the most digits of a fraction among the times
    // Where the categories come from, as the head of the list says it; empty without categories.
    QString CategoryRule;
    // Finishers by place, then the finishes without a place (no number, a
    // number's later finish) by time, then the disqualified, those who gave up
    // and those who did not start.
    QList<ResultEntry> Entries;
    QList<ResultCategory> Categories;
    // The team ranking, when one is asked for (RankTeams), and its rule in words.
    QList<TeamGroup> Teams;
    QString TeamRule;
};

// The texts of the protocol's data rows that hold a finish (a time or a number).
QList<QStringList> FinishRows(const ProtocolTable& table);

// Whether a data row holds a finish; stops at the first that does.
bool HasFinishRows(const ProtocolTable& table);

// Milliseconds of a protocol time text ("2:09.44,3", "44,30"); -1 when it is none.
qint64 ParseProtocolTime(const QString& text, int* decimals = nullptr);

// One contest of an event: its runners' times by the finish's row (1 for
// the first of the finish rows, as ResultEntry::Row), and how it ranks.
struct ContestList
{
    QString Name;
    int DistanceMetres = 0;   // 0: the race's
    bool RankByNet = false;   // places by net time, else by gun time
    bool HasStartMat = false; // the lists show the net time beside the gun time
    QList<qint64> GunsMs;     // its waves' guns from the first gun, earliest first, each once
    QHash<int, RunnerTime> Times;
    // The contest's start numbers: marked runners without a finish are listed
    // when among them. Empty: no such runner is listed.
    QSet<QString> Numbers;
};

// The result list of the finish rows (place, number, time, ...) with the
// participants and their marks. The categories are the start list's own, else
// the age classes for the race's year (today's year without a date).
ResultList BuildResultList(const QList<QStringList>& finishRows, const ParticipantList& participants,
                           const QMap<QString, ParticipantStatus>& statuses, const RaceInfo& race,
                           TimeRounding rounding);
// The same for one contest of an event: only the rows whose runner time names
// that contest, with the gun time as "Zeit" (and the net time), placed by the
// contest's rule.
ResultList BuildResultList(const QList<QStringList>& finishRows, const ParticipantList& participants,
                           const QMap<QString, ParticipantStatus>& statuses, const RaceInfo& race,
                           TimeRounding rounding, const ContestList& contest);

// The contests of the session's event as their lists show them, in the
// event's order; empty for the default event, whose one list takes the
// protocol's times.
QList<ContestList> EventContestLists(const RaceSession& session);

// The finishes that lie before the gun of their runner's wave, as "12 (10 km)"
// in the order of the finish: they stay without a place until that gun is
// corrected.
QStringList FinishesBeforeGun(const QList<QStringList>& finishRows, const QList<ContestList>& contests);

// The current results of the session's race, e.g. for a live page.
struct LiveResult
{
    int Place = 0;
    QString Number;
    QString LastName;
    QString FirstName;
    QString Club;
    QString Sex; // "M", "W", "D" or empty
    QString Category;
    int CategoryPlace = 0;
    QString TimeText; // as in the protocol
    QString Status;   // as ResultStatusText
    bool OnStartList = false;
};
QList<LiveResult> CurrentResults(const RaceSession& session, int raceYear = QDate::currentDate().year());

// Why an entry has no place, in every output the same words: the runner's mark
// ("n. a.", "aufg.", "disq.") or the finish's standing ("ohne Nr.", "Nr.
// doppelt"); empty for a placed finisher.
QString ResultStatusText(const ResultEntry& entry);
