#include "install/core/job_internal.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "steam/markers.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace install_job {

namespace detail {

// What a journal left on disk is settled with: a rollback, or the commit it had reached.

namespace {

// Why a journal waits for the game: Steam at work on it, or the game running.
std::string waiting_reason(const SteamApp &app, const std::string &why)
{
    if (steam_is_busy(app.state_flags))
        return "Steam teď hru aktualizuje nebo ověřuje; přerušená operace počká, až skončí.";
    return why;
}

// One change a rollback or a commit makes, planned before any is made; both paths lie beneath the
// game folder.
struct Change {
    fs::path from;
    std::optional<fs::path> to; // nothing: `from` is removed
    bool link = false; // `from` is a link, removed itself
};

// A journal file's path beneath the game folder.
using Place = fs::path;

Place with_suffix(const Place &place, const char *suffix)
{
    Place other = place;
    other += suffix;
    return other;
}

// Checks a journal's files against the disk, beneath the game folder Steam names now, and plans
// what settling them takes. Nothing is changed until every file has been proven.
class Proof final
{
public:
    Proof(const Journal &journal, const fs::path &game_folder)
        : journal_(journal)
        , game_folder_(game_folder)
    { }

    // Where the journal's file lies, or nothing (with why) when its path would leave the game,
    // or the journal's own record of the target disagrees.
    std::optional<Place> place_of(const Journal::File &file, std::string &why) const
    {
        if ((!journal_.folder.empty() && !is_relative_path(journal_.folder)) || !is_relative_path(file.path)) {
            why = "Deník jmenuje soubor mimo složku hry (" + file.path + "); nic jsem neměnil.";
            return std::nullopt;
        }
        const Place place = journal_.folder.empty() ? platform::path_from_utf8(file.path)
                                                    : join(platform::path_from_utf8(journal_.folder), file.path);
        if (platform::path_to_utf8(game_folder_ / place) != file.target) {
            why = "Deník jmenuje jiný soubor, než jaký je ve složce hry (" + file.path + "); nic jsem neměnil.";
            return std::nullopt;
        }
        return place;
    }

    // What lies there, or nothing (with why) when it is a link, a folder or the path meets a link.
    std::optional<platform::EntryKind> kind(const Place &place, std::string &why) const
    {
        std::error_code error;
        const auto found = platform::entry_kind_beneath(game_folder_, place, error);
        if (error || (found != platform::EntryKind::regular && found != platform::EntryKind::absent)) {
            why = "Na místě souboru " + platform::path_to_utf8(place)
                + " nebo v cestě k němu je odkaz nebo něco jiného než soubor; nic jsem neměnil.";
            return std::nullopt;
        }
        return found;
    }

    bool plan_roll_back(std::vector<Change> &changes, std::string &why) const
    {
        for (auto it = journal_.files.rbegin(); it != journal_.files.rend(); ++it) {
            if (!plan_file(*it, changes, why))
                return false;
        }
        return true;
    }

    // The undo copies a finished job leaves: each is removed only when it is the copy the job
    // made. One that is not stays, and so does the journal, unless `lenient`.
    bool plan_leftovers(std::vector<Change> &changes, std::string &why, bool lenient, bool trusted = false) const
    {
        for (const Journal::File &file : journal_.files) {
            const auto place = place_of(file, why);
            if (!place)
                return false;
            const std::pair<Place, const std::optional<Journal::Proof> *> copies[] = {
                { with_suffix(*place, ".preklady-undo"), &file.before },
                { with_suffix(*place, ".backup.preklady-undo"), &file.backup_before },
            };
            for (const auto &[copy, proof] : copies) {
                const auto found = kind(copy, why);
                if (!found)
                    return false;
                if (*found == platform::EntryKind::absent)
                    continue;
                if (trusted || (*proof && is(copy, **proof)))
                    changes.push_back({ copy, std::nullopt });
                else if (!lenient)
                    return refuse_copy(file, why);
            }
        }
        return true;
    }

    // Whether any game file still holds the translation this journal put there or took out.
    bool translation_left(std::string &why) const
    {
        for (const Journal::File &file : journal_.files) {
            const auto place = place_of(file, why);
            if (!place)
                return true;
            // A link or anything else in the way is no file Steam put back.
            if (!kind(*place, why))
                return true;
            const std::optional<Journal::Proof> &ours = file.step == Step::replace ? file.translation : file.before;
            if (file.step != Step::skip && ours && holds(*place, *ours))
                return true;
        }
        return false;
    }

    // Once Steam's check has put its own files back over every file the journal names, nothing of
    // the translation is left in the game: the copies kept for an undo go, each as what it is (a
    // damaged one, a link or an empty folder too: no undo will ever want it), and so does every
    // backup of those files, whoever made it. A backup holds the original of the build the
    // journal's job (or an earlier install) found; the game's files are Steam's own now, and a
    // backup kept beside them would be put back over them, or stop every later install.
    bool plan_after_steam(
        std::vector<Change> &changes, std::vector<Place> &folders, std::size_t &backups, std::string &why) const
    {
        for (const Journal::File &file : journal_.files) {
            const auto place = place_of(file, why);
            if (!place)
                return false;
            for (const char *suffix : { ".preklady-undo", ".backup.preklady-undo" }) {
                const Place copy = with_suffix(*place, suffix);
                std::error_code error;
                switch (const auto found = platform::entry_kind_beneath(game_folder_, copy, error)) {
                case platform::EntryKind::regular:
                case platform::EntryKind::link:
                    changes.push_back({ copy, std::nullopt, found == platform::EntryKind::link });
                    break;
                case platform::EntryKind::folder:
                    folders.push_back(copy);
                    break;
                default:
                    break;
                }
            }
            if (journal_.mode == kUnrealPak)
                continue;
            const Place backup = with_suffix(*place, ".backup");
            const auto found = kind(backup, why);
            if (!found)
                return false;
            if (*found == platform::EntryKind::regular) {
                changes.push_back({ backup, std::nullopt });
                ++backups;
            }
        }
        return true;
    }

    // The backups the journal's job made, each while it is still the game file the job found: an
    // undo would have removed them, and nothing else knows they are not the originals of a build
    // Steam may have replaced meanwhile.
    void plan_made_backups(std::vector<Change> &changes) const
    {
        std::string ignored;
        for (const Journal::File &file : journal_.files) {
            const auto place = file.backup == BackupPlan::made ? place_of(file, ignored) : std::nullopt;
            if (!place)
                continue;
            const Place backup = with_suffix(*place, ".backup");
            const auto found = kind(backup, ignored);
            if (found && *found == platform::EntryKind::regular && file.before && is(backup, *file.before))
                changes.push_back({ backup, std::nullopt });
        }
    }

private:
    // Whether the regular file there is the one `proof` describes, read beneath the game folder
    // as the changes are made: its size and digest, and with `same_time`, its time too.
    bool matches(const Place &place, const Journal::Proof &proof, bool same_time) const
    {
        platform::Sha256 digest;
        std::error_code error;
        const bool read = platform::read_beneath(
            game_folder_, place,
            [&](const platform::FileStamp &stamp) {
                return same_time ? stamp == proof.stamp : stamp.size == proof.stamp.size;
            },
            [&](std::string_view piece) { digest.update(piece.data(), piece.size()); }, error);
        return read && digest.final_hex() == proof.sha256;
    }
    bool is(const Place &place, const Journal::Proof &proof) const { return matches(place, proof, true); }
    bool holds(const Place &place, const Journal::Proof &proof) const { return matches(place, proof, false); }
    static bool refuse_copy(const Journal::File &file, std::string &why)
    {
        why = "Záložní kopie souboru " + file.path + " není taková, jakou úloha uložila; nic jsem neměnil.";
        return false;
    }

    bool plan_file(const Journal::File &file, std::vector<Change> &changes, std::string &why) const
    {
        const auto target = place_of(file, why);
        if (!target)
            return false;
        const Place undo = with_suffix(*target, ".preklady-undo");
        const Place backup = with_suffix(*target, ".backup");
        const Place backup_undo = with_suffix(*target, ".backup.preklady-undo");
        const auto kt = kind(*target, why);
        const auto ku = kt ? kind(undo, why) : std::nullopt;
        const auto kb = ku ? kind(backup, why) : std::nullopt;
        const auto kbu = kb ? kind(backup_undo, why) : std::nullopt;
        if (!kbu)
            return false;
        using platform::EntryKind;
        const bool has_target = *kt == EntryKind::regular;
        const bool has_undo = *ku == EntryKind::regular;
        // The copy kept for an undo must be the file the job found there.
        if (has_undo && !(file.before && is(undo, *file.before)))
            return refuse_copy(file, why);
        if (*kbu == EntryKind::regular && !(file.backup_before && is(backup_undo, *file.backup_before)))
            return refuse_copy(file, why);
        switch (file.step) {
        case Step::skip:
            return true;
        case Step::replace: {
            const bool ours = has_target && file.translation && holds(*target, *file.translation);
            if (has_undo) {
                // A file that is not the translation is Steam's, put there after the job's: it stays.
                changes.push_back({ undo, ours || !has_target ? std::optional(*target) : std::nullopt });
            } else if (file.existed && ours && !(file.before && holds(*target, *file.before))) {
                // The translation is in the game, and the original it replaced is gone.
                why = "Záložní kopie souboru " + file.path + " chybí; nic jsem neměnil.";
                return false;
            } else if (!file.existed && ours) {
                changes.push_back({ *target, std::nullopt });
            }
            if (file.backup == BackupPlan::made && *kb == EntryKind::regular && file.before && is(backup, *file.before))
                changes.push_back({ backup, std::nullopt });
            else if (file.backup == BackupPlan::renewed && *kbu == EntryKind::regular)
                changes.push_back({ backup_undo, backup });
            return true;
        }
        case Step::restore:
            if (has_undo) {
                // The backup went back into the game: it goes back to being the backup.
                // Killed between keeping the game file and moving the backup: the game file is
                // still the one kept, under two names.
                const bool moved = has_target && file.backup_before && is(*target, *file.backup_before);
                if (*kb == EntryKind::absent && has_target && !moved && !is(*target, *file.before))
                    return refuse_copy(file, why);
                if (*kb == EntryKind::absent && moved)
                    changes.push_back({ *target, backup });
                changes.push_back({ undo, *target });
            } else if (!file.existed && *kb == EntryKind::absent && has_target && file.backup_before
                && is(*target, *file.backup_before)) {
                // No game file was there: the backup alone went into its place.
                changes.push_back({ *target, backup });
            }
            return true;
        case Step::drop_backup:
            if (*kbu == EntryKind::regular && *kb == EntryKind::absent)
                changes.push_back({ backup_undo, backup });
            return true;
        case Step::remove:
            if (has_undo)
                changes.push_back({ undo, has_target ? std::nullopt : std::optional(*target) });
            return true;
        }
        return true;
    }

    const Journal &journal_;
    fs::path game_folder_;
};

// Each change is made beneath the game folder, by the same walk that proved its files: a folder on
// the way swapped for a link since then stops it rather than take it out of the game.
bool make(const fs::path &game_folder, const std::vector<Change> &changes, std::string &why)
{
    std::error_code error;
    for (const Change &change : changes) {
        const bool done = change.to ? platform::rename_beneath(game_folder, change.from, *change.to, error)
            : change.link           ? platform::remove_link_beneath(game_folder, change.from, error)
                                    : platform::remove_beneath(game_folder, change.from, error);
        if (!done) {
            why = (change.to ? "Nelze vrátit soubor " + platform::path_to_utf8(game_folder / *change.to)
                             : "Nelze smazat " + platform::path_to_utf8(game_folder / change.from))
                + ": " + platform::describe_error(error) + ".";
            return false;
        }
    }
    return true;
}

} // namespace

// Takes every change of the journal back, last file first, once every file has been proven to
// be what the journal recorded. Each step looks at what is on disk, so a rollback that was itself
// interrupted can simply run again.
bool roll_back(const Journal &journal, const fs::path &game_folder, std::string &why, bool *refused)
{
    const Proof proof(journal, game_folder);
    std::vector<Change> changes;
    if (!proof.plan_roll_back(changes, why)) {
        if (refused)
            *refused = true;
        return false;
    }
    if (!make(game_folder, changes, why))
        return false;
    // What the rollback renamed back leaves no copy; a second name of one file may.
    changes.clear();
    return proof.plan_leftovers(changes, why, true) && make(game_folder, changes, why);
}

bool remove_undo_copies(const Journal &journal, const fs::path &game_folder, bool trusted, std::string &why)
{
    const Proof proof(journal, game_folder);
    std::vector<Change> changes;
    return proof.plan_leftovers(changes, why, false, trusted) && make(game_folder, changes, why);
}

bool steam_files_back(const Journal &journal, const fs::path &game_folder, std::string &why)
{
    return !Proof(journal, game_folder).translation_left(why) && why.empty();
}

bool clear_after_steam(const Journal &journal, const fs::path &game_folder, std::string &why, std::string *note)
{
    const Proof proof(journal, game_folder);
    std::vector<Change> changes;
    std::vector<Place> folders;
    std::size_t backups = 0;
    if (!proof.plan_after_steam(changes, folders, backups, why) || !make(game_folder, changes, why))
        return false;
    for (const Place &folder : folders) {
        std::error_code ignored;
        platform::remove_empty_folder_beneath(game_folder, folder, ignored);
    }
    if (note && backups > 0)
        *note = "🗑 Steam vrátil do hry své soubory; odstraněno záloh starší verze hry: "
            + std::to_string(backups) + ".";
    return true;
}

bool remove_made_backups(const Journal &journal, const fs::path &game_folder, std::string &why)
{
    const Proof proof(journal, game_folder);
    std::vector<Change> changes;
    proof.plan_made_backups(changes);
    return make(game_folder, changes, why);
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
    if (!journal || journal->game != game.id || journal->steam_id != game.steam_id) {
        why = "Deník přerušené úlohy " + platform::path_to_utf8(path)
            + " nelze přečíst. Nech Steam ověřit soubory hry, pak deník zahoď.";
        return std::nullopt;
    }
    return journal;
}

namespace {

constexpr std::string_view kLibraryAbsent
    = "Hru teď Steam nenachází – knihovna není připojena. Přerušená operace se dokončí, až bude zpět.";

bool remove_journal(const fs::path &state, const GameEntry &game, std::string &why)
{
    std::error_code error;
    if (!platform::remove_durably(journal_path(state, game.id), error)) {
        why = "Nelze smazat deník úlohy: " + platform::describe_error(error) + ".";
        return false;
    }
    return true;
}

// Where Steam has the game now, and the journal's app as it stands; the kind of what is in the way.
UnfinishedJob::Kind where_steam_has(const Journal &journal, std::optional<SteamApp> &app, std::string &why)
{
    app = find_steam_app(journal.steam_id);
    std::error_code error;
    if (!app || platform::entry_kind(platform::path_from_utf8(app->folder), error) != platform::EntryKind::folder) {
        why = kLibraryAbsent;
        return UnfinishedJob::Kind::library_absent;
    }
    if (app->folder != journal.game_folder) {
        why = "Steam teď hru hlásí v jiné složce, než ve které úloha běžela; nic jsem neměnil.";
        return UnfinishedJob::Kind::refused;
    }
    return UnfinishedJob::Kind::none;
}

} // namespace

UnfinishedJob::Kind settle_journal(
    const fs::path &state, const GameEntry &game, platform::FileLock &game_lock, std::string &why, std::string *note)
{
    using Kind = UnfinishedJob::Kind;
    const auto journal = read_journal(state, game, why);
    if (!journal)
        return Kind::unreadable;
    std::optional<SteamApp> app;
    if (const Kind kind = where_steam_has(*journal, app, why); kind != Kind::none)
        return kind;
    const fs::path folder = platform::path_from_utf8(app->folder);
    std::error_code error;
    switch (lock_game_folder(game_lock, folder, false, error)) {
    case GameLock::held:
        break;
    case GameLock::busy:
        why = kGameBusy;
        return Kind::busy;
    case GameLock::failed:
        why = "Nelze zamknout hru: " + platform::describe_error(error) + ".";
        return Kind::failed;
    case GameLock::in_the_way:
        why = lock_in_the_way_reason(game_lock_path(folder));
        return Kind::refused;
    }
    if (const auto refusal = other_owner(folder, state, game.id)) {
        why = *refusal;
        return Kind::refused;
    }
    if (!game_at_rest(game, *app, why)) {
        why = waiting_reason(*app, why);
        return Kind::steam_busy;
    }
    // Steam's check has put its own file back over every file the journal names: the game holds
    // nothing of the translation, whatever the job had got to, so it ends as never translated.
    // The copies and backups of older files go, and the record and the marker, which would speak
    // for a translation that is no longer there.
    const auto settled_by_steam = [&]() -> Kind {
        std::string ignored;
        if (journal->mode == kUnrealPak || !steam_files_back(*journal, folder, ignored))
            return Kind::refused;
        if (!clear_after_steam(*journal, folder, why, note))
            return Kind::failed;
        if (!platform::remove_durably(record_path(state, game), error)
            || !platform::remove_durably(marker_path(state, game), error)) {
            why = "Nelze odstranit záznam o instalaci ze složky aplikace: " + platform::describe_error(error) + ".";
            return Kind::failed;
        }
        give_up_ownership(folder, state);
        clear_leftovers(*journal, state, game, folder);
        return remove_journal(state, game, why) ? Kind::none : Kind::failed;
    };
    if (journal->phase == Journal::Phase::commit) {
        // Finishing touches no game file; only the copies kept for an undo go, each proven.
        if (!remove_undo_copies(*journal, folder, false, why)) {
            const Kind settled = settled_by_steam();
            return settled == Kind::refused ? Kind::refused : settled;
        }
        return commit(*journal, state, game, folder, why) ? Kind::none : Kind::failed;
    }
    // Steam's newer build is never overwritten with older files: Steam's check puts its own
    // files back over the translation, and then what is left of ours goes.
    if (journal->buildid != app->buildid && journal->mode != kUnrealPak) {
        const Kind settled = settled_by_steam();
        if (settled == Kind::refused) {
            steam_files_back(*journal, folder, why);
            if (why.empty())
                why = kSteamCheckNeeded;
            return Kind::steam_changed;
        }
        return settled;
    }
    bool refused = false;
    if (!roll_back(*journal, folder, why, &refused)) {
        // A copy that is not what the job kept (cut, replaced, a link) stops the rollback for
        // good; Steam's check, which puts the originals back, is the way out of it.
        if (!refused)
            return Kind::failed;
        const Kind settled = settled_by_steam();
        return settled == Kind::refused ? Kind::refused : settled;
    }
    clear_leftovers(*journal, state, game, folder);
    if (platform::entry_kind(record_path(state, game), error) == platform::EntryKind::absent)
        give_up_ownership(folder, state);
    return remove_journal(state, game, why) ? Kind::none : Kind::failed;
}

bool journal_exists(const fs::path &state, const std::string &id)
{
    std::error_code error;
    return platform::entry_kind(journal_path(state, id), error) != platform::EntryKind::absent || error;
}

namespace {

std::mutex reasons_mutex;
std::map<std::string, UnfinishedJob> &reasons()
{
    static std::map<std::string, UnfinishedJob> by_id;
    return by_id;
}

} // namespace

void note_reason(const std::string &id, const std::string &why, UnfinishedJob::Kind kind)
{
    const std::lock_guard lock(reasons_mutex);
    if (why.empty() || kind == UnfinishedJob::Kind::none)
        reasons().erase(id);
    else
        reasons()[id] = UnfinishedJob { kind, why };
}

std::string game_name(const GameEntry &game)
{
    return game.name.value_or(game.id);
}

} // namespace detail

using namespace detail;

namespace {

constexpr std::string_view kNotTriedYet
    = "Úloha skončila uprostřed (pád aplikace nebo výpadek proudu) a její změny zatím nejsou vrácené.";

std::optional<UnfinishedJob> noted(const std::string &id)
{
    const std::lock_guard lock(reasons_mutex);
    if (const auto it = reasons().find(id); it != reasons().end())
        return it->second;
    return std::nullopt;
}

} // namespace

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

UnfinishedJob unfinished_job(const GameEntry &game)
{
    using Kind = UnfinishedJob::Kind;
    try {
        const auto state = platform::state_folder();
        if (!state || !journal_exists(*state, game.id))
            return {};
        std::string why;
        const auto journal = read_journal(*state, game, why);
        if (!journal)
            return { Kind::unreadable, why };
        // What stands in the way now, as far as a look can tell without a lock or a change.
        std::optional<SteamApp> app;
        if (const Kind kind = where_steam_has(*journal, app, why); kind != Kind::none)
            return { kind, why };
        if (!game_at_rest(game, *app, why))
            return { Kind::steam_busy, waiting_reason(*app, why) };
        if (journal->phase == Journal::Phase::change && journal->buildid != app->buildid && journal->mode != kUnrealPak)
            return { Kind::steam_changed, std::string(kSteamCheckNeeded) };
        if (auto last = noted(game.id))
            return *last;
        return { Kind::failed, std::string(kNotTriedYet) };
    } catch (...) {
        return { Kind::failed, std::string(kNotTriedYet) };
    }
}

namespace {

// With no journal to name them, the files of the translation, as the catalogue and the install
// record list them, lose their copies kept for an undo and their backups: what the confirmation
// of an unreadable journal's discard says goes. Each is removed as a file or a link beneath the
// game folder Steam names now, never through a link; nothing else is touched.
void remove_translation_copies(const fs::path &state, const GameEntry &game)
{
    const auto app = find_steam_app(game.steam_id);
    if (!app)
        return;
    const fs::path folder = platform::path_from_utf8(app->folder);
    platform::FileLock game_lock;
    std::error_code error;
    if (lock_game_folder(game_lock, folder, false, error) != GameLock::held)
        return;
    std::vector<std::string> paths;
    for (const GameFile &file : get_game_files(game))
        paths.push_back(file.file);
    if (const auto record = read_install_record_as_made(game, app->folder, state)) {
        for (const InstallRecord::File &file : record->files) {
            if (std::find(paths.begin(), paths.end(), file.path) == paths.end())
                paths.push_back(file.path);
        }
    }
    const bool pak = is_pak_mode(game);
    const std::string base = pak ? paks_dir(game) : install_dir(game);
    for (const std::string &path : paths) {
        if (!is_relative_path(path) || (!base.empty() && !is_relative_path(base)))
            continue;
        const fs::path place
            = base.empty() ? platform::path_from_utf8(path) : join(platform::path_from_utf8(base), path);
        std::vector<const char *> suffixes { ".preklady-undo" };
        if (!pak)
            suffixes.insert(suffixes.end(), { ".backup", ".backup.preklady-undo" });
        for (const char *suffix : suffixes) {
            fs::path name = place;
            name += suffix;
            std::error_code ignored;
            const auto kind = platform::entry_kind_beneath(folder, name, ignored);
            if (kind == platform::EntryKind::regular)
                platform::remove_beneath(folder, name, ignored);
            else if (kind == platform::EntryKind::link)
                platform::remove_link_beneath(folder, name, ignored);
        }
    }
}

} // namespace

bool discard_journal(const GameEntry &game, std::string *why_out)
{
    std::string why;
    try {
        const auto state = platform::state_folder();
        if (!state || !journal_exists(*state, game.id))
            return true;
        platform::FileLock lock;
        std::error_code error;
        if (lock.try_lock(lock_path(*state, game.id), error) != platform::FileLock::Outcome::held) {
            why = error ? "Nelze zamknout hru: " + platform::describe_error(error) + "." : std::string(kGameBusy);
        } else {
            // The copies this journal kept, and the backups its job made, go where each is still
            // what it recorded; the game's files stay as they are. A backup made by a job that
            // is no longer on record would, once Steam has updated the game, be the original of
            // no build the game has, and stop every install.
            std::string ignored;
            const auto journal = read_journal(*state, game, ignored);
            std::optional<SteamApp> app;
            platform::FileLock game_lock;
            if (journal && where_steam_has(*journal, app, ignored) == UnfinishedJob::Kind::none
                && lock_game_folder(game_lock, platform::path_from_utf8(app->folder), false, error) == GameLock::held) {
                remove_undo_copies(*journal, platform::path_from_utf8(app->folder), false, ignored);
                remove_made_backups(*journal, platform::path_from_utf8(app->folder), ignored);
            } else if (!journal) {
                remove_translation_copies(*state, game);
            }
            remove_leftover_temps(journal_path(*state, game.id));
            if (remove_journal(*state, game, why)) {
                note_reason(game.id, {});
                return true;
            }
        }
    } catch (const std::exception &e) {
        why = unexpected_error(e);
    }
    if (why_out)
        *why_out = why;
    return false;
}

bool recover_unfinished_job(const GameEntry &game, const MessageSink &send, std::string *why_out)
{
    std::string why;
    const auto report = [&](Message message) {
        if (send)
            send(message);
    };
    UnfinishedJob::Kind kind = UnfinishedJob::Kind::failed;
    try {
        const auto state = platform::state_folder();
        if (!state || !journal_exists(*state, game.id))
            return true;
        platform::FileLock lock;
        platform::FileLock game_lock;
        std::error_code error;
        const auto outcome = lock.try_lock(lock_path(*state, game.id), error);
        std::string note;
        if (outcome == platform::FileLock::Outcome::held)
            kind = settle_journal(*state, game, game_lock, why, &note);
        if (outcome == platform::FileLock::Outcome::busy || kind == UnfinishedJob::Kind::busy) {
            // A job of a running process, of this state folder or of another copy of the
            // application: the game is its business until it ends.
            if (why_out)
                *why_out = kGameBusy;
            return false;
        }
        report(Message::info("↩ Dokončuji přerušenou operaci: " + game_name(game)));
        if (outcome == platform::FileLock::Outcome::failed)
            why = "Nelze zamknout hru: " + platform::describe_error(error) + ".";
        else if (kind == UnfinishedJob::Kind::none) {
            note_reason(game.id, {});
            if (!note.empty())
                report(Message::info(note));
            report(Message::info("✅ Přerušená operace je dokončena, hra " + game_name(game) + " je v pořádku."));
            return true;
        }
    } catch (const std::exception &e) {
        why = unexpected_error(e);
    }
    note_reason(game.id, why, kind);
    report(Message::failure("Přerušenou operaci nelze dokončit: " + why));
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
            const std::string id = name.substr(0, name.size() - kSuffix.size());
            std::optional<GameEntry> dropped;
            const GameEntry *game = catalogue.find(id);
            if (!game) {
                // A game the catalogue no longer lists: its journal names what recovery needs.
                std::string ignored;
                GameEntry bare;
                bare.id = id;
                const auto text = platform::read_small_file(entries->path(), kMaxJournalSize);
                const auto journal = text ? parse_journal(*text) : std::nullopt;
                if (!journal || journal->game != id)
                    continue;
                dropped = entry_from_journal(*journal);
                game = &*dropped;
            }
            std::string why;
            if (!recover_unfinished_job(*game, send, &why))
                left.emplace_back(game->id, why);
        }
        // A kill just before a journal's first rename leaves its temporary file and no journal:
        // {id}.journal.json.preklady-{n}.tmp. It goes once no job of a running process holds the
        // game, whether or not a journal stands beside it.
        std::vector<std::string> ids;
        for (fs::directory_iterator entries(*state, error), end; !error && entries != end; entries.increment(error)) {
            const std::string name = platform::path_to_utf8(entries->path().filename());
            constexpr std::string_view kMiddle = ".journal.json.preklady-";
            const std::size_t at = name.find(kMiddle);
            if (at == std::string::npos || at == 0 || !name.ends_with(".tmp"))
                continue;
            std::string id = name.substr(0, at);
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(std::move(id));
        }
        for (const std::string &id : ids) {
            platform::FileLock lock;
            std::error_code ignored;
            if (lock.try_lock(lock_path(*state, id), ignored) == platform::FileLock::Outcome::held)
                remove_leftover_temps(journal_path(*state, id));
        }
    } catch (...) {
        // What could not be looked at stays for the next start.
    }
    return left;
}

} // namespace install_job
