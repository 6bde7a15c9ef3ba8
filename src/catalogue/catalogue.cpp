// The translation catalogue: one reader for the compiled-in document and a downloaded one.
#include "catalogue/catalogue.h"

#include "catalogue/version.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <unordered_set>

using json = nlohmann::json;

namespace {

// The ASCII ranges are spelled out so that the answer does not depend on the locale; a byte of an
// accented UTF-8 letter fails. The empty test is needed because all_of passes an empty text.
bool is_id(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Sets no limit on length, so a text that passes may still be too big for an integer type; Steam
// ids are kept and compared as text.
bool is_decimal(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Upper-case digits are refused, so a digest has one spelling here and can be compared as plain
// text.
bool is_sha256(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// The scheme is matched in lower case. Its own length is 8, so the bare scheme is refused and one
// more character is enough to pass.
bool is_https_link(std::string_view link)
{
    return link.starts_with("https://") && link.size() > 8;
}

// Each check answers the reason an entry is left out, or nothing when the value passes.
using Problem = std::optional<std::string>;

// Absent and null mean the same: both leave `out` untouched and report no problem, so a caller
// that requires the key has to test `out` afterwards. A value of any other type than text is a
// problem.
Problem read_text(const json &object, const char *key, std::optional<std::string> &out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        return std::string("„") + key + "“ není text";
    out = it->get<std::string>();
    return {};
}

// Both keys are optional at this level; read_release_file, which needs them, tests the two outputs
// itself. `size` may already be filled when the digest turns out to be bad, so callers give up the
// whole record on a problem.
Problem read_digest(const json &object, std::optional<std::uint64_t> &size, std::optional<std::string> &sha256)
{
    // is_number_unsigned accepts 12 but neither -1 nor 12.0. A whole number too big for 64 bits
    // fails as well, since the parser stores it as a floating-point one.
    if (const auto it = object.find("size"); it != object.end() && !it->is_null()) {
        if (!it->is_number_unsigned())
            return std::string("„size“ není nezáporné celé číslo");
        size = it->get<std::uint64_t>();
    }
    if (Problem problem = read_text(object, "sha256", sha256))
        return problem;
    if (sha256 && !is_sha256(*sha256))
        return std::string("„sha256“ není 64 malých šestnáctkových číslic");
    return {};
}

// "mirrors": full https addresses, each a second source of bytes that only the digest vouches
// for, so a file without one has none.
Problem read_mirrors(const json &object, const std::optional<std::string> &sha256, std::vector<std::string> &mirrors)
{
    const auto it = object.find("mirrors");
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_array())
        return std::string("„mirrors“ není seznam");
    // One bad address fails the whole list. Mirrors already pushed by then go away with the record
    // that the caller drops.
    for (const json &item : *it) {
        if (!item.is_string() || !is_https_link(item.get_ref<const std::string &>()))
            return std::string("zrcadlo v „mirrors“ není adresa https");
        mirrors.push_back(item.get<std::string>());
    }
    // Relies on the digest having been read before, which is why both callers run read_digest
    // first. An empty list needs no digest.
    if (!mirrors.empty() && !sha256)
        return std::string("soubor se zrcadly nemá „sha256“");
    return {};
}

// May leave `file` half filled when it reports a problem. read_entry then gives up the whole
// entry, so an entry is not taken with some of its files missing.
Problem read_file(const json &object, GameFile &file)
{
    if (!object.is_object())
        return std::string("položka „files“ není objekt");
    std::optional<std::string> path, link;
    if (Problem problem = read_text(object, "file", path))
        return problem;
    if (Problem problem = read_text(object, "download_url", link))
        return problem;
    // Has to come before the test of the link, whose message dereferences `path`.
    if (!path || !is_relative_path(*path))
        return "soubor „" + path.value_or("") + "“ není relativní cesta";
    if (!link || !is_https_link(*link))
        return "odkaz souboru „" + *path + "“ není https";
    file.file = std::move(*path);
    file.download_url = std::move(*link);
    if (Problem problem = read_digest(object, file.size, file.sha256))
        return problem;
    return read_mirrors(object, file.sha256, file.mirrors);
}

// The first problem ends the reading. The three required keys go through optional locals because
// their members are plain strings, where a missing key and an empty value would look the same.
Problem read_entry(const json &object, GameEntry &entry)
{
    if (!object.is_object())
        return std::string("položka není objekt");
    std::optional<std::string> id, steam_id, version;
    for (auto [key, out] : { std::pair { "id", &id }, { "steam_id", &steam_id }, { "version", &version } }) {
        if (Problem problem = read_text(object, key, *out))
            return problem;
    }
    if (!id || !is_id(*id))
        return std::string("„id“ smí mít jen malá písmena, číslice a podtržítka");
    if (!steam_id || !is_decimal(*steam_id))
        return std::string("„steam_id“ není číslo");
    // Only a missing version is refused; an empty text passes.
    if (!version)
        return std::string("chybí „version“");
    // Moved into the entry before the remaining checks, so that read_catalogue can name a dropped
    // entry by its id when one of them fails. An entry that fails above this point is named by its
    // position.
    entry.id = std::move(*id);
    entry.steam_id = std::move(*steam_id);
    entry.version = std::move(*version);

    // Pairs each optional key with a pointer to its member, so that one loop reads them all. A new
    // optional text key needs a line here, or it is silently ignored.
    const std::pair<const char *, std::optional<std::string> *> texts[] = {
        { "name", &entry.name },
        { "icon", &entry.icon },
        { "engine", &entry.engine },
        { "install_dir", &entry.install_dir },
        { "file", &entry.file },
        { "download_url", &entry.download_url },
        { "install_mode", &entry.install_mode },
        { "paks_subdir", &entry.paks_subdir },
        { "translation_type", &entry.translation_type },
        { "game_version", &entry.game_version },
    };
    for (const auto &[key, out] : texts) {
        if (Problem problem = read_text(object, key, *out))
            return problem;
    }
    // An empty folder is the game's folder itself, as when the key is absent.
    for (const auto &[key, folder] :
        { std::pair { "install_dir", &entry.install_dir }, { "paks_subdir", &entry.paks_subdir } }) {
        if (*folder && !(*folder)->empty() && !is_relative_path(**folder))
            return std::string("„") + key + "“ není relativní cesta";
    }
    // Unlike the two folders above, an empty value is refused here, because is_relative_path fails
    // on an empty text.
    if (entry.file && !is_relative_path(*entry.file))
        return std::string("„file“ není relativní cesta");
    // An empty link passes at this point, which does no harm to an entry with `files`, where each
    // file has its own link. For a single `file` the stricter test further down refuses it.
    if (entry.download_url && !entry.download_url->empty() && !is_https_link(*entry.download_url))
        return std::string("„download_url“ není https");

    // A `files` list replaces the single file completely: `file` may be missing, and the entry's
    // own size, sha256 and mirrors are not read. An empty list is still a list, so the entry is
    // accepted and get_game_files returns no files for it.
    if (const auto it = object.find("files"); it != object.end() && !it->is_null()) {
        if (!it->is_array())
            return std::string("„files“ není seznam");
        std::vector<GameFile> files;
        files.reserve(it->size());
        for (const json &item : *it) {
            GameFile file;
            if (Problem problem = read_file(item, file))
                return problem;
            files.push_back(std::move(file));
        }
        entry.files = std::move(files);
        return {};
    }
    if (!entry.file)
        return std::string("chybí „file“ i „files“");
    if (!entry.download_url || !is_https_link(*entry.download_url))
        return std::string("odkaz souboru není https");
    if (Problem problem = read_digest(object, entry.size, entry.sha256))
        return problem;
    return read_mirrors(object, entry.sha256, entry.mirrors);
}

// An absent or null platform is no problem and leaves `out` empty. `out` is assigned after the
// last check, so it never holds a half-read build.
Problem read_release_file(const json &object, const char *platform, std::optional<ReleaseFile> &out)
{
    const auto it = object.find(platform);
    if (it == object.end() || it->is_null())
        return {};
    const std::string name = std::string("„") + platform + "“";
    if (!it->is_object())
        return name + " není objekt";
    std::optional<std::string> url, sha256;
    if (Problem problem = read_text(*it, "url", url))
        return problem;
    if (!url || !is_https_link(*url))
        return "adresa " + name + " není https";
    std::optional<std::uint64_t> size;
    if (Problem problem = read_digest(*it, size, sha256))
        return problem;
    // Stricter than for game files, where both may be missing: ReleaseFile has no optional
    // members.
    if (!size || !sha256)
        return name + " nemá velikost a SHA-256";
    out = ReleaseFile { std::move(*url), *size, std::move(*sha256) };
    return {};
}

// A malformed build for one platform fails the whole record, even when the other builds are good,
// while an absent one does not. `release` may be half filled on a problem, so the caller must
// discard it.
Problem read_release(const json &object, ReleaseRecord &release)
{
    if (!object.is_object())
        return std::string("záznam není objekt");
    std::optional<std::string> version, notes;
    if (Problem problem = read_text(object, "version", version))
        return problem;
    if (!version || !parse_app_version(*version))
        return "verze „" + version.value_or("") + "“ nemá podobu čísla verze";
    if (Problem problem = read_text(object, "notes", notes))
        return problem;
    release.version = std::move(*version);
    release.notes = notes.value_or(std::string());
    if (Problem problem = read_release_file(object, "windows", release.windows))
        return problem;
    if (Problem problem = read_release_file(object, "linux", release.linux_archive))
        return problem;
    return read_release_file(object, "deb", release.deb);
}

// Callers recognise a refusal by the empty `catalogue`; `error` is the text to show for it.
CatalogueRead refused(std::string why)
{
    CatalogueRead read;
    read.error = std::move(why);
    return read;
}

} // namespace

// Catalogue values name places under the game's folder, where a translation may write: only plain
// relative paths in the catalogue's own "/" notation, which no platform reads as anything else.
bool is_relative_path(std::string_view path)
{
    // On Windows a backslash separates folders and a colon marks a drive or a stream, and a NUL
    // would cut the name short in C interfaces.
    if (path.empty() || path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos
        || path.find('\0') != std::string_view::npos)
        return false;
    // Goes through the parts between slashes. For "a/b" it sees "a", then "b", and answers true at
    // the last one. "/a", "a//b" and "a/" each produce an empty part, so absolute paths and
    // trailing slashes need no test of their own. Whole parts are compared, so a name such as
    // "..a" passes.
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

// The pointer aims into `games`, so it is good only until that vector changes or the catalogue is
// destroyed.
const GameEntry *Catalogue::find(std::string_view id) const
{
    const auto it = std::find_if(games.begin(), games.end(), [&](const GameEntry &entry) { return entry.id == id; });
    return it == games.end() ? nullptr : &*it;
}

// Works in two stages. A fault of the document as a whole, a repeated id included, refuses
// everything; a fault inside one entry or the release record leaves that part out and notes the
// reason. A caller that wants to be stricter has to look at `dropped`, as CatalogueStore::offer
// does.
CatalogueRead read_catalogue(std::string_view text)
{
    if (text.size() > kCatalogueMaxBytes)
        return refused("Katalog je větší než 4\u00A0MiB.");
    // The last argument turns exceptions off: broken text gives a discarded value, which the next
    // test catches together with valid JSON that is not an object.
    const json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return refused("Katalog není platný dokument JSON.");
    const auto format = document.find("format");
    // The type is tested before get, which would convert 1.5 to 1 and let it through.
    if (format == document.end() || !format->is_number_integer() || format->get<std::int64_t>() != 1)
        return refused("Katalog má neznámý formát.");
    const auto serial = document.find("serial");
    if (serial == document.end() || !serial->is_number_integer() || serial->get<std::int64_t>() < 0)
        return refused("Katalogu chybí pořadové číslo vydání.");
    const auto games = document.find("games");
    if (games == document.end() || !games->is_array())
        return refused("Katalogu chybí seznam her.");

    if (games->size() > kCatalogueMaxEntries)
        return refused("Katalog uvádí " + std::to_string(games->size()) + " her, víc než povolených "
            + std::to_string(kCatalogueMaxEntries) + ".");

    // The ids name files in the state folder: two entries with one id would share them. Two
    // entries for one Steam application would both write into its one game folder, each taking
    // the other's files for the game's own. Both hold for entries that break another rule too:
    // a document that says either is not one the maker meant.
    std::unordered_set<std::string_view> ids;
    // The views in both containers point into strings owned by `document`, which stays alive and
    // unchanged until the function returns.
    std::unordered_map<std::string_view, std::string_view> steam_ids;
    ids.reserve(games->size());
    steam_ids.reserve(games->size());
    for (const json &item : *games) {
        // Items of a wrong shape are passed over here and reported by read_entry in the second
        // pass.
        if (!item.is_object())
            continue;
        const auto id = item.find("id");
        const bool has_id = id != item.end() && id->is_string();
        const std::string_view id_text = has_id ? std::string_view(id->get_ref<const std::string &>()) : "";
        if (has_id && !ids.insert(id_text).second)
            return refused("Katalog uvádí hru „" + std::string(id_text) + "“ dvakrát.");
        const auto steam_id = item.find("steam_id");
        if (steam_id == item.end() || !steam_id->is_string())
            continue;
        // "0730" and "730" name one application.
        std::string_view number = steam_id->get_ref<const std::string &>();
        // "0730" loses one character. For "000" find_first_not_of gives npos, which min turns into
        // the full length, so the number becomes empty and remove_prefix stays within the text.
        number.remove_prefix(std::min(number.find_first_not_of('0'), number.size()));
        // The id is stored as the value so that the message can name both entries; it is empty for
        // an entry whose id is not text.
        if (const auto [first, added] = steam_ids.emplace(number, id_text); !added)
            return refused("Katalog uvádí hru Steamu " + std::string(number) + " dvakrát („"
                + std::string(first->second) + "“ a „" + std::string(id_text) + "“).");
    }

    CatalogueRead read;
    Catalogue catalogue;
    catalogue.serial = serial->get<std::int64_t>();
    // An expiry the program cannot read would leave the catalogue current for ever.
    if (const auto expires = document.find("expires"); expires != document.end()) {
        // A null `expires` is refused like an unreadable one, unlike null under the other optional
        // keys, where it counts as absent.
        const auto when = expires->is_string() ? parse_utc_time(expires->get_ref<const std::string &>()) : std::nullopt;
        if (!when)
            return refused("Katalog má nečitelné datum konce platnosti.");
        catalogue.expires = when;
        catalogue.expires_text = expires->get<std::string>();
    }
    // A faulty release record does not refuse the catalogue. It is read into a local, so a record
    // that fails midway never reaches `catalogue`.
    if (const auto application = document.find("application");
        application != document.end() && !application->is_null()) {
        ReleaseRecord release;
        if (Problem problem = read_release(*application, release))
            read.release_dropped = "Záznam o vydání aplikace vynechán z katalogu: " + *problem + ".";
        else
            catalogue.application = std::move(release);
    }
    // A value of another type is ignored without a message and leaves the member empty.
    if (const auto published = document.find("published"); published != document.end() && published->is_string())
        catalogue.published = published->get<std::string>();
    catalogue.games.reserve(games->size());
    std::size_t position = 0;
    for (const json &item : *games) {
        // Counted from one and before the `continue`, so the number in a message is the entry's
        // place in the document, with dropped entries counted too.
        ++position;
        GameEntry entry;
        if (Problem problem = read_entry(item, entry)) {
            const std::string name = entry.id.empty() ? "č. " + std::to_string(position) : "„" + entry.id + "“";
            read.dropped.push_back("Hra " + name + " vynechána z katalogu: " + *problem + ".");
            continue;
        }
        catalogue.games.push_back(std::move(entry));
    }
    read.catalogue = std::move(catalogue);
    return read;
}

std::optional<std::int64_t> parse_utc_time(std::string_view text)
{
    // "2027-01-16T10:00:00Z"
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':'
        || text[19] != 'Z')
        return std::nullopt;
    // The length test above keeps the index inside the text. A sign or a space fails like a
    // letter, so the numbers cannot be negative and need only upper limits below.
    const auto number = [&text](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // A leap second written as 60 is refused. The month and the day are left to date.ok().
    if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    const std::chrono::year_month_day date { std::chrono::year(*year), std::chrono::month(unsigned(*month)),
        std::chrono::day(unsigned(*day)) };
    // Knows the lengths of months and leap years: 2027-02-29 fails, 2028-02-29 passes.
    if (!date.ok())
        return std::nullopt;
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    // For 2027-01-16T10:00:00Z this is 20834 * 86400 + 36000 = 1800093600. The days are widened
    // first because the product outgrows 32 bits in 2038.
    return std::int64_t(days) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::string format_utc_time(std::int64_t seconds)
{
    // Rounds down for times before 1970 too, where plain division would round towards zero. For -1
    // the day is -86400 / 86400 = -1 and the rest 86399, which gives 1969-12-31T23:59:59Z.
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const std::int64_t rest = seconds - days * 86400;
    const std::chrono::year_month_day date { std::chrono::sys_days(std::chrono::days(days)) };
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()), unsigned(date.month()),
        unsigned(date.day()), int(rest / 3600), int(rest / 60 % 60), int(rest % 60));
    return text;
}

// The second named by `expires` still counts as current. Without an expiry the answer is false at
// any time.
bool is_expired(const Catalogue &catalogue, std::int64_t now)
{
    return catalogue.expires && *catalogue.expires < now;
}

// The pointer aims into `catalogue` and must not outlive it.
const ReleaseRecord *vouched_release(const Catalogue &catalogue, std::int64_t now)
{
    return catalogue.application && !is_expired(catalogue, now) ? &*catalogue.application : nullptr;
}

std::int64_t utc_now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Does not look at the clock: it words the warning for any catalogue with an expiry, so the caller
// has to ask is_expired first. Without an expiry the text is empty.
std::string expiry_warning(const Catalogue &catalogue)
{
    if (!catalogue.expires)
        return {};
    const std::chrono::year_month_day date { std::chrono::floor<std::chrono::days>(
        std::chrono::sys_seconds(std::chrono::seconds(*catalogue.expires))) };
    return "⚠ Katalog vypršel " + std::to_string(unsigned(date.day())) + ". " + std::to_string(unsigned(date.month()))
        + ". " + std::to_string(int(date.year())) + "; novější se nepodařilo získat.";
}

// Where both catalogues list an id, the entry of `next` wins and `keep` is not asked. Kept entries
// go to the end in their previous order.
Catalogue with_kept_entries(
    Catalogue next, const Catalogue &previous, const std::function<bool(const GameEntry &)> &keep)
{
    // The views point into ids owned by next.games. Growing that vector during the lookups could
    // move the strings and leave the views dangling, so kept entries are gathered apart and
    // appended afterwards.
    std::set<std::string_view> listed;
    for (const GameEntry &entry : next.games)
        listed.insert(entry.id);
    std::vector<GameEntry> kept;
    for (const GameEntry &entry : previous.games) {
        if (!listed.contains(entry.id) && keep(entry))
            kept.push_back(entry);
    }
    next.games.insert(next.games.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    return next;
}

// Read on the first call and shared from then on; the language runs the initialiser once even when
// several threads arrive together.
const Catalogue &builtin_catalogue()
{
    // The compiled-in document is checked by the tests; were it ever refused, an empty
    // catalogue shows the fault at once instead of a crash.
    static const Catalogue catalogue = read_catalogue(builtin_catalogue_json()).catalogue.value_or(Catalogue {});
    return catalogue;
}

// Returns copies, so the result may outlive `game`. The empty fallbacks matter only for an entry
// not made by read_entry, which refuses one that has neither `files` nor a `file` with a link.
std::vector<GameFile> get_game_files(const GameEntry &game)
{
    if (game.files)
        return *game.files;
    return { GameFile { game.file.value_or(std::string()), game.download_url.value_or(std::string()), game.size,
        game.sha256, game.mirrors } };
}

// The default stands in for an absent key; an empty text is returned as it is.
std::string install_mode(const GameEntry &game)
{
    return game.install_mode.value_or("unity");
}

bool is_pak_mode(const GameEntry &game)
{
    return game.install_mode && *game.install_mode == kUnrealPak;
}

std::string install_dir(const GameEntry &game)
{
    return game.install_dir.value_or(std::string());
}

// A `paks_subdir` that is present but empty still wins: with "" there and "Game" in `install_dir`
// the answer is "", the game's own folder.
std::string paks_dir(const GameEntry &game)
{
    if (game.paks_subdir)
        return *game.paks_subdir;
    return install_dir(game);
}
