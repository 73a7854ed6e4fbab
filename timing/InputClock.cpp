#include "timing/InputClock.h"

#include "timing/TickSource.h"

std::optional<uint32_t> InputClock::TickOf(quint64 stampMs, uint32_t handledTick)
{
    if (stampMs == 0)
        return std::nullopt;
    // Both clocks count milliseconds; their difference modulo 2^32 is the offset plus the wait.
    const uint32_t difference = handledTick - uint32_t(stampMs);
    if (!offset_) {
        offset_ = difference;
        return handledTick;
    }
    const int32_t wait = TickDiff(difference, *offset_);
    if (wait < 0 || wait > MaxWaitMs) {
        offset_ = difference;
        return wait < 0 ? std::optional<uint32_t>(handledTick) : std::nullopt;
    }
    return handledTick - uint32_t(wait);
}
