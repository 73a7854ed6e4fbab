#pragma once

#include <QString>
#include <QStringList>

// Which Linux device each of COM1 to COM16 means. The standard table:
//   COM1  - COM4   /dev/ttyS0   - /dev/ttyS3    on-board serial ports
//   COM5  - COM12  /dev/ttyUSB0 - /dev/ttyUSB7  USB serial adapters
//   COM13 - COM16  /dev/ttyACM0 - /dev/ttyACM3  USB modem-class (CDC ACM) devices
class ComPortMap
{
public:
    static constexpr int PortCount = 16;

    ComPortMap();
    // `devices[n - 1]` is the device of COMn; ports beyond the list have no device.
    explicit ComPortMap(const QStringList& devices);

    // The device of COM`port`; empty when `port` is not 1 to 16 or has no device.
    QString Device(int port) const;

private:
    QStringList devices_;
};
