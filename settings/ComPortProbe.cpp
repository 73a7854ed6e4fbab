#include "settings/ComPortProbe.h"

#include "settings/ComPortMap.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

uint32_t ProbeComPorts(const ComPortMap& map)
{
    uint32_t mask = 0;
    for (int n = 1; n <= ComPortMap::PortCount; ++n) {
        const QString device = map.Device(n);
        if (device.isEmpty())
            continue;
        // Non-blocking, so that a port waiting for its carrier does not hold up the start;
        // no controlling terminal, so that probing never adopts one.
        const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (isatty(fd))
            mask = (1u << (n - 1)) | (mask & 0xFFFFu) | (static_cast<uint32_t>(n) << 16);
        ::close(fd);
    }
    return mask;
}

QList<int> ComPortNumbers(uint32_t ComPortMask)
{
    QList<int> ports;
    const int highest = static_cast<int>(ComPortMask >> 16);
    for (int n = 1; n <= highest && n <= 16; ++n) {
        if (ComPortMask & (1u << (n - 1)))
            ports << n;
    }
    return ports;
}
