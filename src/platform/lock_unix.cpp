#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

FileLock::~FileLock()
{
    unlock();
}

FileLock::Outcome FileLock::try_lock(const std::filesystem::path &file, std::error_code &error)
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

void FileLock::unlock()
{
    if (handle_ == invalid)
        return;
    // Closing the descriptor releases the lock.
    ::close(static_cast<int>(handle_));
    handle_ = invalid;
}

} // namespace platform
