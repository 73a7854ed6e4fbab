#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

// A folder in which writing fails midway, as on a full disk or over a quota: either the process may not make any
// file larger than SizeLimitBytes, or the folder is a small file system of its own that is filled up. Files put
// there before Arm() stay as they are; the fault holds from Arm() until Disarm() or the end of the object.
class WriteFaultFolder
{
public:
    enum Kind
    {
        SizeLimit,
        FullDisk
    };
    static constexpr rlim_t SizeLimitBytes = 1024;

    explicit WriteFaultFolder(Kind kind, rlim_t sizeLimit = SizeLimitBytes) : kind_(kind), sizeLimit_(sizeLimit)
    {
        // Mounting needs privileges; without them there is no full disk to test on (IsReady() is false).
        if (kind_ == FullDisk && dir_.isValid())
            mounted_ = mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                             "size=64k,mode=0700") == 0;
    }
    ~WriteFaultFolder()
    {
        Disarm();
        if (mounted_)
            umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    WriteFaultFolder(const WriteFaultFolder&) = delete;
    WriteFaultFolder& operator=(const WriteFaultFolder&) = delete;

    bool IsReady() const { return dir_.isValid() && (kind_ == SizeLimit || mounted_); }
    QString Path() const { return dir_.path(); }
    QString FilePath(const QString& name) const { return dir_.filePath(name); }

    void Arm()
    {
        if (kind_ == SizeLimit) {
            oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &oldLimit_);
            rlimit small = oldLimit_;
            small.rlim_cur = sizeLimit_;
            setrlimit(RLIMIT_FSIZE, &small);
        } else {
            // Page by page until nothing more fits.
            QFile filler(FilePath(FillerName));
            if (filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                const QByteArray page(4096, 'f');
                while (filler.write(page) == page.size()) {
                }
            }
        }
        armed_ = true;
    }

    void Disarm()
    {
        if (!armed_)
            return;
        if (kind_ == SizeLimit) {
            setrlimit(RLIMIT_FSIZE, &oldLimit_);
            std::signal(SIGXFSZ, oldSignal_);
        } else {
            QFile::remove(FilePath(FillerName));
        }
        armed_ = false;
    }

    // The files in the folder, hidden ones included, without the filler.
    QStringList Files() const
    {
        QStringList files = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        files.removeAll(FillerName);
        return files;
    }

private:
    static constexpr const char* FillerName = "filler";

    Kind kind_;
    rlim_t sizeLimit_;
    QTemporaryDir dir_;
    bool mounted_ = false;
    bool armed_ = false;
    rlimit oldLimit_{};
    void (*oldSignal_)(int) = SIG_DFL;
};

// Puts `bytes` into a new file at `path`.
inline bool PutFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// The rows of a write-fault test: each kind of fault at sizes below and above the 16 KB of Qt's write buffer, which
// holds a smaller file until it is closed. Columns "kind" (a WriteFaultFolder::Kind) and "bytes" (the size to write).
inline void AddWriteFaultRows()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("bytes");
    for (int bytes : {600, 10000, 40000})
        QTest::addRow("full disk, %d bytes", bytes) << int(WriteFaultFolder::FullDisk) << bytes;
    for (int bytes : {2000, 10000, 40000})
        QTest::addRow("size limit, %d bytes", bytes) << int(WriteFaultFolder::SizeLimit) << bytes;
}
