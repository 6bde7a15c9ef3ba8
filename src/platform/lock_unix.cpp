#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileLock::~FileLock()
{
    unlock();
}

namespace {

// Whether `file` still names the open file `fd`: its holder may have removed it meanwhile.
bool still_named(int fd, const std::filesystem::path &file)
{
    struct stat opened {
    };
    struct stat named {
    };
    return ::fstat(fd, &opened) == 0 && ::lstat(file.c_str(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

} // namespace

FileLock::Outcome FileLock::try_lock(const std::filesystem::path &file, std::error_code &error)
{
    // A holder that removes the file as it lets go makes a locker that opened the old one try
    // again; a few rounds are plenty, each holder removing at most once.
    for (int round = 0; round < 8; ++round) {
        const Outcome outcome = try_lock_once(file, error);
        if (outcome != Outcome::held || still_named(static_cast<int>(handle_), file))
            return outcome;
        unlock();
    }
    return Outcome::busy;
}

FileLock::Outcome FileLock::try_lock_once(const std::filesystem::path &file, std::error_code &error)
{
    error.clear();
    unlock();
    // Read-only and readable by all: flock needs no more, and a game's lock file in a Steam
    // library that two users share must serve the user who did not make it too.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        error = { errno, std::generic_category() };
        return Outcome::failed;
    }
    // flock belongs to the open file, not to the process: two opens in one process exclude
    // each other too, as two windows' jobs must.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int cause = errno;
        ::close(fd);
        if (cause == EWOULDBLOCK)
            return Outcome::busy;
        error = { cause, std::generic_category() };
        return Outcome::failed;
    }
    handle_ = fd;
    return Outcome::held;
}

void FileLock::unlock_and_remove(const std::filesystem::path &file)
{
    // Only the name that leads to the locked file goes: the lock keeps anyone else from
    // removing or replacing it meanwhile.
    if (handle_ != invalid && still_named(static_cast<int>(handle_), file))
        ::unlink(file.c_str());
    unlock();
}

void FileLock::unlock()
{
    if (handle_ == invalid)
        return;
    // Closing the descriptor releases the lock.
    ::close(static_cast<int>(handle_));
    handle_ = invalid;
}

} // namespace platform
