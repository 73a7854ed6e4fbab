#pragma once

#include "settings/ComPortMap.h"
#include "timing/ModemLines.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <functional>
#include <optional>
#include <thread>

// Our serial port over POSIX termios, used only for its modem lines: opened exclusively, 9600 baud, 5 data bits,
// no parity, 1 stop bit, no flow control, DTR raised while open. A watcher thread waits for DSR changes
// (TIOCMIWAIT, or fast polling where the driver lacks it) and hands each change to the thread that created the port,
// waiting until the handler there has returned. The kernel's DSR change counter makes a pulse that came and went
// between two readings count as the two changes it was, so no change is lost however slow the handler is.
class SerialPort : public ModemLines
{
public:
    // One reading of the line.
    struct LineReading
    {
        uint32_t status = 0;   // modem status word (DsrOn while DSR is on)
        uint32_t dsrCount = 0; // the kernel's count of DSR changes so far
        bool counted = false;  // whether the driver keeps that count
    };

    // `clock` gives the tick of each line change as the watcher sees it (EventTick); without it there is none.
    explicit SerialPort(ComPortMap map = ComPortMap(), std::function<uint32_t()> clock = {});
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Errors: "Unable to open com port: " or "Unable to set com state: " followed by the system error code.
    bool Open(int port, QString& error) override;
    void Close() override;
    bool IsOpen() const override { return open_; }

    // The modem status word of TIOCMGET's line bits.
    static uint32_t ModemStatusWord(int lines);
    // How many DSR changes lie between the state last handed over (`handedDsr`) and `reading`. `seen` is the
    // part of the change counter accounted for so far; it is advanced. Where the counter lags behind the line or
    // is missing, the line itself shows that at least one change happened.
    static uint32_t DsrChanges(bool handedDsr, uint32_t& seen, const LineReading& reading);

protected:
    // The watcher's view of the device, replaced by a simulated line in tests. Both return 0 or the system error
    // code. WaitForChange blocks until DSR may have changed; it must return EINTR when the watcher thread receives
    // a signal, which is how Close wakes it; ENOTTY or EINVAL mean the device cannot wait, and the watcher polls.
    virtual int ReadLine(LineReading& reading);
    virtual int WaitForChange();

    // Starts the watcher on an opened line whose state was `baseline`. A subclass must Close in its destructor.
    void StartWatching(const LineReading& baseline);

private:
    void Watch(uint64_t session, LineReading baseline);
    bool Stopping();
    void Pause();
    bool HandOver(uint64_t session, uint32_t status, std::optional<uint32_t> tick);
    void Deliver(uint64_t session, uint32_t status, std::optional<uint32_t> tick);
    void PostLost(uint64_t session, int error);
    bool Current(uint64_t session);

    ComPortMap map_;
    std::function<uint32_t()> clock_;
    int fd_ = -1;
    bool open_ = false;
    QObject receiver_; // lives in the creating thread, so events are delivered there
    std::thread watcher_;

    // Shared with the watcher.
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t session_ = 0; // one per opening, so that a late event of an earlier opening is dropped
    bool stop_ = false;
    bool delivered_ = false;
    bool finished_ = false;
};
