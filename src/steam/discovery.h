#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The game folder of a Steam application, found through Steam's own records (registry or
// usual folders, "libraryfolders.vdf", the app manifests), or nothing. Reads everything
// afresh on every call; safe to call from any thread. Never throws.
std::optional<std::string> find_steam_game(const std::string &steam_id);

// The game as its manifest describes it: the folder, and what Steam says of the installed
// build. Found exactly as find_steam_game finds it.
struct SteamApp {
    std::string folder;
    // The installed build's number, as Steam writes it; changes with every update applied.
    std::optional<std::string> buildid;
    // Steam's state bits; nothing when the manifest has none, and none set (0, busy) when its
    // state is not a number.
    std::optional<std::uint64_t> state_flags;
};
std::optional<SteamApp> find_steam_app(const std::string &steam_id);

// Steam's library folders (each its steamapps folder), in the order find_steam_app searches
// them, as Steam's records list them now. A look over many games reads them once and passes
// them to the overload below, which still reads each game's manifest afresh. Never throws.
std::vector<std::string> steam_libraries();
std::optional<SteamApp> find_steam_app(const std::string &steam_id, const std::vector<std::string> &libraries);

// Whether Steam is working on the game: its state lacks "fully installed" (4) or holds
// "update running" (256), "update paused" (512), "update started" (1024) or "uninstalling"
// (2048). A manifest without a state is taken as at rest; one whose state is not a number is
// not.
bool steam_is_busy(const std::optional<std::uint64_t> &state_flags);

// The Steam path the user saved on the settings page (empty: none). Searched as one more
// library after Steam's own, or alone when Steam itself is not found. Thread-safe.
void set_steam_path_override(std::string path);
std::string steam_path_override();

// The steamapps folder of a library the user names: the folder itself when it is a steamapps
// folder (by its name, in any letter case), else the steamapps folder inside it; nothing when
// it is neither. Never throws.
std::optional<std::string> library_steamapps(const std::string &path);

// What discovery takes from Steam's two kinds of records, as text already read: the library
// paths a "libraryfolders.vdf" lists, in its current form or the one before 2021, with Steam's
// escapes undone ("D:\\Games" is D:\Games), in order, and the game folder name an app
// manifest gives (its "installdir", when that is one plain folder name). Keys ignore letter
// case and the first of two equal keys counts. Bytes that are not UTF-8 are kept as they are.
// Of text that breaks the format, what was read before the break counts, as Steam counts it:
// the libraries listed before it, and a manifest's folder only when its "installdir" and
// "StateFlags" both came before it.
std::vector<std::string> listed_library_paths(std::string_view library_list);
std::optional<std::string> manifest_install_folder(std::string_view manifest);

namespace steam {
// Whether a manifest's "installdir" names one folder inside "common": not empty, not "." or
// "..", without "/" or "\", and neither absolute nor bound to a drive. Anything else would lead
// the job outside the Steam library.
bool is_plain_folder_name(std::string_view name);
} // namespace steam
