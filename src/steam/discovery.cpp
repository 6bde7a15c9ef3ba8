#include "steam/discovery.h"

#include "platform/file_ops.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/steam_root.h"
#include "steam/vdf.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

std::mutex override_mutex;
std::string override_text;

// Joins with the system's own separator, as plain text: a part keeps its own separators, and a
// part that looks absolute is still put under the first (std::filesystem would replace it).
std::string join(std::string_view folder, std::string_view part)
{
    std::string joined;
    joined.reserve(folder.size() + 1 + part.size());
    joined.append(folder);
    joined.push_back(static_cast<char>(std::filesystem::path::preferred_separator));
    joined.append(part);
    return joined;
}

// Far above any real "libraryfolders.vdf" or app manifest (a few KiB each).
constexpr std::size_t kMaxRecordBytes = 4 * 1024 * 1024;

// A record that cannot be opened or read, is not a regular file or is larger than the limit
// counts as absent (and so does one that breaks the format, below): Steam's folders are the
// user's, and a FIFO, a device or a huge file there must not stall the thread that reads them.
// A path that the system cannot take (bytes that are not UTF-8, on Windows) is one library
// passed over, not the end of the search.
std::optional<std::string> read_record(const std::string &path)
{
    try {
        return platform::read_small_file(platform::path_from_utf8(path), kMaxRecordBytes);
    } catch (...) {
        return std::nullopt;
    }
}

// The library list in order, each library once as the system tells folders apart: a hostile
// list may name hundreds of thousands, or one folder in tens of thousands of spellings. Only a
// folder that exists and has no "steamapps" is listed to find another letter case, each once.
class LibraryList final
{
public:
    // A library folder (or Steam's own): its steamapps folder joins the list. Gives that
    // folder's spelling; empty when it was there already.
    std::string add_folder(const std::string &folder)
    {
        if (!spellings_.insert(plain_spelling(folder)).second)
            return {};
        std::string library = join(folder, "steamapps");
        auto identity = platform::folder_identity(platform::path_from_utf8(library));
        if (!identity) {
            const auto folder_itself = platform::folder_identity(platform::path_from_utf8(folder));
            // An unplugged disk stays in the list, as Steam keeps it.
            if (!folder_itself)
                return add(std::move(library), std::nullopt);
            if (!listed_.insert(*folder_itself).second)
                return {};
            library = join(folder, platform::steamapps_name(folder));
            identity = platform::folder_identity(platform::path_from_utf8(library));
        }
        return add(std::move(library), identity);
    }

    // A steamapps folder itself, kept spelled as its first listing spells it.
    std::string add_library(const std::string &library)
    {
        if (!spellings_.insert(plain_spelling(library)).second)
            return {};
        return add(library, platform::folder_identity(platform::path_from_utf8(library)));
    }

    std::vector<std::string> take() { return std::move(list_); }

private:
    struct Hash {
        std::size_t operator()(const platform::FolderIdentity &id) const
        {
            return std::hash<std::uint64_t>()(id.file * 31 + id.device);
        }
    };

    std::string add(std::string library, const std::optional<platform::FolderIdentity> &identity)
    {
        const bool fresh
            = identity ? libraries_.insert(*identity).second : absent_.insert(plain_spelling(library)).second;
        if (!fresh)
            return {};
        list_.push_back(library);
        return library;
    }

    // A spelling with "//" and "." steps taken out, which never changes what it names; ".."
    // stays, since after a link it leads elsewhere than the text says.
    static std::string plain_spelling(const std::string &folder)
    {
        std::filesystem::path plain;
        for (const auto &part : platform::path_from_utf8(folder)) {
            if (!part.empty() && part != ".")
                plain /= part;
        }
        return platform::path_to_utf8(plain);
    }

    std::vector<std::string> list_;
    std::unordered_set<std::string> spellings_;
    std::unordered_set<std::string> absent_;
    std::unordered_set<platform::FolderIdentity, Hash> listed_;
    std::unordered_set<platform::FolderIdentity, Hash> libraries_;
};

// What discovery takes from one app manifest ("AppState" { … }).
struct Manifest {
    std::optional<std::string> folder;
    std::optional<std::string> buildid;
    std::optional<std::uint64_t> state_flags;
};

std::optional<std::uint64_t> number(const std::string *text)
{
    if (!text || text->empty() || text->size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::optional<Manifest> read_manifest(std::string_view text)
{
    const steam::vdf::Document document = steam::vdf::read(text);
    const auto *state = steam::vdf::section(document.pairs, { "AppState" });
    if (!state)
        return std::nullopt;
    // Of a damaged manifest, what was read before the break counts, as Steam counts it; but one
    // that breaks before it tells the folder and the state tells nothing sure: no game, and so
    // never a game at rest.
    if (!document.whole && (!steam::vdf::text(*state, "installdir") || !steam::vdf::find(*state, "StateFlags")))
        return std::nullopt;
    Manifest manifest;
    if (const std::string *folder = steam::vdf::text(*state, "installdir");
        folder && steam::is_plain_folder_name(*folder))
        manifest.folder = *folder;
    if (const std::string *build = steam::vdf::text(*state, "buildid"))
        manifest.buildid = *build;
    // A state that is there but is no number (a section, a word, a number too long) may be any
    // state at all: it reads as no bits set, which is not "fully installed", so nothing takes the
    // game for at rest while Steam may be updating it.
    if (steam::vdf::find(*state, "StateFlags"))
        manifest.state_flags = number(steam::vdf::text(*state, "StateFlags")).value_or(0);
    return manifest;
}

// The saved path may name a steamapps folder itself, or a folder holding one (a library
// folder or Steam's own folder).
std::string override_library(const std::string &path)
{
    std::string inner = join(path, platform::steamapps_name(path));
    std::error_code error;
    if (std::filesystem::is_directory(platform::path_from_utf8(inner), error))
        return inner;
    return path;
}

} // namespace

std::vector<std::string> steam_libraries()
{
    try {
        LibraryList libraries;
        if (const auto steam = platform::steam_install_path()) {
            const std::string own = libraries.add_folder(*steam);
            if (const auto folders = read_record(join(own, "libraryfolders.vdf"))) {
                for (const std::string &folder : listed_library_paths(*folders))
                    libraries.add_folder(folder);
            }
        }
        if (const std::string saved = steam_path_override(); !saved.empty())
            libraries.add_library(override_library(saved));
        return libraries.take();
    } catch (...) {
        // Steam's records are outside our control; whatever goes wrong reading them means
        // no library is known.
        return {};
    }
}

std::optional<SteamApp> find_steam_app(const std::string &steam_id)
{
    return find_steam_app(steam_id, steam_libraries());
}

std::optional<SteamApp> find_steam_app(const std::string &steam_id, const std::vector<std::string> &libraries)
{
    try {
        const std::string file_name = "appmanifest_" + steam_id + ".acf";
        for (const std::string &library : libraries) {
            const auto text = read_record(join(library, file_name));
            if (!text)
                continue;
            auto manifest = read_manifest(*text);
            if (!manifest || !manifest->folder)
                continue;
            return SteamApp { join(join(library, "common"), *manifest->folder), std::move(manifest->buildid),
                manifest->state_flags };
        }
    } catch (...) {
        // Steam's records are outside our control; whatever goes wrong reading them means
        // the game is not found.
    }
    return std::nullopt;
}

std::vector<std::string> listed_library_paths(std::string_view library_list)
{
    std::vector<std::string> paths;
    // A damaged list keeps the libraries read before the break, as Steam keeps them.
    const steam::vdf::Document document = steam::vdf::read(library_list);
    const auto *folders = steam::vdf::section(document.pairs, { "libraryfolders" });
    if (!folders)
        return paths;
    // Both forms number the libraries: since 2021 each number holds a section with "path"
    // (and "label", "apps", …); before, the number's value was the path itself. Other keys
    // beside them ("TimeNextStatsReport", "ContentStatsID") are not libraries.
    for (const steam::vdf::Pair &entry : *folders) {
        if (!number(&entry.key))
            continue;
        const std::string *path = entry.is_section ? steam::vdf::text(entry.section, "path") : &entry.value;
        if (path && !path->empty())
            paths.push_back(*path);
    }
    return paths;
}

std::optional<std::string> manifest_install_folder(std::string_view manifest)
{
    auto read = read_manifest(manifest);
    if (!read)
        return std::nullopt;
    return std::move(read->folder);
}

std::optional<std::string> find_steam_game(const std::string &steam_id)
{
    auto app = find_steam_app(steam_id);
    if (!app)
        return std::nullopt;
    return std::move(app->folder);
}

bool steam_is_busy(const std::optional<std::uint64_t> &state_flags)
{
    constexpr std::uint64_t kFullyInstalled = 4;
    constexpr std::uint64_t kWorking = 256 | 512 | 1024 | 2048;
    return state_flags && ((*state_flags & kFullyInstalled) == 0 || (*state_flags & kWorking) != 0);
}

namespace steam {

bool is_plain_folder_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // ':' binds a name to a drive on Windows ("C:", "C:x"); a Steam folder name never has one.
    return name.find_first_of("/\\:") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace steam

std::optional<std::string> library_steamapps(const std::string &path)
{
    try {
        std::string folder = path;
        // "D:\Steam\steamapps\" names the same folder as without its last separator ("D:\" keeps it).
        while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\') && folder[folder.size() - 2] != ':')
            folder.pop_back();
        std::error_code error;
        if (folder.empty() || !std::filesystem::is_directory(platform::path_from_utf8(folder), error))
            return std::nullopt;
        const std::size_t slash = folder.find_last_of("/\\");
        std::string name = folder.substr(slash == std::string::npos ? 0 : slash + 1);
        std::transform(name.begin(), name.end(), name.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (name == "steamapps")
            return folder;
        std::string inner = join(folder, platform::steamapps_name(folder));
        if (std::filesystem::is_directory(platform::path_from_utf8(inner), error))
            return inner;
    } catch (...) {
        // A path the system cannot take names no library.
    }
    return std::nullopt;
}

void set_steam_path_override(std::string path)
{
    const std::lock_guard lock(override_mutex);
    override_text = std::move(path);
}

std::string steam_path_override()
{
    const std::lock_guard lock(override_mutex);
    return override_text;
}
