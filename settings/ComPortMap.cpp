/*
 * Maps COM numbers 1 to 16 to device names, by default four ttyS, eight ttyUSB and four ttyACM
 * ports in that order.
 */
#include "settings/ComPortMap.h"

ComPortMap::ComPortMap()
{
    for (int i = 0; i < 4; ++i)
        devices_ << QStringLiteral("/dev/ttyS%1").arg(i);
    for (int i = 0; i < 8; ++i)
        devices_ << QStringLiteral("/dev/ttyUSB%1").arg(i);
    for (int i = 0; i < 4; ++i)
        devices_ << QStringLiteral("/dev/ttyACM%1").arg(i);
}

// mid keeps at most the first 16 devices, and a shorter list leaves the higher ports empty through
// value().
ComPortMap::ComPortMap(const QStringList& devices) : devices_(devices.mid(0, PortCount)) {}

QString ComPortMap::Device(int port) const
{
    return port >= 1 && port <= PortCount ? devices_.value(port - 1) : QString();
}
