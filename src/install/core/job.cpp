#include "install/core/job.h"

#include "install/core/catalogue_digest.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "steam/discovery.h"
#include "steam/install_record.h"
#include "steam/markers.h"

#include <charconv>
#include <exception>
#include <iterator>
#include <new>

namespace fs = std::filesystem;

namespace install_job {

namespace {

fs::path join(const fs::path &base, const std::string &relative)
{
    if (relative.empty())
        return base;
    return base / platform::path_from_utf8(relative);
}

// What lies at a backup's path, seen without following links.
enum class BackupKind { absent, file, folder, link, other };

BackupKind backup_kind(const fs::path &backup, std::error_code &error)
{
    const fs::file_status status = fs::symlink_status(backup, error);
    switch (status.type()) {
    case fs::file_type::not_found:
        error.clear();
        return BackupKind::absent;
    case fs::file_type::regular:
        return BackupKind::file;
    case fs::file_type::directory:
        return BackupKind::folder;
    case fs::file_type::symlink:
        return BackupKind::link;
    default:
        return BackupKind::other;
    }
}

class Job final
{
public:
    Job(const GameEntry &game, const Hooks &hooks)
        : game_(game)
        , hooks_(hooks)
    { }

    bool install();
    bool uninstall();

private:
    void send(const std::string &message) const
    {
        if (hooks_.send)
            hooks_.send(message);
    }
    // The failure handler's report; ends the job.
    bool fail(const std::string &why) const
    {
        send("❌ Chyba: " + why);
        return false;
    }
    bool fail(const std::string &what, const std::error_code &error) const
    {
        return fail(what + ": " + platform::describe_error(error) + ".");
    }
    bool stopped() const { return hooks_.stop_requested && hooks_.stop_requested(); }
    bool cancelled() const
    {
        send("❌ Instalace byla zrušena.");
        return false;
    }

    bool take_game();
    bool backups_are_files(const fs::path &game_folder, const std::vector<GameFile> &files) const;
    std::optional<bool> backup_exists(const GameFile &file, const fs::path &backup) const;

    bool install_files(const fs::path &game_folder);
    bool install_pak(const fs::path &game_folder, const std::vector<GameFile> &files, const fs::path &cache);
    bool install_replace(const fs::path &game_folder, const std::vector<GameFile> &files, const fs::path &cache);
    bool refuse_backing_up_translation(const fs::path &game_folder, const std::vector<GameFile> &files);
    bool download(const GameFile &file, const fs::path &dest, std::string &sha256);
    bool note_installed(const GameFile &file, const fs::path &installed, const std::string &sha256,
        const std::optional<fs::path> &backup);
    bool finish_install();

    // The recorded file at `index`, when the previous install left a usable record.
    const InstallRecord::File *recorded(std::size_t index) const
    {
        return previous_ && index < previous_->files.size() ? &previous_->files[index] : nullptr;
    }

    const GameEntry &game_;
    const Hooks &hooks_;
    // Held from before the first check to after the last write; released when the job ends.
    platform::FileLock lock_;
    std::optional<SteamApp> app_;
    // What the last install recorded, and what this one will record.
    std::optional<InstallRecord> previous_;
    InstallRecord record_;
};

// Two jobs on one game, from two windows or two processes, would each trust backups that the
// other is replacing or removing: one job per game, machine-wide. The state folder is checked
// first, as it must take the marker at the end: a job that could only fail there would leave
// the game changed and the application unaware of it.
bool Job::take_game()
{
    try {
        const auto folder = platform::state_folder();
        if (!folder)
            return fail("Nelze určit složku aplikace (proměnná APPDATA není nastavena).");
        const std::string shown = platform::path_to_utf8(*folder);
        std::error_code error;
        fs::create_directories(*folder, error);
        if (error)
            return fail("Nelze vytvořit složku aplikace " + shown, error);
        if (!platform::probe_writable(*folder, error))
            return fail("Do složky aplikace " + shown + " nelze zapisovat", error);
        switch (lock_.try_lock(*folder / platform::path_from_utf8(game_.id + ".lock"), error)) {
        case platform::FileLock::Outcome::held:
            return true;
        case platform::FileLock::Outcome::busy:
            send("❌ Na této hře právě pracuje jiné okno aplikace.");
            return false;
        case platform::FileLock::Outcome::failed:
            break;
        }
        return fail("Nelze zamknout hru ve složce aplikace " + shown, error);
    } catch (const std::bad_alloc &) {
        return fail("Nedostatek paměti.");
    } catch (const std::exception &e) {
        return fail(std::string("Neočekávaná chyba (") + e.what() + ").");
    }
}

// A backup is a regular file or nothing. Anything else at {file}.backup (a folder, a link to
// some other file) would be skipped or restored as if it held the original; it stops the job
// before any file changes.
bool Job::backups_are_files(const fs::path &game_folder, const std::vector<GameFile> &files) const
{
    for (const GameFile &file : files) {
        if (!backup_exists(file, backup_path(replace_target(game_folder, game_, file))))
            return false;
    }
    return true;
}

// Whether the file's backup is there (a regular file); nothing, after the failure message, when
// the path holds something else or cannot be examined.
std::optional<bool> Job::backup_exists(const GameFile &file, const fs::path &backup) const
{
    std::error_code error;
    const BackupKind kind = backup_kind(backup, error);
    if (error) {
        fail("Nelze zjistit, zda existuje záloha " + file.file, error);
        return std::nullopt;
    }
    const char *what = nullptr;
    switch (kind) {
    case BackupKind::absent:
        return false;
    case BackupKind::file:
        return true;
    case BackupKind::folder:
        what = "složka";
        break;
    case BackupKind::link:
        what = "odkaz";
        break;
    case BackupKind::other:
        what = "něco jiného než soubor";
        break;
    }
    fail("Na místě zálohy " + platform::path_to_utf8(backup) + " je " + what
        + ", ne soubor se zálohou. Hra zůstala beze změny; odstraňte ji nebo přesuňte a zkuste to znovu.");
    return std::nullopt;
}

bool Job::install()
{
    if (!take_game())
        return false;
    send("🔍 Hledám hru v Steam knihovně...");
    app_ = find_steam_app(game_.steam_id);
    if (!app_) {
        send("❌ Hra nebyla nalezena ve Steam knihovně.");
        return false;
    }
    if (steam_is_busy(app_->state_flags)) {
        send(std::string(kSteamBusyMessage));
        return false;
    }
    send("✅ Hra nalezena.");
    try {
        previous_ = read_install_record(game_, app_->folder);
        record_ = InstallRecord { game_.version, {}, app_->folder, app_->buildid, {} };
        return install_files(platform::path_from_utf8(app_->folder));
    } catch (const std::bad_alloc &) {
        return fail("Nedostatek paměti.");
    } catch (const std::exception &e) {
        return fail(std::string("Neočekávaná chyba (") + e.what() + ").");
    }
}

bool Job::install_files(const fs::path &game_folder)
{
    const std::vector<GameFile> files = get_game_files(game_);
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

    return is_pak_mode(game_) ? install_pak(game_folder, files, *cache) : install_replace(game_folder, files, *cache);
}

bool Job::install_pak(const fs::path &game_folder, const std::vector<GameFile> &files, const fs::path &cache)
{
    const fs::path folder = pak_folder(game_folder, game_);
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        fs::create_directories(folder, error);
        if (error)
            return fail("Nelze vytvořit složku " + platform::path_to_utf8(folder), error);
    }
    for (const GameFile &file : files) {
        if (stopped())
            return cancelled();
        send("⬇ Stahuji " + file.file + "...");
        const fs::path cached = cache / platform::path_from_utf8(cache_name(file, true));
        std::string sha256;
        if (!download(file, cached, sha256))
            return false;
        const fs::path added = join(folder, file.file);
        if (!platform::copy_file_keep_times(cached, added, error))
            return fail("Nelze zkopírovat " + file.file + " do složky hry", error);
        if (!note_installed(file, added, sha256, std::nullopt))
            return false;
        send("✅ " + file.file + " nainstalován.");
    }
    return finish_install();
}

bool Job::install_replace(const fs::path &game_folder, const std::vector<GameFile> &files, const fs::path &cache)
{
    if (!backups_are_files(game_folder, files) || !refuse_backing_up_translation(game_folder, files))
        return false;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const GameFile &file = files[index];
        if (stopped())
            return cancelled();
        const fs::path target = replace_target(game_folder, game_, file);
        std::error_code error;
        const bool target_exists = fs::exists(target, error);
        if (error)
            return fail("Nelze zjistit, zda existuje " + file.file, error);
        if (!target_exists) {
            send("❌ Soubor " + file.file + " nenalezen v herní složce.");
            return false;
        }

        const fs::path backup = backup_path(target);
        const auto has_backup = backup_exists(file, backup);
        if (!has_backup)
            return false;
        // A game file that is no longer the translation we put there is the game's new original
        // (an update or a verification brought it): it replaces the stale backup, so that an
        // uninstall never puts an older build's file back.
        const InstallRecord::File *before = recorded(index);
        const bool new_original = *has_backup && before && replaced_since_install(target, *before);
        if (!*has_backup || new_original) {
            send("💾 Zálohuji " + file.file + "...");
            fs::create_directories(backup.parent_path(), error);
            if (error)
                return fail("Nelze vytvořit složku pro zálohu " + file.file, error);
            if (!platform::copy_file_keep_times(target, backup, error))
                return fail("Nelze zálohovat " + file.file, error);
        }

        send("⬇ Stahuji " + file.file + "...");
        const fs::path cached = cache / platform::path_from_utf8(cache_name(file, false));
        std::string sha256;
        if (!download(file, cached, sha256))
            return false;
        if (!platform::copy_file_keep_times(cached, target, error))
            return fail("Nelze přepsat " + file.file + " v herní složce", error);
        if (!note_installed(file, target, sha256, backup))
            return false;
        send("✅ " + file.file + " nainstalován.");
    }
    return finish_install();
}

bool Job::refuse_backing_up_translation(const fs::path &game_folder, const std::vector<GameFile> &files)
{
    // A backup that is gone while the game file still holds our translation: a new backup would
    // keep the translation as the "original", and an uninstall would put it back for good.
    for (std::size_t index = 0; index < files.size(); ++index) {
        const InstallRecord::File *before = recorded(index);
        if (!before)
            continue;
        const fs::path target = replace_target(game_folder, game_, files[index]);
        const auto has_backup = backup_exists(files[index], backup_path(target));
        if (!has_backup)
            return false;
        if (*has_backup || !platform::file_stamp(target) || replaced_since_install(target, *before))
            continue;
        send("❌ Záloha souboru " + files[index].file
            + " chybí a ve hře je místo originálu nainstalovaná čeština. Nech Steam ověřit soubory hry "
              "(Vlastnosti → Nainstalované soubory → Ověřit integritu herních souborů) a zkus to znovu.");
        return false;
    }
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
        if (const auto mismatch = catalogue_mismatch(file, dest, sha256)) {
            send(*mismatch);
            return false;
        }
        return true;
    case DownloadResult::Status::reported:
        return false;
    case DownloadResult::Status::failed:
        break;
    }
    return fail(result.error);
}

bool Job::note_installed(
    const GameFile &file, const fs::path &installed, const std::string &sha256, const std::optional<fs::path> &backup)
{
    InstallRecord::File entry { file.file, {}, sha256, std::nullopt };
    const auto stamp = platform::file_stamp(installed);
    if (!stamp)
        return fail("Nelze zjistit velikost a čas souboru " + file.file + ".");
    entry.installed = *stamp;
    if (backup) {
        entry.backup = platform::file_stamp(*backup);
        if (!entry.backup)
            return fail("Nelze zjistit velikost a čas zálohy " + file.file + ".");
    }
    record_.files.push_back(std::move(entry));
    return true;
}

bool Job::finish_install()
{
    // The record goes first: a marker is only ever seen beside the record of the same install.
    record_.installed_at = utc_now_iso8601();
    std::error_code error;
    if (!write_install_record(game_, record_, error))
        return fail("Nelze zapsat záznam o instalaci do složky aplikace", error);
    if (!mark_installed(game_, true))
        return fail("Nelze zapsat záznam o instalaci do složky aplikace.");
    send("🎉 Čeština úspěšně nainstalována!");
    return true;
}

bool Job::uninstall()
{
    if (!take_game())
        return false;
    send("🔍 Hledám hru...");
    app_ = find_steam_app(game_.steam_id);
    if (!app_) {
        send("❌ Hra nenalezena.");
        return false;
    }
    if (steam_is_busy(app_->state_flags)) {
        send(std::string(kSteamBusyMessage));
        return false;
    }
    try {
        const fs::path game_folder = platform::path_from_utf8(app_->folder);
        const std::vector<GameFile> files = get_game_files(game_);
        previous_ = read_install_record(game_, app_->folder);
        std::error_code error;
        if (is_pak_mode(game_)) {
            const fs::path folder = pak_folder(game_folder, game_);
            for (const GameFile &file : files) {
                const fs::path added = join(folder, file.file);
                fs::remove(added, error);
                if (error)
                    return fail("Nelze smazat " + file.file, error);
            }
        } else {
            if (!backups_are_files(game_folder, files))
                return false;
            for (std::size_t index = 0; index < files.size(); ++index) {
                const GameFile &file = files[index];
                const fs::path target = replace_target(game_folder, game_, file);
                const fs::path backup = backup_path(target);
                const auto has_backup = backup_exists(file, backup);
                if (!has_backup)
                    return false;
                if (!*has_backup) {
                    send("⚠ Záloha " + file.file + " nenalezena, přeskakuji.");
                    continue;
                }
                // The game file is newer than our backup (an update replaced the translation):
                // the backup is stale and must never go back over it.
                const InstallRecord::File *before = recorded(index);
                if (before && platform::file_stamp(target) && replaced_since_install(target, *before)) {
                    send("⚠ " + file.file + " změnila aktualizace hry – ponechávám novější soubor hry.");
                    fs::remove(backup, error);
                    if (error)
                        return fail("Nelze smazat zastaralou zálohu " + file.file, error);
                    continue;
                }
                send("♻ Obnovovám " + file.file + "...");
                if (!platform::copy_file_keep_times(backup, target, error))
                    return fail("Nelze obnovit " + file.file + " ze zálohy", error);
                fs::remove(backup, error);
                if (error)
                    return fail("Soubor " + file.file + " je obnoven, ale zálohu nelze smazat", error);
            }
        }
        if (!remove_install_record(game_, error))
            return fail("Nelze odstranit záznam o instalaci ze složky aplikace", error);
        if (!mark_installed(game_, false))
            return fail("Nelze odstranit záznam o instalaci ze složky aplikace.");
        send("✅ Čeština odinstalována.");
        return true;
    } catch (const std::bad_alloc &) {
        return fail("Nedostatek paměti.");
    } catch (const std::exception &e) {
        return fail(std::string("Neočekávaná chyba (") + e.what() + ").");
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

fs::path backup_path(const fs::path &target)
{
    fs::path backup = target;
    backup += ".backup";
    return backup;
}

bool run_install(const GameEntry &game, const Hooks &hooks)
{
    return Job(game, hooks).install();
}

bool run_repair(const GameEntry &game, const Hooks &hooks)
{
    // An install already takes a game file that is no longer our translation as the new
    // original; a repair is that install, asked for by name.
    return Job(game, hooks).install();
}

bool run_uninstall(const GameEntry &game, const Hooks &hooks)
{
    return Job(game, hooks).uninstall();
}

} // namespace install_job
