#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// A file's size and last-write time, as one call to the system gives them: cheap enough to
// ask for every file of every card. Links are followed.
struct FileStamp {
    std::uint64_t size = 0;
    // Nanoseconds since 1970-01-01 UTC (the system's own resolution: 1 ns on Linux, 100 ns on
    // Windows).
    std::int64_t modified_ns = 0;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// Nothing when the path names no regular file or cannot be examined.
std::optional<FileStamp> file_stamp(const std::filesystem::path &path);

// Which folder a path leads to, as the system tells folders apart (device and inode; volume and
// file index on Windows): two spellings of one folder, through links or not, have one identity.
// One call to the system on Linux. Nothing when the path names no folder.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;

    friend bool operator==(const FolderIdentity &, const FolderIdentity &) = default;
};
std::optional<FolderIdentity> folder_identity(const std::filesystem::path &path);

} // namespace platform
