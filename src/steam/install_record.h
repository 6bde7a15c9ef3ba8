#pragma once

#include "catalogue/catalogue.h"
#include "platform/file_stamp.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// What an install put into the game: {state folder}/{id}.record.json, written after a
// successful install or repair, before the marker. The marker alone still says "installed";
// the record lets a later look tell the translation from files that Steam has put back.
struct InstallRecord {
    static constexpr int kFormat = 1;

    struct File {
        // As the catalogue writes it ("/" separated), under the mode's folder.
        std::string path;
        platform::FileStamp installed;
        // SHA-256 of the installed bytes, 64 lower-case hex digits.
        std::string sha256;
        // The backup beside it (replace modes only).
        std::optional<platform::FileStamp> backup;
    };

    std::string version;
    // UTC, ISO 8601 ("2026-12-16T03:50:07Z").
    std::string installed_at;
    // The game folder the translation went into, as find_steam_game gave it.
    std::string game_folder;
    std::optional<std::string> buildid;
    // In catalogue order.
    std::vector<File> files;
    // What the card and the uninstall need of the catalogue's entry once a newer catalogue no
    // longer lists the game: its name, Steam app, mode, and the folder the paths start in.
    std::optional<std::string> name {};
    std::optional<std::string> steam_id {};
    std::optional<std::string> install_mode {};
    std::optional<std::string> folder {};
    // The folders beneath the game folder ("/" separated, outermost first) that the pak mode made
    // for the translation: the uninstall removes each that its last file leaves empty.
    std::vector<std::string> made_folders {};
};

// The record as text, and back. Anything but a well-formed record of this format is nothing.
std::string serialize_install_record(const InstallRecord &record);
std::optional<InstallRecord> parse_install_record(std::string_view text);

// The record's name in the state folder: {id}.record.json.
inline constexpr std::string_view kInstallRecordSuffix = ".record.json";
std::string install_record_file_name(const std::string &id);

// {state folder}/{id}.record.json, or nothing when there is no state folder.
std::optional<std::filesystem::path> install_record_path(const GameEntry &game);

// The entry's record when it is readable, of this format, lists the entry's files in catalogue
// order and was made for `game_folder`; otherwise nothing. Never throws.
std::optional<InstallRecord> read_install_record(const GameEntry &game, const std::string &game_folder);
// The same, from a state folder already known.
std::optional<InstallRecord> read_install_record(
    const GameEntry &game, const std::string &game_folder, const std::filesystem::path &state_folder);

// The record as the last install made it: readable, of this format and made for `game_folder`,
// with every path a plain relative one, whatever files it lists (a newer catalogue may list
// others). Otherwise nothing. Never throws.
std::optional<InstallRecord> read_install_record_as_made(
    const GameEntry &game, const std::string &game_folder, const std::filesystem::path &state_folder);
// The recorded file with this path, or nullptr.
const InstallRecord::File *recorded_file(const InstallRecord &record, std::string_view path);

// Writes the record under a temporary name and renames it into place. Never throws.
bool write_install_record(const GameEntry &game, const InstallRecord &record, std::error_code &error);
// Removes it; a record that is not there is no failure. Never throws.
bool remove_install_record(const GameEntry &game, std::error_code &error);

// The current time in UTC as ISO 8601 with seconds.
std::string utc_now_iso8601();

// Whether the game file at `path` is no longer the installed translation `file`: its size or
// last-write time differ from the record, and, when it is there to be hashed, so do its bytes.
// Hashes the file only when the cheap test fails. A file that cannot be read at all counts as
// replaced.
bool replaced_since_install(const std::filesystem::path &path, const InstallRecord::File &file);
