#include "platform/file_lock.h"

#include <windows.h>

namespace platform {

namespace {

HANDLE as_handle(long long value)
{
    return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(value));
}

} // namespace

FileLock::~FileLock()
{
    unlock();
}

namespace {

// Whether the open lock file is on its way out: its holder marked it for removal as it let go.
// Windows removes the name only once every handle is closed, and until then no one can open it.
bool delete_pending(HANDLE handle)
{
    FILE_STANDARD_INFO info {};
    return GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) && info.DeletePending;
}

} // namespace

FileLock::Outcome FileLock::try_lock(const std::filesystem::path &file, std::error_code &error)
{
    // A holder that removes the file as it lets go makes a locker that opened the old one (or
    // cannot open it while the removal waits for the last handle) try again.
    for (int round = 0; round < 8; ++round) {
        if (round > 0)
            Sleep(1);
        const Outcome outcome = try_lock_once(file, error);
        if (outcome == Outcome::failed && error.value() == ERROR_ACCESS_DENIED)
            continue;
        if (outcome != Outcome::held)
            return outcome;
        if (!delete_pending(as_handle(handle_)))
            return outcome;
        unlock();
    }
    return error ? Outcome::failed : Outcome::busy;
}

FileLock::Outcome FileLock::try_lock_once(const std::filesystem::path &file, std::error_code &error)
{
    error.clear();
    unlock();
    // Shared for reading, writing and deleting: only the byte-range lock excludes. A reparse
    // point in the lock file's place is opened as itself, not followed.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = { static_cast<int>(GetLastError()), std::system_category() };
        return Outcome::failed;
    }
    OVERLAPPED whole {};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD cause = GetLastError();
        CloseHandle(handle);
        if (cause == ERROR_LOCK_VIOLATION || cause == ERROR_SHARING_VIOLATION || cause == ERROR_IO_PENDING)
            return Outcome::busy;
        error = { static_cast<int>(cause), std::system_category() };
        return Outcome::failed;
    }
    handle_ = static_cast<long long>(reinterpret_cast<INT_PTR>(handle));
    return Outcome::held;
}

void FileLock::unlock_and_remove(const std::filesystem::path &file)
{
    // Every open shares deletion, so the name can be removed while held; it goes once the last
    // handle closes. Where this user may not remove it (another user's file), it stays. The
    // handle is not opened for deletion itself, which another user's file might refuse.
    if (handle_ != invalid)
        DeleteFileW(file.c_str());
    unlock();
}

void FileLock::unlock()
{
    if (handle_ == invalid)
        return;
    // Closing the handle releases the lock; the system also does so when the process ends.
    CloseHandle(as_handle(handle_));
    handle_ = invalid;
}

} // namespace platform
