#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// A serial device watched only for its modem lines: what the light barrier needs of a port.
// Events arrive on the thread that created the device, one at a time, in the order the line changed.
class ModemLines
{
public:
    // Bit of the modem status word that is set while DSR is on. CTS is 0x10, ring 0x40, carrier 0x80.
    static constexpr uint32_t DsrOn = 0x20;

    virtual ~ModemLines() = default;

    // Opens COM`port`, closing the device first if it is open. On failure returns false and sets `error`.
    virtual bool Open(int port, QString& error) = 0;
    // Closing a closed device does nothing. Once Close has returned, no further event arrives.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Each DSR change, with the modem status word right after that change.
    std::function<void(uint32_t status)> OnDSR;
    // While OnDSR runs: the tick at which the change was seen, where the device knows it.
    std::optional<uint32_t> EventTick() const { return eventTick_; }
    // The open device stopped answering (a USB adapter unplugged, say): the system error code. At most once per
    // opening; the device stays open until closed.
    std::function<void(int error)> OnLost;

protected:
    std::optional<uint32_t> eventTick_;
};
