#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One file of a translation: its path under the mode's folder ("/" separated) and its
// link on the file host.
struct GameFile {
    std::string file;
    std::string download_url;
};

// One catalogue record. Optional members are keys that an entry may leave out; readers apply
// the defaults (see the accessors below).
struct GameEntry {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> icon;
    std::optional<std::string> engine;
    std::string steam_id;
    std::optional<std::string> install_dir;
    std::optional<std::string> file;
    std::optional<std::string> download_url;
    std::optional<std::vector<GameFile>> files;
    std::optional<std::string> install_mode;
    std::optional<std::string> paks_subdir;
    std::optional<std::string> translation_type;
    std::optional<std::string> game_version;
    std::string version;
};

extern const std::vector<GameEntry> GAMES_CATALOG;

// The catalogue's entry with this id, or nullptr.
const GameEntry *find_game(std::string_view id);

// The entry's files: its `files` list when it has one (even an empty one), otherwise the one
// file made of its own `file` and `download_url`.
std::vector<GameFile> get_game_files(const GameEntry &game);

// Only "unreal_pak" adds files; every other mode, and none, replaces game files.
inline constexpr std::string_view kUnrealPak = "unreal_pak";
std::string install_mode(const GameEntry &game);
bool is_pak_mode(const GameEntry &game);
// `install_dir`, empty when absent.
std::string install_dir(const GameEntry &game);
// The folder under the game folder that receives added files: `paks_subdir`, else `install_dir`.
std::string paks_dir(const GameEntry &game);
