/*
 * Each query makes one stat call and turns a failure or the wrong kind of entry into an empty
 * result.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

namespace platform {

std::optional<FileStamp> file_stamp(const std::filesystem::path &path)
{
    struct stat info {
    };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Widening the seconds first keeps the product in 64 bits; 2 s and 5 ns give 2,000,000,005.
    return FileStamp { static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec };
}

std::optional<FolderIdentity> folder_identity(const std::filesystem::path &path)
{
    struct stat info {
    };
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    // Inode numbers repeat across devices, so both are needed.
    return FolderIdentity { static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino) };
}

} // namespace platform
