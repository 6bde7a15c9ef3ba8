#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// Copies a file over `to` (replacing it), keeping the source's time stamps and attributes.
// The copy is written under a temporary name beside `to` and renamed over it only when
// complete, so `to` is never seen half-written. Returns false and sets `error` on failure;
// never throws.
bool copy_file_keep_times(const std::filesystem::path &from, const std::filesystem::path &to, std::error_code &error);

// The whole of a small regular file, or nothing. Opened without waiting (a FIFO never blocks for
// a writer) and accepted only as a regular file of at most `max_bytes`, read no further than
// that: a FIFO, a device, a folder, a file that grows past the limit count as unreadable.
std::optional<std::string> read_small_file(const std::filesystem::path &path, std::size_t max_bytes);

// Whether a new file can be made in `folder`: creates one under a fresh name and removes it.
bool probe_writable(const std::filesystem::path &folder, std::error_code &error);

// A name beside `target`, not in use a moment ago, for a file that will replace it by renaming.
std::filesystem::path temp_path_beside(const std::filesystem::path &target);

// Makes `folder` with its missing parents, for the user alone: on Linux the folder itself must be
// a real folder (no link) owned by the user, and is left with mode 0700. On Windows a folder
// under the user's own TEMP is private already. Returns false and sets `error` on failure.
bool make_private_folder(const std::filesystem::path &folder, std::error_code &error);

// The cause of a failed file operation in Czech words, for the user ("přístup odepřen").
std::string describe_error(const std::error_code &error);

} // namespace platform
