#include "journal/JournalLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

JournalLock::JournalLock(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The file stays when the lock ends: removing it could race with the next holder.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        heldElsewhere_ = errno == EWOULDBLOCK;
        ::close(fd_);
        fd_ = -1;
    }
}

JournalLock::~JournalLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}
