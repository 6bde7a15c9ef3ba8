#include "install/core/job.h"

#include "install/core/catalogue_digest.h"
#include "install/core/journal.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "steam/discovery.h"
#include "steam/install_record.h"
#include "steam/markers.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <system_error>

namespace fs = std::filesystem;

namespace install_job {

namespace {

using Step = Journal::File::Step;
using BackupPlan = Journal::File::Backup;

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
    return state / platform::path_from_utf8(game.id + ".record.json");
}

fs::path lock_path(const fs::path &state, const std::string &id)
{
    return state / platform::path_from_utf8(id + ".lock");
}

constexpr std::string_view kGameBusy = "Na této hře právě pracuje jiné okno aplikace.";

enum class GameLock { held, busy, failed };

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
    return GameLock::failed;
}

// An exception's own text is English; the user reads the cause in Czech.
std::string unexpected_error(const std::exception &e)
{
    if (const auto *system = dynamic_cast<const std::system_error *>(&e))
        return "Neočekávaná chyba: " + platform::describe_error(system->code()) + ".";
    return "Neočekávaná chyba úlohy.";
}

const char *kind_words(platform::EntryKind kind)
{
    switch (kind) {
    case platform::EntryKind::folder:
        return "složka";
    case platform::EntryKind::link:
        return "odkaz";
    default:
        return "něco jiného než soubor";
    }
}

// Whether the file holds exactly the bytes of `reference`, whose digest is known: the sizes
// first, the bytes only when they agree.
bool same_bytes(const fs::path &file, std::uint64_t reference_size, const std::string &reference_sha256)
{
    const auto stamp = platform::file_stamp(file);
    if (!stamp || stamp->size != reference_size)
        return false;
    const auto digest = platform::sha256_of_file(file);
    return digest && *digest == reference_sha256;
}

bool same_file_contents(const fs::path &a, const fs::path &b)
{
    const auto first = platform::file_stamp(a);
    const auto second = platform::file_stamp(b);
    if (!first || !second || first->size != second->size)
        return false;
    if (*first == *second)
        return true;
    const auto digest = platform::sha256_of_file(a);
    return digest && same_bytes(b, first->size, *digest);
}

// Writes the journal where recovery will look for it.
bool save_journal(const fs::path &state, const Journal &journal, std::error_code &error)
{
    return platform::write_file_durably(journal_path(state, journal.game), serialize_journal(journal), error);
}

// Takes every change of the journal back, last file first. Each step looks at what is on disk,
// so a rollback that was itself interrupted can simply run again.
bool roll_back(const Journal &journal, std::string &why)
{
    std::error_code error;
    const auto failed = [&](const std::string &what) {
        why = what + ": " + platform::describe_error(error) + ".";
        return false;
    };
    for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
        const Journal::File &file = *it;
        const fs::path target = platform::path_from_utf8(file.target);
        const fs::path undo = undo_path(target);
        const fs::path backup = backup_path(target);
        const fs::path backup_undo = undo_path(backup);
        const auto kind = [&](const fs::path &path) {
            std::error_code ignored;
            return platform::entry_kind(path, ignored);
        };
        const std::string shown = platform::path_to_utf8(target);
        switch (file.step) {
        case Step::skip:
            break;
        case Step::replace: {
            if (kind(undo) == platform::EntryKind::regular) {
                // A file that changed after the job put it there is Steam's: it stays.
                const auto now = platform::file_stamp(target);
                if (file.done && file.result && now && *now != *file.result) {
                    if (!platform::remove_durably(undo, error))
                        return failed("Nelze smazat " + platform::path_to_utf8(undo));
                } else if (!platform::rename_durably(undo, target, error)) {
                    return failed("Nelze vrátit soubor " + shown);
                }
            } else if (!file.existed && kind(target) == platform::EntryKind::regular) {
                const auto now = platform::file_stamp(target);
                if (!(file.done && file.result && now && *now != *file.result)
                    && !platform::remove_durably(target, error))
                    return failed("Nelze smazat přidaný soubor " + shown);
            }
            if (file.backup == BackupPlan::made) {
                if (!platform::remove_durably(backup, error))
                    return failed("Nelze smazat zálohu " + platform::path_to_utf8(backup));
            } else if (file.backup == BackupPlan::renewed && kind(backup_undo) == platform::EntryKind::regular) {
                if (!platform::rename_durably(backup_undo, backup, error))
                    return failed("Nelze vrátit zálohu " + platform::path_to_utf8(backup));
            }
            break;
        }
        case Step::restore:
            if (kind(undo) != platform::EntryKind::regular) {
                // No game file was there: the backup alone went into its place.
                if (!file.existed && kind(backup) == platform::EntryKind::absent
                    && kind(target) == platform::EntryKind::regular && !platform::rename_durably(target, backup, error))
                    return failed("Nelze vrátit zálohu " + platform::path_to_utf8(backup));
                break;
            }
            // The backup went back into the game: it goes back to being the backup.
            if (kind(backup) == platform::EntryKind::absent && kind(target) == platform::EntryKind::regular
                && !platform::rename_durably(target, backup, error))
                return failed("Nelze vrátit zálohu " + platform::path_to_utf8(backup));
            if (!platform::rename_durably(undo, target, error))
                return failed("Nelze vrátit soubor " + shown);
            break;
        case Step::drop_backup:
            if (kind(backup_undo) == platform::EntryKind::regular
                && !platform::rename_durably(backup_undo, backup, error))
                return failed("Nelze vrátit zálohu " + platform::path_to_utf8(backup));
            break;
        case Step::remove:
            if (kind(undo) == platform::EntryKind::regular && !platform::rename_durably(undo, target, error))
                return failed("Nelze vrátit soubor " + shown);
            break;
        }
    }
    return true;
}

// What is left of a finished job: the files it kept for an undo, and the temporary files of
// writes that a killed process never renamed.
void clear_leftovers(const Journal &journal, const fs::path &state, const GameEntry &game)
{
    std::error_code ignored;
    for (const Journal::File &file : journal.files) {
        const fs::path target = platform::path_from_utf8(file.target);
        platform::remove_durably(undo_path(target), ignored);
        platform::remove_durably(undo_path(backup_path(target)), ignored);
        remove_leftover_temps(target);
        remove_leftover_temps(backup_path(target));
    }
    remove_leftover_temps(record_path(state, game));
    remove_leftover_temps(marker_path(state, game));
    remove_leftover_temps(journal_path(state, game.id));
}

// The end of a job whose game files are all in their new state: the record and the marker, then
// what the job kept for an undo, then the journal. Each step can run again after a kill.
bool commit(const Journal &journal, const fs::path &state, const GameEntry &game, std::string &why)
{
    std::error_code error;
    if (journal.action == Journal::Action::uninstall) {
        if (!platform::remove_durably(record_path(state, game), error)
            || !platform::remove_durably(marker_path(state, game), error)) {
            why = "Nelze odstranit záznam o instalaci ze složky aplikace: " + platform::describe_error(error) + ".";
            return false;
        }
    } else {
        // The record goes first: a marker is only ever seen beside the record of the same install.
        if (!platform::write_file_durably(record_path(state, game), journal.record.value_or(std::string {}), error)
            || !platform::write_file_durably(marker_path(state, game), game.version, error)) {
            why = "Nelze zapsat záznam o instalaci do složky aplikace: " + platform::describe_error(error) + ".";
            return false;
        }
    }
    clear_leftovers(journal, state, game);
    if (!platform::remove_durably(journal_path(state, game.id), error)) {
        why = "Nelze smazat deník úlohy: " + platform::describe_error(error) + ".";
        return false;
    }
    return true;
}

// What a journal on disk says, or why it cannot be used.
std::optional<Journal> read_journal(const fs::path &state, const GameEntry &game, std::string &why)
{
    const fs::path path = journal_path(state, game.id);
    // Never through a link: recovery renames and deletes on the journal's word.
    std::error_code error;
    const bool regular = platform::entry_kind(path, error) == platform::EntryKind::regular;
    const auto text = regular ? platform::read_small_file(path, kMaxJournalSize) : std::nullopt;
    std::optional<Journal> journal = text ? parse_journal(*text) : std::nullopt;
    if (!journal || journal->game != game.id) {
        why = "Deník přerušené úlohy " + platform::path_to_utf8(path)
            + " nelze přečíst. Nech Steam ověřit soubory hry, pak deník smaž.";
        return std::nullopt;
    }
    return journal;
}

// The journal of a game whose state lock the caller holds, with the lock of the journal's game
// folder taken in `game_lock`: a copy of the application with another state folder may be at
// work on that game, and a rollback would undo its files under it. Nothing, with `why`, when the
// journal cannot be read or the game is held (then `busy`).
std::optional<Journal> claim_journal(
    const fs::path &state, const GameEntry &game, platform::FileLock &game_lock, bool &busy, std::string &why)
{
    busy = false;
    auto journal = read_journal(state, game, why);
    if (!journal)
        return std::nullopt;
    std::error_code error;
    switch (lock_game_folder(game_lock, platform::path_from_utf8(journal->game_folder), true, error)) {
    case GameLock::held:
        return journal;
    case GameLock::busy:
        busy = true;
        why = kGameBusy;
        return std::nullopt;
    case GameLock::failed:
        break;
    }
    why = "Nelze zamknout hru: " + platform::describe_error(error) + ".";
    return std::nullopt;
}

// Finishes or rolls back a journal that claim_journal gave.
bool settle(const fs::path &state, const GameEntry &game, const std::optional<Journal> &journal, std::string &why)
{
    if (!journal)
        return false;
    if (journal->phase == Journal::Phase::commit)
        return commit(*journal, state, game, why);
    if (!roll_back(*journal, why))
        return false;
    clear_leftovers(*journal, state, game);
    std::error_code error;
    if (!platform::remove_durably(journal_path(state, game.id), error)) {
        why = "Nelze smazat deník úlohy: " + platform::describe_error(error) + ".";
        return false;
    }
    return true;
}

bool journal_exists(const fs::path &state, const std::string &id)
{
    std::error_code error;
    return platform::entry_kind(journal_path(state, id), error) != platform::EntryKind::absent || error;
}

// What the last try to settle each game's journal met, for the detail panel.
std::mutex reasons_mutex;
std::map<std::string, std::string> &reasons()
{
    static std::map<std::string, std::string> by_id;
    return by_id;
}

void note_reason(const std::string &id, const std::string &why)
{
    const std::lock_guard lock(reasons_mutex);
    if (why.empty())
        reasons().erase(id);
    else
        reasons()[id] = why;
}

std::string game_name(const GameEntry &game)
{
    return game.name.value_or(game.id);
}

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
    void send(const std::string &message) const
    {
        if (hooks_.send)
            hooks_.send(message);
    }
    // Every stop after the journal was written takes the job's changes back first; a rollback
    // that cannot finish says so in the same message and leaves the journal for recovery.
    bool stop_with(std::string message)
    {
        if (journal_) {
            std::string why;
            if (roll_back(*journal_, why)) {
                clear_leftovers(*journal_, state_, game_);
                std::error_code error;
                platform::remove_durably(journal_path(state_, game_.id), error);
            } else {
                message += " Změny se nepodařilo vrátit (" + why
                    + "); aplikace to zkusí znovu tlačítkem „↩ Vrátit změny“ nebo při příštím spuštění.";
            }
            journal_.reset();
        }
        // A download that failed has said why already.
        if (!message.empty())
            send(message);
        return false;
    }
    bool fail(const std::string &why) { return stop_with("❌ Chyba: " + why); }
    bool fail(const std::string &what, const std::error_code &error)
    {
        return fail(what + ": " + platform::describe_error(error) + ".");
    }
    bool stopped() const { return hooks_.stop_requested && hooks_.stop_requested(); }
    bool cancelled() { return stop_with("❌ Instalace byla zrušena."); }

    bool take_game();
    bool find_game(const char *searching, const char *not_found);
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
    bool finish();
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

// Two jobs on one game, from two windows or two processes, would each trust backups that the
// other is replacing or removing: one job per game, machine-wide. The state folder is checked
// first, as it must take the marker at the end: a job that could only fail there would leave
// the game changed and the application unaware of it. A journal left by a job that ended in the
// middle is settled before anything else looks at the game.
bool Job::take_game()
{
    try {
        const auto folder = platform::state_folder();
        if (!folder)
            return fail("Nelze určit složku aplikace (proměnná APPDATA není nastavena).");
        state_ = *folder;
        const std::string shown = platform::path_to_utf8(state_);
        std::error_code error;
        fs::create_directories(state_, error);
        if (error)
            return fail("Nelze vytvořit složku aplikace " + shown, error);
        if (!platform::probe_writable(state_, error))
            return fail("Do složky aplikace " + shown + " nelze zapisovat", error);
        switch (lock_.try_lock(lock_path(state_, game_.id), error)) {
        case platform::FileLock::Outcome::held:
            break;
        case platform::FileLock::Outcome::busy:
            send("❌ " + std::string(kGameBusy));
            return false;
        case platform::FileLock::Outcome::failed:
            return fail("Nelze zamknout hru ve složce aplikace " + shown, error);
        }
        if (journal_exists(state_, game_.id)) {
            platform::FileLock journal_game;
            bool busy = false;
            std::string why;
            const auto journal = claim_journal(state_, game_, journal_game, busy, why);
            if (busy) {
                send("❌ " + why);
                return false;
            }
            send("↩ Dokončuji přerušenou operaci: " + game_name(game_));
            const bool settled = settle(state_, game_, journal, why);
            note_reason(game_.id, why);
            if (!settled)
                return stop_with("❌ Přerušenou operaci nelze dokončit: " + why);
        }
        return true;
    } catch (const std::bad_alloc &) {
        return fail("Nedostatek paměti.");
    } catch (const std::exception &e) {
        return fail(unexpected_error(e));
    }
}

bool Job::find_game(const char *searching, const char *not_found)
{
    send(searching);
    app_ = find_steam_app(game_.steam_id);
    if (!app_) {
        send(not_found);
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
        send("❌ " + std::string(kGameBusy));
        return false;
    case GameLock::failed:
        return fail(
            "Nelze zamknout hru ve složce " + platform::path_to_utf8(game_lock_path(folder).parent_path()), error);
    }
    if (steam_is_busy(app_->state_flags)) {
        send(std::string(kSteamBusyMessage));
        return false;
    }
    return true;
}

// A link, a FIFO or a folder where one of our files belongs stops the job before any change:
// written through, or waited on, it would hurt something else or hang the job.
bool Job::is_file_or_nothing(const fs::path &path, bool must_exist, const std::string &fname)
{
    std::error_code error;
    const platform::EntryKind kind = platform::entry_kind(path, error);
    if (error)
        return fail("Nelze zjistit, co je na místě " + platform::path_to_utf8(path), error);
    if (kind == platform::EntryKind::regular)
        return true;
    if (kind == platform::EntryKind::absent) {
        if (!must_exist)
            return true;
        send("❌ Soubor " + fname + " nenalezen v herní složce.");
        return false;
    }
    return fail("Na místě souboru " + platform::path_to_utf8(path) + " je " + kind_words(kind)
        + ", ne obyčejný soubor. Hra zůstala beze změny; odstraňte ho a zkuste to znovu.");
}

bool Job::state_files_are_files()
{
    return is_file_or_nothing(marker_path(state_, game_), false, {})
        && is_file_or_nothing(record_path(state_, game_), false, {})
        && is_file_or_nothing(journal_path(state_, game_.id), false, {});
}

// Whether the file's backup is there (a regular file); nothing, after the failure message, when
// the path holds something else or cannot be examined. Anything else at {file}.backup would be
// skipped or restored as if it held the original.
std::optional<bool> Job::backup_exists(const GameFile &file, const fs::path &backup)
{
    std::error_code error;
    const platform::EntryKind kind = platform::entry_kind(backup, error);
    if (error) {
        fail("Nelze zjistit, zda existuje záloha " + file.file, error);
        return std::nullopt;
    }
    if (kind == platform::EntryKind::absent)
        return false;
    if (kind == platform::EntryKind::regular)
        return true;
    fail("Na místě zálohy " + platform::path_to_utf8(backup) + " je " + kind_words(kind)
        + ", ne soubor se zálohou. Hra zůstala beze změny; odstraňte ji nebo přesuňte a zkuste to znovu.");
    return std::nullopt;
}

bool Job::install()
{
    if (!take_game() || !find_game("🔍 Hledám hru v Steam knihovně...", "❌ Hra nebyla nalezena ve Steam knihovně."))
        return false;
    send("✅ Hra nalezena.");
    try {
        if (!state_files_are_files())
            return false;
        previous_ = read_install_record_as_made(game_, app_->folder, state_);
        record_ = InstallRecord { game_.version, {}, app_->folder, app_->buildid, {} };
        return install_files(platform::path_from_utf8(app_->folder));
    } catch (const std::bad_alloc &) {
        return fail("Nedostatek paměti.");
    } catch (const std::exception &e) {
        return fail(unexpected_error(e));
    }
}

bool Job::install_files(const fs::path &game_folder)
{
    const std::vector<GameFile> files = get_game_files(game_);
    const bool pak = is_pak_mode(game_);
    plan_ = Journal { action_, game_.id, app_->folder, app_->buildid, Journal::Phase::change, {}, std::nullopt };
    // What can be refused is refused before anything is downloaded.
    if (pak ? !plan_pak(game_folder, files) : !plan_replace(game_folder, files))
        return false;
    if (!plan_dropped(game_folder, files, pak))
        return false;

    const auto cache = entry_cache_folder(game_);
    if (!cache)
        return fail("Nelze určit složku pro stahování (není nastavena domovská ani dočasná složka).");
    std::error_code error;
    if (!platform::make_private_folder(cache->parent_path(), error))
        return fail("Nelze vytvořit složku pro stahování " + platform::path_to_utf8(cache->parent_path()), error);
    fs::create_directories(*cache, error);
    if (error)
        return fail("Nelze vytvořit složku pro stahování " + platform::path_to_utf8(*cache), error);
    // A job killed mid-download (a crash, a power cut) leaves its partial file behind, as large
    // as the download had got: a translation can be gigabytes.
    remove_abandoned_downloads(cache->parent_path());

    // Every file is here before the first game file changes: Steam can only come between the
    // job's copies, never during a download.
    if (!download_all(files, *cache, pak))
        return false;
    if (!pak) {
        // What the backups must become, now that the translation's bytes are known.
        for (std::size_t index = 0; index < files.size(); ++index) {
            Journal::File &planned = plan_.files[index];
            const fs::path target = platform::path_from_utf8(planned.target);
            const bool has_backup = planned.backup == BackupPlan::kept;
            const bool is_new_translation = same_bytes(target, sizes_[index], sha256_[index]);
            if (!has_backup) {
                // The translation backed up as "the original" would be put back by an uninstall
                // for good.
                if (is_new_translation)
                    return stop_with(unknown_original_message(files[index].file));
                planned.backup = BackupPlan::made;
                continue;
            }
            // A game file is the game's new original (an update or a verification brought it)
            // only when it is neither the translation recorded nor the one being installed.
            if (is_new_translation)
                continue;
            if (record_trusted()) {
                const InstallRecord::File *before = recorded(files[index].file);
                if (before && replaced_since_install(target, *before))
                    planned.backup = BackupPlan::renewed;
            } else if (!same_file_contents(target, backup_path(target))) {
                return stop_with(unknown_original_message(files[index].file));
            }
        }
    }
    return begin_changes() && change_files(files, *cache, pak) && finish();
}

bool Job::plan_pak(const fs::path &game_folder, const std::vector<GameFile> &files)
{
    const fs::path folder = pak_folder(game_folder, game_);
    for (const GameFile &file : files) {
        const fs::path added = join(folder, file.file);
        if (!is_file_or_nothing(added, false, file.file))
            return false;
        std::error_code error;
        const bool existed = platform::entry_kind(added, error) == platform::EntryKind::regular;
        plan_.files.push_back({ file.file, platform::path_to_utf8(added), existed, Step::replace, BackupPlan::none,
            false, std::nullopt });
        before_.push_back(platform::file_stamp(added));
    }
    return true;
}

bool Job::plan_replace(const fs::path &game_folder, const std::vector<GameFile> &files)
{
    for (const GameFile &file : files) {
        const fs::path target = replace_target(game_folder, game_, file);
        if (!is_file_or_nothing(target, true, file.file))
            return false;
        const auto has_backup = backup_exists(file, backup_path(target));
        if (!has_backup)
            return false;
        plan_.files.push_back({ file.file, platform::path_to_utf8(target), true, Step::replace,
            *has_backup ? BackupPlan::kept : BackupPlan::none, false, std::nullopt });
        before_.push_back(platform::file_stamp(target));
    }
    // A backup that is gone while the game file still holds our translation: a new backup would
    // keep the translation as the "original", and an uninstall would put it back for good.
    for (std::size_t index = 0; index < files.size(); ++index) {
        const InstallRecord::File *before = recorded(files[index].file);
        if (!before || plan_.files[index].backup == BackupPlan::kept)
            continue;
        if (replaced_since_install(platform::path_from_utf8(plan_.files[index].target), *before))
            continue;
        send("❌ Záloha souboru " + files[index].file
            + " chybí a ve hře je místo originálu nainstalovaná čeština. Nech Steam ověřit soubory hry "
              "(Vlastnosti → Nainstalované soubory → Ověřit integritu herních souborů) a zkus to znovu.");
        return false;
    }
    return true;
}

bool Job::download_all(const std::vector<GameFile> &files, const fs::path &cache, bool pak)
{
    for (const GameFile &file : files) {
        if (stopped())
            return cancelled();
        send("⬇ Stahuji " + file.file + "...");
        const fs::path cached = cache / platform::path_from_utf8(cache_name(file, pak));
        // The last install may have placed the file under this name in the game (one file under
        // two names): a download that wrote into it would change the game behind the job's
        // back. Such a file leaves the cache first; any other stays until a download replaces it.
        std::error_code error;
        if (platform::entry_kind(cached, error) == platform::EntryKind::regular
            && fs::hard_link_count(cached, error) > 1 && !error)
            fs::remove(cached, error);
        if (error)
            return fail("Nelze nahradit soubor " + platform::path_to_utf8(cached), error);
        std::string sha256;
        if (!download(file, cached, sha256))
            return false;
        const auto stamp = platform::file_stamp(cached);
        if (!stamp)
            return fail("Nelze přečíst stažený soubor " + file.file + ".");
        sha256_.push_back(std::move(sha256));
        sizes_.push_back(stamp->size);
    }
    return true;
}

// The journal reaches the disk before the first game file changes. The state folder must also
// have room for the journal's last form, the record and the marker, which the job writes only
// once the game has changed: a disk found full only then would fail a job that changed the game.
// Each of the three is at most about as long as the plan (a path and a digest per file) and takes
// at least a block of the disk.
bool Job::begin_changes()
{
    if (stopped())
        return cancelled();
    std::error_code error;
    constexpr std::size_t kBlock = 4096;
    const std::size_t room = 3 * (serialize_journal(plan_).size() + kBlock) + game_.version.size();
    if (!platform::probe_writable(state_, error, room))
        return fail("Do složky aplikace " + platform::path_to_utf8(state_) + " nelze zapisovat", error);
    if (!save_journal(state_, plan_, error))
        return fail("Nelze zapsat deník úlohy do složky aplikace", error);
    journal_ = plan_;
    return true;
}

// Steam may start an update, or verify the game, at any moment: just before each change the
// game must still be at the build, in the state and with the files the job planned with.
bool Job::steam_unchanged()
{
    const auto now = find_steam_app(game_.steam_id);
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

bool Job::file_done(std::size_t index, const fs::path &target)
{
    Journal::File &file = journal_->files[index];
    file.done = true;
    file.result = platform::file_stamp(target);
    std::error_code error;
    if (!save_journal(state_, *journal_, error))
        return fail("Nelze zapsat deník úlohy do složky aplikace", error);
    return true;
}

bool Job::change_files(const std::vector<GameFile> &files, const fs::path &cache, bool pak)
{
    std::error_code error;
    if (pak) {
        const fs::path folder = pak_folder(platform::path_from_utf8(app_->folder), game_);
        if (!fs::is_directory(folder, error)) {
            fs::create_directories(folder, error);
            if (error)
                return fail("Nelze vytvořit složku " + platform::path_to_utf8(folder), error);
        }
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        const GameFile &file = files[index];
        if (stopped())
            return cancelled();
        if (!steam_unchanged())
            return stop_with(std::string(kSteamChangedMessage));
        const Journal::File &planned = journal_->files[index];
        const fs::path target = platform::path_from_utf8(planned.target);
        const fs::path backup = backup_path(target);
        if (planned.backup == BackupPlan::made || planned.backup == BackupPlan::renewed) {
            send("💾 Zálohuji " + file.file + "...");
            const bool backed_up = planned.backup == BackupPlan::made
                ? platform::copy_file_keep_times(target, backup, error)
                : platform::replace_file_keeping(target, backup, undo_path(backup), error);
            if (!backed_up)
                return fail("Nelze zálohovat " + file.file, error);
        }
        // The download is synced, and no later download writes into it (download_all): where the
        // cache and the game share a file system the game gets this file under its own name, and
        // its bytes are not written to the disk a second time.
        const fs::path cached = cache / platform::path_from_utf8(cache_name(file, pak));
        if (!platform::place_file_keeping(cached, target, undo_path(target), error))
            return fail(pak ? "Nelze zkopírovat " + file.file + " do složky hry"
                            : "Nelze přepsat " + file.file + " v herní složce",
                error);
        if (!file_done(index, target))
            return false;

        InstallRecord::File entry { file.file, {}, sha256_[index], std::nullopt };
        const auto stamp = journal_->files[index].result;
        if (!stamp)
            return fail("Nelze zjistit velikost a čas souboru " + file.file + ".");
        entry.installed = *stamp;
        if (!pak) {
            entry.backup = platform::file_stamp(backup);
            if (!entry.backup)
                return fail("Nelze zjistit velikost a čas zálohy " + file.file + ".");
        }
        record_.files.push_back(std::move(entry));
        send("✅ " + file.file + " nainstalován.");
    }
    // What the older translation had and this one has not goes back to the game's own.
    for (std::size_t index = files.size(); index < journal_->files.size(); ++index) {
        if (stopped())
            return cancelled();
        if (!undo_file(index, pak))
            return false;
    }
    return true;
}

// The record is written only once the game is in its new state, and Steam has not touched it
// meanwhile: then the journal says "commit", and a kill from here on finishes the job instead of
// undoing it.
bool Job::finish()
{
    if (!steam_unchanged())
        return stop_with(std::string(kSteamChangedMessage));
    journal_->phase = Journal::Phase::commit;
    if (action_ != Journal::Action::uninstall) {
        record_.installed_at = utc_now_iso8601();
        journal_->record = serialize_install_record(record_);
    }
    std::error_code error;
    if (!save_journal(state_, *journal_, error)) {
        journal_->phase = Journal::Phase::change;
        return fail("Nelze zapsat deník úlohy do složky aplikace", error);
    }
    std::string why;
    if (!commit(*journal_, state_, game_, why)) {
        // The game files are in their new state; the journal finishes the job at the next try.
        journal_.reset();
        send("❌ Chyba: " + why);
        return false;
    }
    journal_.reset();
    send(action_ == Journal::Action::uninstall   ? std::string("✅ Čeština odinstalována.")
            : action_ == Journal::Action::update ? updated_message(game_.version)
                                                 : std::string("🎉 Čeština úspěšně nainstalována!"));
    return true;
}

bool Job::download(const GameFile &file, const fs::path &dest, std::string &sha256)
{
    if (!hooks_.download)
        return fail("Stahování není k dispozici.");
    const DownloadResult result = hooks_.download(file.download_url, dest, file.file);
    switch (result.status) {
    case DownloadResult::Status::ok:
        // A cancel that came as the download ended still spares the game file.
        if (stopped())
            return cancelled();
        sha256 = result.sha256;
        // A download that did not work the digest out while writing: read the file once more.
        if (sha256.empty()) {
            auto digest = platform::sha256_of_file(dest);
            if (!digest)
                return fail("Nelze přečíst stažený soubor " + file.file + ".");
            sha256 = std::move(*digest);
        }
        if (auto mismatch = catalogue_mismatch(file, dest, sha256))
            return stop_with(std::move(*mismatch));
        return true;
    case DownloadResult::Status::reported:
        return stop_with({});
    case DownloadResult::Status::failed:
        break;
    }
    return fail(result.error);
}

// The files of the older translation that the catalogue's no longer lists: each is planned as
// an uninstall would take it back. They follow the catalogue's files in the journal.
bool Job::plan_dropped(const fs::path &game_folder, const std::vector<GameFile> &files, bool pak)
{
    if (!previous_)
        return true;
    for (const InstallRecord::File &old : previous_->files) {
        const bool listed
            = std::any_of(files.begin(), files.end(), [&old](const GameFile &file) { return file.file == old.path; });
        if (!listed && !plan_undo(game_folder, old.path, pak))
            return false;
    }
    return true;
}

bool Job::plan_undo(const fs::path &game_folder, const std::string &path, bool pak)
{
    const GameFile file { path, {}, std::nullopt, std::nullopt };
    const fs::path target = pak ? join(pak_folder(game_folder, game_), path) : replace_target(game_folder, game_, file);
    if (!is_file_or_nothing(target, false, path))
        return false;
    std::error_code error;
    const bool exists = platform::entry_kind(target, error) == platform::EntryKind::regular;
    Journal::File planned { path, platform::path_to_utf8(target), exists, Step::skip, BackupPlan::none, false,
        std::nullopt };
    if (pak) {
        if (exists)
            planned.step = Step::remove;
    } else {
        const auto has_backup = backup_exists(file, backup_path(target));
        if (!has_backup)
            return false;
        // The game file is newer than our backup (an update replaced the translation):
        // the backup is stale and must never go back over it.
        const InstallRecord::File *before = recorded(path);
        if (!*has_backup)
            planned.step = Step::skip;
        else if (before && exists && replaced_since_install(target, *before))
            planned.step = Step::drop_backup;
        else
            planned.step = Step::restore;
    }
    plan_.files.push_back(std::move(planned));
    before_.push_back(platform::file_stamp(target));
    return true;
}

// Takes one planned file back to the game's own; false after the failure message.
bool Job::undo_file(std::size_t index, bool pak)
{
    const Journal::File &planned = journal_->files[index];
    const std::string fname = planned.path;
    const fs::path target = platform::path_from_utf8(planned.target);
    const fs::path backup = backup_path(target);
    std::error_code error;
    switch (planned.step) {
    case Step::skip:
        if (!pak)
            send("⚠ Záloha " + fname + " nenalezena, přeskakuji.");
        return true;
    case Step::drop_backup:
        send("⚠ " + fname + " změnila aktualizace hry – ponechávám novější soubor hry.");
        if (!platform::rename_durably(backup, undo_path(backup), error))
            return fail("Nelze smazat zastaralou zálohu " + fname, error);
        break;
    case Step::remove:
        if (!steam_unchanged())
            return stop_with(std::string(kSteamChangedMessage));
        if (!platform::rename_durably(target, undo_path(target), error))
            return fail("Nelze smazat " + fname, error);
        break;
    case Step::restore:
    case Step::replace:
        if (!steam_unchanged())
            return stop_with(std::string(kSteamChangedMessage));
        send("♻ Obnovovám " + fname + "...");
        // The backup itself goes back into place, and the translation is kept aside
        // until the end: no byte is copied, and every step can be taken back.
        if (platform::entry_kind(target, error) == platform::EntryKind::regular
            && !platform::keep_file_as(target, undo_path(target), error))
            return fail("Nelze obnovit " + fname + " ze zálohy", error);
        if (!platform::rename_durably(backup, target, error))
            return fail("Nelze obnovit " + fname + " ze zálohy", error);
        break;
    }
    return file_done(index, target);
}

bool Job::uninstall()
{
    if (!take_game() || !find_game("🔍 Hledám hru...", "❌ Hra nenalezena."))
        return false;
    try {
        if (!state_files_are_files())
            return false;
        const fs::path game_folder = platform::path_from_utf8(app_->folder);
        const bool pak = is_pak_mode(game_);
        previous_ = read_install_record_as_made(game_, app_->folder, state_);
        std::vector<std::string> paths;
        if (previous_) {
            for (const InstallRecord::File &file : previous_->files)
                paths.push_back(file.path);
        } else {
            for (const GameFile &file : get_game_files(game_))
                paths.push_back(file.file);
        }
        plan_ = Journal { action_, game_.id, app_->folder, app_->buildid, Journal::Phase::change, {}, std::nullopt };
        for (const std::string &path : paths) {
            if (!plan_undo(game_folder, path, pak))
                return false;
        }
        if (!begin_changes())
            return false;
        for (std::size_t index = 0; index < paths.size(); ++index) {
            if (!undo_file(index, pak))
                return false;
        }
        return finish();
    } catch (const std::bad_alloc &) {
        return fail("Nedostatek paměti.");
    } catch (const std::exception &e) {
        return fail(unexpected_error(e));
    }
}

} // namespace

std::string cache_name(const GameFile &file, bool pak_mode)
{
    if (pak_mode)
        return file.file;
    std::string name = file.file;
    for (char &c : name) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    return name;
}

fs::path partial_download_path(const fs::path &dest, std::uint64_t tag)
{
    char hex[16];
    const auto end = std::to_chars(std::begin(hex), std::end(hex), tag, 16).ptr;
    fs::path path = dest;
    path += "." + std::string(hex, end) + ".part";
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

bool run_install(const GameEntry &game, const Hooks &hooks)
{
    return Job(game, hooks, Journal::Action::install).install();
}

bool run_repair(const GameEntry &game, const Hooks &hooks)
{
    // An install already takes a game file that is no longer our translation as the new
    // original; a repair is that install, asked for by name.
    return Job(game, hooks, Journal::Action::repair).install();
}

bool run_update(const GameEntry &game, const Hooks &hooks)
{
    return Job(game, hooks, Journal::Action::update).install();
}

std::string updated_message(const std::string &version)
{
    return "🎉 Čeština aktualizována na verzi " + version + "!";
}

bool run_uninstall(const GameEntry &game, const Hooks &hooks)
{
    return Job(game, hooks, Journal::Action::uninstall).uninstall();
}

std::string unknown_original_message(const std::string &fname)
{
    return "❌ Nelze bezpečně určit originál souboru " + fname + ". Nech Steam ověřit soubory hry a zkus to znovu.";
}

bool has_unfinished_job(const GameEntry &game)
{
    try {
        const auto state = platform::state_folder();
        return state && journal_exists(*state, game.id);
    } catch (...) {
        return false;
    }
}

bool has_unfinished_job(const GameEntry &game, const StatusScan &scan)
{
    try {
        const auto &state = scan.state_folder();
        if (!state)
            return false;
        // Whatever stands at the journal's name, as journal_exists counts it.
        if (const std::optional<bool> listed = scan.listed(journal_file_name(game.id)))
            return *listed;
        return journal_exists(*state, game.id);
    } catch (...) {
        return false;
    }
}

std::string unfinished_job_reason(const GameEntry &game)
{
    {
        const std::lock_guard lock(reasons_mutex);
        if (const auto it = reasons().find(game.id); it != reasons().end())
            return it->second;
    }
    return "Úloha skončila uprostřed (pád aplikace nebo výpadek proudu) a její změny zatím nejsou vrácené.";
}

bool recover_unfinished_job(const GameEntry &game, const MessageSink &send, std::string *why_out)
{
    std::string why;
    const auto report = [&](const std::string &message) {
        if (send)
            send(message);
    };
    try {
        const auto state = platform::state_folder();
        if (!state || !journal_exists(*state, game.id))
            return true;
        platform::FileLock lock;
        platform::FileLock game_lock;
        std::error_code error;
        const auto outcome = lock.try_lock(lock_path(*state, game.id), error);
        bool busy = outcome == platform::FileLock::Outcome::busy;
        std::optional<Journal> journal;
        if (outcome == platform::FileLock::Outcome::held)
            journal = claim_journal(*state, game, game_lock, busy, why);
        if (busy) {
            // A job of a running process, of this state folder or of another copy of the
            // application: the game is its business until it ends.
            if (why_out)
                *why_out = kGameBusy;
            return false;
        }
        report("↩ Dokončuji přerušenou operaci: " + game_name(game));
        if (outcome == platform::FileLock::Outcome::failed)
            why = "Nelze zamknout hru: " + platform::describe_error(error) + ".";
        else if (settle(*state, game, journal, why)) {
            note_reason(game.id, {});
            report("✅ Přerušená operace je dokončena, hra " + game_name(game) + " je v pořádku.");
            return true;
        }
    } catch (const std::exception &e) {
        why = unexpected_error(e);
    }
    note_reason(game.id, why);
    report("❌ Přerušenou operaci nelze dokončit: " + why);
    if (why_out)
        *why_out = why;
    return false;
}

std::vector<std::pair<std::string, std::string>> recover_unfinished_jobs(
    const Catalogue &catalogue, const MessageSink &send)
{
    std::vector<std::pair<std::string, std::string>> left;
    try {
        const auto state = platform::state_folder();
        if (!state)
            return left;
        std::error_code error;
        for (fs::directory_iterator entries(*state, error), end; !error && entries != end; entries.increment(error)) {
            const std::string name = platform::path_to_utf8(entries->path().filename());
            constexpr std::string_view kSuffix = ".journal.json";
            if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix))
                continue;
            const GameEntry *game = catalogue.find(std::string_view(name).substr(0, name.size() - kSuffix.size()));
            if (!game)
                continue;
            std::string why;
            if (!recover_unfinished_job(*game, send, &why))
                left.emplace_back(game->id, why);
        }
    } catch (...) {
        // What could not be looked at stays for the next start.
    }
    return left;
}

} // namespace install_job
