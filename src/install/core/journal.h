#pragma once

#include "platform/file_stamp.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// What a job is about to do to a game, written before the first game file changes and removed
// after the record and the marker: {state folder}/{id}.journal.json. A journal left on disk is
// a job that ended in the middle; it names every file the job may have changed and how to take
// each change back, or, once the job got as far as its commit, how to finish it.
namespace install_job {

struct Journal {
    // 2: every file a rollback would put back carries the proof of what it was.
    static constexpr int kFormat = 2;

    // A file as the job found or made it: what a rollback checks before it renames or deletes.
    struct Proof {
        platform::FileStamp stamp;
        // 64 lower-case hex digits.
        std::string sha256;
        friend bool operator==(const Proof &, const Proof &) = default;
    };

    enum class Action { install, repair, update, uninstall };
    enum class Phase {
        change, // game files are being changed; an interruption is rolled back
        commit, // every game file is in its new state; an interruption is finished
    };

    struct File {
        // What the job does to the file.
        enum class Step {
            replace, // the translation goes over the game file (or, in the pak mode, in its place)
            restore, // the backup goes back over the game file
            drop_backup, // the backup is stale (a newer game file) and goes away
            remove, // the pak mode's added file goes away
            skip, // nothing
        };
        // What the job does to the file's backup while replacing it.
        enum class Backup {
            none, // there is none, and none is made (the pak mode)
            kept, // the backup there stays as it is
            made, // none was there; the job makes it
            renewed, // the game's file is a new original and replaces the stale backup
        };

        // As the catalogue writes it.
        std::string path;
        // The game file (UTF-8), and whether it was there when the job began.
        std::string target;
        bool existed = true;
        Step step = Step::skip;
        Backup backup = Backup::none;
        // Set when the file's step has finished, with what the game file then was.
        bool done = false;
        std::optional<platform::FileStamp> result;
        // The game file and its backup as the job found them (nothing: not there, or not needed);
        // the copies a job keeps for an undo are these files under another name, so they prove
        // those copies too.
        std::optional<Proof> before {};
        std::optional<Proof> backup_before {};
        // The translation's bytes that the replace step puts there (its time is not kept).
        std::optional<Proof> translation {};
    };

    Action action = Action::install;
    // The catalogue id of the game, its folder as Steam's records gave it (only to compare with
    // Steam's records at recovery: never used as a path), and Steam's build then.
    std::string game;
    std::string game_folder;
    // What recovery needs of the catalogue's entry when a newer catalogue no longer lists it: the
    // Steam app, the name shown, the mode and the folder under the game that the paths start in.
    std::string steam_id;
    std::optional<std::string> name;
    std::string mode;
    std::string folder;
    std::optional<std::string> buildid;
    Phase phase = Phase::change;
    std::vector<File> files;
    // In the commit phase of an install: the install record to write.
    std::optional<std::string> record;
    // Folders beneath the game folder ("/" separated, outermost first) that an install of this
    // translation made for its files: the install's own, or, for an uninstall, those its record
    // lists. Whatever settles the job removes each that is empty by then, and no other folder.
    std::vector<std::string> made_folders {};
};

std::string serialize_journal(const Journal &journal);
// Anything but a well-formed journal of this format is nothing.
std::optional<Journal> parse_journal(std::string_view text);

// {state folder}/{id}.journal.json
std::filesystem::path journal_path(const std::filesystem::path &state_folder, const std::string &id);
// The journal's name within the state folder.
std::string journal_file_name(const std::string &id);
// A journal is a few hundred bytes per file.
inline constexpr std::size_t kMaxJournalSize = 4 * 1024 * 1024;

// Where a job keeps the file that a path held before the job changed it: {path}.preklady-undo.
std::filesystem::path undo_path(const std::filesystem::path &path);

// Removes the temporary files `{path}.preklady-{number}.tmp` that writes of `path` left behind
// when their process ended; nothing else is touched.
void remove_leftover_temps(const std::filesystem::path &path);
// As remove_leftover_temps for the file at `relative` beneath `base`, each removal reached as
// platform::remove_beneath reaches it: false, with `error`, when the way to them is refused or
// one cannot go; none beyond a link ever does.
bool remove_leftover_temps_beneath(
    const std::filesystem::path &base, const std::filesystem::path &relative, std::error_code &error);

} // namespace install_job
