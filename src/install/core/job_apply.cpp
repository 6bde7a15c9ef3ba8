#include "install/core/job_internal.h"
#include "platform/paths.h"
#include "steam/markers.h"

#include <algorithm>
#include <new>

namespace install_job {

namespace detail {

// The changes themselves, each written to the journal before and after it is made.

// Writes the journal where recovery will look for it.
bool save_journal(const fs::path &state, const Journal &journal, std::error_code &error)
{
    return platform::write_file_durably(journal_path(state, journal.game), serialize_journal(journal), error);
}

// What is left of a finished job: the files it kept for an undo, and the temporary files of
// writes that a killed process never renamed. In the game each goes by a walk beneath its folder:
// a folder swapped for a link since the journal's files were proven leads no removal out of it.
void clear_leftovers(const Journal &journal, const fs::path &state, const GameEntry &game, const fs::path &game_folder)
{
    std::string ignored;
    remove_undo_copies(journal, game_folder, true, ignored);
    for (const Journal::File &file : journal.files) {
        if (!is_relative_path(file.path) || (!journal.folder.empty() && !is_relative_path(journal.folder)))
            continue;
        const fs::path relative = join(platform::path_from_utf8(journal.folder), file.path);
        std::error_code error;
        remove_leftover_temps_beneath(game_folder, relative, error);
        remove_leftover_temps_beneath(game_folder, backup_path(relative), error);
    }
    remove_leftover_temps(record_path(state, game));
    remove_leftover_temps(marker_path(state, game));
    remove_leftover_temps(journal_path(state, game.id));
    // A folder that still holds anything (our files after an install, the game's own) stays:
    // removing a folder only ever succeeds on an empty one.
    for (auto it = journal.made_folders.rbegin(); it != journal.made_folders.rend(); ++it) {
        if (!is_relative_path(*it))
            continue;
        std::error_code error;
        platform::remove_empty_folder_beneath(game_folder, platform::path_from_utf8(*it), error);
    }
}

std::vector<std::string> missing_folders(const fs::path &game_folder, const std::string &relative)
{
    std::vector<std::string> missing;
    if (!is_relative_path(relative))
        return missing;
    std::string prefix;
    for (std::size_t start = 0; start <= relative.size();) {
        const std::size_t slash = std::min(relative.find('/', start), relative.size());
        prefix = relative.substr(0, slash);
        std::error_code error;
        if (!missing.empty()
            || platform::entry_kind_beneath(game_folder, platform::path_from_utf8(prefix), error)
                == platform::EntryKind::absent)
            missing.push_back(prefix);
        start = slash + 1;
    }
    return missing;
}

// The end of a job whose game files are all in their new state: the record and the marker, then
// what the job kept for an undo, then the journal. Each step can run again after a kill.
bool commit(
    const Journal &journal, const fs::path &state, const GameEntry &game, const fs::path &game_folder, std::string &why)
{
    std::error_code error;
    if (journal.action == Journal::Action::uninstall) {
        if (!platform::remove_durably(record_path(state, game), error)
            || !platform::remove_durably(marker_path(state, game), error)) {
            why = "Nelze odstranit záznam o instalaci ze složky aplikace: " + platform::describe_error(error) + ".";
            return false;
        }
        give_up_ownership(game_folder, state);
    } else {
        // The record goes first: a marker is only ever seen beside the record of the same install.
        // The marker names the version the record says was installed: a recovery may finish a
        // job under a newer catalogue.
        const std::string record = journal.record.value_or(std::string {});
        const auto installed = parse_install_record(record);
        if (!platform::write_file_durably(record_path(state, game), record, error)
            || !platform::write_file_durably(
                marker_path(state, game), installed ? installed->version : game.version, error)) {
            why = "Nelze zapsat záznam o instalaci do složky aplikace: " + platform::describe_error(error) + ".";
            return false;
        }
    }
    clear_leftovers(journal, state, game, game_folder);
    if (!platform::remove_durably(journal_path(state, game.id), error)) {
        why = "Nelze smazat deník úlohy: " + platform::describe_error(error) + ".";
        return false;
    }
    return true;
}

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
            send_failure(std::string(kGameBusy));
            return false;
        case platform::FileLock::Outcome::failed:
            return fail("Nelze zamknout hru ve složce aplikace " + shown, error);
        }
        if (journal_exists(state_, game_.id)) {
            platform::FileLock journal_game;
            std::string why;
            std::string note;
            const UnfinishedJob::Kind kind = settle_journal(state_, game_, journal_game, why, &note);
            if (kind == UnfinishedJob::Kind::busy) {
                send_failure(why);
                return false;
            }
            note_reason(game_.id, why, kind);
            send("↩ Dokončuji přerušenou operaci: " + game_name(game_));
            if (!note.empty())
                send(note);
            if (kind != UnfinishedJob::Kind::none)
                return stop_with("Přerušenou operaci nelze dokončit: " + why);
        }
        return true;
    } catch (const std::bad_alloc &) {
        return fail("Nedostatek paměti.");
    } catch (const std::exception &e) {
        return fail(unexpected_error(e));
    }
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
    // Steam may have started on the game while the files were downloading.
    const auto now = find_steam_app(game_.steam_id, libraries_);
    std::string why;
    if (!now || now->folder != app_->folder || now->buildid != app_->buildid)
        return stop_with(std::string(kSteamChangedReason));
    if (!game_at_rest(game_, *now, why))
        return stop_with(why);
    if (!claim_ownership(platform::path_from_utf8(app_->folder), state_, error))
        return fail("Nelze zapsat vlastníka hry vedle složky hry", error);
    if (!save_journal(state_, plan_, error))
        return fail("Nelze zapsat deník úlohy do složky aplikace", error);
    journal_ = plan_;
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
        const fs::path game_folder = platform::path_from_utf8(app_->folder);
        const fs::path folder = pak_folder(game_folder, game_);
        if (!fs::is_directory(folder, error)) {
            // Written down before they are made: a rollback, and later the uninstall, take away
            // what this install made and nothing the game had.
            const std::vector<std::string> made = missing_folders(game_folder, paks_dir(game_));
            journal_->made_folders.insert(journal_->made_folders.end(), made.begin(), made.end());
            record_.made_folders.insert(record_.made_folders.end(), made.begin(), made.end());
            if (!made.empty() && !save_journal(state_, *journal_, error))
                return fail("Nelze zapsat deník úlohy do složky aplikace", error);
            fs::create_directories(folder, error);
            if (error)
                return fail("Nelze vytvořit složku " + platform::path_to_utf8(folder), error);
        }
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        const GameFile &file = files[index];
        if (stopped())
            return cancelled();
        if (!may_change())
            return false;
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
        return stop_with(std::string(kSteamChangedReason));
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
    if (!commit(*journal_, state_, game_, platform::path_from_utf8(app_->folder), why)) {
        // The game files are in their new state; the journal finishes the job at the next try.
        journal_.reset();
        send_failure("Chyba: " + why);
        return false;
    }
    journal_.reset();
    if (action_ == Journal::Action::uninstall)
        remove_locks();
    send(action_ == Journal::Action::uninstall   ? std::string("✅ Čeština odinstalována.")
            : action_ == Journal::Action::update ? updated_message(game_.version)
                                                 : std::string("🎉 Čeština úspěšně nainstalována!"));
    return true;
}

// Once the last uninstall has left nothing of the game in the state folder, its two lock files
// go too, each removed while this job still holds it: a job that opened one meanwhile finds, once
// it has the lock, that the name no longer leads to it, and locks the file then there instead.
void Job::remove_locks()
{
    std::error_code error;
    for (const fs::path &left :
        { marker_path(state_, game_), record_path(state_, game_), journal_path(state_, game_.id) }) {
        if (platform::entry_kind(left, error) != platform::EntryKind::absent)
            return;
    }
    game_lock_.unlock_and_remove(game_lock_path(platform::path_from_utf8(app_->folder)));
    lock_.unlock_and_remove(lock_path(state_, game_.id));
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
        if (!may_change())
            return false;
        if (!platform::rename_durably(target, undo_path(target), error))
            return fail("Nelze smazat " + fname, error);
        break;
    case Step::restore:
    case Step::replace:
        if (!may_change())
            return false;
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

} // namespace detail

} // namespace install_job
