/*
 * Turns install records into JSON text and back, keeps them as files in the state folder, and
 * tells whether a recorded file on disk still is what was installed. Reading passes through
 * layers, each stricter than the last: parse_install_record checks the form,
 * read_install_record_as_made adds the game folder and the paths, and read_install_record also
 * demands the file list that get_game_files gives now. A record that fails a check is dropped
 * whole, so callers get a complete record or none. Writing and removing report through an error
 * code instead.
 */
#include "steam/install_record.h"

#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/sha256.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A record is a few hundred bytes per file; anything far larger is not one of ours.
constexpr std::size_t kMaxRecordSize = 4 * 1024 * 1024;

// The key names and number kinds here must stay in step with stamp_from, or records already
// written stop being readable.
json stamp_json(const platform::FileStamp &stamp)
{
    return json { { "size", stamp.size }, { "modified_ns", stamp.modified_ns } };
}

std::optional<platform::FileStamp> stamp_from(const json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto size = value.find("size");
    const auto modified = value.find("modified_ns");
    // The JSON parser stores a non-negative integer as unsigned, so a size of -1 or 12.5 is
    // refused here, while the modification time may be negative.
    if (size == value.end() || !size->is_number_unsigned() || modified == value.end() || !modified->is_number_integer())
        return std::nullopt;
    return platform::FileStamp { size->get<std::uint64_t>(), modified->get<std::int64_t>() };
}

// Gives null both for a missing key and for a value of another type; callers that must tell the
// two apart ask contains() first. The pointer leads into `object`, so the text has to be copied
// before the document goes away.
const std::string *string_at(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    return it->get_ptr<const std::string *>();
}

// Upper-case digits are refused because replaced_since_install compares the digest as text with
// sha256_of_file's result, which is lower-case: "AB…" would never equal "ab…".
bool is_hex_digest(const std::string &text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

namespace {

// The catalogue entry's own fields that a record keeps, by key.
template <typename Record> auto record_entry_fields(Record &record)
{
    return std::array { std::pair { "name", &record.name }, std::pair { "steam_id", &record.steam_id },
        std::pair { "install_mode", &record.install_mode }, std::pair { "folder", &record.folder } };
}

} // namespace

std::string serialize_install_record(const InstallRecord &record)
{
    json files = json::array();
    for (const InstallRecord::File &file : record.files) {
        json entry { { "path", file.path }, { "installed", stamp_json(file.installed) }, { "sha256", file.sha256 } };
        if (file.backup)
            entry["backup"] = stamp_json(*file.backup);
        files.push_back(std::move(entry));
    }
    json document { { "format", InstallRecord::kFormat }, { "version", record.version },
        { "installed_at", record.installed_at }, { "game_folder", record.game_folder }, { "files", std::move(files) } };
    // Optional values that are not set are left out rather than written as null, since the parser
    // refuses a key that is present without being a string.
    if (record.buildid)
        document["buildid"] = *record.buildid;
    for (const auto &[key, value] : record_entry_fields(record)) {
        if (*value)
            document[key] = **value;
    }
    if (!record.made_folders.empty())
        document["made_folders"] = record.made_folders;
    // Invalid UTF-8 (a path from outside) is written replaced rather than failing the install.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<InstallRecord> parse_install_record(std::string_view text)
{
    try {
        // The last argument turns parse exceptions off: broken JSON gives a discarded value, which
        // is not an object and so fails the next check.
        const json document = json::parse(text.begin(), text.end(), nullptr, false);
        if (!document.is_object())
            return std::nullopt;
        // Only the exact format number is accepted, so raising kFormat makes records written
        // before it unreadable.
        const auto format = document.find("format");
        if (format == document.end() || !format->is_number_integer()
            || format->get<std::int64_t>() != InstallRecord::kFormat)
            return std::nullopt;
        InstallRecord record;
        const std::string *version = string_at(document, "version");
        const std::string *installed_at = string_at(document, "installed_at");
        const std::string *game_folder = string_at(document, "game_folder");
        if (!version || !installed_at || !game_folder)
            return std::nullopt;
        record.version = *version;
        record.installed_at = *installed_at;
        record.game_folder = *game_folder;
        // Missing is fine, but present with the wrong type refuses the record.
        if (document.contains("buildid")) {
            const std::string *buildid = string_at(document, "buildid");
            if (!buildid)
                return std::nullopt;
            record.buildid = *buildid;
        }
        for (const auto &[key, value] : record_entry_fields(record)) {
            if (!document.contains(key))
                continue;
            const std::string *text = string_at(document, key);
            if (!text)
                return std::nullopt;
            *value = *text;
        }
        // An absent list stays empty, matching the serializer, which writes none when there are no
        // folders.
        if (const auto folders = document.find("made_folders"); folders != document.end()) {
            if (!folders->is_array())
                return std::nullopt;
            for (const json &folder : *folders) {
                if (!folder.is_string())
                    return std::nullopt;
                record.made_folders.push_back(folder.get<std::string>());
            }
        }
        const auto files = document.find("files");
        if (files == document.end() || !files->is_array())
            return std::nullopt;
        for (const json &entry : *files) {
            if (!entry.is_object())
                return std::nullopt;
            const std::string *path = string_at(entry, "path");
            const std::string *sha256 = string_at(entry, "sha256");
            const auto installed = entry.find("installed");
            if (!path || !sha256 || !is_hex_digest(*sha256) || installed == entry.end())
                return std::nullopt;
            InstallRecord::File file { *path, {}, *sha256, std::nullopt };
            const auto stamp = stamp_from(*installed);
            if (!stamp)
                return std::nullopt;
            file.installed = *stamp;
            // A backup stamp that is there but malformed must not read as "no backup", which would
            // be a different statement about the file; the record is refused instead.
            if (const auto backup = entry.find("backup"); backup != entry.end()) {
                file.backup = stamp_from(*backup);
                if (!file.backup)
                    return std::nullopt;
            }
            record.files.push_back(std::move(file));
        }
        return record;
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

fs::path record_in(const fs::path &state_folder, const GameEntry &game)
{
    return state_folder / platform::path_from_utf8(install_record_file_name(game.id));
}

} // namespace

std::string install_record_file_name(const std::string &id)
{
    return id + std::string(kInstallRecordSuffix);
}

std::optional<fs::path> install_record_path(const GameEntry &game)
{
    const auto folder = platform::state_folder();
    if (!folder)
        return std::nullopt;
    return record_in(*folder, game);
}

std::optional<InstallRecord> read_install_record(const GameEntry &game, const std::string &game_folder)
{
    try {
        const auto folder = platform::state_folder();
        if (!folder)
            return std::nullopt;
        return read_install_record(game, game_folder, *folder);
    } catch (...) {
        return std::nullopt;
    }
}

// Does not compare the file list with the game's present one, so a record stays readable here
// after the game's files have changed in the catalogue. The folder is compared as the system sees
// it, not as text, and one path that is not relative refuses the whole record.
std::optional<InstallRecord> read_install_record_as_made(
    const GameEntry &game, const std::string &game_folder, const fs::path &state_folder)
{
    try {
        // Read without waiting and only as a small regular file, as Steam's records are.
        const auto text = platform::read_small_file(record_in(state_folder, game), kMaxRecordSize);
        if (!text)
            return std::nullopt;
        auto record = parse_install_record(*text);
        if (!record
            || !platform::same_folder(
                platform::path_from_utf8(record->game_folder), platform::path_from_utf8(game_folder)))
            return std::nullopt;
        // A job restores and removes files by the record's word.
        for (const InstallRecord::File &file : record->files) {
            if (!is_relative_path(file.path))
                return std::nullopt;
        }
        return record;
    } catch (...) {
        return std::nullopt;
    }
}

// Matches the path exactly as recorded, letter case included. The result points into `record` and
// is lost when its file list changes or it is destroyed.
const InstallRecord::File *recorded_file(const InstallRecord &record, std::string_view path)
{
    for (const InstallRecord::File &file : record.files) {
        if (file.path == path)
            return &file;
    }
    return nullptr;
}

std::optional<InstallRecord> read_install_record(
    const GameEntry &game, const std::string &game_folder, const fs::path &state_folder)
{
    try {
        auto record = read_install_record_as_made(game, game_folder, state_folder);
        if (!record)
            return std::nullopt;
        const std::vector<GameFile> files = get_game_files(game);
        // Equal counts are checked first because the loop indexes both lists with one `i`. Order
        // counts too: a record of a, b against a game listing b, a is refused, so entry i of one
        // list belongs to entry i of the other.
        if (files.size() != record->files.size())
            return std::nullopt;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i].file != record->files[i].path)
                return std::nullopt;
        }
        return record;
    } catch (...) {
        return std::nullopt;
    }
}

bool write_install_record(const GameEntry &game, const InstallRecord &record, std::error_code &error)
{
    error.clear();
    try {
        const auto path = install_record_path(game);
        if (!path) {
            // Without a state folder a record cannot be kept, which is a failure here, though
            // remove_install_record counts the same case as success.
            error = std::make_error_code(std::errc::no_such_file_or_directory);
            return false;
        }
        // The return value is false when the folder already exists, so only `error` tells whether
        // this failed.
        fs::create_directories(path->parent_path(), error);
        if (error)
            return false;
        return platform::write_file_durably(*path, serialize_install_record(record), error);
    } catch (const std::bad_alloc &) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return false;
    } catch (...) {
        error = std::make_error_code(std::errc::io_error);
        return false;
    }
}

bool remove_install_record(const GameEntry &game, std::error_code &error)
{
    error.clear();
    try {
        const auto path = install_record_path(game);
        // With no state folder there is no record to remove, so the work counts as done.
        if (!path)
            return true;
        return platform::remove_durably(*path, error);
    } catch (...) {
        error = std::make_error_code(std::errc::io_error);
        return false;
    }
}

std::string utc_now_iso8601()
{
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    // Splitting off the whole days leaves the time of day: 3909 seconds past midnight become
    // 01:05:09. The system clock counts in UTC, hence the "Z".
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    // A four-digit year gives 20 characters and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return text;
}

// Goes from cheap to costly: a file without a stamp counts as replaced, an equal stamp settles it
// as unchanged without reading the contents, and a different size proves a change.
bool replaced_since_install(const fs::path &path, const InstallRecord::File &file)
{
    const auto stamp = platform::file_stamp(path);
    if (!stamp)
        return true;
    if (*stamp == file.installed)
        return false;
    if (stamp->size != file.installed.size)
        return true;
    // Same size but another time, as after a file is copied back: only the contents can decide. A
    // file that cannot be read counts as replaced.
    const auto digest = platform::sha256_of_file(path);
    return !digest || *digest != file.sha256;
}
