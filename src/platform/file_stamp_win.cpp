/*
 * Asks Win32 for a path's attributes or handle information and joins the 32-bit halves it returns
 * into 64-bit values, with an empty result on failure.
 */
#include "platform/file_stamp.h"

#include <windows.h>

namespace platform {

std::optional<FileStamp> file_stamp(const std::filesystem::path &path)
{
    WIN32_FILE_ATTRIBUTE_DATA info {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    // The high half is widened before the shift, because shifting 32 bits by 32 is undefined; high
    // 1, low 0 gives 4,294,967,296.
    const std::uint64_t size = (std::uint64_t { info.nFileSizeHigh } << 32) | info.nFileSizeLow;
    const std::int64_t since_1601 = static_cast<std::int64_t>(
        (std::uint64_t { info.ftLastWriteTime.dwHighDateTime } << 32) | info.ftLastWriteTime.dwLowDateTime);
    // FILETIME counts 100 ns steps from 1601-01-01.
    constexpr std::int64_t kSteps1601To1970 = 116'444'736'000'000'000;
    // 116,444,736,010,000,000 steps leave 10,000,000, or 1,000,000,000 ns: one second into 1970.
    // Earlier times come out negative.
    return FileStamp { size, (since_1601 - kSteps1601To1970) * 100 };
}

std::optional<FolderIdentity> folder_identity(const std::filesystem::path &path)
{
    // Opening a folder takes backup semantics; links and junctions are followed.
    const HANDLE handle
        = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info {};
    const BOOL known = GetFileInformationByHandle(handle, &info);
    // Closed before the result is checked, so neither return below leaks the handle.
    CloseHandle(handle);
    // The open succeeds for plain files too, so the attribute decides.
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::nullopt;
    return FolderIdentity { info.dwVolumeSerialNumber,
        (std::uint64_t { info.nFileIndexHigh } << 32) | info.nFileIndexLow };
}

} // namespace platform
