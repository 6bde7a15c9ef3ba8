/*
 * Finds Steam by probing folders built from HOME and XDG_DATA_HOME. steam_install_path tries its
 * candidates in order and takes the first in which existing_steamapps finds a matching directory,
 * so a Steam folder without one is passed over. steamapps_name runs the same search on a given
 * folder to report the spelling on disk. Nothing is kept between calls, so a changed environment
 * or disk shows at the next one.
 */
#include "platform/paths.h"
#include "platform/steam_root.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view kSteamApps = "steamapps";

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    // With both end iterators given, std::equal also compares lengths: "SteamApps" matches,
    // "steamapps2" does not.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::optional<std::string> usable_env(std::string_view name, bool must_be_absolute)
{
    auto value = env(name);
    if (!value || value->empty() || (must_be_absolute && value->front() != '/'))
        return std::nullopt;
    return value;
}

// The steamapps folder's name inside `folder` as the disk spells it; nothing when it has none.
std::optional<std::string> existing_steamapps(const std::string &folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The usual spelling is tried first, which spares listing the folder and lets it win when
    // "SteamApps" lies beside it.
    if (fs::is_directory(path_from_utf8(folder + '/' + std::string(kSteamApps)), error))
        return std::string(kSteamApps);
    // The error_code forms end the loop at an unreadable or absent folder instead of throwing, so
    // the caller can go on to its next candidate.
    for (fs::directory_iterator it(path_from_utf8(folder), error), end; !error && it != end; it.increment(error)) {
        const std::string name = path_to_utf8(it->path().filename());
        std::error_code kind_error;
        if (equals_ignoring_ascii_case(name, kSteamApps) && it->is_directory(kind_error))
            return name;
    }
    return std::nullopt;
}

} // namespace

std::string steamapps_name(const std::string &folder)
{
    return existing_steamapps(folder).value_or(std::string(kSteamApps));
}

std::optional<std::string> steam_install_path()
{
    try {
        const auto home = usable_env("HOME", false);
        // The XDG rules ignore an empty or relative value.
        const auto data_home = usable_env("XDG_DATA_HOME", true);

        std::vector<std::string> candidates;
        if (home) {
            candidates.push_back(*home + "/.steam/steam");
            candidates.push_back(*home + "/.steam/root");
        }
        // A usable XDG_DATA_HOME replaces ~/.local/share here; the two are never both tried.
        if (data_home)
            candidates.push_back(*data_home + "/Steam");
        else if (home)
            candidates.push_back(*home + "/.local/share/Steam");
        if (home) {
            candidates.push_back(*home + "/.steam/debian-installation");
            candidates.push_back(*home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam");
            candidates.push_back(*home + "/snap/steam/common/.local/share/Steam");
        }
        for (const auto &folder : candidates) {
            if (existing_steamapps(folder))
                return folder;
        }
    } catch (...) {
        // Unreadable surroundings mean no Steam, never a failure of the caller.
    }
    return std::nullopt;
}

std::optional<std::string> steam_registry_file()
{
    const auto home = usable_env("HOME", true);
    if (!home)
        return std::nullopt;
    return *home + "/.steam/registry.vdf";
}

} // namespace platform
