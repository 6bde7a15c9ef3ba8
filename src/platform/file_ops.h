#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// Copies a file over `to` (replacing it), keeping the source's time stamps and attributes.
// Returns false and sets `error` on failure; never throws.
bool copy_file_keep_times(const std::filesystem::path &from, const std::filesystem::path &to,
                          std::error_code &error);

} // namespace platform
