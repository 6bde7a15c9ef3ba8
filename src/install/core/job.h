#pragma once

#include "catalogue/catalogue.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The install/uninstall job's file work, without any toolkit: the order of checks, backups,
// downloads, copies, restores and job messages. The caller supplies the download and the way
// messages leave the job; the job itself never says "done": run_install / run_uninstall return
// the flag, and every path returns exactly once after its last message.
class StatusScan;

namespace install_job {

// What one download ended with.
struct DownloadResult {
    enum class Status {
        ok, // the file is complete at its destination
        reported, // failed, and a failure message has been sent already
        failed, // failed; `error` (Czech) describes why, for "❌ Chyba: {e}"
    };
    Status status = Status::failed;
    std::string error;
    // On success: the SHA-256 of the file's bytes as they were written (64 lower-case hex
    // digits), or empty when the download did not work it out.
    std::string sha256;

    static DownloadResult success(std::string sha256 = {}) { return { Status::ok, {}, std::move(sha256) }; }
    static DownloadResult reported_failure() { return { Status::reported, {}, {} }; }
    static DownloadResult failure(std::string why) { return { Status::failed, std::move(why), {} }; }
};

// One message of a job: the text the user sees, and whether the job stops with it. Whoever
// receives it decides by the kind, never by the text, so that rewording a message cannot
// change what the window does.
struct Message {
    enum class Kind {
        info, // a step of the job, or a warning it goes on after
        failure, // the job stops, or a recovery could not finish
    };
    Kind kind = Kind::info;
    std::string text;
    // A failure's why, without its sign.
    std::string reason;

    static Message info(std::string text) { return { Kind::info, std::move(text), {} }; }
    // "❌ {reason}"
    static Message failure(std::string reason)
    {
        std::string text = "❌ " + reason;
        return { Kind::failure, std::move(text), std::move(reason) };
    }
};
using MessageSink = std::function<void(const Message &message)>;
// Fetches the file behind a catalogue link into `dest_path`, sending its own progress and
// failure messages; `label` names the file in them.
using Downloader = std::function<DownloadResult(
    const std::string &download_url, const std::filesystem::path &dest_path, const std::string &label)>;

// Fetches one file of the translation into `dest_path`, as Downloader does, knowing the whole
// record (its other sources, its digest).
using FileFetcher = std::function<DownloadResult(const GameFile &file, const std::filesystem::path &dest_path)>;

struct Hooks {
    MessageSink send;
    Downloader download;
    // Used instead of `download` when set.
    FileFetcher fetch;
    // Asked before each file's work begins; when it answers yes the install stops with a
    // failure. A copy already under way is never interrupted. May be empty.
    std::function<bool()> stop_requested;
};

// The file's name in the cache: the relative path with "/" and "\" turned into "_" in the
// replace modes, the name exactly as written in the pak mode. A name longer than kMaxCacheName
// bytes is shortened (its beginning and a digest of the path), so that its partial download's
// name stays within what the system takes; the game's own name is never changed.
inline constexpr std::size_t kMaxCacheName = 200;
std::string cache_name(const GameFile &file, bool pak_mode);

// The entry's own cache folder: {download cache}/{id}. Entries share cache names
// ("resources.assets"), so each keeps its files apart. Nothing when there is no cache folder.
std::optional<std::filesystem::path> entry_cache_folder(const GameEntry &game);

// A download in progress writes `{cache name}.{hex}.part` beside its cache name and renames it
// over that name when complete. A download in progress writes at least once in this span, so a
// partial file older than it was left by a process that ended mid-download.
std::filesystem::path partial_download_path(const std::filesystem::path &dest, std::uint64_t tag);
inline constexpr std::chrono::hours kAbandonedDownloadAge { 2 };
// Removes every partial file older than kAbandonedDownloadAge from the entries' folders under
// the download cache `root`. Nothing else is touched, and what cannot be removed stays.
void remove_abandoned_downloads(const std::filesystem::path &root);

// The game file that a replace-mode translation file replaces: {game}/{install_dir}/{file}.
std::filesystem::path replace_target(
    const std::filesystem::path &game_folder, const GameEntry &game, const GameFile &file);
// The folder that receives pak-mode files: {game}/{paks_subdir or install_dir}.
std::filesystem::path pak_folder(const std::filesystem::path &game_folder, const GameEntry &game);
// {path}.backup
std::filesystem::path backup_path(const std::filesystem::path &target);

// The lock file that keeps a game to one job of every copy of the application, whatever its
// state folder: .{folder name}.PrekladyVortana.lock beside the game folder, in Steam's
// steamapps/common. It lives where every copy that can change the game can reach it (a Flatpak
// or Snap build sees the library, not the host's /tmp), is keyed by the folder itself and not by
// how a copy spells its path, and stays usable when the game folder is gone.
std::filesystem::path game_lock_path(const std::filesystem::path &game_folder);
// Why every job refuses a game while a folder, a link or anything but a plain file lies where its
// lock file belongs: no lock can be taken on it, and the application removes nothing it did not
// make. Names what the user is to remove.
std::string lock_in_the_way_reason(const std::filesystem::path &lock_file);

// Both put every file of the translation in place and write the install record, then the
// marker. Where the previous install's record shows that a game file is no longer the
// translation (an update or a verification by Steam brought a new one), that file is the game's
// new original and is backed up afresh, replacing the stale backup. A repair is the same job
// asked for over a translation that an update has overwritten; it sends the install's messages.
bool run_install(const GameEntry &game, const Hooks &hooks);
bool run_repair(const GameEntry &game, const Hooks &hooks);
// An update puts the catalogue's newer translation over the installed one: the same job, which
// keeps the backups of the first install as the originals, backs up a game file the older
// translation left alone before replacing it, and puts back (or, in the pak mode, removes) a
// file that the newer translation no longer has. It ends with updated_message().
bool run_update(const GameEntry &game, const Hooks &hooks);
// Takes back every file that the last install recorded (the catalogue's list when there is no
// record): a newer catalogue may list other files than were installed.
bool run_uninstall(const GameEntry &game, const Hooks &hooks);
// "🎉 Čeština aktualizována na verzi {version}!"
std::string updated_message(const std::string &version);

// What is left of a job that ended in the middle (its journal, in the state folder), when
// anything is: the game is then neither as it was nor as the job would have left it.
bool has_unfinished_job(const GameEntry &game);
// The same, for a look over many entries that has found and listed the state folder once.
bool has_unfinished_job(const GameEntry &game, const StatusScan &scan);

// What stands between a game and its next job, when a journal is left: the kind decides what the
// window offers, the reason (Czech) is what it shows.
struct UnfinishedJob {
    enum class Kind {
        none, // no journal
        busy, // a job of a running process holds the game
        library_absent, // Steam's library of the game is not there (an SD card, a drive)
        unreadable, // the journal cannot be read: Steam's check, or discarding it, gets out
        steam_busy, // Steam is updating or checking the game; recovery waits
        steam_changed, // Steam updated the game meanwhile: Steam's check must put its files back
        refused, // a file is not what the journal recorded; nothing was changed
        failed, // the last try met an error (or none has tried yet)
    };
    Kind kind = Kind::none;
    std::string reason;
};
// Looks without changing anything on the disk.
UnfinishedJob unfinished_job(const GameEntry &game);
// Removes the game's journal, the copies it kept for an undo and the backups its job made, where
// each is still the file the journal recorded; for a journal that cannot be read, every copy kept
// for an undo and every backup of the translation's files. The game's files stay as they are:
// the caller has asked the user first, and Steam's check puts the originals back.
bool discard_journal(const GameEntry &game, std::string *why = nullptr);
// The reason shown when Steam has updated the game since the journal.
inline constexpr std::string_view kSteamCheckNeeded
    = "Steam mezitím hru aktualizoval. Nech Steam ověřit soubory hry; přerušená operace se pak dokončí.";
// Why a job refuses a game whose record another copy of the application keeps.
std::string other_owner_reason(const std::string &state_folder);

// Rolls back the game's unfinished job (or finishes it, when it had got to its commit), unless
// a job of a running process holds the game. Sends "↩ Dokončuji přerušenou operaci: {game}" and
// then the result. Returns whether nothing unfinished is left; `why` says what stood in the way.
bool recover_unfinished_job(const GameEntry &game, const MessageSink &send, std::string *why = nullptr);

// recover_unfinished_job for every journal in the state folder, before any job starts; a game
// that the catalogue no longer lists is taken from its journal. Removes the temporary files of
// journals that a kill left unwritten. The ids of the games left unfinished, with why.
std::vector<std::pair<std::string, std::string>> recover_unfinished_jobs(
    const Catalogue &catalogue, const MessageSink &send);

// Why a job refuses while Steam updates, verifies or removes the game.
inline constexpr std::string_view kSteamBusyReason
    = "Steam teď hru aktualizuje nebo ověřuje. Počkej, až skončí, a zkus to znovu.";
// Why a job stops when Steam changed the game while it ran.
inline constexpr std::string_view kSteamChangedReason = "Steam mezitím změnil hru. Změny jsem vrátil, zkus to znovu.";
// Why a job refuses when a game file may be either the game's own or a translation.
std::string unknown_original_reason(const std::string &fname);
// Why the pak mode refuses to add a file that the game has already.
std::string pak_file_exists_reason(const std::string &fname);

// The catalogue entry an install record stands for, for a game that the catalogue no longer
// lists: enough for its card and its uninstall. Nothing without a usable record.
std::optional<GameEntry> entry_from_record(const std::string &id);
// `catalogue` followed, in the order of their ids, by the games that the state folder holds a
// record or a journal of and that it does not list: each as its record describes it, or, without
// a usable record, as its journal does. A game the catalogue drops keeps its card, its uninstall
// and its recovery. Never throws: what cannot be read is left out.
Catalogue with_dropped_games(Catalogue catalogue);

} // namespace install_job
