/*
 * Works out where a game's translation stands by combining its marker, its install record, Steam's
 * data on the app and the journal of an unfinished job into one GameState. A StateReader holds one
 * scan that its reads share; each read fills in the separate facts first and then picks a single
 * status from them by a fixed precedence. The helpers at the top translate the enums of the lower
 * layers into those of the library, and gather what a detailed read adds. An exception during a
 * read becomes the unreadable status.
 */
#include "library/core/game_state.h"

#include "install/core/job.h"
#include "platform/paths.h"
#include "steam/discovery.h"
#include "steam/install_record.h"
#include "steam/markers.h"
#include "steam/running_game.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace library {

namespace {

// Anything that isn't one of the three named findings ends as none, which neither overwritten()
// nor a card treats as a problem.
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
    // Has to come before the file checks: this mode replaces no originals, so looking for their
    // backups would report them missing.
    if (is_pak_mode(game))
        return Backups::not_needed;
    std::vector<std::string> paths;
    const auto record
        = scan.state_folder() ? read_install_record_as_made(game, app.folder, *scan.state_folder()) : std::nullopt;
    // The record wins even if the catalogue differs. If the record lists a.dat and the catalogue
    // now lists a.dat and b.dat, only the backup of a.dat is looked for.
    if (record) {
        for (const InstallRecord::File &file : record->files)
            paths.push_back(file.path);
    } else {
        for (const GameFile &file : get_game_files(game))
            paths.push_back(file.file);
    }
    // Listed paths are relative to the install folder inside the game's folder, and go through the
    // UTF-8 conversion so that names outside ASCII survive.
    const fs::path base = platform::path_from_utf8(app.folder) / platform::path_from_utf8(install_dir(game));
    for (const std::string &path : paths) {
        std::error_code error;
        // The overload with an error code doesn't throw: a backup that can't be examined counts as
        // missing, and does not make the whole state unreadable. One such file settles the answer;
        // an empty list gives kept.
        if (!fs::exists(install_job::backup_path(base / platform::path_from_utf8(path)), error))
            return Backups::missing;
    }
    return Backups::kept;
}

// A kind not named in the switch falls to failed, so the job still shows as an obstacle. The none
// case is passed through as it is; read() replaces it before it would get here.
Unfinished unfinished_of(install_job::UnfinishedJob::Kind kind)
{
    using Kind = install_job::UnfinishedJob::Kind;
    switch (kind) {
    case Kind::none:
        return Unfinished::none;
    case Kind::busy:
        return Unfinished::busy;
    case Kind::library_absent:
        return Unfinished::library_absent;
    case Kind::unreadable:
        return Unfinished::unreadable;
    case Kind::steam_busy:
        return Unfinished::steam_busy;
    case Kind::steam_changed:
        return Unfinished::steam_changed;
    case Kind::refused:
        return Unfinished::refused;
    case Kind::failed:
        break;
    }
    return Unfinished::failed;
}

SteamAppState app_state(const SteamApp &app)
{
    // Steam keeps every game in {library}/common/{folder}.
    const fs::path folder = platform::path_from_utf8(app.folder);
    // Two steps up from the game's folder: /games/steamapps/common/Foo gives /games/steamapps.
    // This relies on the path having no trailing separator, since the first step would then only
    // remove that.
    return { platform::path_to_utf8(folder.parent_path().parent_path()), app.folder, app.buildid,
        steam_is_busy(app.state_flags) };
}

} // namespace

StateReader::StateReader()
    : scan_(std::make_unique<StatusScan>())
{ }

// Defined here and not in the header, where StatusScan is only declared: unique_ptr needs the
// complete type to delete it.
StateReader::~StateReader() = default;

bool StateReader::marked(const GameEntry &game) const
{
    return has_marker(game, *scan_);
}

// Tells only that a journal is there, from the shared scan. What stands in its way is found by
// install_job::unfinished_job(), which read() calls only after this says yes.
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
        // Without a marker the installed fields keep their defaults, so overwritten() and
        // outdated() are both false.
        if (marked(game)) {
            const TranslationStatus status = translation_status(game, *scan_);
            state.installed = status.installed;
            state.record = record_of(status.record);
            state.recorded_build = status.recorded_build;
            state.current_build = status.current_build;
            state.installed_version = status.installed_version;
            state.newer_in_catalogue = status.newer_in_catalogue;
        }
        // What would refuse a job: for the list only of a game with a translation (its
        // uninstall, repair or update), where the app is one lookup more; a detailed read also
        // looks at the running processes.
        if (detailed || state.installed) {
            // If Steam doesn't list the app, both busy flags stay false, and in a detailed read
            // the app stays empty, which is what not_found is decided by below.
            if (const auto app = find_steam_app(game.steam_id, scan_->steam_libraries())) {
                const SteamAppState app_now = app_state(*app);
                state.steam_busy = app_now.busy;
                // The detailed check needs the app and the game's name, an empty one if the
                // catalogue has none; the list makes do with Steam's own word. The two can
                // therefore disagree about the same game at the same moment.
                state.game_running = detailed
                    ? running_game_reason(*app, game.steam_id, game.name.value_or(std::string())).has_value()
                    : steam_says_running(game.steam_id);
                if (detailed) {
                    state.app = app_now;
                    state.backups = backups_of(game, *app, *scan_);
                }
            }
        }
        const bool unfinished_job = unfinished(game);
        // Asked whether or not the game is installed: a job may have ended before the marker was
        // written, or after it was removed.
        if (unfinished_job) {
            const install_job::UnfinishedJob job = install_job::unfinished_job(game);
            state.unfinished_reason = job.reason;
            // A journal gone between the two looks is left for the next read.
            state.unfinished_kind
                = job.kind == install_job::UnfinishedJob::Kind::none ? Unfinished::failed : unfinished_of(job.kind);
        }
        // The first match wins, so the order is the rule: an unfinished job comes before
        // everything, then what blocks a job now, then what needs the user. An overwritten game
        // that is running gets game_running, yet overwritten() still holds, so needs_attention()
        // keeps counting it. Not_found can come only from a detailed read, as a list read never
        // fills in the app.
        state.status = unfinished_job && state.unfinished_kind == Unfinished::steam_changed ? Status::steam_check
            : unfinished_job                                                                ? Status::unfinished
            : state.game_running                                                            ? Status::game_running
            : state.steam_busy                                                              ? Status::steam_busy
            : state.overwritten()                                                           ? Status::overwritten
            : state.outdated()                                                              ? Status::outdated
            : state.installed                                                               ? Status::installed
            : detailed && !state.app                                                        ? Status::not_found
                                                                                            : Status::not_installed;
    } catch (const std::exception &error) {
        // Never "not installed": an installed game would offer its install again.
        state = GameState {};
        // The state was reset first because the exception may have struck half-way; otherwise
        // fields such as installed would stand beside a status that says nothing is known.
        state.status = Status::unreadable;
        state.read_error = error.what();
    } catch (...) {
        state = GameState {};
        state.status = Status::unreadable;
        // Something thrown that isn't a std::exception carries no text to show, so a fixed Czech
        // one stands in.
        state.read_error = "neznámá chyba";
    }
    return state;
}

// Builds a new reader for each call, so the scan is never older than the call. For many entries,
// share one StateReader instead; otherwise the scan is repeated for each.
GameState read_game_state(const GameEntry &game, bool detailed)
{
    const StateReader reader;
    return detailed ? reader.read_detailed(game) : reader.read(game);
}

// Needs no reader, and changes no GameState already read: read the game again afterwards to see
// the new status.
bool discard_unfinished_job(const GameEntry &game, std::string &why)
{
    return install_job::discard_journal(game, &why);
}

} // namespace library
