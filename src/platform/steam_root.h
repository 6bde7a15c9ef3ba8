#pragma once

#include <optional>
#include <string>

namespace platform {

// Steam's own installation folder, as the system records it: on Windows the "InstallPath"
// value of HKLM\SOFTWARE\WOW6432Node\Valve\Steam, else of HKLM\SOFTWARE\Valve\Steam; on Linux
// the first of Steam's usual folders that holds a steamapps folder. Nothing when Steam is not
// found. UTF-8 text, used as written.
std::optional<std::string> steam_install_path();

} // namespace platform
