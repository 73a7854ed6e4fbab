#pragma once

#include <cstdint>

// The millisecond tick counter every race time is taken from. Unsigned 32 bits
// that wrap after about 49.7 days; durations are the wrapped difference read as
// signed (see TickDiff), so a race across the wrap still times correctly.
class TickSource
{
public:
    virtual ~TickSource() = default;
    virtual uint32_t GetTickCount() const = 0;
};

// Milliseconds of CLOCK_BOOTTIME, truncated to 32 bits. Unlike CLOCK_MONOTONIC it
// goes on while the computer sleeps, so a race across a suspend keeps its times.
class BootTimeTickSource final : public TickSource
{
public:
    uint32_t GetTickCount() const override;
};

// Tick source whose value is set by hand: for tests and benchmarks.
class ManualTickSource final : public TickSource
{
public:
    explicit ManualTickSource(uint32_t tick = 0) : tick_(tick) {}
    uint32_t GetTickCount() const override { return tick_; }
    void SetTick(uint32_t tick) { tick_ = tick; }
    void Advance(int32_t ms) { tick_ += static_cast<uint32_t>(ms); }

private:
    uint32_t tick_;
};

// later - earlier, modulo 2^32, read as a signed number of milliseconds.
constexpr int32_t TickDiff(uint32_t later, uint32_t earlier)
{
    return static_cast<int32_t>(later - earlier);
}
