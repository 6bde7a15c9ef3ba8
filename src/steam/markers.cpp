#include "steam/markers.h"

#include "platform/paths.h"
#include "steam/discovery.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path marker_in(const fs::path &state_folder, const GameEntry &game)
{
    return state_folder / platform::path_from_utf8(game.id + ".installed");
}

enum class Presence { present, absent, unknown };

Presence presence(const fs::path &path)
{
    std::error_code error;
    const bool exists = fs::exists(path, error);
    if (error)
        return Presence::unknown;
    return exists ? Presence::present : Presence::absent;
}

} // namespace

bool is_installed(const GameEntry &game)
{
    try {
        const auto state_folder = platform::state_folder();
        if (!state_folder || presence(marker_in(*state_folder, game)) != Presence::present)
            return false;

        const auto folder = find_steam_game(game.steam_id);
        if (!folder)
            return false;
        const fs::path game_folder = platform::path_from_utf8(*folder);

        // The replace modes leave a backup beside every file they replaced; the pak mode only
        // adds files, so those files themselves are the evidence.
        const bool pak = is_pak_mode(game);
        const fs::path base = game_folder / platform::path_from_utf8(pak ? paks_dir(game) : install_dir(game));
        for (const GameFile &file : get_game_files(game)) {
            const fs::path evidence = base / platform::path_from_utf8(pak ? file.file : file.file + ".backup");
            switch (presence(evidence)) {
            case Presence::present:
                continue;
            case Presence::absent:
                mark_installed(game, false);
                return false;
            case Presence::unknown:
                // The disk could not say; that contradicts nothing, so the marker stays.
                return false;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool mark_installed(const GameEntry &game, bool installed)
{
    try {
        const auto folder = platform::state_folder();
        if (!folder)
            return false;
        std::error_code error;
        fs::create_directories(*folder, error);
        if (error)
            return false;
        const fs::path marker = marker_in(*folder, game);
        if (installed) {
            std::ofstream out(marker, std::ios::binary | std::ios::trunc);
            out.write(game.version.data(), static_cast<std::streamsize>(game.version.size()));
            out.close();
            return !out.fail();
        }
        fs::remove(marker, error);
        return !error;
    } catch (...) {
        return false;
    }
}
