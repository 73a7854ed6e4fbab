/*
 * Reads CLOCK_BOOTTIME in milliseconds and keeps the low 32 bits as the tick.
 */
#include "timing/TickSource.h"

#include <ctime>

uint32_t BootTimeTickSource::GetTickCount() const
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Multiplied in 64 bits, so the sum cannot overflow before truncation.
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}
