#include "install/core/job_internal.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "steam/markers.h"
#include "steam/running_game.h"

#include <charconv>
#include <iterator>

namespace install_job {

namespace detail {

// Where the job's files lie, and whether Steam leaves the game to the job.

fs::path join(const fs::path &base, const std::string &relative)
{
    if (relative.empty())
        return base;
    return base / platform::path_from_utf8(relative);
}

fs::path marker_path(const fs::path &state, const GameEntry &game)
{
    return state / platform::path_from_utf8(marker_file_name(game.id));
}

fs::path record_path(const fs::path &state, const GameEntry &game)
{
    return state / platform::path_from_utf8(install_record_file_name(game.id));
}

fs::path lock_path(const fs::path &state, const std::string &id)
{
    return state / platform::path_from_utf8(id + ".lock");
}

// Takes the lock of the game folder's own lock file. A folder that is not there (a library
// renamed or gone) has nothing another copy could change meanwhile: `absent_is_free` lets a
// rollback or an uninstall go on without the lock; an install, which would make the folder,
// stops.
GameLock lock_game_folder(
    platform::FileLock &lock, const fs::path &game_folder, bool absent_is_free, std::error_code &error)
{
    switch (lock.try_lock(game_lock_path(game_folder), error)) {
    case platform::FileLock::Outcome::held:
        return GameLock::held;
    case platform::FileLock::Outcome::busy:
        return GameLock::busy;
    case platform::FileLock::Outcome::failed:
        break;
    }
    std::error_code ignored;
    if (absent_is_free
        && platform::entry_kind(game_lock_path(game_folder).parent_path(), ignored) == platform::EntryKind::absent) {
        error.clear();
        return GameLock::held;
    }
    switch (platform::entry_kind(game_lock_path(game_folder), ignored)) {
    case platform::EntryKind::folder:
    case platform::EntryKind::link:
    case platform::EntryKind::other:
        return GameLock::in_the_way;
    case platform::EntryKind::absent:
    case platform::EntryKind::regular:
        break;
    }
    return GameLock::failed;
}

bool Job::find_game(const char *searching, const char *not_found_reason)
{
    send(searching);
    libraries_ = steam_libraries();
    app_ = find_steam_app(game_.steam_id, libraries_);
    if (!app_) {
        send_failure(not_found_reason);
        return false;
    }
    const fs::path folder = platform::path_from_utf8(app_->folder);
    std::error_code error;
    // The pak mode makes the game's folders it needs, the lock's among them.
    if (action_ != Journal::Action::uninstall && is_pak_mode(game_))
        fs::create_directories(game_lock_path(folder).parent_path(), error);
    switch (lock_game_folder(game_lock_, folder, action_ == Journal::Action::uninstall, error)) {
    case GameLock::held:
        break;
    case GameLock::busy:
        send_failure(std::string(kGameBusy));
        return false;
    case GameLock::failed:
        return fail(
            "Nelze zamknout hru ve složce " + platform::path_to_utf8(game_lock_path(folder).parent_path()), error);
    case GameLock::in_the_way:
        send_failure(lock_in_the_way_reason(game_lock_path(folder)));
        return false;
    }
    std::string why;
    if (!game_at_rest(game_, *app_, why)) {
        send_failure(why);
        return false;
    }
    if (const auto refusal = other_owner(folder, state_, game_.id)) {
        send_failure(*refusal);
        return false;
    }
    return true;
}

// Steam may start an update, or verify the game, at any moment: just before each change the
// game must still be at the build, in the state and with the files the job planned with.
bool Job::steam_unchanged()
{
    const auto now = find_steam_app(game_.steam_id, libraries_);
    if (!now || now->folder != app_->folder || steam_is_busy(now->state_flags) || now->buildid != app_->buildid)
        return false;
    for (std::size_t index = 0; index < journal_->files.size(); ++index) {
        const Journal::File &file = journal_->files[index];
        const auto stamp = platform::file_stamp(platform::path_from_utf8(file.target));
        if (file.done ? stamp != file.result : stamp != before_[index])
            return false;
    }
    return true;
}

// Before each game file changes: Steam has left the game as it was, and the game has not been
// started meanwhile. False after the job has stopped.
bool Job::may_change()
{
    if (!steam_unchanged())
        return stop_with(std::string(kSteamChangedReason));
    if (auto running = running_game_reason(*app_, game_.steam_id, game_name(game_)))
        return stop_with(std::move(*running));
    return true;
}

bool game_at_rest(const GameEntry &game, const SteamApp &app, std::string &why)
{
    if (steam_is_busy(app.state_flags)) {
        why = std::string(kSteamBusyReason);
        return false;
    }
    // A running game's files are locked on Windows and read while being replaced on Linux.
    if (auto running = running_game_reason(app, game.steam_id, game_name(game))) {
        why = std::move(*running);
        return false;
    }
    return true;
}

namespace {

// .{folder name}.PrekladyVortana.owner beside the lock file: the state folder whose record or
// journal stands for what is in the game. A copy of the application with another state folder
// (another user's, a portable one) would otherwise take that copy's translation for the original.
fs::path owner_path(const fs::path &game_folder)
{
    fs::path path = game_lock_path(game_folder);
    path.replace_extension(".owner");
    return path;
}

// What the owner file says: nothing (none there), or the state folder it names; `unreadable` when
// a file stands there that this copy cannot read (another user's, made without read access).
std::optional<std::string> owner_of(const fs::path &game_folder, bool *unreadable = nullptr)
{
    std::error_code error;
    if (platform::entry_kind(owner_path(game_folder), error) != platform::EntryKind::regular)
        return std::nullopt;
    auto text = platform::read_small_file(owner_path(game_folder), std::size_t { 64 } * 1024);
    if (!text && unreadable)
        *unreadable = true;
    return text;
}

// Whether the owner file names this state folder, however either is spelled: a linked data
// folder, "//" or "/./" name one folder.
bool names_state(const std::string &owner, const fs::path &state)
{
    return !owner.empty()
        && (owner == platform::path_to_utf8(state) || platform::same_file(platform::path_from_utf8(owner), state));
}

} // namespace

std::optional<std::string> other_owner(const fs::path &game_folder, const fs::path &state, const std::string &id)
{
    bool unreadable = false;
    const auto owner = owner_of(game_folder, &unreadable);
    // A copy that cannot read whose the game is never takes it for free.
    if (unreadable)
        return "Nelze přečíst soubor " + platform::path_to_utf8(owner_path(game_folder))
            + ", který říká, která instalace aplikace hru spravuje; hru možná spravuje jiný uživatel.";
    if (!owner || owner->empty() || names_state(*owner, state))
        return std::nullopt;
    // A copy whose state folder no longer keeps the game (removed, or uninstalled) owns nothing.
    const fs::path other = platform::path_from_utf8(*owner);
    std::error_code error;
    if (platform::entry_kind(other / platform::path_from_utf8(install_record_file_name(id)), error)
            == platform::EntryKind::absent
        && !error && !journal_exists(other, id))
        return std::nullopt;
    return other_owner_reason(*owner);
}

bool claim_ownership(const fs::path &game_folder, const fs::path &state, std::error_code &error)
{
    if (const auto owner = owner_of(game_folder); owner && names_state(*owner, state))
        return true;
    // It names a folder, nothing secret: every copy that can read the library must be able to
    // tell the game is taken.
    return platform::write_file_durably(owner_path(game_folder), platform::path_to_utf8(state), error, true);
}

void give_up_ownership(const fs::path &game_folder, const fs::path &state)
{
    std::error_code ignored;
    if (const auto owner = owner_of(game_folder); owner && names_state(*owner, state))
        platform::remove_durably(owner_path(game_folder), ignored);
}

GameEntry entry_from_journal(const Journal &journal)
{
    GameEntry entry;
    entry.id = journal.game;
    entry.name = journal.name;
    entry.steam_id = journal.steam_id;
    if (!journal.mode.empty())
        entry.install_mode = journal.mode;
    if (journal.mode == kUnrealPak)
        entry.paks_subdir = journal.folder;
    else if (!journal.folder.empty())
        entry.install_dir = journal.folder;
    return entry;
}

} // namespace detail

using namespace detail;

std::string cache_name(const GameFile &file, bool pak_mode)
{
    std::string name = file.file;
    if (!pak_mode) {
        for (char &c : name) {
            if (c == '/' || c == '\\')
                c = '_';
        }
    }
    if (name.size() <= kMaxCacheName)
        return name;
    // A system takes 255 bytes (or UTF-16 units) a name, and a download's partial file adds to
    // it: a long name keeps its beginning, cut where no UTF-8 letter is split, and the digest of
    // the whole path, which keeps two such files apart.
    std::size_t keep = 64;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    platform::Sha256 digest;
    digest.update(file.file.data(), file.file.size());
    return name.substr(0, keep) + "~" + digest.final_hex().substr(0, 32);
}

fs::path partial_download_path(const fs::path &dest, std::uint64_t tag)
{
    char hex[16];
    const auto end = std::to_chars(std::begin(hex), std::end(hex), tag, 16).ptr;
    std::string suffix(1, '.');
    suffix.append(hex, end).append(".part");
    fs::path path = dest;
    path += suffix;
    return path;
}

namespace {

bool is_partial_download_name(const std::string &name)
{
    constexpr std::string_view kSuffix = ".part";
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix))
        return false;
    const std::string_view stem(name.data(), name.size() - kSuffix.size());
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == stem.size())
        return false;
    return stem.substr(dot + 1).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

void remove_abandoned_downloads(const fs::path &root)
{
    const auto cutoff = fs::file_time_type::clock::now() - kAbandonedDownloadAge;
    std::error_code error;
    for (fs::directory_iterator entries(root, error), end; !error && entries != end; entries.increment(error)) {
        std::error_code ignored;
        if (!fs::is_directory(entries->symlink_status(ignored)) || ignored)
            continue;
        for (fs::directory_iterator files(entries->path(), ignored); !ignored && files != end;
             files.increment(ignored)) {
            std::error_code skip;
            // A link is never followed out of the cache, and only our own names are taken.
            if (!fs::is_regular_file(files->symlink_status(skip)) || skip
                || !is_partial_download_name(platform::path_to_utf8(files->path().filename())))
                continue;
            const auto written = files->last_write_time(skip);
            if (!skip && written < cutoff)
                fs::remove(files->path(), skip);
        }
    }
}

std::optional<fs::path> entry_cache_folder(const GameEntry &game)
{
    const auto cache = platform::cache_folder();
    if (!cache)
        return std::nullopt;
    return *cache / platform::path_from_utf8(game.id);
}

fs::path replace_target(const fs::path &game_folder, const GameEntry &game, const GameFile &file)
{
    return join(join(game_folder, install_dir(game)), file.file);
}

fs::path pak_folder(const fs::path &game_folder, const GameEntry &game)
{
    return join(game_folder, paks_dir(game));
}

fs::path game_lock_path(const fs::path &game_folder)
{
    fs::path folder = game_folder.lexically_normal();
    if (!folder.has_filename())
        folder = folder.parent_path();
    fs::path name = ".";
    name += folder.filename();
    name += ".PrekladyVortana.lock";
    return folder.parent_path() / name;
}

fs::path backup_path(const fs::path &target)
{
    fs::path backup = target;
    backup += ".backup";
    return backup;
}

std::string lock_in_the_way_reason(const fs::path &lock_file)
{
    return "Hru nelze zamknout, dokud na místě jejího zámku leží složka nebo odkaz: smaž „"
        + platform::path_to_utf8(lock_file) + "“ a zkus to znovu.";
}

} // namespace install_job
