// What the job does after Steam has updated or verified a translated game: the install record,
// repair, the uninstall that keeps a newer game file, and the refusals.
#include "install/core/job.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "scoped_env.h"
#include "steam/discovery.h"
#include "steam/install_record.h"
#include "steam/markers.h"
#include "steam_sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

using namespace test_support;
namespace fs = std::filesystem;
using install_job::DownloadResult;

namespace {

std::string read(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path &path, const std::string &content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Steam's way of replacing a file: new bytes (of the same length, so only the time and the
// digest tell) and the time of the update.
void steam_rewrites(const fs::path &path, const std::string &content)
{
    write(path, content);
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::minutes(5));
}

std::string same_length(const std::string &text, char fill)
{
    return std::string(text.size(), fill);
}

// "coffie_simulator": three files in a folder tree, installed over the game's own files by the
// real job, with downloads served as the real download writes them (digest included).
class GameUpdate : public testing::Test
{
public:
    const GameEntry &game = catalogue_entry("coffie_simulator");
    const std::vector<GameFile> files = get_game_files(game);

    void SetUp() override
    {
        if (const std::string reason = SteamSandbox::unavailable_reason(); !reason.empty())
            GTEST_SKIP() << reason;
        sandbox = std::make_unique<SteamSandbox>();
        sandbox->register_steam();
        temp = std::make_unique<ScopedEnv>("TEMP", join(sandbox->root(), "temp"));
        appdata = std::make_unique<ScopedEnv>("APPDATA", join(sandbox->root(), "appdata"));
        steam_says("4", "100");
        folder = platform::path_from_utf8(join(join(sandbox->own_library(), "common"), "Coffie Simulator"));
        for (const GameFile &file : files) {
            write(target(file), original(file, 1));
            fs::last_write_time(target(file), fs::file_time_type::clock::now() - std::chrono::hours(48));
            bodies[file.download_url] = "přeloženo:" + file.file + std::string(600, '.');
        }
    }

    void steam_says(std::optional<std::string_view> state_flags, std::string_view buildid) const
    {
        SteamSandbox::write_manifest(sandbox->own_library(), game.steam_id,
            SteamSandbox::manifest_body(game.steam_id, "Coffie Simulator", state_flags, buildid));
    }

    static std::string original(const GameFile &file, int build)
    {
        return "original " + std::to_string(build) + ":" + file.file;
    }
    fs::path target(const GameFile &file) const { return install_job::replace_target(folder, game, file); }
    fs::path backup(const GameFile &file) const { return install_job::backup_path(target(file)); }
    std::string translation(const GameFile &file) { return bodies[file.download_url]; }

    install_job::Hooks hooks()
    {
        install_job::Hooks h;
        h.send = [this](const std::string &message) { messages.push_back(message); };
        h.download = [this](const std::string &url, const fs::path &dest, const std::string &) {
            write(dest, bodies.at(url));
            platform::Sha256 sha;
            sha.update(bodies.at(url).data(), bodies.at(url).size());
            return DownloadResult::success(sha.final_hex());
        };
        return h;
    }

    bool install()
    {
        messages.clear();
        return install_job::run_install(game, hooks());
    }
    bool repair()
    {
        messages.clear();
        return install_job::run_repair(game, hooks());
    }
    bool uninstall()
    {
        messages.clear();
        return install_job::run_uninstall(game, hooks());
    }

    // Installed at build 100; then Steam brings build 101, which rewrites the second file.
    void install_then_update()
    {
        ASSERT_TRUE(install());
        steam_rewrites(target(files[1]), original(files[1], 2));
        steam_says("4", "101");
    }

    fs::path record_path() const { return *install_record_path(game); }
    bool marker_exists() const { return fs::exists(*platform::state_folder() / (game.id + ".installed")); }

    std::unique_ptr<SteamSandbox> sandbox;
    std::unique_ptr<ScopedEnv> temp;
    std::unique_ptr<ScopedEnv> appdata;
    fs::path folder;
    std::map<std::string, std::string> bodies;
    std::vector<std::string> messages;
};

TEST_F(GameUpdate, InstallRecordsWhatItPutInPlace)
{
    ASSERT_TRUE(install());
    ASSERT_TRUE(marker_exists());
    const auto record = read_install_record(game, platform::path_to_utf8(folder));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, game.version);
    EXPECT_EQ(record->buildid, "100");
    ASSERT_EQ(record->files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(record->files[i].path, files[i].file);
        EXPECT_EQ(record->files[i].installed, platform::file_stamp(target(files[i])));
        EXPECT_EQ(record->files[i].backup, platform::file_stamp(backup(files[i])));
        EXPECT_EQ(record->files[i].sha256, platform::sha256_of_file(target(files[i])));
    }
    const auto status = translation_status(game);
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.record, TranslationStatus::Record::intact);
}

TEST_F(GameUpdate, AnUpdateShowsAsOverwrittenAndRepairBacksUpTheNewOriginal)
{
    install_then_update();
    const auto status = translation_status(game);
    EXPECT_TRUE(status.installed);
    EXPECT_TRUE(status.overwritten());
    EXPECT_EQ(status.recorded_build, "100");
    EXPECT_EQ(status.current_build, "101");

    ASSERT_TRUE(repair());
    std::vector<std::string> expected { "🔍 Hledám hru v Steam knihovně...", "✅ Hra nalezena." };
    for (const GameFile &file : files) {
        if (&file == &files[1])
            expected.push_back("💾 Zálohuji " + file.file + "...");
        expected.push_back("⬇ Stahuji " + file.file + "...");
        expected.push_back("✅ " + file.file + " nainstalován.");
    }
    expected.push_back("🎉 Čeština úspěšně nainstalována!");
    EXPECT_EQ(messages, expected);
    for (const GameFile &file : files)
        EXPECT_EQ(read(target(file)), translation(file));
    EXPECT_EQ(read(backup(files[0])), original(files[0], 1));
    EXPECT_EQ(read(backup(files[1])), original(files[1], 2)) << "the new original, not build 100's";
    EXPECT_EQ(read(backup(files[2])), original(files[2], 1));

    const auto repaired = translation_status(game);
    EXPECT_EQ(repaired.record, TranslationStatus::Record::intact);
    EXPECT_EQ(repaired.recorded_build, "101");

    // The uninstall after a repair puts the new original back.
    ASSERT_TRUE(uninstall());
    EXPECT_EQ(read(target(files[1])), original(files[1], 2));
    EXPECT_EQ(read(target(files[0])), original(files[0], 1));
}

struct UninstallCase {
    const char *name;
    // What happened to the second file (and to the record) after the install.
    std::function<void(GameUpdate &)> after_install;
    // Whether the uninstall restores the second file from its backup.
    bool restores_second;
    // What the second file holds afterwards.
    std::function<std::string(GameUpdate &)> second_holds;
};

class Uninstall : public GameUpdate, public testing::WithParamInterface<UninstallCase>
{
};

TEST_P(Uninstall, NeverPutsAStaleBackupOverANewerGameFile)
{
    ASSERT_TRUE(install());
    GetParam().after_install(*this);

    ASSERT_TRUE(uninstall());
    std::vector<std::string> expected { "🔍 Hledám hru..." };
    for (const GameFile &file : files) {
        if (&file == &files[1] && !GetParam().restores_second)
            expected.push_back("⚠ " + file.file + " změnila aktualizace hry – ponechávám novější soubor hry.");
        else
            expected.push_back("♻ Obnovovám " + file.file + "...");
    }
    expected.push_back("✅ Čeština odinstalována.");
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(read(target(files[1])), GetParam().second_holds(*this));
    EXPECT_EQ(read(target(files[0])), original(files[0], 1));
    for (const GameFile &file : files)
        EXPECT_FALSE(fs::exists(backup(file))) << file.file;
    EXPECT_FALSE(fs::exists(record_path()));
    EXPECT_FALSE(marker_exists());
}

void update_second(GameUpdate &t)
{
    steam_rewrites(t.target(t.files[1]), GameUpdate::original(t.files[1], 2));
}

const UninstallCase kUninstallCases[] = {
    { "AfterAnUpdateKeepsTheNewFile", update_second, false,
        [](GameUpdate &t) { return GameUpdate::original(t.files[1], 2); } },
    { "NewBytesOfTheSameSizeAreAnUpdateToo",
        [](GameUpdate &t) { steam_rewrites(t.target(t.files[1]), same_length(read(t.target(t.files[1])), 'x')); },
        false, [](GameUpdate &t) { return same_length(t.translation(t.files[1]), 'x'); } },
    { "AFileOnlyTouchedIsRestored",
        [](GameUpdate &t) {
            fs::last_write_time(
                t.target(t.files[1]), fs::last_write_time(t.target(t.files[1])) + std::chrono::hours(1));
        },
        true, [](GameUpdate &t) { return GameUpdate::original(t.files[1], 1); } },
    // Without a usable record the uninstall restores every backup, as it always did.
    { "MissingRecord",
        [](GameUpdate &t) {
            update_second(t);
            fs::remove(t.record_path());
        },
        true, [](GameUpdate &t) { return GameUpdate::original(t.files[1], 1); } },
    { "GarbledRecord",
        [](GameUpdate &t) {
            update_second(t);
            write(t.record_path(), read(t.record_path()).substr(0, 40));
        },
        true, [](GameUpdate &t) { return GameUpdate::original(t.files[1], 1); } },
    { "FutureRecord",
        [](GameUpdate &t) {
            update_second(t);
            std::string text = read(t.record_path());
            text.replace(text.find("\"format\": 1"), 11, "\"format\": 9");
            write(t.record_path(), text);
        },
        true, [](GameUpdate &t) { return GameUpdate::original(t.files[1], 1); } },
};

INSTANTIATE_TEST_SUITE_P(Cases, Uninstall, testing::ValuesIn(kUninstallCases),
    [](const testing::TestParamInfo<UninstallCase> &info) { return info.param.name; });

TEST_F(GameUpdate, NeverBacksUpTheTranslation)
{
    ASSERT_TRUE(install());
    fs::remove(backup(files[1]));
    const auto before = platform::file_stamp(target(files[0]));

    EXPECT_FALSE(install());
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].rfind("❌ Záloha souboru " + files[1].file + " chybí", 0), 0u) << messages[2];
    EXPECT_NE(messages[2].find("Nech Steam ověřit soubory hry"), std::string::npos);
    EXPECT_FALSE(fs::exists(backup(files[1])));
    EXPECT_EQ(platform::file_stamp(target(files[0])), before) << "nothing touched";

    // Once Steam has put the game's own file back, the install backs that up.
    steam_rewrites(target(files[1]), original(files[1], 2));
    EXPECT_TRUE(install());
    EXPECT_EQ(read(backup(files[1])), original(files[1], 2));
}

class SteamAtWork : public GameUpdate, public testing::WithParamInterface<SteamStateCase>
{
};

TEST_P(SteamAtWork, JobsWaitForSteam)
{
    ASSERT_TRUE(install());
    update_second(*this);
    steam_says(GetParam().flags, "101");
    const std::string busy(install_job::kSteamBusyMessage);

    const auto stamps = [this] {
        std::vector<std::optional<platform::FileStamp>> all;
        for (const GameFile &file : files) {
            all.push_back(platform::file_stamp(target(file)));
            all.push_back(platform::file_stamp(backup(file)));
        }
        return all;
    };
    const auto before = stamps();
    EXPECT_EQ(repair(), !GetParam().busy);
    if (GetParam().busy) {
        EXPECT_EQ(messages, (std::vector<std::string> { "🔍 Hledám hru v Steam knihovně...", busy }));
        EXPECT_EQ(stamps(), before);
        EXPECT_FALSE(install());
        EXPECT_EQ(messages, (std::vector<std::string> { "🔍 Hledám hru v Steam knihovně...", busy }));
        EXPECT_FALSE(uninstall());
        EXPECT_EQ(messages, (std::vector<std::string> { "🔍 Hledám hru...", busy }));
        EXPECT_EQ(stamps(), before);
        EXPECT_TRUE(marker_exists());
    } else {
        EXPECT_EQ(messages.back(), "🎉 Čeština úspěšně nainstalována!");
        EXPECT_TRUE(uninstall());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SteamAtWork, testing::ValuesIn(kSteamStateCases),
    [](const testing::TestParamInfo<SteamStateCase> &info) { return info.param.name; });

} // namespace
