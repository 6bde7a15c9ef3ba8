#pragma once

#include "catalogue/app_version.h"

#include <string_view>

// Compiled-in settings of the application, kept in one place.
namespace app_settings {

inline constexpr std::string_view APP_VERSION = PREKLADY_VERSION_TEXT;
// The desktop entry's name without ".desktop", so that the desktop shows the window under the
// entry's icon.
inline constexpr std::string_view DESKTOP_ID = PREKLADY_DESKTOP_ID;

// Direct-download addresses of the two documents on the file host.
inline constexpr std::string_view VERSION_JSON_URL
    = "https://drive.usercontent.google.com/download?id=1PvVortanaVersionJson0000000000&export=download&confirm=t";
inline constexpr std::string_view CHANGELOG_URL
    = "https://drive.usercontent.google.com/download?id=1PvVortanaChangelogJson00000000&export=download&confirm=t";
// The maker's signed catalogue; PREKLADY_CATALOGUE_URL replaces the whole address.
inline constexpr std::string_view CATALOGUE_URL
    = "https://drive.usercontent.google.com/download?id=1PvVortanaCatalogueJson00000000&export=download&confirm=t";
inline constexpr std::string_view CATALOGUE_URL_ENV = "PREKLADY_CATALOGUE_URL";

// The file host's direct-download service (scheme, host and port); the environment variable
// PREKLADY_FILE_HOST replaces it for mirrors and tests.
inline constexpr std::string_view FILE_HOST = "https://drive.usercontent.google.com";
inline constexpr std::string_view FILE_HOST_ENV = "PREKLADY_FILE_HOST";
// A PEM file whose certificates are trusted in addition to the system's.
inline constexpr std::string_view EXTRA_CA_ENV = "PREKLADY_EXTRA_CA_FILE";

// The maker's channels.
inline constexpr std::string_view YOUTUBE_URL = "https://www.youtube.com/@vortana";
inline constexpr std::string_view YOUTUBE_DISPLAY = "youtube.com/@vortana";
inline constexpr std::string_view DISCORD_URL = "https://discord.gg/vortana";
inline constexpr std::string_view DONATE_URL = "https://ko-fi.com/vortana";
inline constexpr std::string_view SUPPORT_MAIL = "preklady.vortana@gmail.com";

inline constexpr std::string_view SIDEBAR_SIGNATURE = "Překlady od VORTANA";
inline constexpr std::string_view CREDIT_LINE = "© 2026 VORTANA · Češtiny pro Steam hry";

} // namespace app_settings
