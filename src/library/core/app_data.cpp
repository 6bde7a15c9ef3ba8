/*
 * Measures and empties the download cache and passes the saved Steam path on to the Steam lookup.
 * Both cache functions ask the platform layer for the folder and walk it recursively without
 * following links. Both swallow exceptions, so trouble shows as no size, or as a cache that is
 * only partly cleared.
 */
#include "library/core/app_data.h"

#include "platform/paths.h"
#include "steam/discovery.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace library {

namespace {

// Whatever cannot be read (or vanishes while a job writes beside us) counts as nothing.
std::uint64_t size_of(const fs::path &path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::is_regular_file(status)) {
        const std::uintmax_t size = fs::file_size(path, error);
        return error ? 0 : size;
    }
    if (!fs::is_directory(status))
        return 0;
    std::uint64_t total = 0;
    // The condition sees an error from the constructor as well as from increment, so a folder that
    // fails midway still counts what was summed before.
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        total += size_of(it->path());
    return total;
}

void remove_what_can_be_removed(const fs::path &path)
{
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(path, error))) {
        // Children are collected before the first removal, since it is unspecified whether a
        // running iterator notices entries deleted meanwhile.
        std::vector<fs::path> children;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            children.push_back(it->path());
        for (const fs::path &child : children)
            remove_what_can_be_removed(child);
    }
    // Fails on a folder where a child stayed, which keeps its parents too.
    fs::remove(path, error);
}

} // namespace

std::optional<std::uint64_t> cache_size()
{
    try {
        const auto folder = platform::cache_folder();
        std::error_code error;
        if (!folder || !fs::exists(fs::symlink_status(*folder, error)))
            return std::nullopt;
        return size_of(*folder);
    } catch (...) {
        return std::nullopt;
    }
}

void clear_cache()
{
    try {
        if (const auto folder = platform::cache_folder())
            remove_what_can_be_removed(*folder);
    } catch (...) {
        // What could not be removed stays; the size shown says how much.
    }
}

void use_steam_path(const std::string &path)
{
    set_steam_path_override(path);
}

} // namespace library
