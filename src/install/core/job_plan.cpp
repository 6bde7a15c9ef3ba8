#include "install/core/catalogue_digest.h"
#include "install/core/job_internal.h"
#include "platform/paths.h"
#include "platform/sha256.h"

#include <algorithm>
#include <new>

namespace install_job {

namespace detail {

// What each file will do: the checks before any change, the downloads, and the plan the journal
// starts from.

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

std::optional<Journal::Proof> proof_of(const fs::path &path)
{
    std::error_code error;
    if (platform::entry_kind(path, error) != platform::EntryKind::regular)
        return std::nullopt;
    const auto stamp = platform::file_stamp(path);
    auto digest = stamp ? platform::sha256_of_file(path) : std::nullopt;
    // Read twice over a file that changed meanwhile would prove neither.
    if (!digest || platform::file_stamp(path) != stamp)
        return std::nullopt;
    return Journal::Proof { *stamp, std::move(*digest) };
}

// The journal names the game by what recovery needs when a newer catalogue has dropped it.
Journal Job::new_plan() const
{
    Journal plan;
    plan.action = action_;
    plan.game = game_.id;
    plan.game_folder = app_->folder;
    plan.buildid = app_->buildid;
    plan.steam_id = game_.steam_id;
    plan.name = game_.name;
    plan.mode = install_mode(game_);
    plan.folder = is_pak_mode(game_) ? paks_dir(game_) : install_dir(game_);
    return plan;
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
        send_failure("Soubor " + fname + " nenalezen v herní složce.");
        return false;
    }
    return fail("Na místě souboru " + platform::path_to_utf8(path) + " je " + kind_words(kind)
        + ", ne obyčejný soubor. Hra zůstala beze změny; odstraň ho a zkus to znovu.");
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
        + ", ne soubor se zálohou. Hra zůstala beze změny; odstraň ji nebo přesuň a zkus to znovu.");
    return std::nullopt;
}

bool Job::install()
{
    if (!take_game() || !find_game("🔍 Hledám hru v Steam knihovně...", "Hra nebyla nalezena ve Steam knihovně."))
        return false;
    send("✅ Hra nalezena.");
    try {
        if (!state_files_are_files())
            return false;
        previous_ = read_install_record_as_made(game_, app_->folder, state_);
        record_ = InstallRecord { game_.version, {}, app_->folder, app_->buildid, {}, game_.name, game_.steam_id,
            install_mode(game_), is_pak_mode(game_) ? paks_dir(game_) : install_dir(game_) };
        // Folders an earlier install made stay this translation's to take away.
        if (previous_)
            record_.made_folders = previous_->made_folders;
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
    plan_ = new_plan();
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
    for (std::size_t index = 0; index < files.size(); ++index)
        plan_.files[index].translation = Journal::Proof { { sizes_[index], 0 }, sha256_[index] };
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
                    return stop_with(unknown_original_reason(files[index].file));
                planned.backup = BackupPlan::made;
                continue;
            }
            // A game file is the game's new original (an update or a verification brought it)
            // only when it is neither the translation recorded nor the one being installed.
            if (is_new_translation)
                continue;
            if (record_trusted()) {
                const InstallRecord::File *before = recorded(files[index].file);
                if (before && replaced_since_install(target, *before)) {
                    planned.backup = BackupPlan::renewed;
                    if (!(planned.backup_before = proof_of(backup_path(target))))
                        return fail("Nelze přečíst zálohu " + files[index].file + ".");
                }
            } else if (!same_file_contents(target, backup_path(target))) {
                return stop_with(unknown_original_reason(files[index].file));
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
        // Only what an earlier install of ours added may be replaced: anything else is the
        // game's (or another mod's), and the pak mode keeps no backup of it.
        if (existed && !recorded(file.file)) {
            send_failure(pak_file_exists_reason(file.file));
            return false;
        }
        Journal::File planned { file.file, platform::path_to_utf8(added), existed, Step::replace, BackupPlan::none,
            false, {}, {}, {}, {} };
        planned.before = proof_of(added);
        plan_.files.push_back(std::move(planned));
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
        Journal::File planned { file.file, platform::path_to_utf8(target), true, Step::replace,
            *has_backup ? BackupPlan::kept : BackupPlan::none, false, {}, {}, {}, {} };
        planned.before = proof_of(target);
        if (!planned.before)
            return fail("Nelze přečíst soubor hry " + file.file + ".");
        plan_.files.push_back(std::move(planned));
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
        send_failure("Záloha souboru " + files[index].file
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
        // The player reads the file's own name; the log's other lines give its whole path.
        send("⬇ Stahuji " + file.file.substr(file.file.find_last_of("/\\") + 1) + "...");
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
        // A file that came whole in an earlier attempt, with the bytes the catalogue names, is not
        // asked of the host again: a host that refused a later file would only refuse more.
        const auto kept = file.sha256 && platform::entry_kind(cached, error) == platform::EntryKind::regular
            ? platform::file_stamp(cached)
            : std::nullopt;
        if (kept && (!file.size || kept->size == *file.size) && same_bytes(cached, kept->size, *file.sha256)) {
            send("📦 " + file.file + " je už stažený, nestahuji ho znovu.");
            sha256 = *file.sha256;
        } else if (!download(file, cached, sha256)) {
            return false;
        }
        const auto stamp = platform::file_stamp(cached);
        if (!stamp)
            return fail("Nelze přečíst stažený soubor " + file.file + ".");
        sha256_.push_back(std::move(sha256));
        sizes_.push_back(stamp->size);
    }
    return true;
}

bool Job::download(const GameFile &file, const fs::path &dest, std::string &sha256)
{
    if (!hooks_.download && !hooks_.fetch)
        return fail("Stahování není k dispozici.");
    const DownloadResult result
        = hooks_.fetch ? hooks_.fetch(file, dest) : hooks_.download(file.download_url, dest, file.file);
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
    Journal::File planned { path, platform::path_to_utf8(target), exists, Step::skip, BackupPlan::none, false, {}, {},
        {}, {} };
    if (exists && !(planned.before = proof_of(target)))
        return fail("Nelze přečíst soubor hry " + path + ".");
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
        if (*has_backup && !(planned.backup_before = proof_of(backup_path(target))))
            return fail("Nelze přečíst zálohu " + path + ".");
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

bool Job::uninstall()
{
    if (!take_game() || !find_game("🔍 Hledám hru...", "Hra nenalezena."))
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
        plan_ = new_plan();
        if (previous_)
            plan_.made_folders = previous_->made_folders;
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

} // namespace detail

using namespace detail;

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

std::string other_owner_reason(const std::string &state_folder)
{
    return "Hru spravuje jiná instalace aplikace (" + state_folder + ").";
}

std::string pak_file_exists_reason(const std::string &fname)
{
    return "Soubor " + fname + " už ve hře je; čeština by ho přepsala.";
}

std::optional<GameEntry> entry_from_record(const std::string &id)
{
    try {
        const auto state = platform::state_folder();
        if (!state)
            return std::nullopt;
        const auto text = platform::read_small_file(
            *state / platform::path_from_utf8(install_record_file_name(id)), kMaxJournalSize);
        const auto record = text ? parse_install_record(*text) : std::nullopt;
        if (!record || !record->steam_id || record->steam_id->empty())
            return std::nullopt;
        GameEntry entry;
        entry.id = id;
        entry.name = record->name;
        entry.steam_id = *record->steam_id;
        entry.install_mode = record->install_mode;
        if (record->install_mode == kUnrealPak)
            entry.paks_subdir = record->folder;
        else
            entry.install_dir = record->folder;
        entry.version = record->version;
        // The uninstall takes back what the record lists.
        std::vector<GameFile> files;
        for (const InstallRecord::File &file : record->files)
            files.push_back({ file.path, {}, std::nullopt, std::nullopt });
        entry.files = std::move(files);
        return entry;
    } catch (...) {
        return std::nullopt;
    }
}

Catalogue with_dropped_games(Catalogue catalogue)
{
    try {
        const auto state = platform::state_folder();
        if (!state)
            return catalogue;
        std::vector<std::string> ids;
        std::error_code error;
        for (fs::directory_iterator entries(*state, error), end; !error && entries != end; entries.increment(error)) {
            const std::string name = platform::path_to_utf8(entries->path().filename());
            for (const std::string_view suffix : { kInstallRecordSuffix, std::string_view(".journal.json") }) {
                if (name.size() > suffix.size() && name.ends_with(suffix))
                    ids.push_back(name.substr(0, name.size() - suffix.size()));
            }
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (const std::string &id : ids) {
            if (catalogue.find(id))
                continue;
            if (auto entry = entry_from_record(id)) {
                catalogue.games.push_back(std::move(*entry));
                continue;
            }
            // Never through a link, as recovery reads it.
            const fs::path path = journal_path(*state, id);
            std::error_code ignored;
            const bool regular = platform::entry_kind(path, ignored) == platform::EntryKind::regular;
            const auto text = regular ? platform::read_small_file(path, kMaxJournalSize) : std::nullopt;
            const auto journal = text ? parse_journal(*text) : std::nullopt;
            if (journal && journal->game == id && !journal->steam_id.empty()) {
                catalogue.games.push_back(entry_from_journal(*journal));
                continue;
            }
            // A journal that cannot be read still gets its card, bare, under its file's name:
            // the card is where the way out of it (discarding it) is offered.
            if (!regular && platform::entry_kind(path, ignored) == platform::EntryKind::absent)
                continue;
            GameEntry bare;
            bare.id = id;
            bare.name = id;
            catalogue.games.push_back(std::move(bare));
        }
    } catch (...) {
        // Whatever could not be read stays out of the list until the next start.
    }
    return catalogue;
}

std::string unknown_original_reason(const std::string &fname)
{
    return "Nelze bezpečně určit originál souboru " + fname + ". Nech Steam ověřit soubory hry a zkus to znovu.";
}

} // namespace install_job
