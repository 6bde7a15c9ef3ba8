/*
 * Turns a Journal into JSON text and reads such text back, all or nothing: a missing required key,
 * an unknown name or a value of the wrong type gives no journal at all. Writer and reader share
 * the name tables below and the same keys, so a change on one side needs its match on the other.
 * The text and the path are made separately; reading and writing the journal on disk is left to
 * the callers. The rest derives the names of sibling files from a path and deletes temporary files
 * left beside it.
 */
#include "install/core/journal.h"

#include "platform/file_ops.h"
#include "platform/paths.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

namespace fs = std::filesystem;
using nlohmann::json;

namespace install_job {

namespace {

// These tables serve both directions: name_of writes the text, value_of looks it up again. The
// texts are therefore part of the stored format, and renaming one makes journals already written
// with it unreadable.
constexpr std::array kActions { std::pair { Journal::Action::install, "install" },
    std::pair { Journal::Action::repair, "repair" }, std::pair { Journal::Action::update, "update" },
    std::pair { Journal::Action::uninstall, "uninstall" } };
constexpr std::array kPhases { std::pair { Journal::Phase::change, "change" },
    std::pair { Journal::Phase::commit, "commit" } };
constexpr std::array kSteps { std::pair { Journal::File::Step::replace, "replace" },
    std::pair { Journal::File::Step::restore, "restore" },
    std::pair { Journal::File::Step::drop_backup, "drop_backup" }, std::pair { Journal::File::Step::remove, "remove" },
    std::pair { Journal::File::Step::skip, "skip" } };
constexpr std::array kBackups { std::pair { Journal::File::Backup::none, "none" },
    std::pair { Journal::File::Backup::kept, "kept" }, std::pair { Journal::File::Backup::made, "made" },
    std::pair { Journal::File::Backup::renewed, "renewed" } };

// A value without a row is written as the first name of its table, an action as "install" for
// example, and would be read back as that. A new enumerator needs its row before it is ever
// stored.
template <typename Enum, std::size_t N>
const char *name_of(const std::array<std::pair<Enum, const char *>, N> &names, Enum value)
{
    for (const auto &[each, name] : names) {
        if (each == value)
            return name;
    }
    return names.front().second;
}

// Text that is no string or not in the table gives nothing, and parse_journal then refuses the
// journal rather than picking a default. The match is exact, case included.
template <typename Enum, std::size_t N>
std::optional<Enum> value_of(const std::array<std::pair<Enum, const char *>, N> &names, const json &text)
{
    if (!text.is_string())
        return std::nullopt;
    for (const auto &[each, name] : names) {
        if (text.get_ref<const std::string &>() == name)
            return each;
    }
    return std::nullopt;
}

// The pointer leads into `object` and is good only while that lives. A key holding null counts as
// present, so "name": null is a malformed name, not a missing one.
const json *member(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Null stands for both an absent key and one of another type. Where the key is optional, the
// caller asks member() first to tell the two apart.
const std::string *string_at(const json &object, const char *key)
{
    const json *value = member(object, key);
    return value && value->is_string() ? value->get_ptr<const std::string *>() : nullptr;
}

std::optional<bool> bool_at(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

json proof_json(const Journal::Proof &proof)
{
    return json { { "size", proof.stamp.size }, { "modified_ns", proof.stamp.modified_ns },
        { "sha256", proof.sha256 } };
}

// Only lower-case digits pass, so the same digest in capitals is refused; 63 or 65 characters are
// refused too.
bool is_sha256(const std::string &text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Absent is fine; present and malformed makes the whole journal unreadable (`bad`).
std::optional<Journal::Proof> proof_at(const json &object, const char *key, bool &bad)
{
    const json *value = member(object, key);
    if (!value)
        return std::nullopt;
    const json *size = value->is_object() ? member(*value, "size") : nullptr;
    const json *modified = value->is_object() ? member(*value, "modified_ns") : nullptr;
    const std::string *sha256 = value->is_object() ? string_at(*value, "sha256") : nullptr;
    // The parser keeps whole numbers as integers: 5 is unsigned, -5 is signed, 5.0 is floating. A
    // size must be the first kind, while a time may also be negative. A floating time is refused
    // because near 1.7e18 nanoseconds a double moves in steps of 256 and could not hold an exact
    // stamp.
    if (!size || !size->is_number_unsigned() || !modified || !modified->is_number_integer() || !sha256
        || !is_sha256(*sha256)) {
        bad = true;
        return std::nullopt;
    }
    return Journal::Proof { { size->get<std::uint64_t>(), modified->get<std::int64_t>() }, *sha256 };
}

} // namespace

// Optional parts are written only when they hold something, since parse_journal takes a present
// key as a value to check. Mode and folder are written even when empty, because their keys are
// required.
std::string serialize_journal(const Journal &journal)
{
    json files = json::array();
    for (const Journal::File &file : journal.files) {
        json entry { { "path", file.path }, { "target", file.target }, { "existed", file.existed },
            { "step", name_of(kSteps, file.step) }, { "backup", name_of(kBackups, file.backup) },
            { "done", file.done } };
        // Job::steam_unchanged compares a done file's present stamp with this one for equality, so
        // both numbers have to come back exactly as they were.
        if (file.result)
            entry["result"] = json { { "size", file.result->size }, { "modified_ns", file.result->modified_ns } };
        if (file.before)
            entry["before"] = proof_json(*file.before);
        if (file.backup_before)
            entry["backup_before"] = proof_json(*file.backup_before);
        if (file.translation)
            entry["translation"] = proof_json(*file.translation);
        files.push_back(std::move(entry));
    }
    json document { { "format", Journal::kFormat }, { "action", name_of(kActions, journal.action) },
        { "game", journal.game }, { "game_folder", journal.game_folder }, { "steam_id", journal.steam_id },
        { "mode", journal.mode }, { "folder", journal.folder }, { "phase", name_of(kPhases, journal.phase) },
        { "files", std::move(files) } };
    if (journal.name)
        document["name"] = *journal.name;
    if (journal.buildid)
        document["buildid"] = *journal.buildid;
    if (journal.record)
        document["record"] = *journal.record;
    if (!journal.made_folders.empty())
        document["made_folders"] = journal.made_folders;
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Gives the journal only when every part it knows is well formed; keys it does not know are
// ignored.
std::optional<Journal> parse_journal(std::string_view text)
{
    try {
        // With exceptions turned off, broken text yields a discarded value, which is not an object
        // and so fails the next check.
        const json document = json::parse(text.begin(), text.end(), nullptr, false);
        if (!document.is_object())
            return std::nullopt;
        const json *format = member(document, "format");
        // The type is checked before the number is read, as get() would also convert 1.5 to 1.
        if (!format || !format->is_number_integer() || format->get<std::int64_t>() != Journal::kFormat)
            return std::nullopt;
        Journal journal;
        const json *action = member(document, "action");
        const json *phase = member(document, "phase");
        const auto action_value = action ? value_of(kActions, *action) : std::nullopt;
        const auto phase_value = phase ? value_of(kPhases, *phase) : std::nullopt;
        const std::string *game = string_at(document, "game");
        const std::string *game_folder = string_at(document, "game_folder");
        const std::string *steam_id = string_at(document, "steam_id");
        const std::string *mode = string_at(document, "mode");
        const std::string *folder = string_at(document, "folder");
        // The game and its Steam id may not be empty, but mode and folder may: entry_from_journal
        // leaves the entry's install mode alone when the journal's mode is empty.
        if (!action_value || !phase_value || !game || game->empty() || !game_folder || !steam_id || steam_id->empty()
            || !mode || !folder)
            return std::nullopt;
        journal.action = *action_value;
        journal.phase = *phase_value;
        journal.game = *game;
        journal.game_folder = *game_folder;
        journal.steam_id = *steam_id;
        journal.mode = *mode;
        journal.folder = *folder;
        // An absent name stays unset, while an empty string is kept as a name that is set. The
        // build and the record below are read the same way.
        if (member(document, "name")) {
            const std::string *name = string_at(document, "name");
            if (!name)
                return std::nullopt;
            journal.name = *name;
        }
        if (member(document, "buildid")) {
            const std::string *buildid = string_at(document, "buildid");
            if (!buildid)
                return std::nullopt;
            journal.buildid = *buildid;
        }
        if (member(document, "record")) {
            const std::string *record = string_at(document, "record");
            if (!record)
                return std::nullopt;
            journal.record = *record;
        }
        if (const json *folders = member(document, "made_folders")) {
            if (!folders->is_array())
                return std::nullopt;
            for (const json &folder : *folders) {
                if (!folder.is_string())
                    return std::nullopt;
                journal.made_folders.push_back(folder.get<std::string>());
            }
        }
        const json *files = member(document, "files");
        if (!files || !files->is_array())
            return std::nullopt;
        for (const json &entry : *files) {
            if (!entry.is_object())
                return std::nullopt;
            const std::string *path = string_at(entry, "path");
            const std::string *target = string_at(entry, "target");
            const auto existed = bool_at(entry, "existed");
            const auto done = bool_at(entry, "done");
            const json *step = member(entry, "step");
            const json *backup = member(entry, "backup");
            const auto step_value = step ? value_of(kSteps, *step) : std::nullopt;
            const auto backup_value = backup ? value_of(kBackups, *backup) : std::nullopt;
            // An empty target would name the folder the application runs in.
            if (!path || !target || target->empty() || !existed || !done || !step_value || !backup_value)
                return std::nullopt;
            // The values are matched to the fields of Journal::File by position, so reordering
            // those fields means reordering this line.
            Journal::File file { *path, *target, *existed, *step_value, *backup_value, *done, std::nullopt };
            // proof_at only ever sets this flag and never clears it, so one check after the three
            // calls catches a fault in any of them.
            bool bad = false;
            file.before = proof_at(entry, "before", bad);
            file.backup_before = proof_at(entry, "backup_before", bad);
            file.translation = proof_at(entry, "translation", bad);
            if (bad)
                return std::nullopt;
            if (const json *result = member(entry, "result")) {
                if (!result->is_object())
                    return std::nullopt;
                const json *size = member(*result, "size");
                const json *modified = member(*result, "modified_ns");
                if (!size || !size->is_number_unsigned() || !modified || !modified->is_number_integer())
                    return std::nullopt;
                file.result = platform::FileStamp { size->get<std::uint64_t>(), modified->get<std::int64_t>() };
            }
            journal.files.push_back(std::move(file));
        }
        // A commit of an install carries the record it writes.
        if (journal.phase == Journal::Phase::commit && journal.action != Journal::Action::uninstall && !journal.record)
            return std::nullopt;
        return journal;
    } catch (...) {
        // What still throws, such as running out of memory, is reported like a malformed journal,
        // so no exception leaves this function.
        return std::nullopt;
    }
}

fs::path journal_path(const fs::path &state_folder, const std::string &id)
{
    return state_folder / platform::path_from_utf8(journal_file_name(id));
}

std::string journal_file_name(const std::string &id)
{
    return id + ".journal.json";
}

// The suffix is added to the file name itself, so "a.pak" gives "a.pak.preklady-undo" in the same
// folder. It does not end in ".tmp", which keeps it out of reach of the temporary file removal
// below.
fs::path undo_path(const fs::path &path)
{
    fs::path undo = path;
    undo += ".preklady-undo";
    return undo;
}

namespace {

// Whether `name` is one of the temporary names `{stem}{number}.tmp` that write_file_durably and
// the copies give the file whose name, with ".preklady-", is `stem`.
bool is_leftover_temp(const std::string &stem, const std::string &name)
{
    // The length check demands at least one digit and keeps the subtraction below from wrapping.
    // For the stem "a.pak.preklady-" (15 characters), "a.pak.preklady-.tmp" has 19 and is refused,
    // while "a.pak.preklady-12.tmp" has 21 and leaves "12".
    if (name.size() <= stem.size() + 4 || name.compare(0, stem.size(), stem) != 0 || !name.ends_with(".tmp"))
        return false;
    const std::string_view number(name.data() + stem.size(), name.size() - stem.size() - 4);
    return number.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string temp_stem(const fs::path &path)
{
    return platform::path_to_utf8(path.filename()) + ".preklady-";
}

} // namespace

// Best effort: a folder that cannot be listed or a file that cannot be removed is passed over
// without a word to the caller.
void remove_leftover_temps(const fs::path &path)
{
    const std::string stem = temp_stem(path);
    std::error_code error;
    for (fs::directory_iterator entries(path.parent_path(), error), end; !error && entries != end;
         entries.increment(error)) {
        if (!is_leftover_temp(stem, platform::path_to_utf8(entries->path().filename())))
            continue;
        std::error_code ignored;
        // symlink_status looks at the entry itself, so a link or a folder with a matching name
        // stays where it is.
        if (fs::is_regular_file(entries->symlink_status(ignored)) && !ignored)
            fs::remove(entries->path(), ignored);
    }
}

// Like remove_leftover_temps, but for a path given relative to `base`, and it reports failed
// removals.
bool remove_leftover_temps_beneath(const fs::path &base, const fs::path &relative, std::error_code &error)
{
    // The kind is not used; the call is made for its error, which ends the work before anything is
    // listed or removed.
    platform::entry_kind_beneath(base, relative, error);
    if (error)
        return false;
    // The names are read by the full path, which changes nothing; each removal walks beneath
    // `base` again, so a folder swapped for a link since the look only gets its removals refused.
    const std::string stem = temp_stem(relative);
    const fs::path folder = relative.parent_path();
    std::error_code listing;
    for (fs::directory_iterator entries(base / folder, listing), end; !listing && entries != end;
         entries.increment(listing)) {
        const fs::path name = entries->path().filename();
        std::error_code ignored;
        if (!is_leftover_temp(stem, platform::path_to_utf8(name))
            || !fs::is_regular_file(entries->symlink_status(ignored)) || ignored)
            continue;
        std::error_code removal;
        // The first failed removal is the one reported, and the loop still tries the remaining
        // files. A failed listing goes to `listing` and does not make the result false.
        if (!platform::remove_beneath(base, folder / name, removal) && !error)
            error = removal;
    }
    return !error;
}

} // namespace install_job
