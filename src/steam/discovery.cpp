#include "steam/discovery.h"

#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/steam_root.h"
#include "steam/vdf_scan.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

std::mutex override_mutex;
std::string override_text;

// Joins with the system's own separator, as plain text: a part keeps its own separators, and a
// part that looks absolute is still put under the first (std::filesystem would replace it).
std::string join(std::string_view folder, std::string_view part)
{
    std::string joined;
    joined.reserve(folder.size() + 1 + part.size());
    joined.append(folder);
    joined.push_back(static_cast<char>(std::filesystem::path::preferred_separator));
    joined.append(part);
    return joined;
}

// Far above any real "libraryfolders.vdf" or app manifest (a few KiB each).
constexpr std::size_t kMaxRecordBytes = 4 * 1024 * 1024;

// A record that cannot be opened or read, is not a regular file or is larger than the limit
// counts as absent (and so does one that is not UTF-8, below): Steam's folders are the user's, and a FIFO, a device or
// a huge file there must not stall the interface thread, which reads these records.
std::optional<std::string> read_record(const std::string &path)
{
    return platform::read_small_file(platform::path_from_utf8(path), kMaxRecordBytes);
}

void append_unique(std::vector<std::string> &libraries, std::string library)
{
    if (std::find(libraries.begin(), libraries.end(), library) == libraries.end())
        libraries.push_back(std::move(library));
}

// The saved path may name a steamapps folder itself, or a folder holding one (a library
// folder or Steam's own folder).
std::string override_library(const std::string &path)
{
    std::string inner = join(path, platform::steamapps_name(path));
    std::error_code error;
    if (std::filesystem::is_directory(platform::path_from_utf8(inner), error))
        return inner;
    return path;
}

std::optional<std::uint64_t> state_flags_of(std::string_view manifest)
{
    const auto values = steam::quoted_values(manifest, "StateFlags", 1);
    if (values.empty() || values.front().size() > 19)
        return std::nullopt;
    std::uint64_t flags = 0;
    for (const char c : values.front()) {
        if (c < '0' || c > '9')
            return std::nullopt;
        flags = flags * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return flags;
}

} // namespace

std::vector<std::string> steam_libraries()
{
    try {
        std::vector<std::string> libraries;
        if (const auto steam = platform::steam_install_path()) {
            const std::string own = join(*steam, platform::steamapps_name(*steam));
            libraries.push_back(own);
            if (const auto folders = read_record(join(own, "libraryfolders.vdf"))) {
                for (const std::string &folder : listed_library_paths(*folders))
                    append_unique(libraries, join(folder, platform::steamapps_name(folder)));
            }
        }
        if (const std::string saved = steam_path_override(); !saved.empty())
            append_unique(libraries, override_library(saved));
        return libraries;
    } catch (...) {
        // Steam's records are outside our control; whatever goes wrong reading them means
        // no library is known.
        return {};
    }
}

std::optional<SteamApp> find_steam_app(const std::string &steam_id)
{
    return find_steam_app(steam_id, steam_libraries());
}

std::optional<SteamApp> find_steam_app(const std::string &steam_id, const std::vector<std::string> &libraries)
{
    try {
        const std::string manifest = "appmanifest_" + steam_id + ".acf";
        for (const std::string &library : libraries) {
            const auto text = read_record(join(library, manifest));
            if (!text)
                continue;
            const auto folder = manifest_install_folder(*text);
            if (!folder)
                continue;
            SteamApp app { join(join(library, "common"), *folder), std::nullopt, state_flags_of(*text) };
            if (const auto build = steam::quoted_values(*text, "buildid", 1); !build.empty())
                app.buildid = std::string(build.front());
            return app;
        }
    } catch (...) {
        // Steam's records are outside our control; whatever goes wrong reading them means
        // the game is not found.
    }
    return std::nullopt;
}

std::vector<std::string> listed_library_paths(std::string_view library_list)
{
    std::vector<std::string> paths;
    if (!steam::is_valid_utf8(library_list))
        return paths;
    // Paths are used as written: escaped backslashes stay doubled, which Windows reads as
    // single separators.
    for (const std::string_view path : steam::quoted_values(library_list, "path"))
        paths.emplace_back(path);
    return paths;
}

std::optional<std::string> manifest_install_folder(std::string_view manifest)
{
    if (!steam::is_valid_utf8(manifest))
        return std::nullopt;
    const auto folder = steam::quoted_values(manifest, "installdir", 1);
    if (folder.empty() || !steam::is_plain_folder_name(folder.front()))
        return std::nullopt;
    return std::string(folder.front());
}

std::optional<std::string> find_steam_game(const std::string &steam_id)
{
    auto app = find_steam_app(steam_id);
    if (!app)
        return std::nullopt;
    return std::move(app->folder);
}

bool steam_is_busy(const std::optional<std::uint64_t> &state_flags)
{
    constexpr std::uint64_t kFullyInstalled = 4;
    constexpr std::uint64_t kWorking = 256 | 512 | 1024 | 2048;
    return state_flags && ((*state_flags & kFullyInstalled) == 0 || (*state_flags & kWorking) != 0);
}

void set_steam_path_override(std::string path)
{
    const std::lock_guard lock(override_mutex);
    override_text = std::move(path);
}

std::string steam_path_override()
{
    const std::lock_guard lock(override_mutex);
    return override_text;
}
