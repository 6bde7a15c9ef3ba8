#include "steam/running_game.h"

#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/steam_root.h"

#include <algorithm>

namespace {

// The id becomes part of a registry path on Windows, so digits alone are let through; ten hold the
// largest 32-bit number, 4294967295.
bool is_app_id(const std::string &text)
{
    return !text.empty() && text.size() <= 10
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the process that Steam's record names is Steam: a pid in a stale record may since have
// gone to any other program. Steam runs from its own folder (its start script, too).
bool is_steam(std::uint64_t pid)
{
    const auto steam = platform::steam_install_path();
    return steam && platform::process_runs_from(pid, platform::path_from_utf8(*steam));
}

} // namespace

bool steam_says_running(const std::string &steam_id)
{
    if (!is_app_id(steam_id))
        return false;
    try {
        const SteamSession session = read_steam_session(steam_id);
        const bool recorded = session.record
            && (session.record->running_app_id == steam_id || session.record->running_apps.contains(steam_id));
        return recorded && session.steam_pid && is_steam(*session.steam_pid);
    } catch (...) {
        return false;
    }
}

std::optional<std::string> running_game_reason(
    const SteamApp &app, const std::string &steam_id, const std::string &name)
{
    bool runs = steam_says_running(steam_id);
    if (!runs && !app.folder.empty()) {
        try {
            runs = platform::process_running_inside(platform::path_from_utf8(app.folder)).has_value();
        } catch (...) { }
    }
    if (!runs)
        return std::nullopt;
    return "Hra " + name + " právě běží. Zavři ji a zkus to znovu.";
}
