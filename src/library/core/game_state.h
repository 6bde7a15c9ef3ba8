#pragma once

#include "catalogue/catalogue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class StatusScan;

namespace library {

// Where a game's translation stands, as its card, the lists and the counts see it.
enum class Status {
    not_installed, // Steam has the game (or a list read did not ask), no translation
    installed,
    outdated, // installed, and the catalogue has a newer translation
    overwritten, // installed, but a game update has replaced a translated file
    unfinished, // a job ended in the middle and what it changed is not yet taken back
    // unfinished, and Steam has updated the game since: Steam's check of its files must put them
    // back before what is left of the job can go
    steam_check,
    not_found, // Steam does not list the game, and no translation is there
    // A job would be refused now: the game runs, or Steam updates, verifies or removes it.
    game_running,
    steam_busy,
    unreadable, // the state could not be read (`read_error` says why): nothing is known
};

// What the install record says of the game files since the install.
enum class Record {
    none, // installed before records existed, or the record is unreadable
    intact,
    overwritten, // replace modes: a game file's size or time differs from the record
    game_updated, // files intact, but Steam's build differs from the recorded one
};

// What stands in the way of an unfinished job, as the core's recovery last found it: the panel
// offers the way out that fits.
enum class Unfinished {
    none,
    busy, // a job of a running process holds the game
    library_absent, // the game's library is not there (an SD card, a drive)
    unreadable, // the journal cannot be read: Steam's check, then discarding it
    steam_busy, // Steam is at work on the game; the recovery waits
    steam_changed, // Steam updated the game: Steam's check must put its files back
    refused, // a file is not what the journal recorded
    failed, // the last try met an error, or none has tried yet
};

// The originals that an uninstall would put back.
enum class Backups {
    unknown, // the game folder is not known
    not_needed, // the pak mode adds files and replaces none
    kept, // every file the record lists (the catalogue's, without a record) has its backup
    missing,
};

// The game as Steam's manifest describes it.
struct SteamAppState {
    // The library's steamapps folder, and the game's own folder in it (UTF-8).
    std::string library;
    std::string folder;
    std::optional<std::string> buildid;
    // Steam updates, verifies or removes the game: no job may start.
    bool busy = false;
};

// Everything the views show about one game, read at one moment.
struct GameState {
    Status status = Status::not_installed;
    // Why the unfinished job stands and what kind of obstacle it is, for the detail panel
    // (unfinished and steam_check only).
    std::string unfinished_reason;
    Unfinished unfinished_kind = Unfinished::none;

    // The installed test, whatever else holds (an unfinished job's game may pass it too).
    bool installed = false;
    Record record = Record::none;
    std::optional<std::string> recorded_build;
    std::optional<std::string> current_build;
    // The version its marker names, and whether the catalogue's translation differs from it.
    std::string installed_version;
    bool newer_in_catalogue = false;

    // What stands in the way of a job now, as Steam records it (and, in a detailed read, as the
    // running processes show).
    bool game_running = false;
    bool steam_busy = false;
    // Why the state could not be read (Status::unreadable).
    std::string read_error;

    // Only a detailed read fills these two; a list read asks for Steam's app only of a game
    // with a translation.
    std::optional<SteamAppState> app;
    Backups backups = Backups::unknown;

    bool overwritten() const { return installed && record == Record::overwritten; }
    // A journal waits for the game, whatever stands in its way.
    bool unfinished() const { return status == Status::unfinished || status == Status::steam_check; }
    bool outdated() const { return installed && newer_in_catalogue; }
    // Listed under "⬆ Aktualizace", counted there, and taken by "⟳ Opravit vše".
    bool needs_attention() const { return overwritten() || outdated(); }
};

// The one reader of game states. One reader serves one look over many entries (a page's slice,
// a check over the catalogue): our state folder and Steam's list of libraries are read once
// for it, every entry's own files afresh. For one thread; never throws.
class StateReader final
{
public:
    StateReader();
    ~StateReader();
    StateReader(const StateReader &) = delete;
    StateReader &operator=(const StateReader &) = delete;

    // The first look, from one listing of the state folder: whether the entry's marker is
    // there (without it nothing is installed), and whether an unfinished job's journal is.
    bool marked(const GameEntry &game) const;
    bool unfinished(const GameEntry &game) const;

    // What a list shows: the status and what the record says; Steam's app and the backups are
    // not looked at for it.
    GameState read(const GameEntry &game) const;
    // Everything, for the detail panel.
    GameState read_detailed(const GameEntry &game) const;

private:
    GameState read(const GameEntry &game, bool detailed) const;

    std::unique_ptr<StatusScan> scan_;
};

// One game's state read afresh (after its job ends, or when it is pressed).
GameState read_game_state(const GameEntry &game, bool detailed = false);

// The way out of a journal that cannot be settled: drops it, and the copies it kept where each
// is still the one it recorded; the game's files stay as they are. The user is asked first.
// `why` (Czech) says what stood in the way when it fails.
bool discard_unfinished_job(const GameEntry &game, std::string &why);

} // namespace library
