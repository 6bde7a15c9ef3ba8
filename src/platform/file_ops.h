#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

// Copies a file over `to` (replacing it), keeping the source's time stamps and attributes.
// The copy is written under a temporary name beside `to` and renamed over it only when
// complete, so `to` is never seen half-written. Returns false and sets `error` on failure;
// never throws.
bool copy_file_keep_times(const std::filesystem::path &from, const std::filesystem::path &to, std::error_code &error);

// A name beside `target`, not in use a moment ago, for a file that will replace it by renaming.
std::filesystem::path temp_path_beside(const std::filesystem::path &target);

// The cause of a failed file operation in Czech words, for the user ("přístup odepřen").
std::string describe_error(const std::error_code &error);

} // namespace platform
