#include "install/core/job_internal.h"
#include "platform/paths.h"
#include "steam/markers.h"

#include <map>
#include <mutex>

namespace install_job {

namespace detail {

// What a journal left on disk is settled with: a rollback, or the commit it had reached.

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

namespace {

std::mutex reasons_mutex;
std::map<std::string, std::string> &reasons()
{
    static std::map<std::string, std::string> by_id;
    return by_id;
}

} // namespace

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

} // namespace detail

using namespace detail;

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
