#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the settings page shows and changes of the application's own data, without Qt.
namespace library {

// Bytes of the regular files in the download cache (links not followed); nothing while there
// is no cache folder.
std::optional<std::uint64_t> cache_size();
// Removes the download cache, as much of it as can be removed: a file held open by a running
// job, or protected, stays with the folders above it.
void clear_cache();
// The Steam path the user saved: one more place where games are looked for (empty: none).
void use_steam_path(const std::string &path);

} // namespace library
