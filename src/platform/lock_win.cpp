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

FileLock::Outcome FileLock::try_lock(const std::filesystem::path &file, std::error_code &error)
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

void FileLock::unlock()
{
    if (handle_ == invalid)
        return;
    // Closing the handle releases the lock; the system also does so when the process ends.
    CloseHandle(as_handle(handle_));
    handle_ = invalid;
}

} // namespace platform
