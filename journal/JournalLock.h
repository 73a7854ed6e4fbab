#pragma once

#include <QString>

// Keeps a race journal to one program at a time: an exclusive flock() on a
// lock file beside it, held for the whole run. The kernel drops the lock when
// the process ends, however it ends, so a crash or a kill leaves no stale lock
// behind, and a process id that a later boot gives out again means nothing.
class JournalLock
{
public:
    // Locks `path`, creating the file and its folder when needed.
    explicit JournalLock(const QString& path);
    ~JournalLock();
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

    // Another running program holds the lock. A lock file that cannot be made
    // at all is not one: the journal then reports its own error.
    bool HeldElsewhere() const { return heldElsewhere_; }

private:
    int fd_ = -1;
    bool heldElsewhere_ = false;
};
