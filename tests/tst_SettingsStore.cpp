/*
 * Tests how program settings are loaded from and saved to an INI file. LoadSettings fills a
 * Settings from a SettingsBackend and returns the stored window position, if any. SaveSettings
 * writes each value in a fixed order and throws std::runtime_error naming the first value it could
 * not write. Most checks turn the loaded Settings into "Name=value" lines with Changes and compare
 * them with the expected list. RecordingBackend records the write order and can fail on one chosen
 * name. Other tests cover unusual files and folders, the file path, file type labels, window
 * fitting and decoder entries.
 */
#include "settings/SaveFilter.h"
#include "settings/FileTypeLabels.h"
#include "settings/IniSettingsBackend.h"
#include "settings/Settings.h"
#include "settings/SettingsBackend.h"
#include "settings/SettingsStore.h"
#include "settings/WindowBounds.h"
#include "kit/WriteFaultFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMimeDatabase>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <stdexcept>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// QTest data columns and QFETCH need std::optional<QPoint> to be a registered metatype;
// fitWindow_data stores both the stored and the expected position this way.
Q_DECLARE_METATYPE(std::optional<QPoint>)

namespace {
// Records every write; fails at the value named `failAt`.
class RecordingBackend : public SettingsBackend
{
public:
    // A name that was never set gives nullopt rather than an empty string, so a missing key and an
    // empty value stay apart.
    std::optional<QString> Value(const QString& name) const override
    {
        return values.contains(name) ? std::optional<QString>(values.value(name)) : std::nullopt;
    }
    bool SetValue(const QString& name, const QString& text) override
    {
        // The check comes before anything is recorded, so the failing name is in neither `written`
        // nor `values`. writeFailure relies on this when it counts the writes made before the
        // failure.
        if (name == failAt)
            return false;
        written << name + u'=' + text;
        values[name] = text;
        return true;
    }

    // Keyed by name, so iterating it goes alphabetically, not in write order; tests that need the
    // write order use `written`.
    QMap<QString, QString> values;
    QStringList written;
    QString failAt;
};

// The values that differ from a first run's, as "Name=value" in the order they are read.
QStringList Changes(const Settings& s, const std::optional<QPoint>& position)
{
    // A default-constructed Settings holds the first-run values that every field is compared
    // against.
    const Settings d;
    QStringList changes;
    // Values are widened to qint64 so an unsigned 32-bit colour such as 4294967295 prints as that
    // number and not as -1.
    const auto add = [&changes](const char* name, qint64 value, qint64 standard) {
        if (value != standard)
            changes << QString::fromLatin1(name) + u'=' + QString::number(value);
    };
    add("Port", s.Port, d.Port);
    add("Alg", s.Alg, d.Alg);
    // The position is listed between Alg and Width, where the reader meets Left and Top. It is
    // listed only when LoadSettings returned one.
    if (position)
        changes << QStringLiteral("Left=%1").arg(position->x()) << QStringLiteral("Top=%1").arg(position->y());
    add("Width", s.Width, d.Width);
    add("Height", s.Height, d.Height);
    add("Sound", s.Sound, d.Sound);
    add("C1", s.C1, d.C1);
    add("C2", s.C2, d.C2);
    add("C3", s.C3, d.C3);
    add("Acc", s.Acc, d.Acc);
    add("Dist", s.Dist, d.Dist);
    add("C4", s.C4, d.C4);
    add("FilterInd", s.FilterInd, d.FilterInd);
    add("Capture", s.Capture, d.Capture);
    add("Web", s.Web, d.Web);
    add("WebPort", s.WebPort, d.WebPort);
    add("MinFinishSeconds", s.MinFinishSeconds, d.MinFinishSeconds);
    // Decoders is compared as a whole list and printed joined by '|', e.g.
    // "Decoders=a:3601,Ziel|c:3601,Ziel".
    if (s.Decoders != d.Decoders)
        changes << QStringLiteral("Decoders=") + s.Decoders.join(u'|');
    add("DecoderAlarmSeconds", s.DecoderAlarmSeconds, d.DecoderAlarmSeconds);
    add("BibCodedTransponders", s.BibCodedTransponders, d.BibCodedTransponders);
    add("DecoderEventId", s.DecoderEventId, d.DecoderEventId);
    QStringList unread;
    // Each unread decoder is printed as "number:text", e.g. "1:zeit 2:3601,Ziel", joined by '|'.
    for (auto it = s.UnreadDecoders.cbegin(); it != s.UnreadDecoders.cend(); ++it)
        unread << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
    if (!unread.isEmpty())
        changes << QStringLiteral("Unread=") + unread.join(u'|');
    return changes;
}

// All tests use the same file name inside the temporary folder.
QString WriteIni(const QTemporaryDir& dir, const QByteArray& contents)
{
    const QString path = dir.filePath(QStringLiteral("taktora-marathon.ini"));
    QFile file(path);
    // A null QByteArray writes no file at all, which gives the first-run case with no file. A
    // non-null array, even an empty one, creates the file. QFile closes and flushes when it goes
    // out of scope, before any backend reads the path.
    if (!contents.isNull() && file.open(QIODevice::WriteOnly))
        file.write(contents);
    return path;
}

// The error text of saving `settings` into `path`; empty when the save got through.
QString TrySave(const QString& path, const Settings& settings = Settings())
{
    // Every save here uses the same 800x426 window at the origin, so only `settings` changes what
    // is written.
    IniSettingsBackend backend(path);
    try {
        SaveSettings(backend, settings, QRect(0, 0, 800, 426));
        return QString();
    } catch (const std::runtime_error& error) {
        // Only std::runtime_error is caught; any other exception ends the test.
        return QString::fromUtf8(error.what());
    }
}

// Runs `work` in a child process; when the test runs as root, the child runs as the user "nobody", for whom the
// permission bits hold. The child's exit code: 0 when `work` returned true, 1 when false, 2 when root could not be
// given up; -1 when the child did not end normally.
int RunInChildWithoutRoot(const std::function<bool()>& work)
{
    // The child works on a copy of the test's memory, so `work` can capture locals by reference.
    // Only its exit code comes back to the parent.
    const pid_t child = fork();
    if (child == 0) {
        // The supplementary groups must go first, then the group, then the user: once the user id
        // is dropped, the process can no longer change its groups. If any step fails, exit code 2
        // lets the caller skip the test.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        // _exit ends the child without running exit handlers or static destructors copied from the
        // parent.
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a failed wait or a child killed by a signal all give -1, which is never the 0
    // a test expects.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The fourteen original values in the order they are read. Each differs from its first-run
// default, so Changes lists all fourteen for this file.
const QByteArray AllFourteen = "[General]\nPort=3\nAlg=1\nLeft=10\nTop=20\nWidth=900\nHeight=500\nSound=0\n"
                               "C1=1\nC2=2\nC3=3\nAcc=1\nDist=10000\nC4=4\nFilterInd=3\n";
} // namespace

// QTest runs the private slots in declaration order. Each *_data slot fills the rows for the slot
// of the same name, which runs once per row.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void readOrder_data();
    void readOrder();
    void writeOrder();
    void roundTripThroughIniFile();
    void soundSevenReadAsTrueWrittenAsOne();
    void writeFailure_data();
    void writeFailure();
    void writeFailureOfIniFile();
    void writeFaultKeepsOldFile_data();
    void writeFaultKeepsOldFile();
    void fileAsQSettingsWritesIt();
    void othersEntriesKept_data();
    void othersEntriesKept();
    void unreadableFileGivesDefaults_data();
    void unreadableFileGivesDefaults();
    void saveAfterUnreadableFile_data();
    void saveAfterUnreadableFile();
    void lockedFolderWritesInPlace();
    void settingsFilePath_data();
    void settingsFilePath();
    void fileTypeLabelsFallBack();
    void fileTypeLabelsFromMimeDatabase();
    void fitWindow_data();
    void fitWindow();
    void chipTiming_data();
    void chipTiming();
    void fewerDecodersForgetTheRest();
    void unreadDecoderEntriesStayInTheFile();
};

void TestSettingsStore::readOrder_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("first run, no file") << QByteArray() << QStringList();
    QTest::newRow("all fourteen") << AllFourteen
                                  << QStringList{"Port=3",     "Alg=1",      "Left=10", "Top=20",     "Width=900",
                                                 "Height=500", "Sound=0",    "C1=1",    "C2=2",       "C3=3",
                                                 "Acc=1",      "Dist=10000", "C4=4",    "FilterInd=3"};
    // Values are read in a fixed order and reading stops at the first missing one. Without Dist,
    // the C4 and FilterInd lines in the file are ignored.
    QTest::newRow("no Dist: C4 and FilterInd not read")
        << QByteArray("[General]\nPort=3\nAlg=1\nLeft=10\nTop=20\nWidth=900\nHeight=500\nSound=0\n"
                      "C1=1\nC2=2\nC3=3\nAcc=1\nC4=4\nFilterInd=3\n")
        << QStringList{"Port=3",  "Alg=1", "Left=10", "Top=20", "Width=900", "Height=500",
                       "Sound=0", "C1=1",  "C2=2",    "C3=3",   "Acc=1"};
    // Port comes first, so a Port that is not a plain decimal number stops reading before any
    // value is taken.
    QTest::newRow("Port as text reads nothing")
        << QByteArray(AllFourteen).replace("Port=3", "Port=COM3") << QStringList();
    QTest::newRow("Port as hex text reads nothing")
        << QByteArray(AllFourteen).replace("Port=3", "Port=0x3") << QStringList();
    // 259 is 256 + 3, so only the low 8 bits, 3, are kept.
    QTest::newRow("Port keeps its low 8 bits") << QByteArray("[General]\nPort=259\n") << QStringList{"Port=3"};
    // Port=0 and Sound=1 are missing from the expected list because they equal the defaults;
    // Height=0 is not a default, so it appears. C1=-1 comes back as 4294967295, the same 32 bits
    // read as unsigned.
    QTest::newRow("negative values kept as read")
        << QByteArray("[General]\nPort=0\nAlg=-1\nLeft=-300\nTop=-20\nWidth=-5\nHeight=0\nSound=1\nC1=-1\n")
        << QStringList{"Alg=-1", "Left=-300", "Top=-20", "Width=-5", "Height=0", "C1=4294967295"};
    QTest::newRow("unsigned 32-bit colour")
        << QByteArray(AllFourteen).replace("C1=1", "C1=4294967295")
        << QStringList{"Port=3",        "Alg=1", "Left=10", "Top=20", "Width=900",  "Height=500", "Sound=0",
                       "C1=4294967295", "C2=2",  "C3=3",    "Acc=1",  "Dist=10000", "C4=4",       "FilterInd=3"};
    // 4294967296 is 2^32 and -2147483649 is one below the smallest signed 32-bit value. Both fall
    // outside the accepted range, so reading stops after Port.
    QTest::newRow("beyond 32 bits stops")
        << QByteArray("[General]\nPort=1\nAlg=4294967296\nLeft=5\n") << QStringList{"Port=1"};
    QTest::newRow("below 32 bits stops") << QByteArray("[General]\nPort=1\nAlg=-2147483649\nLeft=5\n")
                                         << QStringList{"Port=1"};
    // QSettings reads "1, 2" as a list, which is not a single number, so reading stops at Alg.
    QTest::newRow("list value stops") << QByteArray("[General]\nPort=1\nAlg=1, 2\nLeft=5\n") << QStringList{"Port=1"};
    // An empty value counts as missing and stops reading at Alg.
    QTest::newRow("empty value stops") << QByteArray("[General]\nPort=1\nAlg=\nLeft=5\n") << QStringList{"Port=1"};
    // The position counts only as a whole: Left alone leaves the placement to the window system.
    QTest::newRow("Left without Top") << QByteArray("[General]\nPort=1\nAlg=2\nLeft=5\nTop=oben\nWidth=900\n")
                                      << QStringList{"Port=1", "Alg=2"};
    // Capture, Web and WebPort are read after the fourteen.
    QTest::newRow("later values after the fourteen")
        << QByteArray(AllFourteen) + "Capture=1\nWeb=2\nWebPort=8181\n"
        << QStringList{"Port=3",     "Alg=1",      "Left=10", "Top=20",      "Width=900", "Height=500",
                       "Sound=0",    "C1=1",       "C2=2",    "C3=3",        "Acc=1",     "Dist=10000",
                       "C4=4",       "FilterInd=3", "Capture=1", "Web=2",    "WebPort=8181"};
    // Capture=2, Web=3 and WebPort=70000 are each out of range; the fourteen before them are still
    // read.
    QTest::newRow("later values out of range keep their defaults")
        << QByteArray(AllFourteen) + "Capture=2\nWeb=3\nWebPort=70000\n"
        << QStringList{"Port=3", "Alg=1", "Left=10", "Top=20", "Width=900",  "Height=500", "Sound=0",
                       "C1=1",   "C2=2",  "C3=3",    "Acc=1",  "Dist=10000", "C4=4",       "FilterInd=3"};
    // A broken section header, a line without '=', a line with an empty key and non-UTF-8 bytes
    // are passed over. Only the values under the valid [General] header count.
    QTest::newRow("nonsense lines around the values")
        << QByteArray("[General\nfoo bar\n=4\n\xff\xfe\n[General]\nPort=2\nAlg=1\n") << QStringList{"Port=2", "Alg=1"};
}

void TestSettingsStore::readOrder()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    // The backend gets a path even when no file was written; a missing file reads as a first run.
    const IniSettingsBackend backend(WriteIni(dir, ini));
    Settings settings;
    const std::optional<QPoint> position = LoadSettings(backend, settings);
    QCOMPARE(Changes(settings, position), expected);
}

void TestSettingsStore::writeOrder()
{
    Settings settings;
    settings.Port = 5;
    settings.Alg = -1;
    settings.Acc = 0;
    settings.Dist = 10000;
    settings.C1 = 4294967295u;
    settings.C2 = 255;
    settings.C3 = 128;
    settings.C4 = 16711680;
    settings.Sound = false;
    settings.FilterInd = 4;
    settings.Capture = 1;
    settings.Web = 2;
    settings.WebPort = 8181;
    RecordingBackend backend;
    // The window rectangle supplies Left, Top, Width and Height. Settings.Width and Height are not
    // written from the struct here.
    SaveSettings(backend, settings, QRect(-10, 20, 900, 500));
    // The write order differs from the read order: the window values and Sound come before Port.
    // Alg is written signed and C1 unsigned. The later values are written even at their defaults,
    // while an empty Decoders list writes no Decoder entries.
    QCOMPARE(backend.written,
             (QStringList{"Left=-10", "Top=20", "Width=900", "Height=500", "Sound=0", "Port=5", "Alg=-1",
                          "C1=4294967295", "C2=255", "C3=128", "Acc=0", "Dist=10000", "C4=16711680", "FilterInd=4",
                          // The values added later follow the first fourteen.
                          "Capture=1", "Web=2", "WebPort=8181", "MinFinishSeconds=0", "DecoderAlarmSeconds=60",
                          "BibCodedTransponders=0", "DecoderEventId=0"}));
}

void TestSettingsStore::roundTripThroughIniFile()
{
    QTemporaryDir dir;
    // A folder that does not exist yet is created.
    const QString path = dir.filePath(QStringLiteral("config/taktora-marathon.ini"));
    Settings saved;
    saved.Port = 12;
    saved.Alg = 2;
    saved.Acc = 1;
    saved.Dist = 21098;
    saved.C1 = 16777215;
    saved.C2 = 0x123456;
    saved.C3 = 0;
    saved.C4 = 4294967295u;
    saved.Sound = false;
    saved.FilterInd = 1;
    saved.Capture = 1;
    saved.Web = 1;
    saved.WebPort = 9000;
    saved.MinFinishSeconds = 90;
    // One decoder uses a bracketed IPv6 address, to show that such an address survives the round
    // trip.
    saved.Decoders = {QStringLiteral("192.168.0.10:3601,Ziel"), QStringLiteral("[::1]:3602,21097")};
    saved.DecoderAlarmSeconds = 45;
    saved.BibCodedTransponders = true;
    saved.DecoderEventId = 2222;
    {
        IniSettingsBackend backend(path);
        SaveSettings(backend, saved, QRect(30, 40, 1000, 600));
    }

    const QSettings file(path, QSettings::IniFormat);
    // 23 keys: the 21 values written in writeOrder plus Decoder1 and Decoder2.
    QCOMPARE(file.allKeys().size(), 23);

    Settings loaded;
    const std::optional<QPoint> position = LoadSettings(IniSettingsBackend(path), loaded);
    // Width, Height and the position come from the rectangle given to SaveSettings, so the
    // expected Settings is brought up to those values before comparing.
    saved.Width = 1000;
    saved.Height = 600;
    QCOMPARE(Changes(loaded, position), Changes(saved, QPoint(30, 40)));
}

void TestSettingsStore::soundSevenReadAsTrueWrittenAsOne()
{
    QTemporaryDir dir;
    const QString path = WriteIni(dir, QByteArray(AllFourteen).replace("Sound=0", "Sound=7"));
    Settings settings;
    // Sound defaults to true, so it is set to false first; after loading, true can only have come
    // from the file.
    settings.Sound = false;
    LoadSettings(IniSettingsBackend(path), settings);
    QVERIFY(settings.Sound);

    IniSettingsBackend backend(path);
    SaveSettings(backend, settings, QRect(0, 0, 800, 426));
    // Any nonzero Sound reads as true, and true is written back as "1", not as the 7 that was
    // read.
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("Sound").toString(), QStringLiteral("1"));
}

void TestSettingsStore::writeFailure_data()
{
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<int>("writtenBefore");

    // Left is the first value written, so nothing comes before it.
    QTest::newRow("first value") << "Left" << 0;
    // Left, Top, Width, Height, Sound, Port, Alg, C1, C2 and C3 come before Acc, which makes 10.
    QTest::newRow("in the middle") << "Acc" << 10;
    // FilterInd is the fourteenth value, so 13 are written before it.
    QTest::newRow("last value") << "FilterInd" << 13;
}

void TestSettingsStore::writeFailure()
{
    QFETCH(QString, failAt);
    QFETCH(int, writtenBefore);

    RecordingBackend backend;
    backend.failAt = failAt;
    try {
        SaveSettings(backend, Settings(), QRect(0, 0, 800, 426));
        QFAIL("no error raised");
    } catch (const std::runtime_error& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Failed to set data for '%1'").arg(failAt));
    }
    // Nothing after the failed value is written.
    QCOMPARE(backend.written.size(), writtenBefore);
}

void TestSettingsStore::writeFailureOfIniFile()
{
    // A folder that cannot be created, whoever runs the test: its parent is a plain file.
    QTemporaryDir dir;
    // WriteIni writes the text as a plain file at the usual file name; that file then serves as
    // the parent "folder" of the settings path.
    const QString blocker = WriteIni(dir, "not a folder");
    IniSettingsBackend backend(blocker + QStringLiteral("/taktora-marathon.ini"));
    try {
        SaveSettings(backend, Settings(), QRect(0, 0, 800, 426));
        QFAIL("no error raised");
    } catch (const std::runtime_error& error) {
        // The failure is reported at Left, the first value, so nothing of the save gets through.
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Failed to set data for 'Left'"));
    }
}

void TestSettingsStore::writeFaultKeepsOldFile_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("full disk") << int(WriteFaultFolder::FullDisk);
    QTest::newRow("size limit") << int(WriteFaultFolder::SizeLimit);
}

// A disk that is full at exit: the old settings stay whole, and the first value reports the error.
void TestSettingsStore::writeFaultKeepsOldFile()
{
    QFETCH(int, kind);
    // Room for a small file, not for the settings (the default values take about 130 bytes).
    WriteFaultFolder folder(WriteFaultFolder::Kind(kind), 64);
    // Mounting a small file system needs support from the machine, so the test is skipped where
    // that is not possible.
    if (!folder.IsReady())
        QSKIP("no small file system can be mounted here");
    const QString path = folder.FilePath("taktora-marathon.ini");
    // The old file holds the extreme values of each field, so a save that partly overwrote it
    // would show up in the byte comparison.
    const QByteArray old = "[General]\nPort=255\nAlg=-2147483648\nLeft=-2147483648\nTop=-2147483648\n"
                           "Width=2147483647\nHeight=2147483647\nSound=1\nC1=4294967295\nC2=4294967295\n"
                           "C3=4294967295\nAcc=2\nDist=2147483647\nC4=4294967295\nFilterInd=4\n";
    QVERIFY(PutFile(path, old));

    // Only the save runs while the fault is armed. It is disarmed before the checks so the file
    // can be read back.
    folder.Arm();
    const QString error = TrySave(path);
    folder.Disarm();
    QCOMPARE(error, QStringLiteral("Failed to set data for 'Left'"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    // Only the settings file is left in the folder, so a failed save leaves no other file behind.
    QCOMPARE(folder.Files(), QStringList{"taktora-marathon.ini"});
}

// The file is byte for byte what QSettings writes for the same values, so both read each other's files.
void TestSettingsStore::fileAsQSettingsWritesIt()
{
    QTemporaryDir dir;
    Settings settings;
    settings.Alg = -1;
    settings.C1 = 4294967295u;
    settings.Dist = 21098;
    const QString ours = dir.filePath(QStringLiteral("ours.ini"));
    // An empty text means the save got through.
    QCOMPARE(TrySave(ours, settings), QString());

    RecordingBackend recorder;
    SaveSettings(recorder, settings, QRect(0, 0, 800, 426));
    const QString theirs = dir.filePath(QStringLiteral("theirs.ini"));
    {
        QSettings file(theirs, QSettings::IniFormat);
        // The recorded values are all strings, so QSettings writes them as plain text, just as the
        // settings file holds them.
        for (auto it = recorder.values.cbegin(); it != recorder.values.cend(); ++it)
            file.setValue(it.key(), it.value());
    }
    QFile a(ours), b(theirs);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), b.readAll());
}

void TestSettingsStore::othersEntriesKept_data()
{
    QTest::addColumn<QByteArray>("file");

    // Another program's group holding a key that is also one of ours (Dist), a QSettings byte
    // array and a list value.
    QTest::newRow("group of another program")
        << AllFourteen + "\n[Fenster]\nZustand=@ByteArray(\\x1\\0)\nListe=a, b\nDist=5\n";
    QTest::newRow("text entries in the general section") << AllFourteen + "Thema=dunkel\nRecent=\"a, b\"\n";
    // Entries before the first section land in QSettings' General group; the comment lines are not
    // keys.
    QTest::newRow("entries before the first section, comments")
        << "; von Hand\nThema=hell\n" + AllFourteen + "; Ende\n\n[Other]\n; x\nKey=1\n";
    // QSettings writes a group that is really called General as [%General], which keeps it apart
    // from the [General] section.
    QTest::newRow("group that is named General") << AllFourteen + "\n[%General]\nDist=7\n";
    // Windows line ends must not stop the foreign entries from being found and kept.
    QTest::newRow("Windows line ends")
        << QByteArray(AllFourteen).replace("\n", "\r\n") + "Thema=dunkel\r\n\r\n[Other]\r\nKey=Wert\r\n";
    // Without foreign entries the saved file must match a freshly written one exactly.
    QTest::newRow("our values only") << AllFourteen;
}

// Entries and groups that someone else wrote into the file stay, values and
// all; the program's own values come first, in their order and form.
void TestSettingsStore::othersEntriesKept()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = WriteIni(dir, file);
    const QString before = dir.filePath(QStringLiteral("before.ini"));
    QVERIFY(QFile::copy(path, before));
    Settings settings;
    settings.Dist = 21098;
    settings.Capture = 1;
    // The save runs first; `before` keeps a copy of the file as it was, for comparing with the
    // result.
    QCOMPARE(TrySave(path, settings), QString());

    const QSettings old(before, QSettings::IniFormat);
    const QSettings saved(path, QSettings::IniFormat);
    QStringList ours;
    RecordingBackend recorder;
    // The recorder gives the exact text of each of our values, which the file must hold
    // afterwards.
    SaveSettings(recorder, settings, QRect(0, 0, 800, 426));
    for (auto it = recorder.values.cbegin(); it != recorder.values.cend(); ++it) {
        ours << it.key();
        QCOMPARE(saved.value(it.key()).toString(), it.value());
    }
    // Every foreign key keeps its old value, including a foreign key in another group whose name
    // matches one of ours.
    for (const QString& key : old.allKeys()) {
        if (!ours.contains(key))
            QCOMPARE(saved.value(key), old.value(key));
    }
    // The saved file has exactly the union of the old keys and ours, so no key was added or lost.
    QStringList keys = old.allKeys() + ours;
    keys.removeDuplicates();
    QCOMPARE(saved.allKeys().size(), keys.size());

    const QString alone = dir.filePath(QStringLiteral("alone.ini"));
    QCOMPARE(TrySave(alone, settings), QString());
    QFile written(path);
    QFile ownOnly(alone);
    QVERIFY(written.open(QIODevice::ReadOnly) && ownOnly.open(QIODevice::ReadOnly));
    // The same settings saved into an empty file give the leading part of the merged file, so our
    // values come first and the foreign entries follow.
    QVERIFY(written.readAll().startsWith(ownOnly.readAll()));

    // Saved again, the file stays as it is.
    QVERIFY(written.seek(0));
    const QByteArray once = written.readAll();
    QCOMPARE(TrySave(path, settings), QString());
    QFile again(path);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), once);
}

void TestSettingsStore::unreadableFileGivesDefaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("read");

    QTest::newRow("named pipe") << "pipe" << false;
    // This row uses the program's real default path, so any file already there is removed first
    // and the pipe is removed afterwards.
    QTest::newRow("named pipe at the program's place") << "default pipe" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("one byte over the size limit") << "over" << false;
    QTest::newRow("at the size limit") << "limit" << true;
}

// Only a regular file of a settings file's size is read: a pipe would block the start for good, and a huge file
// would cost seconds. Anything else reads as a first run.
void TestSettingsStore::unreadableFileGivesDefaults()
{
    QFETCH(QString, kind);
    QFETCH(bool, read);

    QTemporaryDir dir;
    const bool atDefaultPath = kind == "default pipe";
    const QString path = atDefaultPath ? IniSettingsBackend::DefaultPath() : dir.filePath("taktora-marathon.ini");
    if (atDefaultPath) {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile::remove(path);
    }
    if (kind.endsWith("pipe")) {
        // Opening a FIFO for reading blocks until a writer appears, so the loader must not open
        // it.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else {
        // Comment lines fill the file up to the size.
        QByteArray bytes = AllFourteen;
        // The "over" row is one byte larger than MaxFileSize; the "limit" row is exactly that size
        // and is still read.
        const qint64 size = IniSettingsBackend::MaxFileSize + (kind == "over" ? 1 : 0);
        while (bytes.size() < size)
            bytes += QByteArray(std::min<qint64>(99, size - bytes.size() - 1), ';') + '\n';
        QCOMPARE(bytes.size(), size);
        QVERIFY(PutFile(path, bytes));
    }

    Settings settings;
    const std::optional<QPoint> position =
        LoadSettings(atDefaultPath ? IniSettingsBackend() : IniSettingsBackend(path), settings);
    if (atDefaultPath)
        QVERIFY(QFile::remove(path));
    // 14 is the count for AllFourteen; 0 means the file was treated as a first run.
    QCOMPARE(Changes(settings, position).size(), read ? 14 : 0);
}

void TestSettingsStore::saveAfterUnreadableFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");

    QTest::newRow("huge file") << "huge" << QString();
    QTest::newRow("named pipe") << "pipe"
                                << "Failed to set data for 'Left'";
}

// A file that was not read is not carried along: a huge one gives way to a fresh file with the fourteen values, and
// a pipe is no file to replace.
void TestSettingsStore::saveAfterUnreadableFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("taktora-marathon.ini"));
    if (kind == "pipe") {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QByteArray bytes = "[General]\n";
        // The file grows past four times MaxFileSize, well beyond what the loader reads.
        for (int key = 0; bytes.size() <= 4 * IniSettingsBackend::MaxFileSize; ++key)
            bytes += "Key" + QByteArray::number(key) + "=" + QByteArray::number(key) + '\n';
        QVERIFY(PutFile(path, bytes));
    }

    QCOMPARE(TrySave(path), error);
    if (kind == "pipe") {
        // The save failed at Left and the pipe is still there, still not a regular file.
        QVERIFY(QFileInfo::exists(path) && !QFileInfo(path).isFile());
    } else {
        // 21 keys: the values of a default save only. The Key entries of the file that was not
        // read are dropped.
        QCOMPARE(QSettings(path, QSettings::IniFormat).allKeys().size(), 21);
    }
}

// A settings folder the user may not write into, the file itself writable: the file is written in place.
void TestSettingsStore::lockedFolderWritesInPlace()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("config"));
    const QString path = folder + QStringLiteral("/taktora-marathon.ini");
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(PutFile(path, AllFourteen));
    // The file may be written by anyone. 0755 on the temporary folder lets the lowered user pass
    // through it, and 0555 stops that user from creating files in the config folder.
    QVERIFY(chmod(QFile::encodeName(path).constData(), 0666) == 0);
    QVERIFY(chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    QVERIFY(chmod(QFile::encodeName(folder).constData(), 0555) == 0);

    Settings settings;
    settings.Dist = 5000;
    settings.Port = 7;
    // Run as root, the permission bits would not apply, so the save runs in a child without root.
    // The lambda returns true only when TrySave reported no error.
    const int result = RunInChildWithoutRoot([&] { return TrySave(path, settings).isEmpty(); });
    // Write permission is given back before the result is checked, so the temporary folder can be
    // cleaned up even when the test skips or fails.
    QVERIFY(chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    if (result == 2)
        QSKIP("the test cannot give up root");
    QCOMPARE(result, 0);

    Settings loaded;
    LoadSettings(IniSettingsBackend(path), loaded);
    QCOMPARE(loaded.Dist, 5000);
    QCOMPARE(loaded.Port, 7);
    // Hidden files are listed too, to show that no temporary or backup file was left next to the
    // settings file.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"taktora-marathon.ini"});
}

void TestSettingsStore::settingsFilePath_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("installed name") << "/usr/bin/taktora-marathon"
                                    << "taktora-marathon.ini";
    QTest::newRow("renamed copy") << "/home/zeit/bin/lauf2024"
                                  << "lauf2024.ini";
    // Only the last extension is replaced: "zeit.v2.bin" becomes "zeit.v2.ini".
    QTest::newRow("only the last extension goes") << "/opt/zeit.v2.bin"
                                                  << "zeit.v2.ini";
}

void TestSettingsStore::settingsFilePath()
{
    QFETCH(QString, executable);
    QFETCH(QString, fileName);

    const QFileInfo path(IniSettingsBackend::PathFor(executable));
    QCOMPARE(path.fileName(), fileName);
    // The file lies directly in the generic config location, whatever folder holds the executable.
    QCOMPARE(path.absolutePath(),
             QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).absolutePath());
}

void TestSettingsStore::fileTypeLabelsFallBack()
{
    const QMap<QString, QString> known{{"text/html", "HTML-Dokument"}};
    // The lookup returns an empty string for every type but text/html, so the other three labels
    // are fixed fallbacks and the HTML label comes from the lookup.
    const QStringList labels = FileTypeLabels([&known](const QString& type) { return known.value(type); });
    QCOMPARE(labels, (QStringList{"MS Excel", "MS Word", "HTML-Dokument", "Textdatei"}));
}

void TestSettingsStore::fileTypeLabelsFromMimeDatabase()
{
    const QMimeDatabase database;
    const QStringList types{"text/csv", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                            "text/html", "text/plain"};
    QStringList expected;
    for (const QString& type : types) {
        // Skipped rather than failed where the system's MIME database lacks one of the four types.
        if (!database.mimeTypeForName(type).isValid())
            QSKIP("the shared MIME database lacks a type");
        expected << database.mimeTypeForName(type).comment();
    }
    const QStringList labels = ReadFileTypeLabels();
    QCOMPARE(labels, expected);
    // The tests run in a German locale.
    QCOMPARE(labels.at(2), QStringLiteral("HTML-Dokument"));
    // The filter index counts from 1 here: filter 2 pairs the second label, the Word one, with
    // "*.docx".
    QCOMPARE(SaveFilter(labels).NameFilter(2), expected.at(1) + QStringLiteral(" (*.docx)"));
}

void TestSettingsStore::fitWindow_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<std::optional<QPoint>>("position");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<std::optional<QPoint>>("placed");

    // The smallest window size, the same value fitWindow passes to FitWindowSize.
    const QSize minimum(792, 426);
    const QRect screen(0, 0, 1920, 1080);
    const std::optional<QPoint> none;
    QTest::newRow("fits as stored") << QSize(800, 426) << std::optional(QPoint(100, 50)) << screen << QSize(800, 426)
                                    << std::optional(QPoint(100, 50));
    QTest::newRow("no stored position") << QSize(800, 426) << none << screen << QSize(800, 426) << none;
    // The size is cut down to the screen, 1920x1080, and the window is moved to the screen's
    // top-left so it fits.
    QTest::newRow("huge size") << QSize(100000, 100000) << std::optional(QPoint(10, 10)) << screen << QSize(1920, 1080)
                               << std::optional(QPoint(0, 0));
    // A negative or zero stored size is raised to the minimum 792x426.
    QTest::newRow("below the minimum") << QSize(-5, 0) << none << screen << minimum << none;
    // The window is pulled back inside the screen: 1920 - 800 = 1120 and 1080 - 426 = 654.
    QTest::newRow("off to the bottom right") << QSize(800, 426) << std::optional(QPoint(5000, 3000)) << screen
                                             << QSize(800, 426) << std::optional(QPoint(1120, 654));
    QTest::newRow("off to the top left") << QSize(800, 426) << std::optional(QPoint(-3000, -100)) << screen
                                         << QSize(800, 426) << std::optional(QPoint(0, 0));
    // The screen may start at x = 1920; a position inside it is kept as stored.
    QTest::newRow("second screen to the right")
        << QSize(800, 426) << std::optional(QPoint(2000, 100)) << QRect(1920, 0, 1280, 1024) << QSize(800, 426)
        << std::optional(QPoint(2000, 100));
    // The minimum wins over a smaller screen, so the size stays 792x426 and the window is placed
    // at the screen's top-left.
    QTest::newRow("screen smaller than the minimum") << QSize(800, 426) << std::optional(QPoint(300, 300))
                                                     << QRect(0, 0, 640, 400) << minimum << std::optional(QPoint(0, 0));
}

void TestSettingsStore::fitWindow()
{
    QFETCH(QSize, stored);
    QFETCH(std::optional<QPoint>, position);
    QFETCH(QRect, screen);
    QFETCH(QSize, size);
    QFETCH(std::optional<QPoint>, placed);

    // The size is fitted first because the position is clamped using the fitted size.
    const QSize fitted = FitWindowSize(stored, QSize(792, 426), screen);
    QCOMPARE(fitted, size);
    QCOMPARE(FitWindowPosition(position, fitted, screen), placed);
}

void TestSettingsStore::chipTiming_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("expected");
    const QByteArray before = QByteArray(AllFourteen) + "Capture=1\nWeb=2\nWebPort=8181\n";
    const QStringList read{"Port=3",      "Alg=1",     "Left=10",     "Top=20", "Width=900", "Height=500",
                           "Sound=0",     "C1=1",      "C2=2",        "C3=3",   "Acc=1",     "Dist=10000",
                           "C4=4",        "FilterInd=3", "Capture=1", "Web=2",  "WebPort=8181"};
    // Decoders are stored as numbered entries Decoder1, Decoder2, ...; quoted values read as
    // single strings.
    QTest::newRow("minimum time and two decoders")
        << before + "MinFinishSeconds=90\nDecoder1=\"192.168.0.10:3601,Ziel\"\nDecoder2=\"zeit2:3601,Start\"\n"
        << read + QStringList{"MinFinishSeconds=90", "Decoders=192.168.0.10:3601,Ziel|zeit2:3601,Start"};
    // A missing Decoder2 does not end the list; Decoder3 is still read.
    QTest::newRow("decoders around a gap")
        << before + "Decoder1=\"a:3601,Ziel\"\nDecoder3=\"c:3601,Ziel\"\n"
        << read + QStringList{"Decoders=a:3601,Ziel|c:3601,Ziel"};
    // As a README or a person writes it: QSettings reads the comma as a list.
    QTest::newRow("decoder without quotes")
        << before + "Decoder1=192.168.0.10:3601,Ziel\nDecoder2=zeit2:3601,21097\n"
        << read + QStringList{"Decoders=192.168.0.10:3601,Ziel|zeit2:3601,21097"};
    // "zeit 2" has a space and "x,y,z" has no port, so neither is taken as a decoder. Both are
    // kept under their entry numbers, 1 and 3, while Decoder2 is read.
    QTest::newRow("decoder that is no address kept apart")
        << before + "Decoder1=\"zeit 2:3601,Ziel\"\nDecoder2=\"b:3601,Start\"\nDecoder3=x,y,z\n"
        << read + QStringList{"Decoders=b:3601,Start", "Unread=1:zeit 2:3601,Ziel|3:x,y,z"};
    QTest::newRow("event of bib-coded transponders")
        << before + "BibCodedTransponders=1\nDecoderEventId=1111\n"
        << read + QStringList{"BibCodedTransponders=1", "DecoderEventId=1111"};
    // These values are read even without the fourteen, which shows that the stop on a missing
    // value covers only the fourteen.
    QTest::newRow("chip values alone")
        << QByteArray("[General]\nMinFinishSeconds=90\nDecoder1=a:3601,Ziel\nBibCodedTransponders=1\n")
        << QStringList{"MinFinishSeconds=90", "Decoders=a:3601,Ziel", "BibCodedTransponders=1"};
    QTest::newRow("alarm time and bib-coded transponders after the decoders")
        << before + "MinFinishSeconds=90\nDecoder1=\"a:3601,Ziel\"\nDecoderAlarmSeconds=30\nBibCodedTransponders=1\n"
        << read + QStringList{"MinFinishSeconds=90", "Decoders=a:3601,Ziel", "DecoderAlarmSeconds=30",
                              "BibCodedTransponders=1"};
    // 0 is raised to 5, the smallest alarm time.
    QTest::newRow("alarm time kept within its range")
        << before + "DecoderAlarmSeconds=0\n" << read + QStringList{"DecoderAlarmSeconds=5"};
    // 999999 seconds is cut to 86400, one day.
    QTest::newRow("minimum time beyond a day keeps a day")
        << before + "MinFinishSeconds=999999\n" << read + QStringList{"MinFinishSeconds=86400"};
    // Without Capture, Web and WebPort the chip values are still read; only the first fourteen of
    // `read` apply.
    QTest::newRow("chip values in a file without the later values")
        << QByteArray(AllFourteen) + "MinFinishSeconds=90\nDecoder1=\"a:3601,Ziel\"\nDecoderAlarmSeconds=30\n"
        << read.mid(0, 14) + QStringList{"MinFinishSeconds=90", "Decoders=a:3601,Ziel", "DecoderAlarmSeconds=30"};
}

void TestSettingsStore::chipTiming()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    Settings settings;
    // The same path as readOrder, with the chip timing values after the older ones.
    const std::optional<QPoint> position = LoadSettings(IniSettingsBackend(WriteIni(dir, ini)), settings);
    QCOMPARE(Changes(settings, position), expected);
}

void TestSettingsStore::fewerDecodersForgetTheRest()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("taktora-marathon.ini"));
    Settings settings;
    settings.Decoders = {QStringLiteral("a:3601,Ziel"), QStringLiteral("b:3601,Start"), QStringLiteral("c:1,5000")};
    {
        IniSettingsBackend backend(path);
        SaveSettings(backend, settings, QRect(0, 0, 800, 426));
    }
    // Saving one decoder after three must remove Decoder2 and Decoder3 from the file, or loading
    // would bring them back.
    settings.Decoders = {QStringLiteral("b:3601,Ziel")};
    {
        IniSettingsBackend backend(path);
        SaveSettings(backend, settings, QRect(0, 0, 800, 426));
    }
    Settings loaded;
    LoadSettings(IniSettingsBackend(path), loaded);
    QCOMPARE(loaded.Decoders, settings.Decoders);

    // Nothing that could end the quotes or the line is stored.
    IniSettingsBackend backend(path);
    // The first text would end the quotes and start a new Port line, so it is refused. "a:1" lacks
    // the part after the comma. "Other" is not a decoder entry, so a comma value is refused under
    // that name.
    QVERIFY(!backend.SetValue(QStringLiteral("Decoder1"), QStringLiteral("a\"\nPort=9:1,Ziel")));
    QVERIFY(!backend.SetValue(QStringLiteral("Decoder1"), QStringLiteral("a:1")));
    QVERIFY(!backend.SetValue(QStringLiteral("Other"), QStringLiteral("a:1,Ziel")));
}

// What was not read is never erased at exit: it stays in its line, and the decoders kept go around it.
void TestSettingsStore::unreadDecoderEntriesStayInTheFile()
{
    QTemporaryDir dir;
    const QString path =
        WriteIni(dir, "[General]\nMinFinishSeconds=30\nDecoder1=192.168.0.10:3601,Ziel\nDecoder2=nicht da\n");
    Settings settings;
    LoadSettings(IniSettingsBackend(path), settings);
    QCOMPARE(settings.Decoders, QStringList{QStringLiteral("192.168.0.10:3601,Ziel")});
    QCOMPARE(settings.UnreadDecoders.value(2), QStringLiteral("nicht da"));
    // The new decoder has to take a number other than 2, so the unread line stays in place.
    settings.Decoders << QStringLiteral("c:1,Start");
    {
        IniSettingsBackend backend(path);
        SaveSettings(backend, settings, QRect(0, 0, 800, 426));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // The unread line is still in the file, word for word.
    QVERIFY2(saved.contains("\nDecoder2=nicht da\n"), saved.constData());
    Settings loaded;
    LoadSettings(IniSettingsBackend(path), loaded);
    QCOMPARE(loaded.Decoders, settings.Decoders);
    QCOMPARE(loaded.UnreadDecoders, settings.UnreadDecoders);
    // The minimum time in the hand-written file survives the save as well.
    QCOMPARE(loaded.MinFinishSeconds, 30);
}

// A QCoreApplication is enough because no test opens a window. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_SettingsStore.moc"
