#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One file of a translation: its path under the mode's folder ("/" separated), its link on the
// file host, and what the maker published for its bytes, when known.
struct GameFile {
    std::string file;
    std::string download_url;
    std::optional<std::uint64_t> size {};
    // 64 lower-case hex digits.
    std::optional<std::string> sha256 {};
    // Further full https addresses of the same bytes, tried in order when the file host refuses;
    // only a file with a digest has any.
    std::vector<std::string> mirrors {};
};

// One catalogue record. Optional members are keys that an entry may leave out; readers apply
// the defaults (see the accessors below).
struct GameEntry {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> icon;
    std::optional<std::string> engine;
    std::string steam_id;
    std::optional<std::string> install_dir;
    std::optional<std::string> file;
    std::optional<std::string> download_url;
    // Of the single `file`, for an entry without `files`.
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
    // Of the single `file` too.
    std::vector<std::string> mirrors;
    std::optional<std::vector<GameFile>> files;
    std::optional<std::string> install_mode;
    std::optional<std::string> paks_subdir;
    std::optional<std::string> translation_type;
    std::optional<std::string> game_version;
    std::string version;
};

// One platform's build of the program as the maker published it.
struct ReleaseFile {
    std::string url;
    std::uint64_t size = 0;
    // 64 lower-case hex digits.
    std::string sha256;
};

// The newest version of the program itself: what the update dialog offers and what an update
// checks its download against. Either platform may be missing; the Linux build ("linux" in the
// document; a name that compilers may take for a macro) is the portable archive. The Debian
// package ("deb", optional too) is what a .deb install is offered, for the user to install.
struct ReleaseRecord {
    std::string version;
    std::string notes;
    std::optional<ReleaseFile> windows;
    std::optional<ReleaseFile> linux_archive;
    std::optional<ReleaseFile> deb;
};

// The list of translations the program offers, in display order, and which publication of the
// maker it is.
class Catalogue final
{
public:
    std::int64_t serial = 0;
    std::string published;
    std::vector<GameEntry> games;
    std::optional<ReleaseRecord> application;
    // When the maker's word stops being current (seconds since 1970, UTC), and as written; a
    // catalogue without it (the compiled-in one) never expires.
    std::optional<std::int64_t> expires;
    std::string expires_text;

    // The entry with this id, or nullptr.
    const GameEntry *find(std::string_view id) const;
};

// What reading a catalogue document gave: the catalogue, or why the whole document is refused.
// Entries that break a rule are left out; `dropped` says which and why (Czech, one log line
// each).
struct CatalogueRead {
    std::optional<Catalogue> catalogue;
    std::string error;
    std::vector<std::string> dropped;
    // Why the release record was left out (Czech, one log line); the catalogue is still taken.
    std::string release_dropped;
};

// A document larger than this is refused before it is parsed.
inline constexpr std::size_t kCatalogueMaxBytes = 4 * 1024 * 1024;
// A document listing more games than this is refused before any entry is read: every entry
// becomes a card, and the library is built for a catalogue of tens of games, not tens of
// thousands.
inline constexpr std::size_t kCatalogueMaxEntries = 5000;

// Reads a catalogue document ({"format": 1, "serial", "published", "games": [...]}). Every
// value is treated as outside input, whether the document came from the network or not.
CatalogueRead read_catalogue(std::string_view json);

// Seconds since 1970 of a UTC time written "YYYY-MM-DDTHH:MM:SSZ", or nothing for any other text.
std::optional<std::int64_t> parse_utc_time(std::string_view text);
// The same time written back in that form.
std::string format_utc_time(std::int64_t seconds);

// Whether the catalogue's own expiry lies before `now` (seconds since 1970, UTC).
bool is_expired(const Catalogue &catalogue, std::int64_t now);
std::int64_t utc_now();
// The release record that the catalogue vouches for at `now`: none once it has expired, since a
// frozen host goes on serving an expired catalogue, and with it a release that may be outdated.
const ReleaseRecord *vouched_release(const Catalogue &catalogue, std::int64_t now);
// "⚠ Katalog vypršel {date}; novější se nepodařilo získat." for an expired catalogue.
std::string expiry_warning(const Catalogue &catalogue);

// `next` followed by the entries of `previous` that it no longer lists and that `keep` asks for
// (an installed translation keeps its card, and with it its uninstall, until it is removed).
Catalogue with_kept_entries(
    Catalogue next, const Catalogue &previous, const std::function<bool(const GameEntry &)> &keep);

// The catalogue compiled into the program (data/catalogue.json): the first-run and offline one.
const Catalogue &builtin_catalogue();
// Its document's bytes, as the maker's tool and the tests read them.
std::string_view builtin_catalogue_json();

// The entry's files: its `files` list when it has one (even an empty one), otherwise the one
// file made of its own `file`, `download_url`, `size`, `sha256` and `mirrors`.
std::vector<GameFile> get_game_files(const GameEntry &game);

// Whether `path` is a plain relative path in the catalogue's "/" notation: no empty, "." or ".."
// part, no "\\" or ":". Every file a job touches is named by one.
bool is_relative_path(std::string_view path);

// Only "unreal_pak" adds files; every other mode, and none, replaces game files.
inline constexpr std::string_view kUnrealPak = "unreal_pak";
std::string install_mode(const GameEntry &game);
bool is_pak_mode(const GameEntry &game);
// `install_dir`, empty when absent.
std::string install_dir(const GameEntry &game);
// The folder under the game folder that receives added files: `paks_subdir`, else `install_dir`.
std::string paks_dir(const GameEntry &game);
