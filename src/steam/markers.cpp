#include "steam/markers.h"

#include "platform/file_ops.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "steam/discovery.h"
#include "steam/install_record.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

fs::path marker_in(const fs::path &state_folder, const GameEntry &game)
{
    return state_folder / platform::path_from_utf8(marker_file_name(game.id));
}

// A marker holds a version text of a few bytes.
constexpr std::size_t kMaxMarkerSize = 4096;

enum class Presence { present, absent, unknown };

Presence presence(const fs::path &path)
{
    std::error_code error;
    const bool exists = fs::exists(path, error);
    if (error)
        return Presence::unknown;
    return exists ? Presence::present : Presence::absent;
}

std::string trimmed(std::string text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start]))
        ++start;
    return text.substr(start);
}

// Whether the catalogue's translation is another than the one recorded: its files are others,
// or the maker gives a digest that the installed bytes do not have.
bool catalogue_differs(const std::vector<GameFile> &files, const InstallRecord &record)
{
    if (files.size() != record.files.size())
        return true;
    for (const GameFile &file : files) {
        const InstallRecord::File *installed = recorded_file(record, file.file);
        if (!installed || (file.sha256 && *file.sha256 != installed->sha256))
            return true;
    }
    return false;
}

TranslationStatus evaluate(const GameEntry &game, bool with_record, const StatusScan &scan)
{
    TranslationStatus status;
    const auto &state_folder = scan.state_folder();
    if (!state_folder || presence(marker_in(*state_folder, game)) != Presence::present)
        return status;

    const auto app = find_steam_app(game.steam_id, scan.steam_libraries());
    if (!app)
        return status;
    const fs::path game_folder = platform::path_from_utf8(app->folder);

    // What the last install put in place is what its record lists: a newer catalogue may name
    // other files, which were never installed. Without a record, the catalogue's list.
    const std::vector<GameFile> files = get_game_files(game);
    const auto record = read_install_record_as_made(game, app->folder, *state_folder);
    std::vector<std::string> installed_paths;
    if (record) {
        for (const InstallRecord::File &file : record->files)
            installed_paths.push_back(file.path);
    } else {
        for (const GameFile &file : files)
            installed_paths.push_back(file.file);
    }

    // The replace modes leave a backup beside every file they replaced; the pak mode only
    // adds files, so those files themselves are the evidence.
    const bool pak = is_pak_mode(game);
    const fs::path base = game_folder / platform::path_from_utf8(pak ? paks_dir(game) : install_dir(game));
    for (const std::string &path : installed_paths) {
        const fs::path evidence = base / platform::path_from_utf8(pak ? path : path + ".backup");
        switch (presence(evidence)) {
        case Presence::present:
            continue;
        case Presence::absent:
            // A job that ended in the middle leaves its journal: the files are then the journal's
            // to settle, and the marker stays until it has.
            if (presence(*state_folder / platform::path_from_utf8(game.id + ".journal.json")) == Presence::absent)
                mark_installed(game, false);
            return status;
        case Presence::unknown:
            // The disk could not say; that contradicts nothing, so the marker stays.
            return status;
        }
    }
    status.installed = true;
    if (!with_record)
        return status;

    status.installed_version
        = trimmed(platform::read_small_file(marker_in(*state_folder, game), kMaxMarkerSize).value_or(std::string {}));
    status.newer_in_catalogue
        = status.installed_version != game.version || (record && catalogue_differs(files, *record));
    if (!record)
        return status;
    status.recorded_build = record->buildid;
    status.current_build = app->buildid;
    status.record = TranslationStatus::Record::intact;
    if (!pak) {
        for (const InstallRecord::File &file : record->files) {
            const auto stamp = platform::file_stamp(base / platform::path_from_utf8(file.path));
            if (!stamp || *stamp != file.installed) {
                status.record = TranslationStatus::Record::overwritten;
                return status;
            }
        }
    }
    if (record->buildid && app->buildid && *record->buildid != *app->buildid)
        status.record = TranslationStatus::Record::game_updated;
    return status;
}

} // namespace

StatusScan::StatusScan()
{
    try {
        state_folder_ = platform::state_folder();
    } catch (...) {
        // No state folder: every entry reads as not installed, as each single look would say.
    }
}

const std::vector<std::string> &StatusScan::steam_libraries() const
{
    if (!steam_libraries_)
        steam_libraries_ = ::steam_libraries();
    return *steam_libraries_;
}

std::optional<bool> StatusScan::listed(const std::string &name) const
{
    if (!std::exchange(listing_made_, true) && state_folder_) {
        try {
            std::error_code error;
            std::unordered_set<std::string> names;
            for (fs::directory_iterator it(*state_folder_, error), end; !error && it != end; it.increment(error))
                names.insert(platform::path_to_utf8(it->path().filename()));
            // A folder not made yet holds nothing.
            if (!error || error == std::errc::no_such_file_or_directory)
                listing_ = std::move(names);
        } catch (...) {
            // Unlisted: each name is tested on its own.
        }
    }
    if (!listing_)
        return std::nullopt;
    return listing_->contains(name);
}

bool is_installed(const GameEntry &game)
{
    try {
        return evaluate(game, false, StatusScan()).installed;
    } catch (...) {
        return false;
    }
}

TranslationStatus translation_status(const GameEntry &game)
{
    try {
        return evaluate(game, true, StatusScan());
    } catch (...) {
        return {};
    }
}

TranslationStatus translation_status(const GameEntry &game, const StatusScan &scan)
{
    try {
        return evaluate(game, true, scan);
    } catch (...) {
        return {};
    }
}

std::string marker_file_name(const std::string &id)
{
    return id + ".installed";
}

bool has_marker(const GameEntry &game, const StatusScan &scan)
{
    try {
        const auto &state_folder = scan.state_folder();
        if (!state_folder)
            return false;
        if (const std::optional<bool> listed = scan.listed(marker_file_name(game.id)))
            return *listed;
        return presence(marker_in(*state_folder, game)) == Presence::present;
    } catch (...) {
        return false;
    }
}

bool mark_installed(const GameEntry &game, bool installed)
{
    try {
        const auto folder = platform::state_folder();
        if (!folder)
            return false;
        std::error_code error;
        fs::create_directories(*folder, error);
        if (error)
            return false;
        const fs::path marker = marker_in(*folder, game);
        // Written like the record: a link or a FIFO at the marker's path is replaced, never written
        // through or waited on.
        if (installed)
            return platform::write_file_durably(marker, game.version, error);
        return platform::remove_durably(marker, error);
    } catch (...) {
        return false;
    }
}
