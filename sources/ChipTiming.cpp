/*
 * Turns transponder passings into runners' finishes. SetParticipants builds the code-to-number map
 * that NumberOf and IsAmbiguous read. Take sorts each passing into the early, unknown or raw
 * lists, or into finishes_ as a chip finish or a conflict with a typed one. TakeManual, Recorded,
 * Follow, Forget and Resolve keep finishes_ in step with the protocol. Until SetGun gives a tick,
 * Take lists every passing as BeforeGun.
 */
#include "sources/ChipTiming.h"

#include "timing/TickSource.h"

void ChipTiming::SetParticipants(const ParticipantList& participants)
{
    // All three are cleared, so a second call replaces the list rather than adding to it.
    numberOf_.clear();
    sharedCodes_.clear();
    numbers_.clear();
    for (const Participant& participant : participants.All()) {
        numbers_.insert(participant.Number.trimmed());
        // Codes are compared without regard to case: lists are typed by hand as often as exported.
        const QString code = participant.Transponder.trimmed().toUpper();
        if (code.isEmpty())
            continue;
        const auto held = numberOf_.constFind(code);
        // A code held by two different numbers goes to sharedCodes_, and the first holder's entry
        // stays in numberOf_. A code listed twice for the same number is not shared: "A1" for 7
        // and 9 is shared, "A1" for 7 twice is not.
        if (held != numberOf_.cend() && *held != participant.Number.trimmed())
            sharedCodes_.insert(code);
        else
            numberOf_.insert(code, participant.Number.trimmed());
    }
}

namespace {
// The start number a bib transponder's code stands for; none when the code is no whole number above 0.
std::optional<QString> BibOf(const QString& code)
{
    bool ok = false;
    const qint64 bib = code.trimmed().toLongLong(&ok);
    // For example, " 0012" gives "12", while "0", "-3" and "12@1111" give none.
    return ok && bib > 0 ? std::optional<QString>(QString::number(bib)) : std::nullopt;
}
} // namespace

bool ChipTiming::IsAmbiguous(const QString& code) const
{
    const QString key = code.trimmed().toUpper();
    if (sharedCodes_.contains(key))
        return true;
    if (!bibCoded_)
        return false;
    const auto held = numberOf_.constFind(key);
    const std::optional<QString> bib = BibOf(key);
    // Bib-coded example: code "12" is listed for runner 5 while 12 is also on the list, so the
    // code is ambiguous.
    return held != numberOf_.cend() && bib && *bib != *held && numbers_.contains(*bib);
}

void ChipTiming::Clear()
{
    finishes_.clear();
    chipTicks_.clear();
    unknown_.clear();
    early_.clear();
    raw_.clear();
    conflicts_.clear();
    gun_.reset();
    end_.reset();
}

std::optional<QString> ChipTiming::NumberOf(const QString& code) const
{
    if (IsAmbiguous(code))
        return std::nullopt;
    const auto found = numberOf_.constFind(code.trimmed().toUpper());
    if (found != numberOf_.cend())
        return *found;
    // Bib transponders report the start number itself; so does every code where the list names no transponders.
    // A code of another event's bib transponder ("12@1111") is no whole number and so no runner's.
    if (bibCoded_ || (numberOf_.isEmpty() && sharedCodes_.isEmpty()))
        return BibOf(code);
    return std::nullopt;
}

PassingUse ChipTiming::Take(const Passing& passing, QString* number)
{
    const std::optional<QString> bib = NumberOf(passing.Code);
    if (number)
        *number = bib.value_or(QString());
    // This check comes before the number check, so even an unknown transponder's read before the
    // gun lands in early_, not unknown_.
    if (!gun_ || TickDiff(passing.Tick, *gun_) < 0 || (end_ && TickDiff(passing.Tick, *end_) > 0)) {
        early_ << passing;
        return PassingUse::BeforeGun;
    }
    if (!bib) {
        unknown_ << passing;
        return PassingUse::Unknown;
    }
    if (passing.Point.What != TimingPoint::Kind::Finish) {
        raw_ << passing;
        return passing.Point.What == TimingPoint::Kind::Start ? PassingUse::StartRead : PassingUse::SplitRead;
    }
    // Example: minimum 600000 ms, runner's wave 120000 ms after the first gun, passing 700000 ms
    // after it; 580000 is below 600000, so the passing is TooEarly.
    const int64_t ownGunMs = runnerGunMs_ ? runnerGunMs_(*bib) : 0;
    if (TickDiff(passing.Tick, *gun_) - ownGunMs < minFinishMs_) {
        early_ << passing;
        return PassingUse::TooEarly;
    }
    // Every finish passing past the minimum is kept here, later ones too, so Recorded can tell a
    // chip tick from a typed one.
    chipTicks_.insert({*bib, passing.Tick});
    const auto finish = finishes_.find(*bib);
    if (finish == finishes_.end()) {
        finishes_.insert(*bib, Finish{passing.Tick, true});
        return PassingUse::Finish;
    }
    if (!finish->ByChip) {
        conflicts_ << FinishConflict{*bib, finish->Tick, false, passing.Tick};
        return PassingUse::Conflict;
    }
    // The finish takes the new tick; raw_ keeps a copy of this passing that carries the former
    // tick.
    if (TickDiff(passing.Tick, finish->Tick) < 0) {
        // The fetches of several decoders arrive in any order: the first crossing counts.
        Passing replaced = passing;
        replaced.Tick = finish->Tick;
        raw_ << replaced;
        finish->Tick = passing.Tick;
        return PassingUse::EarlierRead;
    }
    raw_ << passing;
    return PassingUse::LaterRead;
}

bool ChipTiming::TakeManual(const QString& number, uint32_t tick)
{
    const QString bib = number.trimmed();
    if (bib.isEmpty())
        return false;
    const auto finish = finishes_.constFind(bib);
    // A chip finish makes a conflict and returns true. A second typed finish changes nothing and
    // returns false.
    if (finish != finishes_.cend() && finish->ByChip) {
        conflicts_ << FinishConflict{bib, finish->Tick, true, tick};
        return true;
    }
    if (finish == finishes_.cend())
        finishes_.insert(bib, Finish{tick, false});
    return false;
}

void ChipTiming::Forget(const QString& number)
{
    finishes_.remove(number.trimmed());
}

void ChipTiming::Recorded(const QString& number, uint32_t tick)
{
    const QString bib = number.trimmed();
    if (!bib.isEmpty() && !finishes_.contains(bib))
        finishes_.insert(bib, Finish{tick, chipTicks_.contains({bib, tick})});
}

void ChipTiming::Follow(const QList<FinishRecord>& finishes)
{
    // Clearing first drops the finish of any runner with no row; Recorded skips runners already
    // held, so the first row wins.
    finishes_.clear();
    for (const FinishRecord& finish : finishes)
        Recorded(finish.StartNumber, finish.Tick);
}

bool ChipTiming::Resolve(const QString& number)
{
    for (qsizetype i = 0; i < conflicts_.size(); ++i) {
        if (conflicts_.at(i).Number != number)
            continue;
        // Only the first conflict for the number is taken. Number is compared untrimmed, and the
        // other record replaces the standing one with ByChip flipped.
        const FinishConflict conflict = conflicts_.takeAt(i);
        finishes_.insert(number, Finish{conflict.OtherTick, !conflict.StandingByChip});
        return true;
    }
    return false;
}

std::optional<uint32_t> ChipTiming::FinishTick(const QString& number) const
{
    const auto finish = finishes_.constFind(number.trimmed());
    return finish == finishes_.cend() ? std::nullopt : std::optional<uint32_t>(finish->Tick);
}
