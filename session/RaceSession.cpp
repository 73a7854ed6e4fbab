#include "session/RaceSession.h"

#include "journal/JournalLock.h"
#include "journal/JournalRecovery.h"
#include "journal/RaceJournal.h"
#include "protocol/ProtocolFile.h"
#include "protocol/ProtocolTable.h"
#include "timing/TickSource.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

namespace {
// Moves a journal out of the way; false when that failed and it is still there.
bool SetJournalAside(const QString& path, const QString& reason)
{
    return !JournalRecovery::SetAside(path, reason).isEmpty() || !QFileInfo::exists(path);
}
} // namespace

RaceSession::RaceSession(const TickSource& ticks, QObject* parent)
    : QObject(parent), ticks_(ticks), table_(new ProtocolTable(this)), race_(ticks),
      recovery_(std::make_unique<JournalRecovery>()), heartbeat_(new QTimer(this))
{
    const QStringList headers{"Platz", "Nr.", "Zeit", "Split", "Km/h"};
    for (int col = 0; col < headers.size(); ++col)
        table_->SetCell(col, 0, headers[col]);
    heartbeat_->setInterval(1000);
    connect(heartbeat_, &QTimer::timeout, this, &RaceSession::Heartbeat);
    connect(table_, &ProtocolTable::CellEdited, this, [this](int col, int row, const QString& text) {
        if (journal_)
            journal_->CellEdited(col, row, text);
    });
}

RaceSession::~RaceSession() = default;

SessionControls RaceSession::Controls() const
{
    const bool running = race_.IsRunning();
    SessionControls controls;
    controls.RaceInputs = running;
    controls.StartNumberList = !running;
    controls.Exports = !running && stoppedOnce_;
    controls.PrintAndSave = table_->RowCount() > 2;
    controls.Settings = race_.State() == RaceState::Idle;
    return controls;
}

bool RaceSession::Start()
{
    if (!race_.ActionEnabled(RaceAction::Start))
        return false;
    race_.Start();
    finishes_.clear();
    if (journal_) {
        journal_->Start(race_);
        heartbeat_->start();
    }
    return true;
}

int RaceSession::Finish(const QString& startNumber, int dist, int acc)
{
    if (!race_.ActionEnabled(RaceAction::Finish))
        return 0;
    const QStringList cells = race_.Finish(startNumber, dist, acc);
    const int row = race_.FinishCount;
    // The table grows one row at a time; the first finish fills the empty data row.
    if (table_->RowCount() <= row)
        table_->SetRowCount(row + 1);
    table_->SetRowTexts(row, cells);
    finishes_.append({race_.LapTick, startNumber});
    if (journal_)
        journal_->Finish(race_, cells, table_->RowCount());
    return row;
}

bool RaceSession::Stop()
{
    if (!race_.ActionEnabled(RaceAction::Stop))
        return false;
    race_.Stop();
    stoppedOnce_ = true;
    if (journal_) {
        journal_->Stop(race_);
        heartbeat_->stop();
    }
    return true;
}

bool RaceSession::Reset()
{
    if (!race_.ActionEnabled(RaceAction::Reset))
        return false;
    ClearTable();
    race_.Reset();
    finishes_.clear();
    statuses_.clear();
    if (journal_)
        journal_->Reset();
    return true;
}

void RaceSession::ClearTable()
{
    if (clearTable_)
        clearTable_();
    else
        table_->ClearTable();
}

bool RaceSession::LoadProtocol(ProtocolFileContent content)
{
    if (!CanLoadProtocol())
        return false;
    ApplyProtocolFile(*table_, std::move(content), [this] { ClearTable(); });
    if (journal_)
        journal_->Snapshot(*table_);
    return true;
}

ParticipantStatus RaceSession::Status(const QString& number) const
{
    return statuses_.value(number.trimmed(), ParticipantStatus::None);
}

void RaceSession::SetStatus(const QString& number, ParticipantStatus status)
{
    const QString key = number.trimmed();
    if (key.isEmpty() || Status(key) == status)
        return;
    if (status == ParticipantStatus::None)
        statuses_.remove(key);
    else
        statuses_.insert(key, status);
    if (journal_)
        journal_->ParticipantStatus(key, int(status));
}

JournalFound RaceSession::ClaimJournal(const QString& path)
{
    journalPath_ = path;
    // One program owns the journal while it runs. A further copy leaves it
    // alone and saves its protocol at exit under a name of its own, so that
    // neither copy replaces what the other timed.
    journalLock_ = std::make_unique<JournalLock>(path + QStringLiteral(".lock"));
    if (journalLock_->HeldElsewhere()) {
        while (journalLock_->HeldElsewhere())
            journalLock_ = std::make_unique<JournalLock>(path + QStringLiteral(".%1.lock").arg(++copy_));
        journalPath_.clear();
        return JournalFound::HeldElsewhere;
    }
    if (!recovery_->Read(path, &journalError_))
        return JournalFound::Damaged;
    return recovery_->EndedCleanly() ? JournalFound::Clean : JournalFound::Unfinished;
}

void RaceSession::TakeUpJournal(bool restore)
{
    if (journalPath_.isEmpty())
        return;
    bool keepOld = false;
    if (!journalError_.isEmpty())
        keepOld = !SetJournalAside(journalPath_, QStringLiteral("bad"));
    else if (!recovery_->EndedCleanly() && restore)
        Restore(*recovery_);
    else if (!recovery_->EndedCleanly())
        keepOld = !SetJournalAside(journalPath_, QStringLiteral("declined"));
    recovery_ = std::make_unique<JournalRecovery>();
    // A journal that could not be set aside is not overwritten by the new one.
    if (keepOld)
        return;
    CreateJournal(journalPath_);
    BeginJournal(RaceJournal::ReadBootId());
}

RaceJournal& RaceSession::CreateJournal(const QString& path)
{
    journal_ = std::make_unique<RaceJournal>(ticks_, path);
    // The journal reports from its writer thread.
    connect(journal_.get(), &RaceJournal::WriteFailed, this, &RaceSession::JournalFailed, Qt::QueuedConnection);
    connect(journal_.get(), &RaceJournal::Resumed, this, &RaceSession::JournalResumed, Qt::QueuedConnection);
    return *journal_;
}

void RaceSession::BeginJournal(const QString& bootId)
{
    QMap<QString, int> statuses;
    for (auto it = statuses_.cbegin(); it != statuses_.cend(); ++it)
        statuses.insert(it.key(), int(it.value()));
    journal_->SetParticipantStatuses(statuses);
    journal_->Begin(*table_, RaceJournal::RaceOf(race_), bootId);
    if (race_.IsRunning())
        heartbeat_->start();
}

void RaceSession::Heartbeat()
{
    if (journal_)
        journal_->Heartbeat(*table_, race_);
}

// The restored race goes on as if Start (and Stop) had happened in this run:
// the same state, ticks and finishes, the clock counting from the same gun.
void RaceSession::Restore(const JournalRecovery& recovery)
{
    recovery.RestoreTable(*table_, [this] { ClearTable(); });
    const JournalRace race =
        recovery.RaceAt(ticks_.GetTickCount(), QDateTime::currentMSecsSinceEpoch(), RaceJournal::ReadBootId());
    race_.Restore(race.State, race.StartTick, race.LapTick, race.StopTick, race.FirstFinishTick, race.FinishCount);
    finishes_ = recovery.Finishes();
    statuses_.clear();
    for (auto it = recovery.Statuses().cbegin(); it != recovery.Statuses().cend(); ++it)
        statuses_.insert(it.key(), ParticipantStatus(it.value()));
    stoppedOnce_ = race.State == RaceState::Stopped;
}

QString RaceSession::ExitProtocolName() const
{
    if (copy_ == 1)
        return ExitProtocolFileName();
    return QFileInfo(ExitProtocolFileName()).completeBaseName() + QStringLiteral("-%1.txt").arg(copy_);
}

bool RaceSession::SaveAtExit(QString* error)
{
    // Only a protocol that reached its file makes the run a clean one; else the
    // journal offers it again at the next start.
    if (!SaveProtocolFile(*table_, ExitProtocolName(), error))
        return false;
    if (journal_)
        journal_->End();
    return true;
}
