/*
 * Builds the GameState of a game from its marker, its install record, Steam's libraries and the
 * journal of an unfinished job. Both public reads end in the private read, and entries read with
 * one reader share its StatusScan. A detailed read adds Steam's view of the game and the check for
 * backups. The single status is chosen last, from the facts gathered before it.
 */
#include "library/core/game_state.h"

#include "install/core/job.h"
#include "platform/paths.h"
#include "steam/discovery.h"
#include "steam/install_record.h"
#include "steam/markers.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace library {

namespace {

// The switch names the enumerators without a default, so a compiler can warn when a new one is not
// mapped.
Record record_of(TranslationStatus::Record record)
{
    switch (record) {
    case TranslationStatus::Record::intact:
        return Record::intact;
    case TranslationStatus::Record::overwritten:
        return Record::overwritten;
    case TranslationStatus::Record::game_updated:
        return Record::game_updated;
    case TranslationStatus::Record::none:
        break;
    }
    return Record::none;
}

// By the files the last install replaced, as its record lists them: the catalogue may list
// others since, which were never installed and have no backup. Without a record, the
// catalogue's list.
Backups backups_of(const GameEntry &game, const SteamApp &app, const StatusScan &scan)
{
    if (is_pak_mode(game))
        return Backups::not_needed;
    std::vector<std::string> paths;
    const auto record
        = scan.state_folder() ? read_install_record_as_made(game, app.folder, *scan.state_folder()) : std::nullopt;
    if (record) {
        for (const InstallRecord::File &file : record->files)
            paths.push_back(file.path);
    } else {
        for (const GameFile &file : get_game_files(game))
            paths.push_back(file.file);
    }
    const fs::path base = platform::path_from_utf8(app.folder) / platform::path_from_utf8(install_dir(game));
    for (const std::string &path : paths) {
        std::error_code error;
        // One absent backup settles the answer, and a test that ends in an error counts as absent
        // too. An empty list of paths gives kept.
        if (!fs::exists(install_job::backup_path(base / platform::path_from_utf8(path)), error))
            return Backups::missing;
    }
    return Backups::kept;
}

SteamAppState app_state(const SteamApp &app)
{
    // Steam keeps every game in {library}/common/{folder}.
    const fs::path folder = platform::path_from_utf8(app.folder);
    // Two steps up from /games/steamapps/common/Foo give /games/steamapps.
    return { platform::path_to_utf8(folder.parent_path().parent_path()), app.folder, app.buildid,
        steam_is_busy(app.state_flags) };
}

} // namespace

StateReader::StateReader()
    : scan_(std::make_unique<StatusScan>())
{ }

// Defined here because unique_ptr needs the complete StatusScan to delete it, and the header only
// declares that class.
StateReader::~StateReader() = default;

bool StateReader::marked(const GameEntry &game) const
{
    return has_marker(game, *scan_);
}

bool StateReader::unfinished(const GameEntry &game) const
{
    return install_job::has_unfinished_job(game, *scan_);
}

GameState StateReader::read(const GameEntry &game) const
{
    return read(game, false);
}

GameState StateReader::read_detailed(const GameEntry &game) const
{
    return read(game, true);
}

GameState StateReader::read(const GameEntry &game, bool detailed) const
{
    GameState state;
    try {
        // Without a marker these fields keep their defaults: not installed, no record, no
        // versions.
        if (marked(game)) {
            const TranslationStatus status = translation_status(game, *scan_);
            state.installed = status.installed;
            state.record = record_of(status.record);
            state.recorded_build = status.recorded_build;
            state.current_build = status.current_build;
            state.installed_version = status.installed_version;
            state.newer_in_catalogue = status.newer_in_catalogue;
        }
        if (detailed) {
            // When Steam does not list the game, app stays empty and backups stays unknown.
            if (const auto app = find_steam_app(game.steam_id, scan_->steam_libraries())) {
                state.app = app_state(*app);
                state.backups = backups_of(game, *app, *scan_);
            }
        }
        const bool unfinished_job = unfinished(game);
        if (unfinished_job)
            state.unfinished_reason = install_job::unfinished_job_reason(game);
        // The first match wins: an unfinished job hides everything else, and a translation both
        // overwritten and outdated shows as overwritten. Only a detailed read can give not_found,
        // because after a list read an empty app merely means that Steam was not asked.
        state.status = unfinished_job ? Status::unfinished
            : state.overwritten()     ? Status::overwritten
            : state.outdated()        ? Status::outdated
            : state.installed         ? Status::installed
            : detailed && !state.app  ? Status::not_found
                                      : Status::not_installed;
    } catch (...) {
        // A state that could not be read is shown as nothing installed, as the installed test does.
    }
    return state;
}

GameState read_game_state(const GameEntry &game, bool detailed)
{
    // A reader for this call alone, so no earlier listing of the state folder is reused.
    const StateReader reader;
    return detailed ? reader.read_detailed(game) : reader.read(game);
}

} // namespace library
