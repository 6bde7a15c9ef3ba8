#pragma once

// What the parts of the install job share: the job itself, and the helpers that planning,
// applying, recovery and Steam's checks each need. Not for callers outside the job.
#include "install/core/job.h"
#include "install/core/journal.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "steam/discovery.h"
#include "steam/install_record.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace install_job::detail {

namespace fs = std::filesystem;
using Step = Journal::File::Step;
using BackupPlan = Journal::File::Backup;

// Path helpers.
fs::path join(const fs::path &base, const std::string &relative);
fs::path marker_path(const fs::path &state, const GameEntry &game);
fs::path record_path(const fs::path &state, const GameEntry &game);
fs::path lock_path(const fs::path &state, const std::string &id);

constexpr std::string_view kGameBusy = "Na této hře právě pracuje jiné okno aplikace.";

// in_the_way: a folder, a link or another non-file lies where the lock file belongs, and no job
// can ever take the lock until the user removes it (lock_in_the_way_reason names it).
enum class GameLock { held, busy, failed, in_the_way };
GameLock lock_game_folder(
    platform::FileLock &lock, const fs::path &game_folder, bool absent_is_free, std::error_code &error);

std::string unexpected_error(const std::exception &e);
const char *kind_words(platform::EntryKind kind);
bool same_bytes(const fs::path &file, std::uint64_t reference_size, const std::string &reference_sha256);
bool same_file_contents(const fs::path &a, const fs::path &b);
// The regular file's stamp and digest, or nothing.
std::optional<Journal::Proof> proof_of(const fs::path &path);

bool save_journal(const fs::path &state, const Journal &journal, std::error_code &error);
// Every path below comes from `game_folder` (Steam's folder of the game now) and the journal's
// catalogue paths; the journal's own targets only serve to check.
// Rolls the journal back once every file is proven; `refused` when one was not (nothing changed).
bool roll_back(const Journal &journal, const fs::path &game_folder, std::string &why, bool *refused = nullptr);
// Removes the copies kept for an undo: unchecked when `trusted` (the job that made them), else
// each only when it is the copy the journal recorded, and none when one is not.
bool remove_undo_copies(const Journal &journal, const fs::path &game_folder, bool trusted, std::string &why);
// Whether no game file holds the translation the journal put there or took out: after Steam's
// update, Steam's check has put its own files back.
bool steam_files_back(const Journal &journal, const fs::path &game_folder, std::string &why);
// Removes the copies kept for an undo (damaged ones too) and the backups of the journal's files.
// Every backup of those files is of an older build then; `note` gets the log line about them.
bool clear_after_steam(
    const Journal &journal, const fs::path &game_folder, std::string &why, std::string *note = nullptr);
// Removes the backups the journal's job made, each while it is still the file the job found.
bool remove_made_backups(const Journal &journal, const fs::path &game_folder, std::string &why);
// Also the folders the journal made that are empty now, last made first.
void clear_leftovers(const Journal &journal, const fs::path &state, const GameEntry &game, const fs::path &game_folder);
// The folders of `relative` (a plain relative path) that are not there beneath the game folder,
// outermost first, as the journal records them before they are made.
std::vector<std::string> missing_folders(const fs::path &game_folder, const std::string &relative);
bool commit(const Journal &journal, const fs::path &state, const GameEntry &game, const fs::path &game_folder,
    std::string &why);
// Settles the journal of a game whose state lock the caller holds: the lock of Steam's folder of
// the game is taken in `game_lock` for the time it takes.
// `note`, when given, gets a line for the log about what was dropped on the way.
UnfinishedJob::Kind settle_journal(const fs::path &state, const GameEntry &game, platform::FileLock &game_lock,
    std::string &why, std::string *note = nullptr);
// Whether Steam leaves the game to a job now: the one place that decides it, before a job starts
// and again before its first change, and before a recovery. `why` is the refusal.
bool game_at_rest(const GameEntry &game, const SteamApp &app, std::string &why);
// Why the game is not this state folder's to change: the owner file beside the game folder names
// another state folder that holds the game's record or journal (compared as the system resolves
// both), or it cannot be read. Nothing when the game is free or `state`'s.
std::optional<std::string> other_owner(const fs::path &game_folder, const fs::path &state, const std::string &id);
bool claim_ownership(const fs::path &game_folder, const fs::path &state, std::error_code &error);
void give_up_ownership(const fs::path &game_folder, const fs::path &state);
// The journal's game, from the catalogue's entry or, for a game it no longer lists, the journal.
GameEntry entry_from_journal(const Journal &journal);
bool journal_exists(const fs::path &state, const std::string &id);
void note_reason(const std::string &id, const std::string &why, UnfinishedJob::Kind kind = UnfinishedJob::Kind::failed);
std::string game_name(const GameEntry &game);

class Job final
{
public:
    Job(const GameEntry &game, const Hooks &hooks, Journal::Action action)
        : game_(game)
        , hooks_(hooks)
        , action_(action)
    { }

    bool install();
    bool uninstall();

private:
    void send(std::string text) const
    {
        if (hooks_.send)
            hooks_.send(Message::info(std::move(text)));
    }
    void send_failure(std::string reason) const
    {
        if (hooks_.send)
            hooks_.send(Message::failure(std::move(reason)));
    }
    // Every stop after the journal was written takes the job's changes back first; a rollback
    // that cannot finish says so in the same message and leaves the journal for recovery.
    // `reason` is empty when a download that failed has said why already.
    bool stop_with(std::string reason)
    {
        if (journal_) {
            std::string why;
            const fs::path folder = platform::path_from_utf8(app_->folder);
            if (roll_back(*journal_, folder, why)) {
                clear_leftovers(*journal_, state_, game_, folder);
                std::error_code error;
                platform::remove_durably(journal_path(state_, game_.id), error);
            } else {
                reason += " Změny se nepodařilo vrátit (" + why
                    + "); aplikace to zkusí znovu tlačítkem „↩ Vrátit změny“ nebo při příštím spuštění.";
            }
            journal_.reset();
        }
        if (!reason.empty())
            send_failure(std::move(reason));
        return false;
    }
    bool fail(const std::string &why) { return stop_with("Chyba: " + why); }
    bool fail(const std::string &what, const std::error_code &error)
    {
        return fail(what + ": " + platform::describe_error(error) + ".");
    }
    bool stopped() const { return hooks_.stop_requested && hooks_.stop_requested(); }
    bool cancelled() { return stop_with("Instalace byla zrušena."); }

    bool take_game();
    Journal new_plan() const;
    bool find_game(const char *searching, const char *not_found_reason);
    bool state_files_are_files();
    bool is_file_or_nothing(const fs::path &path, bool must_exist, const std::string &fname);
    std::optional<bool> backup_exists(const GameFile &file, const fs::path &backup);
    bool record_trusted() const { return previous_.has_value(); }

    bool install_files(const fs::path &game_folder);
    bool download_all(const std::vector<GameFile> &files, const fs::path &cache, bool pak);
    bool plan_replace(const fs::path &game_folder, const std::vector<GameFile> &files);
    bool plan_pak(const fs::path &game_folder, const std::vector<GameFile> &files);
    bool plan_dropped(const fs::path &game_folder, const std::vector<GameFile> &files, bool pak);
    bool plan_undo(const fs::path &game_folder, const std::string &path, bool pak);
    bool undo_file(std::size_t index, bool pak);
    bool begin_changes();
    bool change_files(const std::vector<GameFile> &files, const fs::path &cache, bool pak);
    bool file_done(std::size_t index, const fs::path &target);
    bool steam_unchanged();
    bool may_change();
    bool finish();
    void remove_locks();
    bool download(const GameFile &file, const fs::path &dest, std::string &sha256);

    // The recorded file with this path, when the previous install left a usable record.
    const InstallRecord::File *recorded(const std::string &path) const
    {
        return previous_ ? recorded_file(*previous_, path) : nullptr;
    }

    const GameEntry &game_;
    const Hooks &hooks_;
    const Journal::Action action_;
    fs::path state_;
    // Held from before the first check to after the last write; released when the job ends.
    // The state folder's lock keeps this folder's journal, record and marker to one job; the
    // game folder's lock keeps the game's files to one job of every copy of the application.
    platform::FileLock lock_;
    platform::FileLock game_lock_;
    // Steam's libraries as the job found the game in them: read once, the game's manifest then
    // looked at again before each change.
    std::vector<std::string> libraries_;
    std::optional<SteamApp> app_;
    // What the last install recorded, and what this one will record.
    std::optional<InstallRecord> previous_;
    InstallRecord record_;
    // What the job will do, per file; written before the first change and kept up to date.
    Journal plan_;
    // Set while game files may differ from how the job found them.
    std::optional<Journal> journal_;
    // Per file: the downloaded translation's digest and size, and the game file as planned.
    std::vector<std::string> sha256_;
    std::vector<std::uint64_t> sizes_;
    std::vector<std::optional<platform::FileStamp>> before_;
};

} // namespace install_job::detail
