#pragma once

#include <QtGlobal>

#include <cstdint>
#include <optional>

// Puts the time stamps of input events (milliseconds on the window system's
// clock) onto the tick clock, so that a finish key counts from its press, not
// from the moment a busy window got to it. The two clocks differ by an offset
// that is learned as the smallest delay seen between an event's stamp and its
// handling; an event handled later than that was waiting by the difference.
class InputClock
{
public:
    // Longer than any wait of the window's thread; a larger one means a clock jumped (a suspend).
    static constexpr int32_t MaxWaitMs = 60000;

    // The tick at which the event stamped `stampMs` happened, handled at
    // `handledTick`; nothing when the stamp is missing or implausible (the
    // offset is then learned afresh).
    std::optional<uint32_t> TickOf(quint64 stampMs, uint32_t handledTick);

private:
    std::optional<uint32_t> offset_;
};
