#include "install/core/file_host.h"
#include "install/core/job.h"
#include "install/core/journal.h"
#include "platform/file_lock.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/steam_root.h"
#include "sandbox_test.h"
#include "scoped_env.h"
#include "steam/discovery.h"
#include "steam/markers.h"
#include "steam_sandbox.h"
#include "test_files.h"
#include "unprivileged.h"
#include "waiting_process.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

using namespace test_support;
namespace fs = std::filesystem;
using install_job::DownloadResult;

namespace {

// A message's text, once its kind is seen to agree with it: the window opens its failure box by
// the kind alone, so a failure sent as information would pass unseen, and the queue shows the
// reason on its own.
std::string checked_text(const install_job::Message &message)
{
    const bool failure = message.kind == install_job::Message::Kind::failure;
    EXPECT_EQ(failure, message.text.starts_with("❌")) << message.text;
    if (failure) {
        // The reason must be the text without its sign: for "❌ Hra nenalezena." it has to be "Hra
        // nenalezena.", or the two would drift apart where each is shown alone.
        EXPECT_EQ(message.text, "❌ " + message.reason);
    }
    // The text comes back even when an expectation above failed, since EXPECT does not leave the
    // function; the caller's list of messages stays complete.
    return message.text;
}

using test_files::read;
using test_files::write;

// What the file host hands out for each catalogue link, written as the real download would.
struct FakeDownloads {
    // Keyed by download link. A link that a job asks for needs an entry here or in failures.
    std::map<std::string, std::string> bodies;
    // Looked up before bodies, so a link can be served and made to fail at once; clearing this map
    // lets the next install succeed without serving the bodies again.
    std::map<std::string, DownloadResult> failures;
    // One label for each call, failed calls included, in call order. An empty list therefore
    // proves that a job stopped before it asked for a single download.
    std::vector<std::string> labels;
    // Where each download was told to go, in call order and next to the label of the same index.
    std::vector<fs::path> destinations;

    DownloadResult operator()(const std::string &url, const fs::path &dest, const std::string &label)
    {
        // Recorded ahead of the failure check, so that a refused download still counts as asked
        // for.
        labels.push_back(label);
        destinations.push_back(dest);
        if (const auto it = failures.find(url); it != failures.end())
            return it->second;
        // at() throws for a link that no test served, so an unexpected download breaks the test
        // instead of leaving an empty file in the cache.
        write(dest, bodies.at(url));
        return DownloadResult::success();
    }
};

// What a job proves a file by, as it records it in its journal.
std::optional<install_job::Journal::Proof> proof(const fs::path &path)
{
    const auto stamp = platform::file_stamp(path);
    const auto digest = platform::sha256_of_file(path);
    // A proof needs both halves; a file that gives no stamp or no digest has none, and the
    // caller's optional stays empty.
    if (!stamp || !digest)
        return std::nullopt;
    return install_job::Journal::Proof { *stamp, *digest };
}

// A journal of an interrupted install of the entry in Steam's folder of the game, with no files yet.
install_job::Journal journal_of(const GameEntry &entry, const fs::path &game)
{
    // Fills in what identifies the game and its folder. Callers add the rest themselves: the
    // recovery test its file steps, the dropped-games test the name.
    install_job::Journal journal;
    journal.game = entry.id;
    journal.game_folder = platform::path_to_utf8(game);
    journal.steam_id = entry.steam_id;
    journal.mode = install_mode(entry);
    // The two modes keep their target folder in different settings of the entry, so the mode
    // decides which one the journal records.
    journal.folder = is_pak_mode(entry) ? paks_dir(entry) : install_dir(entry);
    // The manifest from add_game() has to be written first for the build to be found; otherwise
    // buildid keeps its default value.
    if (const auto app = find_steam_app(entry.steam_id))
        journal.buildid = app->buildid;
    return journal;
}

class Job : public SandboxTest
{
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        if (IsSkipped())
            return;
    }

    // The game installed by Steam under the folder name `installdir`; its folder is not made.
    fs::path add_game(const GameEntry &entry, const std::string &installdir = "Hra Čeština (1)")
    {
        // The manifest alone makes the game known to the job's search. Tests of replace modes add
        // the files afterwards, while a pak-mode test can leave the folder out and see it made.
        SteamSandbox::write_manifest(
            sandbox->own_library(), entry.steam_id, SteamSandbox::manifest_body(entry.steam_id, installdir));
        // The default folder name holds a space, brackets and Czech letters, so the path goes
        // through the UTF-8 conversion instead of being built from raw bytes.
        return platform::path_from_utf8(join(join(sandbox->own_library(), "common"), installdir));
    }

    // The game's own files for a replace-mode entry, each "original:{file}", dated two days back.
    void add_original_files(const fs::path &game_folder, const GameEntry &entry)
    {
        for (const GameFile &file : get_game_files(entry)) {
            // The target comes from the job's own mapping, so the file lands where the install
            // will look for it in each replace mode.
            const fs::path target = install_job::replace_target(game_folder, entry, file);
            write(target, "original:" + file.file);
            // Set after the write, which would otherwise leave the current time. With an old date,
            // a backup or a restored file that merely got a fresh timestamp fails the time checks.
            fs::last_write_time(target, fs::file_time_type::clock::now() - std::chrono::hours(48));
        }
    }

    // Makes a body for each link of the entry. A body carries its file's name, so files swapped
    // with one another show up in the checks. Earlier bodies are kept, so two entries can be
    // served in one test.
    void serve_translation(const GameEntry &entry)
    {
        for (const GameFile &file : get_game_files(entry))
            downloads.bodies[file.download_url] = "přeloženo:" + file.file + std::string(600, '.');
    }

    // Builds hooks bound to this fixture: they write to its message list and its downloads, so
    // they must not outlive it. stop_requested is left unset; a test that wants to cancel sets it
    // on the returned object.
    install_job::Hooks hooks()
    {
        install_job::Hooks h;
        // Each message passes through checked_text(), so a test that uses these hooks unchanged
        // also checks the kind of its messages.
        h.send = [this](const install_job::Message &message) { messages.push_back(checked_text(message)); };
        // A reference and not a copy: labels and destinations must land in the fixture's object,
        // and failures set or cleared there must be seen by the job.
        h.download = std::ref(downloads);
        return h;
    }

    // Looks at the marker file itself, apart from is_installed(), so that tests can tell the
    // stored mark from the verdict drawn from it.
    bool marker_exists(const GameEntry &entry) const
    {
        return fs::exists(*platform::state_folder() / (entry.id + ".installed"));
    }

    fs::path cache_of(const GameEntry &entry) const
    {
        return platform::path_from_utf8(join(join(sandbox->cache_root(), "preklady_vortana"), entry.id));
    }

    FakeDownloads downloads;
    std::vector<std::string> messages;
};

std::vector<std::string> replace_install_messages(const GameEntry &entry, bool with_backups)
{
    // Every file is downloaded before the first game file changes.
    std::vector<std::string> expected { "🔍 Hledám hru v Steam knihovně...", "✅ Hra nalezena." };
    for (const GameFile &file : get_game_files(entry))
        expected.push_back("⬇ Stahuji " + file.file.substr(file.file.find_last_of("/\\") + 1) + "...");
    for (const GameFile &file : get_game_files(entry)) {
        if (with_backups)
            expected.push_back("💾 Zálohuji " + file.file + "...");
        expected.push_back("✅ " + file.file + " nainstalován.");
    }
    expected.push_back("🎉 Čeština úspěšně nainstalována!");
    return expected;
}

// The parameter is a catalogue id, so one test body runs over entries that lay out their files in
// different ways.
class ReplaceModes : public Job, public testing::WithParamInterface<std::string>
{
};

} // namespace

// The rule under test: the id starts after the first "id=" and runs to the next "id=" or to the
// end of the link. Other keys do not end it.
TEST(FileHost, FileIdIsTheTextBetweenTheFirstTwoIdKeys)
{
    using file_host::file_id_from_link;
    EXPECT_EQ(file_id_from_link("https://drive.google.com/uc?export=download&id=1AbC_-x"), "1AbC_-x");
    // The cut is made at the key itself, so "&x=1&" stays in the result, its last ampersand
    // included.
    EXPECT_EQ(file_id_from_link("https://h/uc?id=first&x=1&id=second"), "first&x=1&");
    // A key with nothing behind it gives an empty id, while a link without the key gives no id;
    // callers can tell the two apart.
    EXPECT_EQ(file_id_from_link("https://h/uc?export=download&id="), "");
    EXPECT_EQ(file_id_from_link("https://h/uc?export=download"), std::nullopt);
    EXPECT_EQ(file_id_from_link(""), std::nullopt);
}

TEST(FileHost, DirectDownloadAddressKeepsItsKeysInOrder)
{
    // The host here has no slash at its end and the one below has; both must give exactly one
    // slash before "download".
    EXPECT_EQ(file_host::direct_download_address("1AbC_-x", "https://127.0.0.1:8443"),
        "https://127.0.0.1:8443/download?id=1AbC_-x&export=download&confirm=t");
    // The id is percent-encoded: left raw, the ampersand in "a&b c" would end the id and start
    // another key.
    EXPECT_EQ(file_host::direct_download_address("a&b c", "https://h/"),
        "https://h/download?id=a%26b%20c&export=download&confirm=t");
    // rfind() with position 0 matches only at the start, so this says that an address built
    // without a host begins with the default one.
    EXPECT_EQ(file_host::direct_download_address("x").rfind(file_host::default_host(), 0), 0u);
}

// The second argument tells the pak mode from the replace modes. Replace-mode names can hold
// folders, and flattening them lets the cache keep its files in a single folder per entry.
TEST(CacheNames, SeparatorsBecomeUnderscoresInReplaceModesOnly)
{
    EXPECT_EQ(
        install_job::cache_name({ "StreamingAssets/aa/catalog.json", "" }, false), "StreamingAssets_aa_catalog.json");
    // Both kinds of slash are replaced, while the space, the brackets and the dot stay as they
    // are.
    EXPECT_EQ(install_job::cache_name({ "a\\b/c (1).bundle", "" }, false), "a_b_c (1).bundle");
    EXPECT_EQ(install_job::cache_name({ "666-TheRoast_P.pak", "" }, true), "666-TheRoast_P.pak");
}

// The lock files stay while a translation is installed and go with the last uninstall: neither
// the game's beside steamapps/common nor the state folder's is left behind.
TEST_F(Job, TheLastUninstallTakesTheLockFilesAway)
{
    const GameEntry entry = catalogue_entry("cafe_business_manager");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    const fs::path game_lock = install_job::game_lock_path(game);
    const fs::path state_lock = *platform::state_folder() / (entry.id + ".lock");

    ASSERT_TRUE(install_job::run_install(entry, hooks())) << messages.back();
    EXPECT_TRUE(fs::exists(game_lock));
    EXPECT_TRUE(fs::exists(state_lock));
    ASSERT_TRUE(install_job::run_uninstall(entry, hooks())) << messages.back();
    EXPECT_FALSE(fs::exists(game_lock));
    EXPECT_FALSE(fs::exists(state_lock));
    // And the next install makes them again.
    ASSERT_TRUE(install_job::run_install(entry, hooks())) << messages.back();
    EXPECT_TRUE(fs::exists(game_lock));
}

// A game file whose name, deep in the game's folders, is near the system's 255 bytes: the
// cache's name holds the folders too and its partial download adds a suffix, so the cache
// shortens its own names; two long names stay apart, and the game's file keeps its name. The
// install goes through (the game's own backup and undo names still fit).
TEST_F(Job, AGameFileNamedNearTheLimitInstallsThroughAShortCacheName)
{
    GameEntry entry = catalogue_entry("cafe_business_manager");
    // Czech letters are two bytes each: the cut must not split one.
    const std::string folders = "StreamingAssets/aa/StandaloneWindows64/";
    const std::string long_name = std::string(24, 'x') + "č" + std::string(186, 'y') + ".bundle";
    const std::string other_name = std::string(24, 'x') + "č" + std::string(186, 'z') + ".bundle";
    ASSERT_GE(long_name.size(), 215u);
    entry.files = std::vector<GameFile> { { folders + long_name, "https://drive.google.com/file/d/long1/view" },
        { folders + other_name, "https://drive.google.com/file/d/long2/view" } };
    entry.file.reset();
    const std::string first = install_job::cache_name((*entry.files)[0], false);
    const std::string second = install_job::cache_name((*entry.files)[1], false);
    EXPECT_LE(first.size(), install_job::kMaxCacheName);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with("StreamingAssets_aa_StandaloneWindows64_" + std::string(24, 'x')));
    EXPECT_EQ(first.find("\xc4~"), std::string::npos) << "a letter cut in half";

    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    ASSERT_TRUE(install_job::run_install(entry, hooks())) << messages.back();
    for (const GameFile &file : get_game_files(entry)) {
        EXPECT_EQ(read(install_job::replace_target(game, entry, file)), downloads.bodies.at(file.download_url));
        EXPECT_TRUE(fs::exists(cache_of(entry) / platform::path_from_utf8(install_job::cache_name(file, false))));
    }
    ASSERT_TRUE(install_job::run_uninstall(entry, hooks())) << messages.back();
    EXPECT_EQ(
        read(install_job::replace_target(game, entry, get_game_files(entry)[0])), "original:" + folders + long_name);
}

TEST_P(ReplaceModes, InstallBacksUpReplacesAndUninstallRestores)
{
    const GameEntry entry = catalogue_entry(GetParam());
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    // Taken before the install, because the same times are expected twice: on the backups after
    // the install and on the game files after the uninstall.
    std::map<std::string, fs::file_time_type> original_times;
    for (const GameFile &file : get_game_files(entry))
        original_times[file.file] = fs::last_write_time(install_job::replace_target(game, entry, file));

    ASSERT_TRUE(install_job::run_install(entry, hooks()));
    // Comparing the whole list also proves the order, with the downloads ahead of the first
    // backup, and that no further message was sent.
    EXPECT_EQ(messages, replace_install_messages(entry, true));
    EXPECT_TRUE(marker_exists(entry));
    EXPECT_TRUE(is_installed(entry));
    for (const GameFile &file : get_game_files(entry)) {
        const fs::path target = install_job::replace_target(game, entry, file);
        EXPECT_EQ(read(target), downloads.bodies[file.download_url]);
        EXPECT_EQ(read(install_job::backup_path(target)), "original:" + file.file);
        // The backup keeps the original's time as well as its bytes, which is what lets the
        // uninstall bring both back.
        EXPECT_EQ(fs::last_write_time(install_job::backup_path(target)), original_times[file.file]);
        EXPECT_TRUE(fs::exists(cache_of(entry) / platform::path_from_utf8(install_job::cache_name(file, false))));
    }
    // One download per file, with none repeated. The label is the catalogue's file name, not a
    // path.
    EXPECT_EQ(downloads.labels.size(), get_game_files(entry).size());
    EXPECT_EQ(downloads.labels.front(), get_game_files(entry).front().file);

    // The log is shared by the jobs of a test, so it is emptied before the next list is compared.
    messages.clear();
    ASSERT_TRUE(install_job::run_uninstall(entry, hooks()));
    std::vector<std::string> expected { "🔍 Hledám hru..." };
    for (const GameFile &file : get_game_files(entry))
        expected.push_back("♻ Obnovovám " + file.file + "...");
    expected.push_back("✅ Čeština odinstalována.");
    EXPECT_EQ(messages, expected);
    EXPECT_FALSE(marker_exists(entry));
    for (const GameFile &file : get_game_files(entry)) {
        const fs::path target = install_job::replace_target(game, entry, file);
        EXPECT_EQ(read(target), "original:" + file.file);
        EXPECT_EQ(fs::last_write_time(target), original_times[file.file]);
        // A backup that outlived its restore would be taken for the original by a later install,
        // so none may be left.
        EXPECT_FALSE(fs::exists(install_job::backup_path(target)));
    }
}

// Three files in a folder tree, the "copy_file" mode, the default mode with one file.
INSTANTIATE_TEST_SUITE_P(
    Entries, ReplaceModes, testing::Values("coffie_simulator", "memoriapolis", "cafe_business_manager"));

TEST_F(Job, CoffieSimulatorLaysOutBackupsAndCacheFiles)
{
    const GameEntry entry = catalogue_entry("coffie_simulator");
    const fs::path game = add_game(entry, "Coffie Simulator");
    add_original_files(game, entry);
    serve_translation(entry);
    ASSERT_TRUE(install_job::run_install(entry, hooks()));
    // The folder named "Coffie Simulator_Data" is part of the target path, which is why this test
    // fixes the install folder's name and spells the layout out by hand instead of asking
    // replace_target().
    const fs::path data = game / "Coffie Simulator_Data" / "StreamingAssets" / "aa";
    // The suffix is added to the full file name, extension included, in the same folder as the
    // game file.
    EXPECT_TRUE(fs::exists(data / "catalog.json.backup"));
    EXPECT_TRUE(fs::exists(data / "StandaloneWindows64" / "localization-assets-shared_assets_all.bundle.backup"));
    const std::vector<fs::path> expected_cache { cache_of(entry) / "StreamingAssets_aa_catalog.json",
        cache_of(entry) / "StreamingAssets_aa_StandaloneWindows64_localization-assets-shared_assets_all.bundle",
        cache_of(entry)
            / "StreamingAssets_aa_StandaloneWindows64_localization-string-tables-english(en)_assets_all.bundle" };
    // The hook is handed the flattened cache path itself, and the files come in catalogue order.
    // Comparing the full list catches a changed order as well as a changed name.
    EXPECT_EQ(downloads.destinations, expected_cache);
}

TEST_F(Job, AnInstallClearsPartialFilesThatAnEndedProcessLeftInTheCache)
{
    const GameEntry entry = catalogue_entry("coffie_simulator");
    const fs::path game = add_game(entry, "Coffie Simulator");
    add_original_files(game, entry);
    serve_translation(entry);
    // The cache folder of an entry that is not being installed: the clean-up has to reach it too.
    const fs::path other = cache_of(catalogue_entry("the_roast"));
    // Five minutes past the limit, so the clock's progress during the test cannot bring the age
    // back under it.
    const auto long_ago
        = fs::file_time_type::clock::now() - install_job::kAbandonedDownloadAge - std::chrono::minutes(5);
    // Recent enough to belong to a download that is still running; the limit has to be longer than
    // these twenty minutes.
    const auto lately = fs::file_time_type::clock::now() - std::chrono::minutes(20);

    struct Case {
        fs::path path;
        fs::file_time_type written;
        bool removed;
    };
    // Age, name and place all count. An old partial file goes from this entry's folder and from
    // another's. An old finished.bundle stays because it is no partial file, and notes.part and
    // notes.xyz.part show that the ending alone is not enough. loose.0a.part lies above the
    // entries' folders and stays.
    const std::vector<Case> cases {
        { install_job::partial_download_path(cache_of(entry) / "catalog.json", 0x3fa9c1e2d4b5a6f7), long_ago, true },
        { install_job::partial_download_path(other / "666-TheRoast_P.pak", 0), long_ago, true },
        // Another process's download in progress.
        { install_job::partial_download_path(other / "666-TheRoast_P.pak", 0xbeef), lately, false },
        { cache_of(entry) / "finished.bundle", long_ago, false },
        { cache_of(entry) / "notes.part", long_ago, false },
        { cache_of(entry) / "notes.xyz.part", long_ago, false },
        { other.parent_path() / "loose.0a.part", long_ago, false },
    };
    for (const Case &c : cases) {
        write(c.path, "part of a download");
        // The time is set after the content, since writing would make the file recent again.
        fs::last_write_time(c.path, c.written);
    }
    const fs::path folder = install_job::partial_download_path(other / "folder", 7);
    fs::create_directories(folder);

    ASSERT_TRUE(install_job::run_install(entry, hooks()));
    for (const Case &c : cases)
        EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(Job, AFailedDownloadChangesNothingAndASecondInstallBacksUpEveryFile)
{
    const GameEntry entry = catalogue_entry("coffie_simulator");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    const auto files = get_game_files(entry);
    // The second of three downloads fails, so the first is already in the cache. The game must
    // still be untouched, because no file is replaced until the last download has succeeded.
    downloads.failures[files[1].download_url] = DownloadResult::failure("Server ukončil spojení.");

    EXPECT_FALSE(install_job::run_install(entry, hooks()));
    EXPECT_EQ(messages.back(), "❌ Chyba: Server ukončil spojení.");
    // Counts the failure lines: the reason that the download gave is reported once, not again by
    // each layer it passes through.
    EXPECT_EQ(
        std::count_if(messages.begin(), messages.end(), [](const std::string &m) { return m.rfind("❌", 0) == 0; }), 1);
    EXPECT_FALSE(marker_exists(entry));
    for (const GameFile &file : files) {
        EXPECT_EQ(read(install_job::replace_target(game, entry, file)), "original:" + file.file);
        EXPECT_FALSE(fs::exists(install_job::backup_path(install_job::replace_target(game, entry, file))));
    }

    downloads.failures.clear();
    messages.clear();
    ASSERT_TRUE(install_job::run_install(entry, hooks()));
    // The full list with backups is expected again. A first run that had already replaced or
    // backed up a file would show here as a different list, and its backup could hold translated
    // bytes.
    EXPECT_EQ(messages, replace_install_messages(entry, true));
    for (const GameFile &file : files)
        EXPECT_EQ(
            read(install_job::backup_path(install_job::replace_target(game, entry, file))), "original:" + file.file);
}

TEST_F(Job, AMissingGameFileStopsTheInstallBeforeAnyChange)
{
    const GameEntry entry = catalogue_entry("coffie_simulator");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    const auto files = get_game_files(entry);
    // The second file and not the first, so the job has already seen a good file by the time it
    // meets the missing one.
    fs::remove(install_job::replace_target(game, entry, files[1]));

    EXPECT_FALSE(install_job::run_install(entry, hooks()));
    EXPECT_EQ(messages.back(), "❌ Soubor " + files[1].file + " nenalezen v herní složce.");
    // The check of the game files comes before the downloads, so the user does not wait for data
    // that cannot be installed.
    EXPECT_TRUE(downloads.labels.empty());
    EXPECT_EQ(read(install_job::replace_target(game, entry, files[0])), "original:" + files[0].file);
    EXPECT_FALSE(fs::exists(install_job::backup_path(install_job::replace_target(game, entry, files[0]))));
    EXPECT_FALSE(marker_exists(entry));
}

// Steam's record of a running game, while Steam runs, stops every job before any change; with
// the game ended the same install goes through. Steam keeps the record in registry.vdf on Linux
// and in the registry on Windows (under Wine, the throwaway prefix's).
TEST_F(Job, ARunningGameIsNeverChanged)
{
    const GameEntry entry = catalogue_entry("cafe_business_manager");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    const fs::path target = install_job::replace_target(game, entry, get_game_files(entry)[0]);
#ifdef _WIN32
    const std::string steam_key = "HKCU\\Software\\Valve\\Steam";
    // The prefix outlives the test: no later test finds a game running.
    struct Forget {
        std::string key;
        ~Forget() { registry::remove_key(key); }
    } forget { steam_key };
    const auto dword = [](const std::string &key, const char *name, unsigned long value) {
        return registry::run(platform::path_from_utf8(
            "add \"" + key + "\" /v " + name + " /t REG_DWORD /d " + std::to_string(value) + " /f")
                                 .wstring());
    };
    const fs::path steam_program = platform::path_from_utf8(join(sandbox->steam(), "steam.exe"));
    fs::copy_file(sleeper_program(), steam_program);
    Process steam(steam_program, "steam");
    ASSERT_TRUE(dword(steam_key + "\\ActiveProcess", "pid", steam.pid()));
    const auto record = [&](bool running) {
        ASSERT_TRUE(dword(steam_key, "RunningAppID", running ? std::stoul(entry.steam_id) : 0));
    };
#else
    const fs::path steam_home = platform::path_from_utf8(*platform::steam_registry_file()).parent_path();
    fs::create_directories(steam_home);
    const fs::path steam_program = platform::path_from_utf8(join(sandbox->steam(), "ubuntu12_32/steam"));
    fs::create_directories(steam_program.parent_path());
    fs::copy_file(sleeper_program(), steam_program);
    Process steam(steam_program, "steam");
    write(steam_home / "steam.pid", std::to_string(steam.pid()));
    const auto record = [&](bool running) {
        if (!running) {
            fs::remove(steam_home / "registry.vdf");
            return;
        }
        write(steam_home / "registry.vdf",
            "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" {\n  \"RunningAppID\" \"" + entry.steam_id
                + "\"\n} } } } }\n");
    };
#endif
    const std::string refusal = "❌ Hra " + entry.name.value_or(entry.id) + " právě běží. Zavři ji a zkus to znovu.";

    record(true);
    EXPECT_FALSE(install_job::run_install(entry, hooks()));
    EXPECT_EQ(messages.back(), refusal);
    EXPECT_TRUE(downloads.labels.empty());
    EXPECT_EQ(read(target), "original:resources.assets");
    EXPECT_FALSE(marker_exists(entry));

    record(false);
    ASSERT_TRUE(install_job::run_install(entry, hooks())) << messages.back();
    record(true);
    messages.clear();
    EXPECT_FALSE(install_job::run_uninstall(entry, hooks()));
    EXPECT_EQ(messages.back(), refusal);
    EXPECT_TRUE(marker_exists(entry));
    EXPECT_NE(read(target), "original:resources.assets");
}

// A game started while the job works is noticed before the next file: the job stops, takes back
// what it placed, and the game keeps its own files.
TEST_F(Job, AGameStartedAfterTheFirstFileIsNoticedBeforeTheNext)
{
    const GameEntry entry = catalogue_entry("beff_jezos_simulator");
    const auto files = get_game_files(entry);
    ASSERT_GE(files.size(), 2u);
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
#ifdef _WIN32
    const fs::path program = game / "hra.exe";
#else
    const fs::path program = game / "hra";
#endif
    fs::copy_file(sleeper_program(), program);

    std::optional<Process> running;
    install_job::Hooks h = hooks();
    h.send = [&](const install_job::Message &message) {
        messages.push_back(checked_text(message));
        if (message.text == "✅ " + files[0].file + " nainstalován.")
            running.emplace(program, platform::path_to_utf8(program));
    };
    EXPECT_FALSE(install_job::run_install(entry, h));
    ASSERT_TRUE(running);
    EXPECT_EQ(messages.back(), "❌ Hra " + entry.name.value_or(entry.id) + " právě běží. Zavři ji a zkus to znovu.");
    for (const GameFile &file : files)
        EXPECT_EQ(read(install_job::replace_target(game, entry, file)), "original:" + file.file);
    EXPECT_FALSE(marker_exists(entry));
}

TEST_F(Job, ReportedDownloadFailureEndsWithoutAMessageOfItsOwn)
{
    const GameEntry entry = catalogue_entry("cafe_business_manager");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    // Nothing is served for this entry, and nothing has to be: the failure is found before the
    // body would be looked up. This kind of failure carries no text, unlike failure(), because the
    // downloader has already told the user.
    downloads.failures[get_game_files(entry)[0].download_url] = DownloadResult::reported_failure();
    EXPECT_FALSE(install_job::run_install(entry, hooks()));
    // The last message is still the download line, so the job added no failure line and only its
    // false result tells that it ended badly.
    EXPECT_EQ(messages.back(), "⬇ Stahuji resources.assets...");
    EXPECT_EQ(read(install_job::replace_target(game, entry, get_game_files(entry)[0])), "original:resources.assets");
}

TEST_F(Job, GameNotFound)
{
    // No manifest is written, so the search finds nothing. The two jobs word their search and
    // their failure differently, hence four distinct lines in one list.
    const GameEntry entry = catalogue_entry("coffie_simulator");
    EXPECT_FALSE(install_job::run_install(entry, hooks()));
    EXPECT_FALSE(install_job::run_uninstall(entry, hooks()));
    const std::vector<std::string> expected { "🔍 Hledám hru v Steam knihovně...",
        "❌ Hra nebyla nalezena ve Steam knihovně.", "🔍 Hledám hru...", "❌ Hra nenalezena." };
    EXPECT_EQ(messages, expected);
    EXPECT_TRUE(downloads.labels.empty());
    // The search comes before the cache is made, so a game that is not there leaves no empty
    // folder behind.
    EXPECT_FALSE(fs::exists(cache_of(entry)));
}

TEST_F(Job, PakInstallAddsFilesWithoutBackupsAndUninstallDeletesOnlyThem)
{
    const GameEntry entry = catalogue_entry("the_roast");
    // The game folder does not exist yet: the pak folder is made with its parents.
    const fs::path game = add_game(entry, "The Roast");
    const fs::path paks = game / "CoffeeShop" / "Content" / "Paks";
    serve_translation(entry);

    ASSERT_TRUE(install_job::run_install(entry, hooks()));
    std::vector<std::string> expected { "🔍 Hledám hru v Steam knihovně...", "✅ Hra nalezena." };
    for (const GameFile &file : get_game_files(entry))
        expected.push_back("⬇ Stahuji " + file.file.substr(file.file.find_last_of("/\\") + 1) + "...");
    for (const GameFile &file : get_game_files(entry)) {
        expected.push_back("✅ " + file.file + " nainstalován.");
        EXPECT_EQ(read(paks / file.file), downloads.bodies[file.download_url]);
        EXPECT_EQ(read(cache_of(entry) / file.file), downloads.bodies[file.download_url]);
    }
    expected.push_back("🎉 Čeština úspěšně nainstalována!");
    EXPECT_EQ(messages, expected);
    EXPECT_TRUE(is_installed(entry));

    // Again over files of the same names: replaced, no backups.
    for (auto &[url, body] : downloads.bodies)
        body = "nová verze " + body;
    ASSERT_TRUE(install_job::run_install(entry, hooks()));
    for (const GameFile &file : get_game_files(entry)) {
        EXPECT_EQ(read(paks / file.file), downloads.bodies[file.download_url]);
        EXPECT_FALSE(fs::exists(paks / (file.file + ".backup")));
    }

    write(paks / "pakchunk0-Windows.pak", "the game's own");
    fs::remove(paks / get_game_files(entry)[1].file);
    messages.clear();
    ASSERT_TRUE(install_job::run_uninstall(entry, hooks()));
    EXPECT_EQ(messages, (std::vector<std::string> { "🔍 Hledám hru...", "✅ Čeština odinstalována." }));
    EXPECT_FALSE(marker_exists(entry));
    EXPECT_EQ(read(paks / "pakchunk0-Windows.pak"), "the game's own");
    for (const GameFile &file : get_game_files(entry))
        EXPECT_FALSE(fs::exists(paks / file.file));
    EXPECT_TRUE(fs::exists(cache_of(entry) / get_game_files(entry)[0].file));
}

// A pak-mode file that the game has already and no install of ours added is never overwritten:
// the pak mode keeps no backup of it.
TEST_F(Job, PakInstallRefusesToOverwriteAFileItDidNotAdd)
{
    const GameEntry entry = catalogue_entry("the_roast");
    const fs::path paks = add_game(entry, "The Roast") / "CoffeeShop" / "Content" / "Paks";
    const GameFile first = get_game_files(entry)[0];
    // Takes the name of the first file that the entry would add, with no earlier install to
    // account for it.
    write(paks / first.file, "another game's file");
    serve_translation(entry);

    EXPECT_FALSE(install_job::run_install(entry, hooks()));
    EXPECT_EQ(messages.back(), "❌ Soubor " + first.file + " už ve hře je; čeština by ho přepsala.");
    EXPECT_EQ(read(paks / first.file), "another game's file");
    // Refused before the first download, so the clash costs the user nothing.
    EXPECT_TRUE(downloads.labels.empty());
    EXPECT_FALSE(marker_exists(entry));
}

// A newer pak-mode translation drops one added file and brings another: the dropped one is
// deleted, the game's own paks stay, and the uninstall afterwards takes the newer set away.
TEST_F(Job, PakUpdateDeletesADroppedFileAndAddsANewOne)
{
    const GameEntry entry = catalogue_entry("the_roast");
    const fs::path paks = add_game(entry, "The Roast") / "CoffeeShop" / "Content" / "Paks";
    serve_translation(entry);
    ASSERT_TRUE(install_job::run_install(entry, hooks()));
    write(paks / "pakchunk0-Windows.pak", "the game's own");

    const std::vector<GameFile> files = get_game_files(entry);
    // A copy under the same id, so the job treats it as a newer state of the installed translation
    // and not as another game.
    GameEntry next = entry;
    next.version = "2.0";
    const GameFile added { "777-TheRoast_P.pak", "https://example.invalid/?id=novy", std::nullopt, std::nullopt };
    // Of the old set, files[0] and files[1] stay, files[2] is dropped and one file is new.
    next.files = std::vector<GameFile> { files[0], files[1], added };
    downloads.bodies[added.download_url] = "přidáno:" + added.file + std::string(600, '.');
    // Only the first kept file gets new bytes; files[1] is served as before, so the update meets a
    // changed file, an unchanged one, a new one and a dropped one.
    downloads.bodies[files[0].download_url] = "verze 2:" + files[0].file + std::string(600, '.');
    // Asked before and after the update: the status has to compare the entry's version with what
    // was installed, and turn false once the update has recorded the new one.
    EXPECT_TRUE(translation_status(next).outdated());

    messages.clear();
    ASSERT_TRUE(install_job::run_update(next, hooks())) << messages.back();
    EXPECT_EQ(messages.back(), "🎉 Čeština aktualizována na verzi 2.0!");
    EXPECT_EQ(read(paks / files[0].file), downloads.bodies[files[0].download_url]);
    EXPECT_EQ(read(paks / added.file), downloads.bodies[added.download_url]);
    // The new entry no longer names this file, so the job can know of it only through what the
    // earlier install recorded.
    EXPECT_FALSE(fs::exists(paks / files[2].file));
    EXPECT_EQ(read(paks / "pakchunk0-Windows.pak"), "the game's own");
    EXPECT_FALSE(translation_status(next).outdated());
    EXPECT_TRUE(is_installed(next));

    ASSERT_TRUE(install_job::run_uninstall(next, hooks()));
    // The check runs over the union of both sets, so it would also catch a dropped file that the
    // update or the uninstall had brought back.
    for (const GameFile &file : { files[0], files[1], files[2], added })
        EXPECT_FALSE(fs::exists(paks / file.file)) << file.file;
    EXPECT_EQ(read(paks / "pakchunk0-Windows.pak"), "the game's own");
}

TEST_F(Job, UninstallWithoutBackupsWarnsPerFileAndSucceeds)
{
    const GameEntry entry = catalogue_entry("coffie_simulator");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    // Sets the marker without an install, so the game counts as translated while no backup exists.
    ASSERT_TRUE(mark_installed(entry, true));
    // Missing backups are warnings and not failures. Were they failures, the marker could not be
    // removed and the entry would stay installed for good.
    ASSERT_TRUE(install_job::run_uninstall(entry, hooks()));
    std::vector<std::string> expected { "🔍 Hledám hru..." };
    for (const GameFile &file : get_game_files(entry))
        expected.push_back("⚠ Záloha " + file.file + " nenalezena, přeskakuji.");
    expected.push_back("✅ Čeština odinstalována.");
    EXPECT_EQ(messages, expected);
    EXPECT_FALSE(marker_exists(entry));
}

TEST_F(Job, FileSystemFailuresEndInTheFailureHandler)
{
    const GameEntry entry = catalogue_entry("cafe_business_manager");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    const fs::path target = install_job::replace_target(game, entry, get_game_files(entry)[0]);

    {
        // The download cache cannot be made: its parent is a file.
        write(platform::path_from_utf8(join(sandbox->root(), "a-file")), "x");
        const ScopedEnv file_as_temp("TEMP", join(sandbox->root(), "a-file"));
        const ScopedEnv file_as_cache_home("XDG_CACHE_HOME", join(sandbox->root(), "a-file"));
        EXPECT_FALSE(install_job::run_install(entry, hooks()));
        EXPECT_EQ(messages.back().rfind("❌ Chyba: Nelze vytvořit složku pro stahování ", 0), 0u) << messages.back();
    }

    // A folder in the place of the game file is refused before anything is downloaded.
    fs::remove(target);
    fs::create_directories(target / "inside");
    messages.clear();
    EXPECT_FALSE(install_job::run_install(entry, hooks()));
    EXPECT_EQ(messages.back(),
        "❌ Chyba: Na místě souboru " + platform::path_to_utf8(target)
            + " je složka, ne obyčejný soubor. Hra zůstala beze změny; odstraň ho a zkus to znovu.");
    EXPECT_TRUE(downloads.labels.empty());
    EXPECT_FALSE(marker_exists(entry));
}

TEST_F(Job, AFailedUninstallPutsTheTranslationBackAndKeepsTheMarker)
{
    const GameEntry entry = catalogue_entry("coffie_simulator");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    ASSERT_TRUE(install_job::run_install(entry, hooks()));
    const auto files = get_game_files(entry);
    const fs::path second = install_job::replace_target(game, entry, files[1]);

    // The second backup vanishes as its restore begins: the first file is already restored.
    install_job::Hooks h = hooks();
    messages.clear();
    // The job sends the restore line before it touches the file, and this hook uses that moment to
    // take the backup away. It replaces the fixture's own hook, so it has to add to the message
    // log itself.
    h.send = [&](const install_job::Message &sent) {
        const std::string &message = sent.text;
        messages.push_back(message);
        if (message == "♻ Obnovovám " + files[1].file + "...")
            fs::remove(install_job::backup_path(second));
    };
    EXPECT_FALSE(install_job::run_uninstall(entry, h));
    EXPECT_EQ(messages.back().rfind("❌ Chyba: Nelze obnovit " + files[1].file + " ze zálohy: ", 0), 0u)
        << messages.back();
    EXPECT_TRUE(marker_exists(entry));
    // Either answer of is_installed() is accepted while the second backup is gone; a negative
    // answer with that backup present would fail.
    EXPECT_TRUE(is_installed(entry) || !fs::exists(install_job::backup_path(second)));
    // The first file had already been restored when the second failed. The rollback has to bring
    // back both sides of it: the translation in the game and the original in the backup.
    EXPECT_EQ(read(install_job::replace_target(game, entry, files[0])), downloads.bodies[files[0].download_url]);
    EXPECT_EQ(read(install_job::backup_path(install_job::replace_target(game, entry, files[0]))),
        "original:" + files[0].file);
    // A rollback that finished closes its journal, so the next start has nothing to recover.
    EXPECT_FALSE(install_job::has_unfinished_job(entry));
}

TEST_F(Job, AStopRequestAsADownloadEndsSparesTheGameFile)
{
    const GameEntry entry = catalogue_entry("coffie_simulator");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    install_job::Hooks h = hooks();
    // The fake adds a label as each download begins, so this turns true once the first one has
    // been made and stays true, as the stopped job asks for no second one.
    h.stop_requested = [this] { return downloads.labels.size() == 1; };
    EXPECT_FALSE(install_job::run_install(entry, h));
    EXPECT_EQ(messages.back(), "❌ Instalace byla zrušena.");
    const GameFile first = get_game_files(entry)[0];
    // The first file is the one already downloaded, and so the one at risk if the job replaced
    // files before it looked at the stop request.
    EXPECT_EQ(read(install_job::replace_target(game, entry, first)), "original:" + first.file);
    EXPECT_FALSE(marker_exists(entry));
}

namespace {

// What lies at {file}.backup when it is not a backup.
enum class NotABackup { folder, link };

class BackupPathNotAFile : public Job, public testing::WithParamInterface<NotABackup>
{
protected:
    // Makes the first file's backup path a folder or a link to another file of the game.
    // False when the system does not let this process make links.
    bool plant(const fs::path &backup)
    {
        if (GetParam() == NotABackup::folder) {
            // With something inside, the folder cannot be taken away by a plain remove, and a job
            // that tried to clear it would leave traces.
            fs::create_directories(backup / "inside");
            return true;
        }
        const fs::path elsewhere = backup.parent_path() / "other.file";
        // Gives the link a target with known bytes, so that a write through the link can be
        // detected afterwards.
        write(elsewhere, "some other file");
        std::error_code error;
        // The overload with an error code reports a refused link as a value instead of throwing;
        // the caller then skips the test.
        fs::create_symlink(elsewhere, backup, error);
        return !error;
    }
};

} // namespace

TEST_P(BackupPathNotAFile, StopsInstallAndUninstallBeforeAnyChange)
{
    const GameEntry entry = catalogue_entry("coffie_simulator");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    const auto files = get_game_files(entry);
    // The last file's backup is wrong: the earlier files must not be replaced before it is seen.
    const fs::path target = install_job::replace_target(game, entry, files.back());
    // coffie_simulator has three files, so two good ones come before the bad backup path, and a
    // job that checked each file just before replacing it would already have changed them.
    const fs::path backup = install_job::backup_path(target);
    if (!plant(backup))
        GTEST_SKIP() << "links cannot be made here";
    // The message names the path and says whether a folder or a link is there; what follows is
    // left out of the comparison.
    const std::string refusal = "❌ Chyba: Na místě zálohy " + platform::path_to_utf8(backup) + " je "
        + (GetParam() == NotABackup::folder ? "složka" : "odkaz");

    EXPECT_FALSE(install_job::run_install(entry, hooks()));
    EXPECT_EQ(messages.back().rfind(refusal, 0), 0u) << messages.back();
    EXPECT_TRUE(downloads.labels.empty());
    for (const GameFile &file : files) {
        const fs::path each = install_job::replace_target(game, entry, file);
        EXPECT_EQ(read(each), "original:" + file.file);
        // The last file is left out, since something was planted at its backup path on purpose.
        // For the others no backup may have been made.
        if (file.file != files.back().file) {
            EXPECT_FALSE(fs::exists(install_job::backup_path(each)));
        }
    }
    EXPECT_FALSE(marker_exists(entry));

    // Installed over the wrong backup by hand: the uninstall restores nothing from it.
    write(target, "přeloženo");
    // Without the marker and the changed bytes there would be nothing to uninstall. The job must
    // now refuse because of the backup path, and leave both as they are.
    ASSERT_TRUE(mark_installed(entry, true));
    messages.clear();
    EXPECT_FALSE(install_job::run_uninstall(entry, hooks()));
    EXPECT_EQ(messages.back().rfind(refusal, 0), 0u) << messages.back();
    EXPECT_EQ(read(target), "přeloženo");
    EXPECT_TRUE(marker_exists(entry));
    if (GetParam() == NotABackup::link) {
        // Neither job may have written through the link or removed the file behind it.
        EXPECT_EQ(read(backup.parent_path() / "other.file"), "some other file");
    }
}

// The generator gives the cases readable names in place of index numbers.
INSTANTIATE_TEST_SUITE_P(Kinds, BackupPathNotAFile, testing::Values(NotABackup::folder, NotABackup::link),
    [](const testing::TestParamInfo<NotABackup> &info) {
        return info.param == NotABackup::folder ? std::string("Folder") : std::string("Link");
    });

// Where the other job's lock is: a window of this state folder holds the state folder's lock;
// a copy of the application with a state folder of its own (a Flatpak beside a native build)
// holds only the lock beside the game folder.
enum class OtherJob { sameStateFolder, otherCopy };

// Runs the same refusal for both places where a lock can lie. The parameter decides which lock
// file is held and how many messages come before the refusal.
class AGameLockedByAnotherJob : public Job, public testing::WithParamInterface<OtherJob>
{
};

TEST_P(AGameLockedByAnotherJob, IsRefusedUntouchedAndFreeAgainAfterwards)
{
    const GameEntry entry = catalogue_entry("cafe_business_manager");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    const fs::path target = install_job::replace_target(game, entry, get_game_files(entry)[0]);
    const std::string refused = "❌ Na této hře právě pracuje jiné okno aplikace.";
    // The other copy's lock is only found once the game is.
    const bool other_copy = GetParam() == OtherJob::otherCopy;
    // The lock in the state folder is named by the entry's id, so the job can meet it before it
    // searches and the refusal is its only message. The lock beside the game needs the game's path
    // first, so the search line comes before it.
    const std::vector<std::string> refused_install = other_copy
        ? std::vector<std::string> { "🔍 Hledám hru v Steam knihovně...", refused }
        : std::vector<std::string> { refused };
    const std::vector<std::string> refused_uninstall
        = other_copy ? std::vector<std::string> { "🔍 Hledám hru...", refused } : std::vector<std::string> { refused };

    {
        // Another job, as the system sees it: the lock file taken through another handle.
        fs::create_directories(*platform::state_folder());
        const fs::path lock
            = other_copy ? install_job::game_lock_path(game) : *platform::state_folder() / (entry.id + ".lock");
        // Held until the end of the block. The lock is tied to this object, so its destruction is
        // what frees the game for the jobs at the end of the test.
        platform::FileLock other;
        std::error_code error;
        // Without this check a lock that was not gained would let the jobs run, and the failures
        // below would point at the wrong cause.
        ASSERT_EQ(other.try_lock(lock, error), platform::FileLock::Outcome::held) << error.message();
        EXPECT_FALSE(install_job::run_install(entry, hooks()));
        EXPECT_EQ(messages, refused_install);
        // Emptied between the two jobs because each refusal is compared as a complete list.
        messages.clear();
        EXPECT_FALSE(install_job::run_uninstall(entry, hooks()));
        EXPECT_EQ(messages, refused_uninstall);
        EXPECT_EQ(read(target), "original:resources.assets");
        EXPECT_FALSE(fs::exists(install_job::backup_path(target)));
        EXPECT_TRUE(downloads.labels.empty());

        // Another game is not held up by it.
        const GameEntry second = catalogue_entry("memoriapolis");
        // A second game with its own folder and its own lock files; both kinds of lock are per
        // game, so this install goes through while the first game is still held.
        add_original_files(add_game(second, "Jiná hra"), second);
        serve_translation(second);
        messages.clear();
        EXPECT_TRUE(install_job::run_install(second, hooks())) << messages.back();
    }

    messages.clear();
    // Install and uninstall both run now, so the refused attempts left neither a lock nor a
    // half-done state behind.
    EXPECT_TRUE(install_job::run_install(entry, hooks())) << messages.back();
    EXPECT_TRUE(install_job::run_uninstall(entry, hooks())) << messages.back();
    EXPECT_EQ(read(target), "original:resources.assets");
}

INSTANTIATE_TEST_SUITE_P(Holders, AGameLockedByAnotherJob,
    testing::Values(OtherJob::sameStateFolder, OtherJob::otherCopy), [](const testing::TestParamInfo<OtherJob> &info) {
        return info.param == OtherJob::sameStateFolder ? std::string("SameStateFolder") : std::string("OtherCopy");
    });

// A folder or a link where the game's lock file belongs can never be locked: every job refuses
// with a sentence that names it, before any change, and once it is gone the game is free again.
enum class LockInTheWay { folder, link_to_a_file, dangling_link };

class ALockFileInTheWay : public Job, public testing::WithParamInterface<LockInTheWay>
{
};

TEST_P(ALockFileInTheWay, IsNamedAndTheGameIsFreeOnceItIsGone)
{
    const GameEntry entry = catalogue_entry("cafe_business_manager");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    const fs::path target = install_job::replace_target(game, entry, get_game_files(entry)[0]);
    const fs::path lock = install_job::game_lock_path(game);
    std::error_code error;
    switch (GetParam()) {
    case LockInTheWay::folder:
        fs::create_directories(lock / "x");
        break;
    case LockInTheWay::link_to_a_file:
        fs::create_symlink(target, lock, error);
        break;
    case LockInTheWay::dangling_link:
        fs::create_symlink(game / "nic", lock, error);
        break;
    }
    if (error)
        GTEST_SKIP() << "no links here: " << error.message();
    const std::string refused = "❌ " + install_job::lock_in_the_way_reason(lock);

    EXPECT_FALSE(install_job::run_install(entry, hooks()));
    EXPECT_EQ(messages.back(), refused);
    EXPECT_TRUE(downloads.labels.empty());
    EXPECT_EQ(read(target), "original:resources.assets");

    fs::remove_all(lock);
    messages.clear();
    ASSERT_TRUE(install_job::run_install(entry, hooks())) << messages.back();
    fs::remove(lock);
    fs::create_directory(lock);
    messages.clear();
    EXPECT_FALSE(install_job::run_uninstall(entry, hooks()));
    EXPECT_EQ(messages.back(), refused);
    EXPECT_TRUE(marker_exists(entry));
}

INSTANTIATE_TEST_SUITE_P(Things, ALockFileInTheWay,
    testing::Values(LockInTheWay::folder, LockInTheWay::link_to_a_file, LockInTheWay::dangling_link),
    [](const testing::TestParamInfo<LockInTheWay> &info) {
        switch (info.param) {
        case LockInTheWay::folder:
            return std::string("Folder");
        case LockInTheWay::link_to_a_file:
            return std::string("LinkToAFile");
        case LockInTheWay::dangling_link:
            break;
        }
        return std::string("DanglingLink");
    });

// A journal of this copy's interrupted install, while a copy with a state folder of its own
// works on the same game: recovery at start leaves the game to that copy, and takes the journal
// back once the game is free.
TEST_F(Job, RecoveryWaitsWhileAnotherCopyHoldsTheGame)
{
    const GameEntry entry = catalogue_entry("cafe_business_manager");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    const GameFile file = get_game_files(entry)[0];
    const fs::path target = install_job::replace_target(game, entry, file);
    // The install had backed the file up and put the translation in its place.
    fs::copy_file(target, install_job::backup_path(target));
    // A plain copy need not keep the time, so it is set by hand to match what an install leaves on
    // its backups.
    fs::last_write_time(install_job::backup_path(target), fs::last_write_time(target));
    // Taken while the original still lies at the target; two lines further down the same path
    // holds the translation.
    const auto original = proof(target);
    // After this and the next write, the disk looks as it does in the middle of a replacement: the
    // translation at the target, the original moved aside at the undo path, and a copy of it as
    // the backup.
    fs::rename(target, install_job::undo_path(target));
    write(target, "přeloženo");
    install_job::Journal journal = journal_of(entry, game);
    // Describes the same moment as the files on disk: the step is a replacement, its backup is
    // made, and the stamp is that of the file now at the target.
    journal.files.push_back(
        { file.file, platform::path_to_utf8(target), true, install_job::Journal::File::Step::replace,
            install_job::Journal::File::Backup::made, true, platform::file_stamp(target) });
    // The proofs let recovery recognise both files by stamp and digest: the one that was there
    // before and the translation that took its place.
    journal.files.back().before = original;
    journal.files.back().translation = proof(target);
    const fs::path state = *platform::state_folder();
    fs::create_directories(state);
    // Written where recovery looks for journals, under the entry's id, as the application would
    // have left it when it ended.
    write(install_job::journal_path(state, entry.id), install_job::serialize_journal(journal));

    {
        platform::FileLock other;
        std::error_code error;
        // This is the lock beside the game folder, not the one in the state folder, so the holder
        // acts as a copy with a state folder of its own.
        ASSERT_EQ(other.try_lock(install_job::game_lock_path(game), error), platform::FileLock::Outcome::held)
            << error.message();
        const auto left = install_job::recover_unfinished_jobs(
            builtin_catalogue(), [&](const install_job::Message &m) { messages.push_back(checked_text(m)); });
        const std::vector<std::pair<std::string, std::string>> held { { entry.id,
            "Na této hře právě pracuje jiné okno aplikace." } };
        // The game that could not be settled is returned with its id and reason, without the
        // failure sign, and nothing is sent as a message.
        EXPECT_EQ(left, held);
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(install_job::has_unfinished_job(entry));
        EXPECT_EQ(read(target), "přeloženo");
        // A job of this copy neither: its own start would settle the journal first.
        EXPECT_FALSE(install_job::run_install(entry, hooks()));
        // The refusal is the only line, with no search line before it: a new job settles an old
        // journal first and stops there if it cannot.
        EXPECT_EQ(messages, std::vector<std::string> { "❌ Na této hře právě pracuje jiné okno aplikace." });
        EXPECT_TRUE(install_job::has_unfinished_job(entry));
        // A look over many entries finds it in its one listing of the state folder.
        EXPECT_TRUE(install_job::has_unfinished_job(entry, StatusScan()));
    }

    // With the lock free the same call settles the journal, and an empty list means that no game
    // is left over. An empty callback is accepted.
    EXPECT_TRUE(install_job::recover_unfinished_jobs(builtin_catalogue(), {}).empty());
    EXPECT_FALSE(install_job::has_unfinished_job(entry));
    // A new scan is made on purpose, since a scan rests on one listing of the state folder and the
    // journal has gone from it since the earlier look.
    EXPECT_FALSE(install_job::has_unfinished_job(entry, StatusScan()));
    // An interrupted install is undone and not completed: the original is back, and both the
    // backup and the file at the undo path are gone.
    EXPECT_EQ(read(target), "original:" + file.file);
    EXPECT_FALSE(fs::exists(install_job::backup_path(target)));
    EXPECT_FALSE(fs::exists(install_job::undo_path(target)));
}

// A kill just before the first write of a journal leaves only its temporary file: the next start
// removes it, but not while a job of a running process holds that game.
TEST_F(Job, AJournalsTemporaryFileLeftByAKillGoesAtTheNextStart)
{
    const fs::path state = *platform::state_folder();
    fs::create_directories(state);
    // The name is the journal's own file name with a number added. The first two files differ in
    // the game they belong to, the third has a letter where the number would be.
    const fs::path held_temp = state / "cafe_business_manager.journal.json.preklady-12345.tmp";
    const fs::path free_temp = state / "ddlc.journal.json.preklady-678.tmp";
    const fs::path not_ours = state / "ddlc.journal.json.preklady-x.tmp";
    for (const fs::path &path : { held_temp, free_temp, not_ours })
        write(path, "{");
    {
        platform::FileLock job;
        std::error_code error;
        // This is the lock in the state folder, under the game's id, as a running job of this
        // state folder would hold it.
        ASSERT_EQ(job.try_lock(state / "cafe_business_manager.lock", error), platform::FileLock::Outcome::held);
        // Nothing is reported as left over although one file has to stay: a temporary file alone
        // is no unfinished job.
        EXPECT_TRUE(install_job::recover_unfinished_jobs(builtin_catalogue(), {}).empty());
        EXPECT_TRUE(fs::exists(held_temp));
    }
    // Removed in the same pass that spared the held one, so one busy game does not stop the
    // clean-up for the others.
    EXPECT_FALSE(fs::exists(free_temp));
    EXPECT_TRUE(fs::exists(not_ours));
    // The lock went with the block above, so this second pass may now remove the file it had
    // spared.
    EXPECT_TRUE(install_job::recover_unfinished_jobs(builtin_catalogue(), {}).empty());
    EXPECT_FALSE(fs::exists(held_temp));
}

// A commit that could not write the marker leaves the journal past its commit; the next start
// finishes it under a catalogue that lists a newer translation meanwhile, and the marker names
// the version installed, so that the card offers the newer one.
TEST_F(Job, ACommitFinishedAtTheNextStartMarksTheVersionInstalled)
{
    const GameEntry entry = catalogue_entry("cafe_business_manager");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    const fs::path marker = *platform::state_folder() / marker_file_name(entry.id);
    // Once the last file is in, a folder stands where the marker goes.
    install_job::Hooks blocking = hooks();
    const std::string last = "✅ " + get_game_files(entry).back().file + " nainstalován.";
    blocking.send = [&](const install_job::Message &message) {
        if (message.text == last)
            fs::create_directories(marker / "blocked");
    };
    EXPECT_FALSE(install_job::run_install(entry, blocking));
    ASSERT_TRUE(install_job::has_unfinished_job(entry));
    fs::remove_all(marker);

    Catalogue newer = builtin_catalogue();
    for (GameEntry &listed : newer.games) {
        if (listed.id == entry.id)
            listed.version = entry.version + ".9";
    }
    EXPECT_TRUE(install_job::recover_unfinished_jobs(newer, {}).empty());
    EXPECT_FALSE(install_job::has_unfinished_job(entry));
    EXPECT_EQ(read(marker), entry.version);
}

TEST_F(Job, UninstallWithoutAMarkerReportsNoMarkerFailure)
{
    const GameEntry entry = catalogue_entry("cafe_business_manager");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    ASSERT_TRUE(install_job::run_install(entry, hooks()));
    const fs::path target = install_job::replace_target(game, entry, get_game_files(entry)[0]);
    // Kept to compare with after the refused uninstall, which must not have changed the translated
    // file.
    const std::string translated = read(target);

    {
        // A state folder that cannot exist: the job says so before it restores anything, so the
        // backups stay for an uninstall that can finish.
        write(platform::path_from_utf8(join(sandbox->root(), "a-file")), "x");
        // A folder cannot be made beneath a plain file, so the state folder fails to appear on any
        // system and with any rights.
        const ScopedEnv file_as_appdata("APPDATA", join(sandbox->root(), "a-file"));
        messages.clear();
        EXPECT_FALSE(install_job::run_uninstall(entry, hooks()));
        // Exactly one message: the failure comes even before the line that announces the search.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("❌ Chyba: Nelze vytvořit složku aplikace ", 0), 0u) << messages[0];
        // The failure has to speak of the folder and not of the record, which the job did not get
        // as far as removing.
        EXPECT_EQ(messages[0].find("záznam"), std::string::npos) << messages[0];
        EXPECT_EQ(read(target), translated);
        EXPECT_TRUE(fs::exists(install_job::backup_path(target)));
    }

    // The marker is gone (a state folder wiped) while the game is translated.
    fs::remove_all(*platform::state_folder());
    messages.clear();
    ASSERT_TRUE(install_job::run_uninstall(entry, hooks())) << messages.back();
    EXPECT_EQ(messages,
        (std::vector<std::string> {
            "🔍 Hledám hru...", "♻ Obnovovám resources.assets...", "✅ Čeština odinstalována." }));
    EXPECT_EQ(read(target), "original:resources.assets");
}

TEST_F(Job, AStateFolderThatCannotBeWrittenStopsTheJobBeforeAnyGameFileChanges)
{
    const GameEntry entry = catalogue_entry("coffie_simulator");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    const fs::path state = *platform::state_folder();
    fs::create_directories(state);
    // Remembered so that the same rights can be put back after the jobs have run.
    const auto writable = fs::status(state).permissions();
    fs::permissions(state,
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);

    // A privileged user could write to the folder in spite of its permissions, so both jobs run
    // with fewer rights. Their results come back as text, one line per job, and are compared
    // outside.
    const UnprivilegedRun run = run_unprivileged(sandbox->root(), [&] {
        std::string sent;
        for (const bool install : { true, false }) {
            // Emptied for each job, so the number in its line counts that job's messages alone.
            messages.clear();
            const bool ok
                = install ? install_job::run_install(entry, hooks()) : install_job::run_uninstall(entry, hooks());
            sent += (ok ? "ok" : "failed") + std::string(" ") + std::to_string(messages.size()) + " "
                + (messages.empty() ? "" : messages.back()) + "\n";
        }
        return sent;
    });
    // Put back before the skip and the ASSERT below, either of which can leave the test; a
    // read-only folder would otherwise be left for the sandbox to clear away.
    fs::permissions(state, writable);
    if (!run.skipped.empty())
        GTEST_SKIP() << run.skipped;
    ASSERT_TRUE(run.ended_normally) << run.output;

    // Both jobs must give this same line: "failed", one message, then its text. The count of 1
    // shows that the refusal came before the search line.
    const std::string refusal = "failed 1 ❌ Chyba: Do složky aplikace " + platform::path_to_utf8(state)
        + " nelze zapisovat: přístup odepřen.\n";
    EXPECT_EQ(run.output, refusal + refusal);
    for (const GameFile &file : get_game_files(entry)) {
        const fs::path target = install_job::replace_target(game, entry, file);
        EXPECT_EQ(read(target), "original:" + file.file);
        EXPECT_FALSE(fs::exists(install_job::backup_path(target)));
    }
    EXPECT_FALSE(marker_exists(entry));
    // The check of the state folder comes before the cache is made, so not even an empty cache
    // folder appears.
    EXPECT_FALSE(fs::exists(cache_of(entry)));
}

// The folders that lead to the pak folder, as far as the game has them before the install; what
// the install made goes with the last file, on uninstall and on a rollback, and nothing else.
struct PakFolderCase {
    // Becomes the test's name, so it may hold only characters that are allowed there.
    const char *name;
    // Beneath the game folder, before the install.
    std::vector<std::string> existing;
    // True stops the install after its first file, so that the rollback cleans up; false lets it
    // finish and leaves the cleaning to the uninstall.
    bool rolled_back;
};

class PakFolders : public Job, public testing::WithParamInterface<PakFolderCase>
{
};

TEST_P(PakFolders, WhatTheInstallMadeGoesWithItsLastFile)
{
    const GameEntry entry = catalogue_entry("the_roast");
    const fs::path game = add_game(entry, "The Roast");
    // Also brings the game folder into being, which add_game() does not do. The file must outlast
    // the clean-up, so the removal of folders has to stop below the game folder.
    write(game / "hra.exe", "the game itself");
    for (const std::string &folder : GetParam().existing)
        fs::create_directories(game / folder);
    // Lists the folders beneath the game, sorted because the order of a directory walk is not
    // fixed, and with forward slashes on every system.
    const auto folders = [&game] {
        std::vector<std::string> found;
        for (const auto &item : fs::recursive_directory_iterator(game)) {
            if (item.is_directory())
                found.push_back(fs::relative(item.path(), game).generic_string());
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> before = folders();
    const fs::path paks = install_job::pak_folder(game, entry);
    serve_translation(entry);

    if (GetParam().rolled_back) {
        // Stopped once the first file is in: the rollback takes it out again.
        install_job::Hooks h = hooks();
        const fs::path first = paks / get_game_files(entry)[0].file;
        // Asks the disk instead of counting calls: the file appears in the pak folder once the
        // downloads are over, so the stop comes in the middle of adding files. The path is
        // captured by value, as the hook is called from inside the job.
        h.stop_requested = [first] { return fs::exists(first); };
        ASSERT_FALSE(install_job::run_install(entry, h));
        EXPECT_EQ(messages.back(), "❌ Instalace byla zrušena.");
    } else {
        ASSERT_TRUE(install_job::run_install(entry, hooks()));
        // Proves that the install did put something into the folder; otherwise the equal listings
        // below would show nothing.
        EXPECT_TRUE(fs::is_regular_file(paks / get_game_files(entry)[0].file));
        ASSERT_TRUE(install_job::run_uninstall(entry, hooks())) << messages.back();
    }
    // With no folders before the install, CoffeeShop, Content and Paks must all go again; with
    // CoffeeShop/Content there before, only Paks may go.
    EXPECT_EQ(folders(), before);
    EXPECT_EQ(read(game / "hra.exe"), "the game itself");
    EXPECT_FALSE(install_job::has_unfinished_job(entry));
}

const PakFolderCase kPakFolderCases[] = {
    { "NoneOfTheWay", {}, false },
    { "NoneOfTheWayRolledBack", {}, true },
    { "PartOfTheWay", { "CoffeeShop/Content" }, false },
    { "PartOfTheWayRolledBack", { "CoffeeShop/Content" }, true },
    // An empty folder of the game's own is the game's: it stays.
    { "AnEmptyPakFolderOfTheGame", { "CoffeeShop/Content/Paks" }, false },
};

INSTANTIATE_TEST_SUITE_P(Cases, PakFolders, testing::ValuesIn(kPakFolderCases),
    [](const testing::TestParamInfo<PakFolderCase> &info) { return info.param.name; });

// A folder the install made that holds something of the game's own by the uninstall stays.
TEST_F(Job, AFolderTheInstallMadeStaysWhileTheGameKeepsAFileInIt)
{
    const GameEntry entry = catalogue_entry("the_roast");
    const fs::path game = add_game(entry, "The Roast");
    write(game / "hra.exe", "the game itself");
    serve_translation(entry);
    ASSERT_TRUE(install_job::run_install(entry, hooks()));
    const fs::path paks = install_job::pak_folder(game, entry);
    // Added after the install, so the folder was made by the install but no longer holds its files
    // alone.
    write(paks / "pakchunk0-Windows.pak", "the game's own");
    // The uninstall still has to succeed: a folder that cannot be removed because it is not empty
    // is no failure.
    ASSERT_TRUE(install_job::run_uninstall(entry, hooks()));
    EXPECT_EQ(read(paks / "pakchunk0-Windows.pak"), "the game's own");
}

// Games the catalogue no longer lists: one installed (its record), one with a journal only; each
// comes back as its state folder describes it, after the catalogue's own.
TEST_F(Job, DroppedGamesComeBackFromTheirRecordOrJournal)
{
    // A catalogue entry under a new id, name and Steam id, so it installs like the original while
    // no catalogue lists it.
    GameEntry installed = catalogue_entry("the_roast");
    installed.id = "zmizela_pak";
    installed.name = "Zmizelá hra";
    installed.steam_id = "4242420";
    const fs::path game = add_game(installed, "Zmizela");
    serve_translation(installed);
    ASSERT_TRUE(install_job::run_install(installed, hooks()));

    GameEntry interrupted = catalogue_entry("coffie_simulator");
    interrupted.id = "zmizela_prerusena";
    interrupted.name = "Přerušená hra";
    interrupted.steam_id = "4242421";
    const fs::path other = add_game(interrupted, "Prerusena");
    const fs::path state = *platform::state_folder();
    // Written straight into the state folder, since no job is run for this game. The lambda is
    // called on the spot to add the name, which journal_of() leaves out.
    write(install_job::journal_path(state, interrupted.id), install_job::serialize_journal([&] {
        auto journal = journal_of(interrupted, other);
        journal.name = interrupted.name;
        return journal;
    }()));
    // Neither a record nor a journal that can be read: a bare card, where the journal can be
    // given up; a record alone that cannot be read shows nothing.
    write(state / "rozbita.record.json", "{");
    write(install_job::journal_path(state, "rozbita"), "{");
    write(state / "jen_zaznam.record.json", "{");

    Catalogue catalogue;
    // A single listed game, so whatever follows it in the result comes from the state folder.
    catalogue.games.push_back(catalogue_entry("coffie_simulator"));
    const Catalogue shown = install_job::with_dropped_games(catalogue);
    // One from the catalogue and three from the state folder: rozbita, zmizela_pak and
    // zmizela_prerusena, in the order of their ids. jen_zaznam adds nothing.
    ASSERT_EQ(shown.games.size(), 4u);
    EXPECT_EQ(shown.games[0].id, "coffie_simulator");
    const GameEntry &bare = shown.games[1];
    EXPECT_EQ(bare.id, "rozbita");
    // Nothing readable gives a name, so the id taken from the file name serves as one.
    EXPECT_EQ(bare.name, "rozbita");
    EXPECT_EQ(install_job::unfinished_job(bare).kind, install_job::UnfinishedJob::Kind::unreadable);
    const GameEntry &from_record = shown.games[2];
    EXPECT_EQ(from_record.id, "zmizela_pak");
    EXPECT_EQ(from_record.name, "Zmizelá hra");
    EXPECT_EQ(from_record.steam_id, "4242420");
    EXPECT_TRUE(is_pak_mode(from_record));
    // The folder and the files come from the record, so the rebuilt entry can be uninstalled just
    // as the original could.
    EXPECT_EQ(paks_dir(from_record), paks_dir(installed));
    ASSERT_EQ(get_game_files(from_record).size(), get_game_files(installed).size());
    EXPECT_TRUE(is_installed(from_record));
    const GameEntry &from_journal = shown.games[3];
    EXPECT_EQ(from_journal.id, "zmizela_prerusena");
    EXPECT_EQ(from_journal.name, "Přerušená hra");
    // A journal describes the folder too, which is enough to find the game's files again.
    EXPECT_EQ(install_dir(from_journal), install_dir(interrupted));

    // The uninstall of the entry the record describes takes every file away.
    ASSERT_TRUE(install_job::run_uninstall(from_record, hooks())) << messages.back();
    for (const GameFile &file : get_game_files(installed))
        EXPECT_FALSE(fs::exists(install_job::pak_folder(game, installed) / file.file)) << file.file;
    EXPECT_FALSE(marker_exists(installed));
    // With its record and the unreadable journal gone, neither game is listed any more.
    ASSERT_TRUE(install_job::discard_journal(shown.games[1]));
    const Catalogue after = install_job::with_dropped_games(catalogue);
    // Left are the catalogue's own game and the one with a readable journal, which no job has
    // settled.
    ASSERT_EQ(after.games.size(), 2u);
    EXPECT_EQ(after.games[1].id, "zmizela_prerusena");
}

// The owner file names the state folder the install ran with; the same folder reached through
// a link, or spelled with a doubled separator or a "." step, is this copy's own, not another's.
enum class Spelling { link, doubled_separator, dot_step };

class StateFolderSpelledOtherwise : public Job, public testing::WithParamInterface<Spelling>
{
};

TEST_P(StateFolderSpelledOtherwise, IsTheSameInstallation)
{
    const GameEntry entry = catalogue_entry("cafe_business_manager");
    const fs::path game = add_game(entry);
    add_original_files(game, entry);
    serve_translation(entry);
    ASSERT_TRUE(install_job::run_install(entry, hooks()));

    const fs::path appdata = platform::path_from_utf8(sandbox->state_root());
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    const std::string parent = platform::path_to_utf8(appdata.parent_path());
    const std::string name = platform::path_to_utf8(appdata.filename());
    std::string spelled;
    switch (GetParam()) {
    case Spelling::link: {
        const fs::path link = appdata.parent_path() / "appdata odkaz";
        std::error_code error;
        fs::create_directory_symlink(appdata, link, error);
        if (error)
            GTEST_SKIP() << "no folder links here: " << error.message();
        spelled = platform::path_to_utf8(link);
        break;
    }
    case Spelling::doubled_separator:
        spelled = parent + sep + sep + name;
        break;
    case Spelling::dot_step:
        spelled = parent + sep + "." + sep + name;
        break;
    }
    const ScopedEnv other_spelling("APPDATA", spelled);
    EXPECT_TRUE(install_job::run_install(entry, hooks())) << messages.back();
    EXPECT_TRUE(install_job::run_uninstall(entry, hooks())) << messages.back();
    for (const GameFile &file : get_game_files(entry))
        EXPECT_EQ(read(install_job::replace_target(game, entry, file)), "original:" + file.file);
}

INSTANTIATE_TEST_SUITE_P(Spellings, StateFolderSpelledOtherwise,
    testing::Values(Spelling::link, Spelling::doubled_separator, Spelling::dot_step),
    [](const testing::TestParamInfo<Spelling> &info) {
        switch (info.param) {
        case Spelling::link:
            return "ThroughALink";
        case Spelling::doubled_separator:
            return "DoubledSeparator";
        case Spelling::dot_step:
            return "DotStep";
        }
        return "";
    });
