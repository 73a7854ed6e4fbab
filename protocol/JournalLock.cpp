#include "protocol/JournalLock.h"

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
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        m_heldElsewhere = errno == EWOULDBLOCK;
        ::close(m_fd);
        m_fd = -1;
    }
}

JournalLock::~JournalLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
