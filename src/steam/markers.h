#pragma once

#include "catalogue/catalogue.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// Whether the entry's translation is installed: its marker exists and, with the game found,
// the disk agrees; a marker the disk contradicts is removed. Never throws.
bool is_installed(const GameEntry &game);

// Writes (installed) or removes the entry's marker. Returns false when that failed.
bool mark_installed(const GameEntry &game, bool installed = true);

// What the library shows of a translation: the installed test, and what the install record
// says of the game files since. Costs what is_installed costs, plus reading the record and one
// `stat` per file; nothing is hashed. Never throws.
struct TranslationStatus {
    enum class Record {
        none, // installed before records existed, or the record is unreadable
        intact, // every file is as installed
        overwritten, // replace modes: a game file's size or time differs from the record
        game_updated, // files intact, but Steam's build differs from the recorded one
    };

    bool installed = false;
    // Meaningful only while installed.
    Record record = Record::none;
    std::optional<std::string> recorded_build;
    std::optional<std::string> current_build;

    // The version its marker names (trimmed), and whether the catalogue's translation differs
    // from the installed one: another `version`, another file list, or a file whose digest the
    // catalogue gives and the record's differs.
    std::string installed_version;
    bool newer_in_catalogue = false;

    bool overwritten() const { return installed && record == Record::overwritten; }
    bool outdated() const { return installed && newer_in_catalogue; }
    // Listed under "⬆ Aktualizace" and counted there.
    bool needs_attention() const { return overwritten() || outdated(); }
};
TranslationStatus translation_status(const GameEntry &game);

// What a look over many entries (a page build, a search keystroke) reads once instead of per
// entry: our state folder, and Steam's list of libraries when the first marker asks for it.
// Made afresh for each look, so nothing outlives it; every entry's marker, manifest, files and
// record are still read afresh. For one thread; never throws.
class StatusScan
{
public:
    StatusScan();

    const std::optional<std::filesystem::path> &state_folder() const { return state_folder_; }
    const std::vector<std::string> &steam_libraries() const;
    // Whether the state folder holds an entry of this name, as one listing of the folder (made
    // when first asked) says: a look over hundreds of entries lists the folder once instead of
    // testing each name. Empty when the folder could not be listed.
    std::optional<bool> listed(const std::string &name) const;

private:
    std::optional<std::filesystem::path> state_folder_;
    mutable std::optional<std::vector<std::string>> steam_libraries_;
    mutable bool listing_made_ = false;
    mutable std::optional<std::unordered_set<std::string>> listing_;
};
TranslationStatus translation_status(const GameEntry &game, const StatusScan &scan);
// The marker's name within the state folder.
std::string marker_file_name(const std::string &id);
// Whether the entry's marker is there: the installed test's first step alone, from the scan's
// listing of the state folder. Without it the translation is not installed; with it, only the
// whole test can say.
bool has_marker(const GameEntry &game, const StatusScan &scan);
