/*
 * Checks the compiled-in catalogue and the reader that turns catalogue text into entries. The
 * first tests walk the built-in entries and fix their number, order and form. The later ones start
 * from valid JSON, break one thing at a time and pass the text through read_catalogue, which can
 * answer in three ways: a broken entry is dropped, a broken release record is left out, and a
 * broken document gives no catalogue at all. The JSON constants are shared by many cases, so tests
 * and helpers change copies of them. The last tests cover UTC times and the expiry built on them.
 */
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

using json = nlohmann::json;

namespace {

const GameEntry &entry(const std::string &id)
{
    const GameEntry *found = builtin_catalogue().find(id);
    EXPECT_NE(found, nullptr) << id;
    return *found;
}

} // namespace

TEST(Catalogue, HoldsThirtyNineUniqueEntriesInDisplayOrder)
{
    // Stops on a wrong count, because front() and back() below are undefined on an empty list.
    // Those two ids pin both ends of the display order, which a count would not notice.
    ASSERT_EQ(builtin_catalogue().games.size(), 39u);
    EXPECT_EQ(builtin_catalogue().games.front().id, "cafe_business_manager");
    EXPECT_EQ(builtin_catalogue().games.back().id, "cargo_simulator");
    // A set swallows repeats: two entries with one id would leave 38 ids here and fail the size
    // check after the loop.
    std::set<std::string> ids, steam_ids;
    for (const auto &e : builtin_catalogue().games) {
        ids.insert(e.id);
        steam_ids.insert(e.steam_id);
        EXPECT_EQ(e.steam_id.size(), 7u) << e.id;
        EXPECT_EQ(e.version, "1.0");
        EXPECT_EQ(e.translation_type, "AI");
        EXPECT_TRUE(e.name && e.icon && e.engine && e.game_version) << e.id;
    }
    EXPECT_EQ(ids.size(), 39u);
    EXPECT_EQ(steam_ids.size(), 39u);
}

TEST(Catalogue, FormsModesAndEnginesAgree)
{
    int single = 0, listed = 0;
    for (const auto &e : builtin_catalogue().games) {
        if (e.files) {
            ++listed;
            ASSERT_FALSE(e.files->empty()) << e.id;
            EXPECT_LE(e.files->size(), 4u);
            // In a listed entry the single-file fields are secondary: file repeats the first name
            // of the list and download_url is empty, because each listed file has its own link.
            EXPECT_EQ(e.file, e.files->front().file) << e.id;
            EXPECT_EQ(e.download_url, "") << e.id;
        } else {
            ++single;
        }
        EXPECT_EQ(e.engine, is_pak_mode(e) ? "Unreal" : "Unity") << e.id;
        if (is_pak_mode(e)) {
            EXPECT_TRUE(e.files.has_value()) << e.id;
        }
        EXPECT_FALSE(e.paks_subdir.has_value());
        EXPECT_EQ(install_dir(e).find('\\'), std::string::npos);
        for (const auto &f : get_game_files(e)) {
            EXPECT_EQ(f.file.find('\\'), std::string::npos) << f.file;
            // Every file has a link of its own whose file id is its last query key.
            EXPECT_EQ(f.download_url.rfind("https://drive.google.com/uc?export=download&id=", 0), 0u) << f.file;
            // The prefix already holds one "id=", so the first and last positions agree only when
            // no second one follows it.
            EXPECT_EQ(f.download_url.find("id="), f.download_url.rfind("id=")) << f.file;
        }
    }
    // 19 and 20 add up to the 39 entries of the first test, so adding a game means changing the
    // total there and one of these two.
    EXPECT_EQ(single, 19);
    EXPECT_EQ(listed, 20);
}

TEST(Catalogue, EveryFileHasItsOwnFileId)
{
    // The links share one prefix, so a set as large as the file count means that no file id is
    // used twice, within a game or between games. A link copied by mistake from another file shows
    // up here.
    std::set<std::string> links;
    size_t files = 0;
    for (const auto &e : builtin_catalogue().games) {
        for (const auto &f : get_game_files(e)) {
            links.insert(f.download_url);
            ++files;
        }
    }
    EXPECT_EQ(links.size(), files);
}

TEST(Catalogue, GetGameFilesTakesTheListOrTheSingleFile)
{
    const auto coffie = get_game_files(entry("coffie_simulator"));
    ASSERT_EQ(coffie.size(), 3u);
    EXPECT_EQ(coffie[0].file, "StreamingAssets/aa/catalog.json");
    EXPECT_EQ(coffie[2].file,
        "StreamingAssets/aa/StandaloneWindows64/"
        "localization-string-tables-english(en)_assets_all.bundle");

    // An entry without a list yields one file built from its own file and download_url, so callers
    // can loop over the result without asking which form the entry has.
    const GameEntry &memoriapolis = entry("memoriapolis");
    const auto single = get_game_files(memoriapolis);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].file, "Localization - Localization.csv");
    EXPECT_EQ(single[0].download_url, memoriapolis.download_url);
    EXPECT_EQ(install_mode(memoriapolis), "copy_file");
    EXPECT_FALSE(is_pak_mode(memoriapolis));

    // A list that is present but empty still counts as the list: the result is empty and does not
    // fall back to the entry's single file.
    GameEntry empty_list = memoriapolis;
    empty_list.files = std::vector<GameFile> {};
    EXPECT_TRUE(get_game_files(empty_list).empty());
}

TEST(Catalogue, ModeDefaultsAndPakFolder)
{
    const GameEntry &cafe = entry("cafe_business_manager");
    EXPECT_EQ(install_mode(cafe), "unity");
    EXPECT_FALSE(is_pak_mode(cafe));
    const GameEntry &roast = entry("the_roast");
    EXPECT_TRUE(is_pak_mode(roast));
    EXPECT_EQ(paks_dir(roast), "CoffeeShop/Content/Paks");
    // paks_subdir wins over install_dir when set. With it gone, the folder comes from install_dir,
    // as for the_roast itself, and with both gone the answer is an empty path rather than an
    // error.
    GameEntry custom = roast;
    custom.paks_subdir = "Other/Paks";
    EXPECT_EQ(paks_dir(custom), "Other/Paks");
    custom.paks_subdir.reset();
    custom.install_dir.reset();
    EXPECT_EQ(paks_dir(custom), "");
    // Rangers' Path and its demo share a folder name but are different applications.
    EXPECT_EQ(entry("rangers_path").install_dir, entry("rangers_path_demo").install_dir);
    EXPECT_NE(entry("rangers_path").steam_id, entry("rangers_path_demo").steam_id);
}

TEST(Catalogue, TheCompiledInDocumentLosesNoEntry)
{
    // read_catalogue drops a broken entry without refusing the document, so a typing mistake in
    // the compiled-in text would only make a game vanish. This test turns that into a failure.
    const CatalogueRead read = read_catalogue(builtin_catalogue_json());
    ASSERT_TRUE(read.catalogue) << read.error;
    // The streamed part runs only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(read.dropped.empty()) << read.dropped.front();
    EXPECT_EQ(read.catalogue->games.size(), 39u);
    EXPECT_GE(read.catalogue->serial, 1);
}

namespace {

// One valid entry in each form; a case changes one key of one of them.
const json kSingle = json::parse(R"({"id": "cafe_1", "name": "Café", "engine": "Unity", "steam_id": "4184780",
    "install_dir": "Cafe_Data", "file": "resources.assets",
    "download_url": "https://drive.google.com/uc?export=download&id=abc", "size": 12,
    "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "version": "1.0"})");
// The first file has null for size and sha256, the second lacks both keys; the reader must take
// either as not given. Name, icon and engine are missing too, which is also allowed.
const json kListed = json::parse(R"({"id": "roast", "steam_id": "3561900", "install_mode": "unreal_pak",
    "install_dir": "CoffeeShop/Content/Paks", "download_url": "", "version": "1.0",
    "files": [{"file": "a/b (en).pak", "download_url": "https://h/uc?id=1", "size": null, "sha256": null},
              {"file": "c.utoc", "download_url": "https://h/uc?id=2"}]})");

std::string document(const std::vector<json> &games, std::int64_t serial = 7)
{
    return json {
        { "format", 1 }, { "serial", serial }, { "published", "2026-12-16T10:00:00Z" }, { "games", games }
    }.dump();
}

// One change to a valid entry and the expected fate of that entry. A discarded value means that
// the key is removed, not set.
struct EntryCase {
    const char *name;
    bool listed; // changes kListed rather than kSingle
    const char *pointer; // JSON pointer of the value to set
    json value;
    bool kept;
};

class EntryRules : public ::testing::TestWithParam<EntryCase>
{
};

TEST_P(EntryRules, AnEntryBreakingARuleIsDroppedAndTheOthersStay)
{
    const EntryCase &c = GetParam();
    json changed = c.listed ? kListed : kSingle;
    // Removal cuts the leading slash and erases by name, "/id" becoming "id", so an absent case
    // works only for a top-level key. Setting goes through the JSON pointer and may reach inside,
    // as "/files/1/file" does.
    if (c.value.is_discarded())
        changed.erase(std::string(c.pointer).substr(1));
    else
        changed[json::json_pointer(c.pointer)] = c.value;
    // The neighbour is the other form, which has a different id and Steam id; a shared one would
    // get the whole document refused and hide the rule under test.
    const json other = c.listed ? kSingle : kListed;
    const CatalogueRead read = read_catalogue(document({ changed, other }));
    ASSERT_TRUE(read.catalogue) << read.error;
    const auto &games = read.catalogue->games;
    ASSERT_EQ(games.size(), c.kept ? 2u : 1u);
    EXPECT_EQ(games.back().id, other["id"].get<std::string>());
    EXPECT_EQ(read.dropped.size(), c.kept ? 0u : 1u);
}

// A discarded value never comes from valid JSON text, so it can mark removal without colliding
// with null, which some cases set as a real value.
const json kAbsent = json::value_t::discarded;

// A path fails on a ".." or "." part, a leading slash, a backslash, a drive prefix or an empty
// part, as in "Cafe//Data" and "Cafe_Data/". An empty install_dir passes and means the game
// folder, while an empty file fails. The same kind of https mirror passes on kSingle, which has a
// digest, and fails on the second file of kListed, which has none. Case names become test names,
// so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Catalogue, EntryRules,
    ::testing::Values(EntryCase { "valid", false, "/name", "Café Manager", true },
        EntryCase { "id_upper_case", false, "/id", "Cafe", false },
        EntryCase { "id_with_dash", false, "/id", "cafe-1", false },
        EntryCase { "id_with_dot_dot", false, "/id", "..", false }, EntryCase { "id_empty", false, "/id", "", false },
        EntryCase { "id_number", false, "/id", 5, false }, EntryCase { "id_absent", false, "/id", kAbsent, false },
        EntryCase { "steam_id_not_digits", false, "/steam_id", "41847a0", false },
        EntryCase { "steam_id_number", false, "/steam_id", 4184780, false },
        EntryCase { "version_absent", false, "/version", kAbsent, false },
        EntryCase { "name_not_text", false, "/name", json::array(), false },
        EntryCase { "install_dir_parent", false, "/install_dir", "../Cafe_Data", false },
        EntryCase { "install_dir_inner_parent", false, "/install_dir", "Cafe_Data/../..", false },
        EntryCase { "install_dir_dot", false, "/install_dir", "./Cafe_Data", false },
        EntryCase { "install_dir_absolute", false, "/install_dir", "/etc", false },
        EntryCase { "install_dir_backslash", false, "/install_dir", "Cafe\\Data", false },
        EntryCase { "install_dir_drive", false, "/install_dir", "C:Windows", false },
        EntryCase { "install_dir_double_slash", false, "/install_dir", "Cafe//Data", false },
        EntryCase { "install_dir_trailing_slash", false, "/install_dir", "Cafe_Data/", false },
        EntryCase { "install_dir_empty_is_game_folder", false, "/install_dir", "", true },
        EntryCase { "paks_subdir_parent", true, "/paks_subdir", "..", false },
        EntryCase { "file_parent", false, "/file", "../x.dll", false },
        EntryCase { "file_empty", false, "/file", "", false },
        EntryCase { "file_absent", false, "/file", kAbsent, false },
        EntryCase { "link_http", false, "/download_url", "http://drive.google.com/uc?id=abc", false },
        EntryCase { "link_file_scheme", false, "/download_url", "file:///etc/passwd", false },
        EntryCase { "link_absent", false, "/download_url", kAbsent, false },
        EntryCase { "size_negative", false, "/size", -1, false },
        EntryCase { "size_text", false, "/size", "12", false },
        EntryCase { "size_fraction", false, "/size", 1.5, false },
        EntryCase { "sha256_upper_case", false, "/sha256",
            "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef", false },
        EntryCase { "sha256_short", false, "/sha256", "0123", false },
        EntryCase { "listed_file_parent", true, "/files/1/file", "../../x.pak", false },
        EntryCase { "listed_file_backslash", true, "/files/0/file", "a\\b.pak", false },
        EntryCase { "listed_link_http", true, "/files/0/download_url", "http://h/uc?id=1", false },
        EntryCase { "listed_sha256_bad", true, "/files/0/sha256", "xyz", false },
        EntryCase { "listed_not_object", true, "/files/1", "c.utoc", false },
        EntryCase { "files_not_list", true, "/files", "a.pak", false },
        EntryCase { "files_empty_list", true, "/files", json::array(), true },
        EntryCase { "mirrors_with_digest", false, "/mirrors", json::array({ "https://m.example/r.assets" }), true },
        EntryCase { "mirror_http", false, "/mirrors", json::array({ "http://m.example/r.assets" }), false },
        EntryCase { "mirrors_not_list", false, "/mirrors", "https://m.example/r.assets", false },
        EntryCase {
            "listed_mirrors_without_digest", true, "/files/1/mirrors", json::array({ "https://m/c.utoc" }), false },
        EntryCase { "unknown_key_ignored", false, "/added_later", 1, true }),
    [](const ::testing::TestParamInfo<EntryCase> &info) { return std::string(info.param.name); });

TEST(CatalogueRead, KeepsOrderValuesAndDigests)
{
    json third = kSingle;
    third["id"] = "third";
    third["steam_id"] = "4184781";
    const CatalogueRead read = read_catalogue(document({ kListed, kSingle, third }, 42));
    ASSERT_TRUE(read.catalogue) << read.error;
    const Catalogue &catalogue = *read.catalogue;
    EXPECT_EQ(catalogue.serial, 42);
    EXPECT_EQ(catalogue.published, "2026-12-16T10:00:00Z");
    ASSERT_EQ(catalogue.games.size(), 3u);
    EXPECT_EQ(catalogue.games[0].id, "roast");
    EXPECT_EQ(catalogue.games[2].id, "third");
    // find hands out a pointer to the element inside games, not to a copy, so it is good only as
    // long as that list is alive and unchanged.
    EXPECT_EQ(catalogue.find("third"), &catalogue.games[2]);
    EXPECT_EQ(catalogue.find("absent"), nullptr);

    const auto single = get_game_files(catalogue.games[1]);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].size, 12u);
    EXPECT_EQ(single[0].sha256, kSingle["sha256"].get<std::string>());
    EXPECT_EQ(catalogue.games[1].name, "Café");
    EXPECT_FALSE(catalogue.games[1].icon);

    const auto listed = get_game_files(catalogue.games[0]);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].file, "a/b (en).pak");
    // Null here and a missing key in the next file both end as an empty optional, not as 0 or an
    // empty string.
    EXPECT_FALSE(listed[0].size);
    EXPECT_FALSE(listed[1].sha256);
    EXPECT_TRUE(is_pak_mode(catalogue.games[0]));
}

// A mirror's bytes are only ever taken on the digest's word: a file with mirrors and no digest
// would install whatever a mirror sends.
TEST(CatalogueRead, MirrorsComeWithTheirFileAndNeedItsDigest)
{
    json mirrored = kSingle;
    mirrored["mirrors"] = { "https://m1.example/r.assets", "https://m2.example/r.assets" };
    json undigested = mirrored;
    // A new id and Steam id keep the duplicate rule out of play, so the missing digest is the one
    // reason left for dropping this entry.
    undigested["id"] = "undigested";
    undigested["steam_id"] = "4184781";
    undigested.erase("sha256");
    const CatalogueRead read = read_catalogue(document({ mirrored, undigested }));
    ASSERT_TRUE(read.catalogue) << read.error;
    ASSERT_EQ(read.catalogue->games.size(), 1u);
    ASSERT_EQ(read.dropped.size(), 1u);
    EXPECT_NE(read.dropped[0].find("undigested"), std::string::npos) << read.dropped[0];
    const auto files = get_game_files(read.catalogue->games[0]);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(
        files[0].mirrors, (std::vector<std::string> { "https://m1.example/r.assets", "https://m2.example/r.assets" }));
}

struct DocumentCase {
    const char *name;
    std::string text;
};

class DocumentRules : public ::testing::TestWithParam<DocumentCase>
{
};

TEST_P(DocumentRules, TheWholeDocumentIsRefused)
{
    const CatalogueRead read = read_catalogue(GetParam().text);
    EXPECT_FALSE(read.catalogue);
    EXPECT_FALSE(read.error.empty());
}

// Takes a valid document with one game and sets or removes one top-level key, so the refusal can
// only come from that key.
std::string with(const char *key, const json &value)
{
    json doc = json::parse(document({ kSingle }));
    if (value.is_discarded())
        doc.erase(key);
    else
        doc[key] = value;
    return doc.dump();
}

std::string over_the_cap()
{
    // Valid JSON one byte over the cap: the size alone refuses it.
    std::string text = document({ kSingle });
    // Spaces go in before the closing brace, where JSON allows them. A text of n bytes gains cap -
    // n + 1 of them and ends at cap + 1.
    text.insert(text.size() - 1, std::string(kCatalogueMaxBytes - text.size() + 1, ' '));
    return text;
}

json renamed(json entry, const char *id)
{
    entry["id"] = id;
    return entry;
}

json steam(json entry, const char *steam_id)
{
    entry["steam_id"] = steam_id;
    return entry;
}

// `count` valid entries, each its own game.
std::string entries(std::size_t count)
{
    // Ids run g0, g1, g2 and Steam ids 1, 2, 3, so no two entries clash and the number of entries
    // is the one limit that can be broken.
    std::vector<json> games;
    for (std::size_t n = 0; n < count; ++n) {
        json entry = kSingle;
        entry["id"] = std::string("g").append(std::to_string(n));
        entry["steam_id"] = std::to_string(n + 1);
        games.push_back(std::move(entry));
    }
    return document(games);
}

// Unlike a broken entry, these faults cost the whole document: text that is not a JSON object, a
// format other than the number 1, a serial that is missing, negative or not whole, games that are
// missing or not a list, and an id or Steam id used twice. Repeats have to be looked for among all
// entries, the broken ones included, so that search cannot wait until those have been dropped.
INSTANTIATE_TEST_SUITE_P(CatalogueRead, DocumentRules,
    ::testing::Values(DocumentCase { "not_json", "{\"format\": 1," }, DocumentCase { "empty", "" },
        DocumentCase { "array", "[]" }, DocumentCase { "format_2", with("format", 2) },
        DocumentCase { "format_text", with("format", "1") }, DocumentCase { "no_format", with("format", kAbsent) },
        DocumentCase { "no_serial", with("serial", kAbsent) }, DocumentCase { "serial_negative", with("serial", -3) },
        DocumentCase { "serial_fraction", with("serial", 2.5) },
        DocumentCase { "games_object", with("games", json::object()) },
        DocumentCase { "no_games", with("games", kAbsent) },
        DocumentCase { "duplicate_ids", document({ kSingle, kListed, renamed(kListed, "cafe_1") }) },
        // The duplicate is refused even when one of the two breaks another rule.
        DocumentCase {
            "duplicate_of_a_bad_entry", document({ kSingle, renamed(json { { "steam_id", "x" } }, "cafe_1") }) },
        DocumentCase { "over_the_cap", over_the_cap() },
        DocumentCase {
            "duplicate_steam_ids", document({ kSingle, kListed, steam(renamed(kSingle, "other"), "4184780") }) },
        // Leading zeros name the same application; a bad entry still counts.
        DocumentCase {
            "duplicate_steam_ids_with_zeros", document({ kSingle, steam(renamed(kSingle, "z"), "04184780") }) },
        DocumentCase { "duplicate_steam_id_of_a_bad_entry",
            document({ kSingle, steam(renamed(json { { "version", 1 } }, "bad"), "4184780") }) },
        DocumentCase { "over_the_entry_cap", entries(kCatalogueMaxEntries + 1) }),
    [](const ::testing::TestParamInfo<DocumentCase> &info) { return std::string(info.param.name); });

TEST(CatalogueRead, DocumentsAtTheCapsAreRead)
{
    std::string text = document({ kSingle });
    // Fills up to the cap exactly. Together with the refused cases one byte and one entry over,
    // this fixes both limits as inclusive.
    text.insert(text.size() - 1, std::string(kCatalogueMaxBytes - text.size(), ' '));
    ASSERT_EQ(text.size(), kCatalogueMaxBytes);
    EXPECT_TRUE(read_catalogue(text).catalogue);

    const CatalogueRead full = read_catalogue(entries(kCatalogueMaxEntries));
    ASSERT_TRUE(full.catalogue) << full.error;
    EXPECT_EQ(full.catalogue->games.size(), kCatalogueMaxEntries);
}

} // namespace

namespace {

const json kRelease = json::parse(R"({"version": "1.0.5", "notes": "Opravy.",
    "windows": {"url": "https://h/PrekladyVortana-1.0.5-win64.exe", "size": 41000000,
                "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
    "linux": {"url": "https://h/preklady-vortana-1.0.5-linux-x86_64.tar.gz", "size": 52000000,
              "sha256": "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},
    "deb": {"url": "https://h/preklady-vortana_1.0.5_amd64.deb", "size": 9000000,
            "sha256": "456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123"}})");

struct ReleaseCase {
    const char *name;
    const char *pointer;
    json value;
    bool kept;
};

class ReleaseRules : public ::testing::TestWithParam<ReleaseCase>
{
};

TEST_P(ReleaseRules, ARecordBreakingARuleIsLeftOutAndTheCatalogueTaken)
{
    const ReleaseCase &c = GetParam();
    json release = kRelease;
    // Unlike the entry test, removal works at depth: "/linux/url" splits into the parent "/linux"
    // and the key "url", while "/version" has the root of the record as its parent.
    const json::json_pointer pointer(c.pointer);
    if (c.value.is_discarded())
        release[pointer.parent_pointer()].erase(pointer.back());
    else
        release[pointer] = c.value;
    json doc = json::parse(document({ kSingle }));
    doc["application"] = release;
    const CatalogueRead read = read_catalogue(doc.dump());
    ASSERT_TRUE(read.catalogue) << read.error;
    EXPECT_EQ(read.catalogue->games.size(), 1u);
    EXPECT_TRUE(read.dropped.empty());
    EXPECT_EQ(read.catalogue->application.has_value(), c.kept) << read.release_dropped;
    EXPECT_EQ(read.release_dropped.empty(), c.kept);
    if (!c.kept) {
        EXPECT_EQ(read.release_dropped.rfind("Záznam o vydání aplikace vynechán z katalogu: ", 0), 0u);
    }
}

// A version is three numbers with at most a small letter behind them: "1.0.4b" passes, "1.0" and
// "1.0.5A" do not. A download may be absent or null, but one that is present needs an https link,
// a whole size that is not negative and a digest of 64 hex digits. Size and digest are optional
// for a game file and required here. One bad download costs the whole record, even when the others
// are good.
INSTANTIATE_TEST_SUITE_P(CatalogueRead, ReleaseRules,
    ::testing::Values(ReleaseCase { "valid", "/notes", "Opravy.", true },
        ReleaseCase { "letter_version", "/version", "1.0.4b", true },
        ReleaseCase { "no_notes", "/notes", kAbsent, true }, ReleaseCase { "windows_only", "/linux", kAbsent, true },
        ReleaseCase { "neither_platform", "/windows", nullptr, true },
        ReleaseCase { "version_absent", "/version", kAbsent, false },
        ReleaseCase { "version_two_numbers", "/version", "1.0", false },
        ReleaseCase { "version_upper_letter", "/version", "1.0.5A", false },
        ReleaseCase { "version_number", "/version", 105, false },
        ReleaseCase { "notes_not_text", "/notes", json::array(), false },
        ReleaseCase { "url_http", "/windows/url", "http://h/setup.exe", false },
        ReleaseCase { "url_absent", "/linux/url", kAbsent, false },
        ReleaseCase { "size_fraction", "/windows/size", 4.5, false },
        ReleaseCase { "size_negative", "/windows/size", -1, false },
        ReleaseCase { "size_text", "/linux/size", "52000000", false },
        ReleaseCase { "size_absent", "/linux/size", kAbsent, false },
        ReleaseCase { "sha256_63_digits", "/windows/sha256",
            "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde", false },
        ReleaseCase { "sha256_not_hex", "/linux/sha256",
            "g123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", false },
        ReleaseCase { "sha256_absent", "/windows/sha256", kAbsent, false },
        ReleaseCase { "platform_not_object", "/windows", "https://h/setup.exe", false },
        ReleaseCase { "no_deb", "/deb", kAbsent, true }, ReleaseCase { "deb_null", "/deb", nullptr, true },
        ReleaseCase { "deb_url_http", "/deb/url", "http://h/p.deb", false },
        ReleaseCase { "deb_size_fraction", "/deb/size", 9.5, false },
        ReleaseCase { "deb_sha256_absent", "/deb/sha256", kAbsent, false },
        ReleaseCase { "deb_not_object", "/deb", json::array(), false }),
    [](const ::testing::TestParamInfo<ReleaseCase> &info) { return std::string(info.param.name); });

TEST(CatalogueRead, KeepsTheReleaseRecord)
{
    json doc = json::parse(document({ kSingle }));
    doc["application"] = kRelease;
    const CatalogueRead read = read_catalogue(doc.dump());
    ASSERT_TRUE(read.catalogue && read.catalogue->application);
    const ReleaseRecord &release = *read.catalogue->application;
    EXPECT_EQ(release.version, "1.0.5");
    EXPECT_EQ(release.notes, "Opravy.");
    ASSERT_TRUE(release.windows && release.linux_archive);
    EXPECT_EQ(release.windows->size, 41000000u);
    EXPECT_EQ(release.linux_archive->url, "https://h/preklady-vortana-1.0.5-linux-x86_64.tar.gz");
    EXPECT_EQ(release.linux_archive->sha256, kRelease["linux"]["sha256"].get<std::string>());
    ASSERT_TRUE(release.deb);
    EXPECT_EQ(release.deb->url, "https://h/preklady-vortana_1.0.5_amd64.deb");
    EXPECT_EQ(release.deb->size, 9000000u);
}

struct TimeCase {
    const char *text;
    std::optional<std::int64_t> seconds;
};

class UtcTimes : public ::testing::TestWithParam<TimeCase>
{
};

TEST_P(UtcTimes, ReadOnlyTheOneForm)
{
    // Accepted texts must also come back unchanged from the formatter, so that parsing and
    // formatting agree on one spelling.
    EXPECT_EQ(parse_utc_time(GetParam().text), GetParam().seconds);
    if (GetParam().seconds) {
        EXPECT_EQ(format_utc_time(*GetParam().seconds), GetParam().text);
    }
}

// 2028 is a leap year, so 29 February exists; its last second is 21244 days of 86400 seconds less
// one, 1835481599. The same date in 2027 is refused, not moved on to 1 March. Hour 24, a space in
// place of the T, an offset, a missing Z and a month of one digit are refused as well.
INSTANTIATE_TEST_SUITE_P(Expiry, UtcTimes,
    ::testing::Values(TimeCase { "1970-01-01T00:00:00Z", 0 }, TimeCase { "2027-01-16T10:00:00Z", 1800093600 },
        TimeCase { "2028-02-29T23:59:59Z", 1835481599 }, TimeCase { "2027-02-29T00:00:00Z", std::nullopt },
        TimeCase { "2027-01-16T24:00:00Z", std::nullopt }, TimeCase { "2027-01-16 10:00:00Z", std::nullopt },
        TimeCase { "2027-01-16T10:00:00+01:00", std::nullopt }, TimeCase { "2027-01-16T10:00:00", std::nullopt },
        TimeCase { "2027-1-16T10:00:00Z", std::nullopt }, TimeCase { "", std::nullopt }));

TEST(Expiry, ACatalogueExpiresOnlyPastItsOwnTime)
{
    json doc = json::parse(document({ kSingle }));
    doc["expires"] = "2027-01-16T10:00:00Z";
    const CatalogueRead read = read_catalogue(doc.dump());
    ASSERT_TRUE(read.catalogue) << read.error;
    EXPECT_EQ(read.catalogue->expires_text, "2027-01-16T10:00:00Z");
    // The expiry second itself still counts as valid; one second later does not.
    EXPECT_FALSE(is_expired(*read.catalogue, 1800093600));
    EXPECT_TRUE(is_expired(*read.catalogue, 1800093601));
    EXPECT_EQ(expiry_warning(*read.catalogue), "⚠ Katalog vypršel 16. 1. 2027; novější se nepodařilo získat.");

    // Without "expires" (the compiled-in catalogue) never.
    EXPECT_FALSE(builtin_catalogue().expires);
    // Even the largest possible time does not expire a catalogue without a limit, so the missing
    // value is not treated as 0.
    EXPECT_FALSE(is_expired(builtin_catalogue(), std::numeric_limits<std::int64_t>::max()));

    // A missing "expires" is allowed here, but one that is present must be a full time text: a
    // bare date, a number or null refuses the document instead of being read as no limit.
    for (const json &bad : { json("2027-01-16"), json(1800093600), json(nullptr) }) {
        doc["expires"] = bad;
        EXPECT_FALSE(read_catalogue(doc.dump()).catalogue) << bad.dump();
    }
}

} // namespace
