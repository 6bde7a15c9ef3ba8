#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Steam's own installation folder, as the system records it: on Windows the "InstallPath"
// value of HKLM\SOFTWARE\WOW6432Node\Valve\Steam, else of HKLM\SOFTWARE\Valve\Steam; on Linux
// the first of Steam's usual folders that holds a steamapps folder. Nothing when Steam is not
// found. UTF-8 text, used as written.
std::optional<std::string> steam_install_path();

// The name under which `folder` (UTF-8 text) holds its steamapps folder. Linux libraries may
// spell it "SteamApps" or otherwise; Windows ignores letter case, so there it is always
// "steamapps". "steamapps" as well when the folder holds no such entry.
std::string steamapps_name(const std::string &folder);

// Where Steam keeps its own copy of the user's registry values, on a system without a registry:
// "~/.steam/registry.vdf" on Linux. Nothing on Windows, where the values are in the registry.
std::optional<std::string> steam_registry_file();

// Windows only: a number that Steam keeps for the signed-in user under
// HKCU\Software\Valve\Steam, in `subkey` below it (empty: that key itself); nothing when the
// value is missing or not a DWORD. Steam elsewhere keeps the same values in its registry.vdf.
std::optional<std::uint32_t> steam_user_number(std::string_view subkey, std::string_view name);

} // namespace platform
