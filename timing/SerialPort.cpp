#include "timing/SerialPort.h"

#include <QFile>

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <linux/serial.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
const QString OpenErrorText = QStringLiteral("Unable to open com port: ");
const QString SetStateErrorText = QStringLiteral("Unable to set com state: ");

// Fast enough that a photocell pulse is seen even where the driver keeps no change counter.
constexpr auto PollInterval = std::chrono::milliseconds(1);
// How often Close repeats its wake-up signal, in case one arrived just before the watcher began to wait.
constexpr auto WakeRepeat = std::chrono::milliseconds(5);

// TIOCMIWAIT sleeps until the line changes; only a signal wakes it earlier. Its handler does nothing and is
// installed without SA_RESTART, so the wait returns EINTR.
int WakeSignal()
{
    return SIGRTMIN;
}

void InstallWakeHandler()
{
    static const bool installed = [] {
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        return sigaction(WakeSignal(), &action, nullptr) == 0;
    }();
    (void)installed;
}

// 9600 baud, 5 data bits, no parity, 1 stop bit, no flow control, DTR raised. 0 or the system error code.
int ConfigureLine(int fd)
{
    termios tio = {};
    if (tcgetattr(fd, &tio) != 0)
        return errno;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL: a carrier change must not hang the port up. HUPCL: DTR drops when the port is closed.
    tio.c_cflag |= CS5 | CREAD | CLOCAL | HUPCL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return errno;
    const int dtr = TIOCM_DTR;
    if (ioctl(fd, TIOCMBIS, &dtr) != 0)
        return errno;
    return 0;
}

bool CannotWait(int error)
{
    return error == ENOTTY || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}
} // namespace

SerialPort::SerialPort(ComPortMap map, std::function<uint32_t()> clock) : map_(std::move(map)), clock_(std::move(clock))
{
    InstallWakeHandler();
}

SerialPort::~SerialPort()
{
    Close();
}

bool SerialPort::Open(int port, QString& error)
{
    Close();
    const QString device = map_.Device(port);
    if (device.isEmpty()) {
        error = OpenErrorText + QString::number(ENOENT);
        return false;
    }
    // Non-blocking, so that opening does not wait for a carrier; no controlling terminal.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = OpenErrorText + QString::number(errno);
        return false;
    }
    fd_ = fd;
    LineReading baseline;
    int failure = ConfigureLine(fd);
    if (failure == 0)
        failure = ReadLine(baseline);
    QString text = SetStateErrorText;
    if (failure == 0 && ioctl(fd, TIOCEXCL) != 0) {
        failure = errno;
        text = OpenErrorText;
    }
    if (failure != 0) {
        ::close(fd);
        fd_ = -1;
        error = text + QString::number(failure);
        return false;
    }
    tcflush(fd, TCIOFLUSH);
    StartWatching(baseline);
    return true;
}

void SerialPort::Close()
{
    if (!open_)
        return;
    {
        std::unique_lock lock(mutex_);
        stop_ = true;
        changed_.notify_all();
        while (!finished_) {
            pthread_kill(watcher_.native_handle(), WakeSignal());
            changed_.wait_for(lock, WakeRepeat, [this] { return finished_; });
        }
    }
    watcher_.join();
    if (fd_ >= 0) {
        tcflush(fd_, TCIOFLUSH);
        const int dtr = TIOCM_DTR;
        ioctl(fd_, TIOCMBIC, &dtr);
        ::close(fd_);
        fd_ = -1;
    }
    open_ = false;
}

uint32_t SerialPort::ModemStatusWord(int lines)
{
    uint32_t status = 0;
    if (lines & TIOCM_CTS)
        status |= 0x10;
    if (lines & TIOCM_DSR)
        status |= DsrOn;
    if (lines & TIOCM_RNG)
        status |= 0x40;
    if (lines & TIOCM_CAR)
        status |= 0x80;
    return status;
}

uint32_t SerialPort::DsrChanges(bool handedDsr, uint32_t& seen, const LineReading& reading)
{
    uint32_t changes = 0;
    if (reading.counted) {
        // Signed: after a change the line showed before the counter did, `seen` runs one ahead.
        const auto ahead = static_cast<int32_t>(reading.dsrCount - seen);
        if (ahead > 0) {
            changes = static_cast<uint32_t>(ahead);
            seen = reading.dsrCount;
        }
    }
    const bool dsr = (reading.status & DsrOn) != 0;
    if ((dsr != handedDsr) != (changes % 2 == 1)) {
        ++changes;
        ++seen;
    }
    return changes;
}

int SerialPort::ReadLine(LineReading& reading)
{
    // The counter first: the line read after it is at least as new, so a change between the two reads shows
    // as a change the counter has not seen yet and is counted once, not twice.
    serial_icounter_struct counts = {};
    reading.counted = ioctl(fd_, TIOCGICOUNT, &counts) == 0;
    reading.dsrCount = static_cast<uint32_t>(counts.dsr);
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0)
        return errno;
    reading.status = ModemStatusWord(lines);
    return 0;
}

int SerialPort::WaitForChange()
{
    return ioctl(fd_, TIOCMIWAIT, TIOCM_DSR) == 0 ? 0 : errno;
}

void SerialPort::StartWatching(const LineReading& baseline)
{
    uint64_t session = 0;
    {
        std::lock_guard lock(mutex_);
        session = ++session_;
        stop_ = false;
        finished_ = false;
    }
    open_ = true;
    watcher_ = std::thread(&SerialPort::Watch, this, session, baseline);
}

void SerialPort::Watch(uint64_t session, LineReading baseline)
{
    bool handedDsr = (baseline.status & DsrOn) != 0;
    uint32_t seen = baseline.dsrCount;
    bool polling = false;
    int error = 0;
    while (error == 0 && !Stopping()) {
        LineReading reading;
        error = ReadLine(reading);
        if (error != 0)
            break;
        // The moment the change was seen, before the window's thread gets to it.
        const std::optional<uint32_t> tick = clock_ ? std::optional<uint32_t>(clock_()) : std::nullopt;
        const uint32_t changes = DsrChanges(handedDsr, seen, reading);
        // Every change in order, each with the DSR state it brought; the last one is the line as read.
        for (uint32_t i = 0; i < changes; ++i) {
            handedDsr = !handedDsr;
            if (!HandOver(session, (reading.status & ~DsrOn) | (handedDsr ? DsrOn : 0), tick))
                break;
        }
        if (changes > 0)
            continue; // the line may have changed again while the handler ran: read before waiting
        if (polling) {
            Pause();
            continue;
        }
        error = WaitForChange();
        if (error == EINTR) {
            error = 0;
        } else if (CannotWait(error)) {
            polling = true;
            error = 0;
        }
    }
    if (error != 0)
        PostLost(session, error);
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

bool SerialPort::Stopping()
{
    std::lock_guard lock(mutex_);
    return stop_;
}

void SerialPort::Pause()
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, PollInterval, [this] { return stop_; });
}

bool SerialPort::HandOver(uint64_t session, uint32_t status, std::optional<uint32_t> tick)
{
    {
        std::lock_guard lock(mutex_);
        if (stop_)
            return false;
        delivered_ = false;
    }
    // Not a blocking queued call: that would deadlock with a Close on the receiving thread. Waiting here for
    // either the handler or the stop lets Close end the watcher while an event is still queued.
    QMetaObject::invokeMethod(
        &receiver_, [this, session, status, tick] { Deliver(session, status, tick); }, Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return delivered_ || stop_; });
    return !stop_;
}

void SerialPort::Deliver(uint64_t session, uint32_t status, std::optional<uint32_t> tick)
{
    if (!Current(session))
        return;
    // The watcher resumes when the handler has returned, also when it throws.
    struct Release
    {
        SerialPort* port;
        uint64_t session;
        ~Release()
        {
            std::lock_guard lock(port->mutex_);
            if (port->session_ == session) {
                port->delivered_ = true;
                port->changed_.notify_all();
            }
        }
    } release{this, session};
    eventTick_ = tick;
    if (OnDSR)
        OnDSR(status);
    eventTick_.reset();
}

void SerialPort::PostLost(uint64_t session, int error)
{
    QMetaObject::invokeMethod(
        &receiver_,
        [this, session, error] {
            if (Current(session) && OnLost)
                OnLost(error);
        },
        Qt::QueuedConnection);
}

bool SerialPort::Current(uint64_t session)
{
    std::lock_guard lock(mutex_);
    return session == session_ && !stop_;
}
