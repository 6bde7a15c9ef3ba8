// libFuzzer target: the catalogue reader on any bytes. What it accepts must keep every rule that
// protects the game folders and the state folder, whatever the bytes were.
#include "catalogue/catalogue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

// Checked part by part: "..a" and "a..b" are ordinary names, only a part that is "." or ".." (or
// empty, from a leading, doubled or trailing "/") climbs or means the folder itself.
bool safe_path(std::string_view path)
{
    if (path.empty() || path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
        return false;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const CatalogueRead read = read_catalogue(text);
    if (!read.catalogue)
        return 0;
    if (read.catalogue->games.size() > kCatalogueMaxEntries)
        std::abort();
    if (const auto &release = read.catalogue->application) {
        for (const auto *build : { &release->windows, &release->linux_archive }) {
            if (*build && (!(*build)->url.starts_with("https://") || (*build)->sha256.size() != 64))
                std::abort();
        }
    }
    std::set<std::string> ids, steam_ids;
    for (const GameEntry &game : read.catalogue->games) {
        if (game.id.empty() || !ids.insert(game.id).second || game.id.find_first_of("./\\") != std::string::npos)
            std::abort();
        const std::size_t digits = game.steam_id.find_first_not_of('0');
        if (!steam_ids.insert(digits == std::string::npos ? "" : game.steam_id.substr(digits)).second)
            std::abort();
        for (const GameFile &file : get_game_files(game)) {
            if (!safe_path(file.file) || !file.download_url.starts_with("https://"))
                std::abort();
        }
        if (!install_dir(game).empty() && !safe_path(install_dir(game)))
            std::abort();
    }
    return 0;
}
