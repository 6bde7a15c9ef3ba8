#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

// Steam's record of the games it runs, as it keeps it under HKCU\Software\Valve\Steam: on
// Windows in the registry, elsewhere in "registry.vdf". Steam clears it only when a game ends
// calmly, so it says something only while Steam itself runs.
struct SteamRunningRecord {
    // "RunningAppID"; nothing when absent or "0" (no game).
    std::optional<std::string> running_app_id;
    // The application numbers under "Apps" whose "Running" is a number other than 0.
    std::set<std::string> running_apps;

    bool operator==(const SteamRunningRecord &) const = default;
};

// The record in the text of a "registry.vdf" (path Registry/HKCU/Software/Valve/Steam, keys in
// any letter case). Nothing when the text is not that format or has no such path.
std::optional<SteamRunningRecord> read_registry_vdf(std::string_view text);

// The same, read from the current user's file (platform::steam_registry_file). Nothing when
// there is no such file or it cannot be read; never throws.
std::optional<SteamRunningRecord> read_user_registry_vdf();
