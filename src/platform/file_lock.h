#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// An exclusive lock on a lock file, taken with the system's own locking, so that it holds
// across processes and ends with the process that holds it: a lock left by a process that died
// never blocks. The lock file stays on disk unless its holder removes it with unlock_and_remove:
// a process that opened the old file meanwhile and locks it after the holder lets go would hold
// a file no longer at that name while a third locks a new one, so try_lock, once it has the
// lock, checks that the name still leads to the file it locked, and otherwise tries again with
// the file now there.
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
    // Removes the lock file `file` (the one this object holds) while still holding it, then
    // lets go; only unlocks when it does not hold the lock or the file cannot be removed.
    void unlock_and_remove(const std::filesystem::path &file);

private:
    Outcome try_lock_once(const std::filesystem::path &file, std::error_code &error);

    static constexpr long long invalid = -1;
    long long handle_ = invalid; // a descriptor or a HANDLE, by system
};

} // namespace platform
