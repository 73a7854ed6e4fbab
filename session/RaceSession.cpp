#include "session/RaceSession.h"

#include "base/SafeFile.h"
#include "event/EventFile.h"
#include "journal/JournalLock.h"
#include "journal/JournalRecovery.h"
#include "journal/RaceJournal.h"
#include "protocol/ProtocolFile.h"
#include "protocol/ProtocolTable.h"
#include "timing/DurationText.h"
#include "timing/TickSource.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {
// Earlier exit saves kept beside the exit save.
constexpr int ExitSaveVersions = 5;
constexpr int NumberCol = 1;
constexpr int TimeCol = 2;
constexpr int GapCol = 3;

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
    const QStringList headers = ProtocolTable::RaceHeaderRow();
    for (int col = 0; col < headers.size(); ++col)
        table_->SetCell(col, 0, headers[col]);
    // A chip's minimum time counts from the gun of the runner's own wave.
    chips_.SetRunnerGun([this](const QString& number) -> int64_t {
        const Placement placement = Locate(event_, number, participants_.Find(number));
        if (placement.Contest < 0 || placement.Wave < 0)
            return 0;
        return event_.Contests.at(placement.Contest).Waves.at(placement.Wave).GunMs.value_or(0);
    });
    heartbeat_->setInterval(1000);
    connect(heartbeat_, &QTimer::timeout, this, &RaceSession::Heartbeat);
    // An edit in place is the operator's correction: it can be undone.
    connect(table_, &ProtocolTable::CellEdited, this,
            [this](int col, int row, const QString& text, const QString& before) {
        if (journal_)
            journal_->CellEdited(col, row, text);
        Correction undo;
        undo.What = Correction::Kind::Cells;
        undo.Cells << CellChange{col, row, std::nullopt, before, text};
        if (col == NumberCol && row >= 1 && row <= finishes_.size()) {
            FinishRecord& finish = finishes_[row - 1];
            const QString old = std::exchange(finish.StartNumber, text);
            ChipRowGone(old, finish.Tick);
            chips_.Recorded(text, finish.Tick);
        }
        undo.Cells.first().Finish = FinishOfRow(row);
        Record(undo);
        if (col != NumberCol)
            return;
        CountWaiting();
        // The old number of the cell is gone: count afresh.
        check_.Rebuild(*table_);
        table_->RemarksChanged();
    });
    table_->SetRemarks([this](int row) {
        const QString number = table_->GetCell(NumberCol, row);
        const QString remark = check_.Remark(number);
        const QString wave = WaveRemark(row);
        return remark.isEmpty() || wave.isEmpty() ? remark + wave : remark + QStringLiteral("; ") + wave;
    });
    // Every change of the table's cells and rows, whichever way it came.
    connect(table_, &ProtocolTable::dataChanged, this, &RaceSession::Changed);
    connect(table_, &ProtocolTable::modelReset, this, &RaceSession::Changed);
    connect(table_, &ProtocolTable::rowsInserted, this, &RaceSession::Changed);
    connect(table_, &ProtocolTable::rowsRemoved, this, &RaceSession::Changed);
}

RaceSession::~RaceSession() = default;

SessionControls RaceSession::Controls() const
{
    const bool running = race_.IsRunning();
    SessionControls controls;
    controls.RaceInputs = running;
    controls.NumberInput = running || (capture_ == CaptureMode::TimeFirst && waiting_ > 0 &&
                                       race_.State() == RaceState::Stopped);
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
    undo_.clear();
    waiting_ = 0;
    RaceTimesToChips();
    if (journal_) {
        journal_->Start(race_);
        heartbeat_->start();
    }
    // The first gun is the protocol's zero; guns fired in an earlier race are gone.
    for (Contest& contest : event_.Contests) {
        for (Wave& wave : contest.Waves) {
            if (!wave.Planned)
                wave.GunMs.reset();
        }
    }
    Wave& first = event_.Contests[nextGun_.first].Waves[nextGun_.second];
    first.GunMs = 0;
    first.Planned = false;
    AdvanceNextGun();
    JournalEvent();
    emit Changed();
    emit EventChanged();
    return true;
}

int RaceSession::Finish(const QString& startNumber, int dist, int acc, std::optional<uint32_t> at)
{
    if (!race_.ActionEnabled(RaceAction::Finish))
        return 0;
    const QString number = capture_ == CaptureMode::TimeFirst ? QString() : startNumber;
    // A runner the chip finished already is not recorded again: the typed finish waits as a conflict.
    if (!number.trimmed().isEmpty() && chips_.TakeManual(number, at.value_or(ticks_.GetTickCount()))) {
        emit ChipReadsChanged();
        return 0;
    }
    const QStringList cells = race_.Finish(number, dist, acc, at);
    const int row = race_.FinishCount;
    // The table grows one row at a time; the first finish fills the empty data row.
    if (table_->RowCount() <= row)
        table_->SetRowCount(row + 1);
    NumberChanged(table_->GetCell(NumberCol, row), number);
    table_->SetRowTexts(row, cells);
    finishes_.append({race_.LapTick, number});
    if (number.isEmpty())
        ++waiting_;
    if (journal_)
        journal_->Finish(race_, cells, table_->RowCount());
    emit Changed();
    return row;
}

NumberEntry RaceSession::EnterNumber(const QString& startNumber, int dist, int acc, std::optional<uint32_t> at,
                                     int* row)
{
    if (capture_ == CaptureMode::NumberWithTime) {
        *row = Finish(startNumber, dist, acc, at);
        return *row > 0 ? NumberEntry::Recorded : NumberEntry::Refused;
    }
    if (startNumber.isEmpty() || race_.State() == RaceState::Idle)
        return NumberEntry::Refused;
    const auto waiting = std::find_if(finishes_.begin(), finishes_.end(),
                                      [](const FinishRecord& finish) { return finish.StartNumber.isEmpty(); });
    if (waiting == finishes_.end())
        return NumberEntry::NoneWaiting;
    *row = int(waiting - finishes_.begin()) + 1;
    waiting->StartNumber = startNumber;
    chips_.Recorded(startNumber, waiting->Tick);
    --waiting_;
    NumberChanged(QString(), startNumber);
    table_->SetCell(NumberCol, *row, startNumber);
    table_->SetModified(true);
    if (journal_)
        journal_->CellEdited(NumberCol, *row, startNumber);
    return NumberEntry::Assigned;
}

void RaceSession::NumberChanged(const QString& oldNumber, const QString& newNumber)
{
    const bool marked = !check_.Remark(oldNumber).isEmpty() || !check_.Remark(newNumber).isEmpty();
    check_.Remove(oldNumber);
    check_.Add(newNumber);
    // A mark comes or goes, also on another row with the same number.
    if (marked || !check_.Remark(newNumber).isEmpty())
        table_->RemarksChanged();
}

void RaceSession::CountWaiting()
{
    waiting_ = int(std::count_if(finishes_.cbegin(), finishes_.cend(),
                                 [](const FinishRecord& finish) { return finish.StartNumber.isEmpty(); }));
}

void RaceSession::SetStartList(const QStringList& numbers, ParticipantList participants)
{
    startNumbers_ = numbers;
    participants_ = std::move(participants);
    chips_.SetParticipants(participants_);
    check_.SetKnownNumbers(numbers);
    table_->RemarksChanged();
    if (journal_)
        journal_->StartList(startNumbers_, participants_.All());
    emit StartListChanged();
}

void RaceSession::SetKnownNumbers(const QStringList& numbers)
{
    SetStartList(numbers, participants_);
}

bool RaceSession::DeleteRow(int row, int dist, int acc)
{
    Correction remove;
    remove.What = Correction::Kind::Remove;
    remove.Row = row;
    const std::optional<Correction> undo = Apply(remove, dist, acc);
    if (undo)
        Record(*undo);
    return undo.has_value();
}

int RaceSession::InsertFinish(int32_t ms, const QString& startNumber, int dist, int acc)
{
    if (ms < 0)
        return 0;
    Correction put;
    put.What = Correction::Kind::Put;
    if (race_.IsRunning() || !finishes_.isEmpty()) {
        const uint32_t tick = race_.StartTick + uint32_t(ms);
        if (race_.IsRunning() && TickDiff(ticks_.GetTickCount(), tick) < 0)
            return 0;
        // After every finish at the same time or earlier.
        const auto place = std::upper_bound(finishes_.cbegin(), finishes_.cend(), ms,
                                            [this](int32_t at, const FinishRecord& finish) {
                                                return at < TickDiff(finish.Tick, race_.StartTick);
                                            });
        put.Row = int(place - finishes_.cbegin()) + 1;
        put.Finish = FinishRecord{tick, startNumber};
    } else {
        // A protocol without a race has no ticks: its rows' times tell the place.
        put.Row = table_->FixedRows();
        while (put.Row < table_->RowCount()) {
            const std::optional<int32_t> time = ParseDuration(table_->GetCell(TimeCol, put.Row));
            if (!time || *time > ms)
                break;
            ++put.Row;
        }
        const std::optional<int32_t> first = ParseDuration(table_->GetCell(TimeCol, table_->FixedRows()));
        const bool firstStays = put.Row > table_->FixedRows() && first;
        put.Texts = QStringList{QString(), startNumber, DurationText(ms, acc),
                                firstStays && *first <= ms ? DurationText(ms - *first, acc) : DurationText(0, acc),
                                SpeedText(dist, ms)};
    }
    const std::optional<Correction> undo = Apply(put, dist, acc);
    if (!undo)
        return 0;
    Record(*undo);
    return put.Row;
}

bool RaceSession::ShiftNumbers(int row, bool down)
{
    const int last = table_->RowCount() - 1;
    if (row < table_->FixedRows() || row >= last)
        return false;
    // Down: the last row's number would be lost.
    if (down && !table_->GetCell(NumberCol, last).isEmpty())
        return false;
    Correction shift;
    shift.What = Correction::Kind::Shift;
    shift.Row = row;
    shift.Down = down;
    const std::optional<Correction> undo = Apply(shift, 0, 0);
    if (undo)
        Record(*undo);
    return undo.has_value();
}

void RaceSession::Record(Correction undo)
{
    openStep_.push_back(std::move(undo));
    if (stepDepth_ == 0)
        undo_.push_back(std::exchange(openStep_, {}));
}

void RaceSession::EndStep()
{
    if (--stepDepth_ == 0 && !openStep_.empty())
        undo_.push_back(std::exchange(openStep_, {}));
}

bool RaceSession::Undo(int dist, int acc)
{
    if (undo_.empty())
        return false;
    const std::vector<Correction> step = std::move(undo_.back());
    undo_.pop_back();
    // The step's parts are taken back last first.
    bool undone = false;
    for (auto part = step.crbegin(); part != step.crend(); ++part)
        undone = UndoOne(*part, dist, acc) || undone;
    return undone;
}

bool RaceSession::UndoOne(const Correction& last, int dist, int acc)
{
    if (last.What != Correction::Kind::Gun)
        return Apply(last, dist, acc).has_value();
    const std::optional<Correction> undone = ApplyGun(last);
    if (!undone)
        return false;
    // A fired gun taken back: that wave waits for its gun again, so the next gun is its.
    const bool wasFired = undone->GunMs && !undone->Planned;
    const bool isFired = last.GunMs && !last.Planned;
    if (wasFired && !isFired) {
        nextGun_ = {last.Row, last.Wave};
        emit EventChanged();
    }
    return true;
}

std::optional<RaceSession::Correction> RaceSession::Apply(const Correction& correction, int dist, int acc)
{
    if (correction.What == Correction::Kind::Gun)
        return ApplyGun(correction);
    int row = correction.Row;
    if (correction.ByFinish && correction.Finish) {
        row = correction.What == Correction::Kind::Remove ? FindRow(*correction.Finish)
                                                          : PlaceOf(*correction.Finish, correction.After);
        if (row == 0)
            return std::nullopt;
    }
    const int fixed = table_->FixedRows();
    // The table's only data row, empty: what a new or cleared protocol holds.
    const bool emptyTable = table_->RowCount() - fixed == 1 && table_->RowTexts(fixed).join(QString()).isEmpty();
    Correction undo;
    undo.Row = row;
    bool firstChanged = false;
    switch (correction.What) {
    case Correction::Kind::Remove: {
        if (row < fixed || row >= table_->RowCount() || emptyTable)
            return std::nullopt;
        undo.What = Correction::Kind::Put;
        undo.Texts = table_->RowTexts(row);
        if (row <= finishes_.size()) {
            undo.ByFinish = true;
            undo.After = FinishOfRow(row - 1);
            undo.Finish = finishes_.takeAt(row - 1);
            firstChanged = row == 1;
            ChipRowGone(undo.Finish->StartNumber, undo.Finish->Tick);
        }
        NumberChanged(undo.Texts.value(NumberCol), QString());
        table_->RemoveDataRow(row);
        break;
    }
    case Correction::Kind::Put: {
        if (row < fixed || row > table_->RowCount() || (correction.Finish && row - 1 > finishes_.size()))
            return std::nullopt;
        undo.What = Correction::Kind::Remove;
        undo.ByFinish = correction.Finish.has_value();
        undo.Finish = correction.Finish;
        QStringList texts = correction.Texts;
        if (correction.Finish) {
            finishes_.insert(row - 1, *correction.Finish);
            firstChanged = row == 1;
            const FinishRecord& finish = *correction.Finish;
            chips_.Recorded(finish.StartNumber, finish.Tick);
            texts = race_.RowTexts(row, finish.StartNumber, finish.Tick, finishes_.first().Tick, dist, acc);
        }
        NumberChanged(QString(), texts.value(NumberCol));
        if (emptyTable)
            table_->SetRowTexts(fixed, texts);
        else
            table_->InsertDataRow(row, texts);
        break;
    }
    case Correction::Kind::Shift: {
        const int last = table_->RowCount() - 1;
        if (row < fixed || row > last)
            return std::nullopt;
        QStringList numbers;
        for (int r = row; r <= last; ++r)
            numbers << table_->GetCell(NumberCol, r);
        const QStringList before = numbers;
        QString out;
        if (correction.Down) {
            out = numbers.takeLast();
            numbers.prepend(correction.Fill);
        } else {
            out = numbers.takeFirst();
            numbers.append(correction.Fill);
        }
        NumberChanged(out, correction.Fill);
        table_->SetColumnTexts(NumberCol, row, numbers);
        const int shifted = std::min<int>(last, int(finishes_.size()));
        for (int r = row; r <= shifted; ++r)
            ChipRowGone(std::exchange(finishes_[r - 1].StartNumber, numbers[r - row]), finishes_[r - 1].Tick);
        for (int r = row; r <= shifted; ++r)
            chips_.Recorded(finishes_[r - 1].StartNumber, finishes_[r - 1].Tick);
        // Undone row by row, each found by its finish.
        undo.What = Correction::Kind::Cells;
        for (int r = row; r <= last; ++r) {
            if (before.at(r - row) != numbers.at(r - row))
                undo.Cells << CellChange{NumberCol, r, FinishOfRow(r), before.at(r - row), numbers.at(r - row)};
        }
        break;
    }
    case Correction::Kind::Cells: {
        undo.What = Correction::Kind::Cells;
        row = table_->RowCount();
        for (const CellChange& change : correction.Cells) {
            const int at = change.Finish ? FindRow(*change.Finish) : change.Row;
            // A cell that shows something else now was changed since by other means: it stays.
            if (at < fixed || at == 0 || at >= table_->RowCount() || table_->GetCell(change.Col, at) != change.After)
                continue;
            table_->SetCell(change.Col, at, change.Before);
            if (change.Col == NumberCol)
                NumberCellChanged(at, change.After, change.Before);
            undo.Cells << CellChange{change.Col, at, FinishOfRow(at), change.After, change.Before};
            row = std::min(row, at);
        }
        if (undo.Cells.isEmpty())
            return std::nullopt;
        table_->SetModified(true);
        break;
    }
    case Correction::Kind::Gun:
        return std::nullopt; // ApplyGun's
    }
    if (correction.What == Correction::Kind::Remove || correction.What == Correction::Kind::Put) {
        table_->RenumberPlaces(row);
        race_.SetFinishes(int32_t(finishes_.size()), finishes_.isEmpty() ? 0 : finishes_.first().Tick,
                          finishes_.isEmpty() ? race_.StartTick : finishes_.last().Tick);
        // The gaps count from the first finish: a new first one changes them all.
        if (firstChanged && !finishes_.isEmpty()) {
            QStringList gaps;
            gaps.reserve(finishes_.size());
            for (const FinishRecord& finish : std::as_const(finishes_))
                gaps << DurationText(TickDiff(finish.Tick, finishes_.first().Tick), acc);
            table_->SetColumnTexts(GapCol, 1, gaps);
        }
    }
    CountWaiting();
    table_->RemarksChanged();
    if (journal_)
        journal_->Corrected(firstChanged ? 1 : row, *table_, race_, std::min<int>(row - 1, finishes_.size()),
                            finishes_);
    return undo;
}

bool RaceSession::Stop()
{
    if (!race_.ActionEnabled(RaceAction::Stop))
        return false;
    race_.Stop();
    stoppedOnce_ = true;
    RaceTimesToChips();
    if (journal_) {
        journal_->Stop(race_);
        heartbeat_->stop();
    }
    emit Changed();
    return true;
}

bool RaceSession::Reset()
{
    if (!race_.ActionEnabled(RaceAction::Reset))
        return false;
    ClearTable();
    race_.Reset();
    finishes_.clear();
    undo_.clear();
    chips_.Clear();
    pendingChip_.clear();
    unhandled_.clear();
    waiting_ = 0;
    check_.Rebuild(*table_);
    statuses_.clear();
    if (journal_)
        journal_->Reset();
    // The set-up and its planned guns stay for the next race; the fired guns go.
    for (Contest& contest : event_.Contests) {
        for (Wave& wave : contest.Waves) {
            if (!wave.Planned)
                wave.GunMs.reset();
        }
    }
    nextGun_ = {0, 0};
    JournalEvent();
    emit Changed();
    emit StartListChanged();
    emit EventChanged();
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
    // The loaded rows are no finishes of this race: they have no ticks.
    finishes_.clear();
    waiting_ = 0;
    undo_.clear();
    check_.Rebuild(*table_);
    table_->RemarksChanged();
    if (journal_)
        journal_->Snapshot(*table_);
    emit Changed();
    return true;
}

ParticipantStatus RaceSession::Status(const QString& number) const
{
    return statuses_.value(number.trimmed(), ParticipantStatus::None);
}

void RaceSession::SetParticipants(ParticipantList participants)
{
    SetStartList(startNumbers_, std::move(participants));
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
    emit StartListChanged();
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

void RaceSession::TakeUpJournal(bool restore, std::optional<QTime> gun)
{
    if (journalPath_.isEmpty())
        return;
    bool keepOld = false;
    if (!journalError_.isEmpty())
        keepOld = !SetJournalAside(journalPath_, QStringLiteral("bad"));
    else if (!recovery_->EndedCleanly() && restore)
        Restore(*recovery_, gun);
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
    if (!startNumbers_.isEmpty() || !participants_.IsEmpty())
        journal_->StartList(startNumbers_, participants_.All());
    eventJournaled_ = false;
    JournalEvent();
    // Restored passings whose rows may be missing stay last, after the protocol, till their rows are in.
    journal_->SetPassings(passings_.mid(0, passings_.size() - unhandled_.size()));
    journal_->Begin(*table_, RaceJournal::RaceOf(race_), bootId, finishes_);
    if (!unhandled_.isEmpty())
        journal_->Passings(unhandled_);
    if (race_.IsRunning())
        heartbeat_->start();
}

void RaceSession::Heartbeat()
{
    if (journal_)
        journal_->Heartbeat(*table_, race_, finishes_);
}

// The restored race goes on as if Start (and Stop) had happened in this run:
// the same state, ticks and finishes, the clock counting from the same gun.
void RaceSession::Restore(const JournalRecovery& recovery, std::optional<QTime> gun)
{
    recovery.RestoreTable(*table_, [this] { ClearTable(); });
    // After a reboot the operator's gun says where the race stands; else the ticks (same boot) or the wall clock.
    const QString bootId = RaceJournal::ReadBootId();
    const JournalRace race =
        gun && recovery.NeedsGunCheck(bootId)
            ? recovery.RaceAtTime(ticks_.GetTickCount(),
                                  JournalRecovery::RaceTimeSince(*gun, QDateTime::currentDateTime()))
            : recovery.RaceAt(ticks_.GetTickCount(), QDateTime::currentMSecsSinceEpoch(), bootId);
    race_.Restore(race.State, race.StartTick, race.LapTick, race.StopTick, race.FirstFinishTick, race.FinishCount);
    finishes_ = recovery.Finishes();
    // An older journal that took over a running race lacks the ticks of the
    // finishes before it: their times in the protocol stand in for them.
    if (race.State == RaceState::Running && finishes_.size() != race.FinishCount) {
        finishes_.clear();
        for (int row = 1; row <= race.FinishCount; ++row) {
            const int32_t ms = ParseDuration(table_->GetCell(TimeCol, row)).value_or(0);
            finishes_.append({race_.StartTick + uint32_t(ms), table_->GetCell(NumberCol, row)});
        }
    }
    statuses_.clear();
    for (auto it = recovery.Statuses().cbegin(); it != recovery.Statuses().cend(); ++it)
        statuses_.insert(it.key(), ParticipantStatus(it.value()));
    // A journal of an older run holds no start list: the one there is stays.
    if (!recovery.StartNumbers().isEmpty() || !recovery.Participants().isEmpty()) {
        startNumbers_ = recovery.StartNumbers();
        participants_ = ParticipantList(recovery.Participants());
        chips_.SetParticipants(participants_);
        check_.SetKnownNumbers(startNumbers_);
    }
    // The event's set-up and guns; the guns count from the first gun, which the restored race keeps.
    if (!recovery.EventJson().isEmpty()) {
        if (std::optional<Event> event = EventFromJson(recovery.EventJson().toUtf8()))
            SetEvent(std::move(*event));
        nextGun_ = {0, 0};
        if (const Wave& first = event_.Contests.first().Waves.first(); first.GunMs && !first.Planned)
            AdvanceNextGun();
    }
    stoppedOnce_ = race.State == RaceState::Stopped;
    CountWaiting();
    check_.Rebuild(*table_);
    // The passings come back too: fetching resumes after the last. Those acted
    // on had their rows journaled after them: the protocol tells each runner's
    // finish (also where the operator took a chip finish out). A finish whose
    // passing was journaled but whose row was not (a crash between the two)
    // goes in with the next TakePassings.
    passings_.clear();
    lastPassing_.clear();
    keptPassings_.clear();
    chips_.Clear();
    RaceTimesToChips();
    pendingChip_.clear();
    unhandled_.clear();
    const QList<Passing>& passings = recovery.Passings();
    const qsizetype handled = std::min(recovery.HandledPassings(), passings.size());
    ReplayPassings(passings.mid(0, handled));
    pendingChip_.clear();
    chips_.Follow(finishes_);
    ReplayPassings(passings.mid(handled));
    unhandled_ = passings.mid(handled);
    emit Changed();
    emit StartListChanged();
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
    // The exit save of an earlier race (a race timed yesterday, then a start
    // today only to print) is kept numbered beside it, never just replaced;
    // when no kept copy can be made, the old file stays and so does the journal.
    const QString name = ExitProtocolName();
    if (!SaveKeepingOlderVersions(
            name, ExitSaveVersions, [&] { return SaveProtocolFile(*table_, name, error); }, error))
        return false;
    if (journal_)
        journal_->End();
    return true;
}

void RaceSession::RaceTimesToChips()
{
    chips_.SetGun(race_.State() == RaceState::Idle ? std::nullopt : std::optional<uint32_t>(race_.StartTick));
    chips_.SetEnd(race_.State() == RaceState::Stopped ? std::optional<uint32_t>(race_.StopTick) : std::nullopt);
}

std::pair<int, qint64> RaceSession::LastPassing(const QString& source) const
{
    return lastPassing_.value(source, {0, 0});
}

bool RaceSession::KeepPassingKey(const Passing& passing)
{
    // Keyed by the source's run (a decoder's passing file) and number, not by the highest pair: a decoder
    // replaced or reset to a lower file number hands on passings that were never kept.
    if (!keptPassings_[passing.Source].insert({passing.Run, passing.Sequence}).second)
        return false;
    lastPassing_[passing.Source] = {passing.Run, passing.Sequence};
    return true;
}

int RaceSession::TakePassings(const QList<Passing>& passings, int dist, int acc)
{
    int finished = FlushChipFinishes(dist, acc);
    // The raw passings reach the journal before anything else happens with
    // them: those up to a finish before its row, so that a passing with a
    // record after it in the journal was acted on.
    QList<Passing> unwritten;
    const auto write = [&] {
        if (journal_ && !unwritten.isEmpty())
            journal_->Passings(unwritten);
        unwritten.clear();
    };
    bool listed = false;
    for (const Passing& passing : passings) {
        // A passing kept already came again (a fetch after a reconnect): it is not counted twice.
        if (!KeepPassingKey(passing))
            continue;
        passings_ << passing;
        unwritten << passing;
        QString number;
        const std::optional<uint32_t> before = chips_.FinishTick(chips_.NumberOf(passing.Code).value_or(QString()));
        const PassingUse use = chips_.Take(passing, &number);
        if (use != PassingUse::Finish && use != PassingUse::EarlierRead) {
            listed = true;
            continue;
        }
        write();
        // The earlier crossing replaces the chip's own row; no correction of the operator's.
        if (use == PassingUse::EarlierRead) {
            listed = true;
            if (const int row = RowOf(number, *before); row > 0) {
                Correction remove;
                remove.Row = row;
                Apply(remove, dist, acc);
            }
        }
        finished += PutFinish(passing.Tick, number, dist, acc) > 0 ? 1 : 0;
    }
    write();
    if (finished > 0)
        emit Changed();
    if (listed)
        emit ChipReadsChanged();
    return finished;
}

void RaceSession::ReplayPassings(const QList<Passing>& passings)
{
    bool listed = false;
    for (const Passing& passing : passings) {
        if (!KeepPassingKey(passing))
            continue;
        passings_ << passing;
        QString number;
        const std::optional<uint32_t> before = chips_.FinishTick(chips_.NumberOf(passing.Code).value_or(QString()));
        const PassingUse use = chips_.Take(passing, &number);
        if (use == PassingUse::Finish || use == PassingUse::EarlierRead)
            pendingChip_ << ChipFinish{passing.Tick, number, use == PassingUse::EarlierRead ? before : std::nullopt};
        else
            listed = true;
    }
    if (listed)
        emit ChipReadsChanged();
}

int RaceSession::FlushChipFinishes(int dist, int acc)
{
    if (pendingChip_.isEmpty())
        return 0;
    QSet<std::pair<QString, uint32_t>> rows;
    QSet<QString> numbers;
    for (const FinishRecord& finish : std::as_const(finishes_)) {
        rows.insert({finish.StartNumber, finish.Tick});
        numbers.insert(finish.StartNumber);
    }
    unhandled_.clear();
    int finished = 0;
    for (const ChipFinish& finish : std::exchange(pendingChip_, {})) {
        if (finish.Replaces && rows.contains({finish.Number, *finish.Replaces})) {
            Correction remove;
            remove.Row = RowOf(finish.Number, *finish.Replaces);
            if (remove.Row > 0 && Apply(remove, dist, acc)) {
                rows.remove({finish.Number, *finish.Replaces});
                numbers.remove(finish.Number);
            }
        }
        // A runner with a row of another time (typed by hand) is never put in twice.
        if (!numbers.contains(finish.Number) && PutFinish(finish.Tick, finish.Number, dist, acc) > 0) {
            rows.insert({finish.Number, finish.Tick});
            numbers.insert(finish.Number);
            ++finished;
        }
    }
    if (finished > 0)
        emit Changed();
    return finished;
}

int RaceSession::PutFinish(uint32_t tick, const QString& number, int dist, int acc, std::optional<Correction>* undo)
{
    if (race_.State() == RaceState::Idle)
        return 0;
    // After every finish at the same time or earlier.
    const int32_t ms = TickDiff(tick, race_.StartTick);
    const auto place =
        std::upper_bound(finishes_.cbegin(), finishes_.cend(), ms, [this](int32_t at, const FinishRecord& finish) {
            return at < TickDiff(finish.Tick, race_.StartTick);
        });
    Correction put;
    put.What = Correction::Kind::Put;
    put.Row = int(place - finishes_.cbegin()) + 1;
    put.Finish = FinishRecord{tick, number};
    const std::optional<Correction> done = Apply(put, dist, acc);
    if (!done)
        return 0;
    if (undo)
        *undo = done;
    return put.Row;
}

int RaceSession::FindRow(const FinishRecord& finish) const
{
    if (const int row = RowOf(finish.StartNumber, finish.Tick); row > 0)
        return row;
    // A finish without a number may have got one since ("Zeit zuerst").
    if (!finish.StartNumber.isEmpty())
        return 0;
    for (qsizetype i = 0; i < finishes_.size(); ++i) {
        if (finishes_.at(i).Tick == finish.Tick)
            return int(i) + 1;
    }
    return 0;
}

int RaceSession::PlaceOf(const FinishRecord& finish, const std::optional<FinishRecord>& after) const
{
    const int32_t ms = TickDiff(finish.Tick, race_.StartTick);
    const auto earlier = [&](const FinishRecord& other) { return TickDiff(other.Tick, race_.StartTick) < ms; };
    qsizetype at = 0;
    if (after) {
        const int row = FindRow(*after);
        if (row > 0) {
            at = row;
        } else {
            // The finish before it is gone: time order tells the place.
            at = std::partition_point(finishes_.cbegin(), finishes_.cend(), [&](const FinishRecord& other) {
                     return TickDiff(other.Tick, race_.StartTick) <= ms;
                 }) -
                 finishes_.cbegin();
        }
    }
    // Finishes put in since before it in time (a chip's) stay before it.
    while (at < finishes_.size() && earlier(finishes_.at(at)))
        ++at;
    return int(at) + 1;
}

std::optional<FinishRecord> RaceSession::FinishOfRow(int row) const
{
    if (row < 1 || row > finishes_.size())
        return std::nullopt;
    return finishes_.at(row - 1);
}

void RaceSession::NumberCellChanged(int row, const QString& oldNumber, const QString& newNumber)
{
    if (row >= 1 && row <= finishes_.size()) {
        FinishRecord& finish = finishes_[row - 1];
        finish.StartNumber = newNumber;
        ChipRowGone(oldNumber, finish.Tick);
        chips_.Recorded(newNumber, finish.Tick);
    }
    NumberChanged(oldNumber, newNumber);
}

void RaceSession::ChipRowGone(const QString& number, uint32_t tick)
{
    if (chips_.FinishTick(number) != tick)
        return;
    chips_.Forget(number);
    // Another row of the runner (typed twice) is the finish now.
    const QString bib = number.trimmed();
    for (const FinishRecord& finish : std::as_const(finishes_)) {
        if (finish.StartNumber.trimmed() == bib) {
            chips_.Recorded(bib, finish.Tick);
            break;
        }
    }
}

int RaceSession::RowOf(const QString& number, uint32_t tick) const
{
    for (qsizetype i = 0; i < finishes_.size(); ++i) {
        if (finishes_.at(i).Tick == tick && finishes_.at(i).StartNumber == number)
            return int(i) + 1;
    }
    return 0;
}

bool RaceSession::ResolveConflict(const QString& number, int dist, int acc)
{
    const auto conflict = std::find_if(chips_.Conflicts().cbegin(), chips_.Conflicts().cend(),
                                       [&](const FinishConflict& c) { return c.Number == number; });
    if (conflict == chips_.Conflicts().cend())
        return false;
    const FinishConflict taken = *conflict;
    const int row = RowOf(number, taken.StandingTick);
    // One correction, however many rows it changes.
    BeginStep();
    if (row > 0 && !DeleteRow(row, dist, acc)) {
        EndStep();
        return false;
    }
    std::optional<Correction> undo;
    if (PutFinish(taken.OtherTick, number, dist, acc, &undo) > 0)
        Record(*undo);
    EndStep();
    chips_.Resolve(number);
    emit Changed();
    emit ChipReadsChanged();
    return true;
}

QString RaceSession::WaveRemark(int row) const
{
    // An event of one contest and one wave checks nothing beyond today's checks.
    if (event_.Contests.size() < 2 && event_.Contests.first().Waves.size() < 2)
        return QString();
    if (row < 1 || row > finishes_.size() || race_.State() == RaceState::Idle)
        return QString();
    const QString number = table_->GetCell(NumberCol, row).trimmed();
    const Placement placement = Locate(event_, number, participants_.Find(number));
    if (placement.Contest < 0 || number.isEmpty())
        return QString();
    const Contest& contest = event_.Contests.at(placement.Contest);
    const Wave& wave = contest.Waves.at(placement.Wave);
    // A planned gun may still be fired late: only a fired one counts here.
    const std::optional<qint64> gun = wave.Planned ? std::nullopt : wave.GunMs;
    QString name = contest.Name;
    if (contest.Waves.size() > 1)
        name += QStringLiteral(" / ") + (wave.Name.isEmpty() ? QString::number(placement.Wave + 1) : wave.Name);
    return NumberCheck::WaveRemark(number, name, gun, TickDiff(finishes_.at(row - 1).Tick, race_.StartTick));
}

QStringList RaceSession::NumberProblems() const
{
    QStringList problems = check_.Problems(*table_);
    for (int row = 1; row <= finishes_.size(); ++row) {
        if (const QString remark = WaveRemark(row); !remark.isEmpty())
            problems << remark + QStringLiteral(" (Platz ") + table_->GetCell(0, row) + QLatin1Char(')');
    }
    return problems;
}

bool RaceSession::SetEvent(Event event)
{
    if (event.Contests.isEmpty() || std::any_of(event.Contests.cbegin(), event.Contests.cend(),
                                                [](const Contest& contest) { return contest.Waves.isEmpty(); }))
        return false;
    event_ = std::move(event);
    if (nextGun_.first >= event_.Contests.size() ||
        nextGun_.second >= event_.Contests.at(nextGun_.first).Waves.size())
        nextGun_ = {0, 0};
    JournalEvent();
    table_->RemarksChanged();
    emit EventChanged();
    return true;
}

bool RaceSession::SetNextGun(int contest, int wave)
{
    if (contest < 0 || contest >= event_.Contests.size() || wave < 0 ||
        wave >= event_.Contests.at(contest).Waves.size())
        return false;
    nextGun_ = {contest, wave};
    emit EventChanged();
    return true;
}

void RaceSession::AdvanceNextGun()
{
    // The waves in the event's order, from the one after the current choice, once round.
    QList<std::pair<int, int>> order;
    for (int c = 0; c < event_.Contests.size(); ++c) {
        for (int w = 0; w < event_.Contests.at(c).Waves.size(); ++w)
            order << std::pair(c, w);
    }
    const qsizetype at = order.indexOf(nextGun_);
    for (qsizetype i = 1; i <= order.size(); ++i) {
        const std::pair<int, int> next = order.at((at + i) % order.size());
        const Wave& wave = event_.Contests.at(next.first).Waves.at(next.second);
        if (!wave.GunMs || wave.Planned) {
            nextGun_ = next;
            return;
        }
    }
}

bool RaceSession::FireGun()
{
    const Wave& next = event_.Contests.at(nextGun_.first).Waves.at(nextGun_.second);
    if (!race_.IsRunning() || (next.GunMs && !next.Planned))
        return false;
    Correction gun;
    gun.What = Correction::Kind::Gun;
    gun.Row = nextGun_.first;
    gun.Wave = nextGun_.second;
    gun.GunMs = TickDiff(ticks_.GetTickCount(), race_.StartTick);
    const std::optional<Correction> undo = ApplyGun(gun);
    if (!undo)
        return false;
    Record(*undo);
    AdvanceNextGun();
    emit EventChanged();
    return true;
}

bool RaceSession::SetGun(int contest, int wave, qint64 ms, bool planned)
{
    Correction gun;
    gun.What = Correction::Kind::Gun;
    gun.Row = contest;
    gun.Wave = wave;
    gun.GunMs = ms;
    gun.Planned = planned;
    const std::optional<Correction> undo = ApplyGun(gun);
    if (!undo)
        return false;
    Record(*undo);
    // The chosen wave's gun typed in as fired: the next gun is the following wave's.
    if (!planned && nextGun_ == std::pair(contest, wave) && race_.State() != RaceState::Idle) {
        AdvanceNextGun();
        if (nextGun_ != std::pair(contest, wave))
            emit EventChanged();
    }
    return true;
}

std::optional<RaceSession::Correction> RaceSession::ApplyGun(const Correction& correction)
{
    if (correction.Row < 0 || correction.Row >= event_.Contests.size() || correction.Wave < 0 ||
        correction.Wave >= event_.Contests.at(correction.Row).Waves.size())
        return std::nullopt;
    Wave& wave = event_.Contests[correction.Row].Waves[correction.Wave];
    Correction undo = correction;
    undo.GunMs = wave.GunMs;
    undo.Planned = wave.Planned;
    wave.GunMs = correction.GunMs;
    wave.Planned = correction.Planned;
    JournalEvent();
    table_->RemarksChanged();
    emit EventChanged();
    return undo;
}

void RaceSession::CorrectEvent(const Event& result)
{
    const Event before = event_;
    // Where only guns changed, they go in as one correction that can be undone.
    Event sameGuns = result;
    bool sameWaves = before.Contests.size() == result.Contests.size();
    for (int c = 0; sameWaves && c < result.Contests.size(); ++c) {
        sameWaves = before.Contests.at(c).Waves.size() == result.Contests.at(c).Waves.size();
        for (int w = 0; sameWaves && w < result.Contests.at(c).Waves.size(); ++w) {
            sameGuns.Contests[c].Waves[w].GunMs = before.Contests.at(c).Waves.at(w).GunMs;
            sameGuns.Contests[c].Waves[w].Planned = before.Contests.at(c).Waves.at(w).Planned;
        }
    }
    if (!sameWaves) {
        SetEvent(result);
        return;
    }
    if (sameGuns != before)
        SetEvent(sameGuns);
    BeginStep();
    for (int c = 0; c < result.Contests.size(); ++c) {
        for (int w = 0; w < result.Contests.at(c).Waves.size(); ++w) {
            const Wave& now = result.Contests.at(c).Waves.at(w);
            const Wave& was = before.Contests.at(c).Waves.at(w);
            if (now.GunMs == was.GunMs && now.Planned == was.Planned)
                continue;
            if (now.GunMs) {
                SetGun(c, w, *now.GunMs, now.Planned);
                continue;
            }
            // A gun taken away.
            Correction gun;
            gun.What = Correction::Kind::Gun;
            gun.Row = c;
            gun.Wave = w;
            gun.Planned = now.Planned;
            if (const std::optional<Correction> undo = ApplyGun(gun))
                Record(*undo);
        }
    }
    EndStep();
}

void RaceSession::JournalEvent()
{
    if (!journal_ || (event_.IsDefault() && !eventJournaled_))
        return;
    journal_->Event(QString::fromUtf8(EventToJson(event_, true)));
    eventJournaled_ = true;
}

EventTimes RaceSession::Times() const
{
    QList<FinishAt> finishes;
    QList<RunnerRead> reads;
    if (!finishes_.isEmpty()) {
        finishes.reserve(finishes_.size());
        for (qsizetype i = 0; i < finishes_.size(); ++i) {
            const FinishRecord& finish = finishes_.at(i);
            finishes << FinishAt{int(i) + 1, finish.StartNumber, TickDiff(finish.Tick, race_.StartTick)};
        }
    } else {
        // A loaded protocol has no ticks: its times count from the first gun.
        for (int row = table_->FixedRows(); row < table_->RowCount(); ++row) {
            if (const std::optional<int32_t> ms = ParseDuration(table_->GetCell(TimeCol, row)))
                finishes << FinishAt{row, table_->GetCell(NumberCol, row), *ms};
        }
    }
    if (race_.State() != RaceState::Idle) {
        for (const Passing& passing : passings_) {
            if (passing.Point.What == TimingPoint::Kind::Finish)
                continue;
            if (const std::optional<QString> number = chips_.NumberOf(passing.Code))
                reads << RunnerRead{*number, passing.Point, TickDiff(passing.Tick, race_.StartTick)};
        }
    }
    return ComputeTimes(event_, participants_, finishes, reads);
}
