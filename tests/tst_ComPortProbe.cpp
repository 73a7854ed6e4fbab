/*
 * Tests the mapping from COM numbers to device paths and the probe that reports which mapped
 * devices are terminals. ProbeComPorts returns a mask whose bit n-1 marks COMn as found and whose
 * bits from 16 up hold the highest port found. ComPortNumbers turns such a mask back into a list.
 * The probe runs over a map built from pseudo-terminals and other paths in a temporary folder, and
 * the count of open descriptors is compared around it.
 */
#include "settings/ComPortMap.h"
#include "settings/ComPortProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {
// Counts this process's open descriptors by listing /proc/self/fd, so the check works on Linux
// only.
int OpenDescriptors()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}
} // namespace

// The port probe over an injected device map: it never touches the machine's real serial ports.
class TestComPortProbe : public QObject
{
    Q_OBJECT

private slots:
    void standardMap_data();
    void standardMap();
    void probe_data();
    void probe();
    void comPortNumbers_data();
    void comPortNumbers();
};

void TestComPortProbe::standardMap_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");

    // COM1 to COM4 are ttyS0 to ttyS3, COM5 to COM12 are ttyUSB0 to ttyUSB7 and COM13 to COM16 are
    // ttyACM0 to ttyACM3; port 0 and ports past 16 have no device.
    QTest::newRow("COM1") << 1 << "/dev/ttyS0";
    QTest::newRow("COM4") << 4 << "/dev/ttyS3";
    QTest::newRow("COM5") << 5 << "/dev/ttyUSB0";
    QTest::newRow("COM12") << 12 << "/dev/ttyUSB7";
    QTest::newRow("COM13") << 13 << "/dev/ttyACM0";
    QTest::newRow("COM16") << 16 << "/dev/ttyACM3";
    QTest::newRow("no port") << 0 << "";
    QTest::newRow("beyond COM16") << 17 << "";
}

void TestComPortProbe::standardMap()
{
    QFETCH(int, port);
    QFETCH(QString, device);
    QCOMPARE(ComPortMap().Device(port), device);
}

void TestComPortProbe::probe_data()
{
    // COMn is what the n-th entry names: "pty" a pseudo-terminal, "file" a regular file, "dir" a folder,
    // "null" /dev/null, "absent" a path that does not exist, "" no device.
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<uint>("mask");

    QTest::newRow("nothing found") << QStringList{"absent", "file", "dir", "null", ""} << 0u;
    // COM4 and COM9 are the terminals, so bits 3 and 8 are set and 9 is the highest port.
    QTest::newRow("terminals counted, the rest left out")
        << QStringList{"absent", "file", "dir", "pty", "", "null", "", "", "pty", "absent"}
        << ((1u << 3) | (1u << 8) | (9u << 16));
    QTest::newRow("COM1 and COM16") << QStringList{"pty", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "pty"}
                                    << (1u | (1u << 15) | (16u << 16));
}

void TestComPortProbe::probe()
{
    QFETCH(QStringList, ports);
    QFETCH(uint, mask);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<int> masters;
    QStringList devices;
    for (int i = 0; i < ports.size(); ++i) {
        const QString& kind = ports[i];
        const QString path = dir.filePath(QStringLiteral("com%1").arg(i + 1));
        if (kind == QLatin1String("pty")) {
            // The master side stays open until the end, so the slave path from ptsname exists
            // while the probe runs.
            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            QVERIFY(master >= 0);
            QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
            masters << master;
            devices << QString::fromLocal8Bit(ptsname(master));
        } else if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            devices << path;
        } else if (kind == QLatin1String("dir")) {
            QVERIFY(QDir().mkpath(path));
            devices << path;
        } else if (kind == QLatin1String("null")) {
            devices << QStringLiteral("/dev/null");
        } else if (kind == QLatin1String("absent")) {
            // The path is named but never created.
            devices << path;
        } else {
            devices << QString();
        }
    }

    const int before = OpenDescriptors();
    QCOMPARE(ProbeComPorts(ComPortMap(devices)), uint32_t(mask));
    QCOMPARE(OpenDescriptors(), before); // every device it opened is closed again
    for (int master : masters)
        ::close(master);
}

void TestComPortProbe::comPortNumbers_data()
{
    QTest::addColumn<uint>("mask");
    QTest::addColumn<QList<int>>("ports");

    QTest::newRow("none found") << 0u << QList<int>{};
    QTest::newRow("ascending") << ((1u << 3) | (1u << 8) | (1u << 0) | (9u << 16)) << QList<int>{1, 4, 9};
    // Bit 5 marks COM6, but the high part says 3, so only COM1 is listed.
    QTest::newRow("up to the highest port only") << ((1u << 0) | (1u << 5) | (3u << 16)) << QList<int>{1};
    QTest::newRow("COM16") << ((1u << 15) | (16u << 16)) << QList<int>{16};
}

void TestComPortProbe::comPortNumbers()
{
    QFETCH(uint, mask);
    QFETCH(QList<int>, ports);
    QCOMPARE(ComPortNumbers(mask), ports);
}

QTEST_GUILESS_MAIN(TestComPortProbe)
#include "tst_ComPortProbe.moc"
