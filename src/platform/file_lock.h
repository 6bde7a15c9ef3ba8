#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// An exclusive lock on a lock file, taken with the system's own locking, so that it holds
// across processes and ends with the process that holds it: a lock left by a process that died
// never blocks. The lock file itself stays on disk; removing it would let two processes lock
// two different files of one name.
class FileLock final
{
public:
    enum class Outcome {
        held, // this object holds the lock now
        busy, // another holder has it
        failed, // the lock file could not be opened or locked; see the error
    };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Tries once, without waiting. The file is created when missing; a link in its place is
    // not followed.
    Outcome try_lock(const std::filesystem::path &file, std::error_code &error);
    bool held() const { return handle_ != invalid; }
    void unlock();

private:
    static constexpr long long invalid = -1;
    long long handle_ = invalid; // a descriptor or a HANDLE, by system
};

} // namespace platform
