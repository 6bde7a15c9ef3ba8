// A job's process killed (SIGKILL, a real child process) at every point where it reports or
// downloads, across install, repair, a translation update and uninstall; the recovery at the next
// start must leave each game file the original or the whole translation with its record and
// marker, never a mixture, and no file of ours behind.
#include "install/core/job.h"
#include "install/core/journal.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "scoped_env.h"
#include "steam/install_record.h"
#include "steam/markers.h"
#include "steam_sandbox.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace test_support;
namespace fs = std::filesystem;
using install_job::DownloadResult;

namespace {

using test_files::read;
using test_files::write;

enum class Action { install, repair, update, uninstall };

// The game and its state as each stage of a case leaves them: the bytes of every file under the
// game folder, and which of our files the state folder holds (lock files aside).
struct Picture {
    std::map<std::string, std::string> game;
    std::vector<std::string> state;
    friend bool operator==(const Picture &, const Picture &) = default;
};

std::ostream &operator<<(std::ostream &out, const Picture &picture)
{
    for (const auto &[path, bytes] : picture.game)
        out << "\n  " << path << " = " << bytes.substr(0, 40);
    for (const std::string &name : picture.state)
        out << "\n  state: " << name;
    return out;
}

struct KillCase {
    const char *name;
    const char *id;
    Action action;
};

class KillTable : public testing::TestWithParam<KillCase>
{
protected:
    void SetUp() override
    {
        if (const std::string reason = SteamSandbox::unavailable_reason(); !reason.empty())
            GTEST_SKIP() << reason;
        entry = &catalogue_entry(GetParam().id);
        sandbox = std::make_unique<SteamSandbox>();
        sandbox->register_steam();
        temp = std::make_unique<ScopedEnv>("TEMP", join(sandbox->root(), "temp"));
        cache_home = std::make_unique<ScopedEnv>("XDG_CACHE_HOME", join(sandbox->root(), "temp"));
        appdata = std::make_unique<ScopedEnv>("APPDATA", join(sandbox->root(), "appdata"));
        folder = platform::path_from_utf8(join(join(sandbox->own_library(), "common"), "Hra"));
    }

    void steam_says(std::string_view buildid) const
    {
        SteamSandbox::write_manifest(
            sandbox->own_library(), entry->steam_id, SteamSandbox::manifest_body(entry->steam_id, "Hra", "4", buildid));
    }

    fs::path target(const GameFile &file) const
    {
        return is_pak_mode(*entry) ? install_job::pak_folder(folder, *entry) / platform::path_from_utf8(file.file)
                                   : install_job::replace_target(folder, *entry, file);
    }

    // The game as Steam installed it, then whatever the action starts from.
    void prepare()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::remove_all(*platform::state_folder(), ignored);
        fs::create_directories(*platform::state_folder());
        steam_says("100");
        fs::create_directories(install_job::pak_folder(folder, *entry));
        write(install_job::pak_folder(folder, *entry) / "hra.exe", "the game itself");
        for (const GameFile &file : get_game_files(*entry)) {
            if (!is_pak_mode(*entry))
                write(target(file), "original 1:" + file.file);
            bodies[file.download_url] = "přeloženo 1:" + file.file + std::string(600, '.');
        }
        const Action action = GetParam().action;
        if (action == Action::install)
            return;
        ASSERT_TRUE(install_job::run_install(*entry, hooks({})));
        if (action == Action::repair && !is_pak_mode(*entry)) {
            // Steam's update rewrote the second file; the maker re-uploaded the translation.
            const GameFile second = get_game_files(*entry)[1];
            write(target(second), "original 2:" + second.file);
            fs::last_write_time(target(second), fs::file_time_type::clock::now() + std::chrono::minutes(5));
            steam_says("101");
        }
        if (action == Action::repair || action == Action::update) {
            for (auto &[url, body] : bodies)
                body = "přeloženo 2" + body;
        }
    }

    bool run(const install_job::Hooks &h) const
    {
        switch (GetParam().action) {
        case Action::install:
        case Action::update:
            return install_job::run_install(*entry, h);
        case Action::repair:
            return install_job::run_repair(*entry, h);
        case Action::uninstall:
            return install_job::run_uninstall(*entry, h);
        }
        return false;
    }

    // Hooks that call `at_point` at every message and before and after every download.
    install_job::Hooks hooks(std::function<void()> at_point)
    {
        install_job::Hooks h;
        h.send = [at_point](const std::string &) {
            if (at_point)
                at_point();
        };
        h.download = [this, at_point](const std::string &url, const fs::path &dest, const std::string &) {
            if (at_point)
                at_point();
            write(dest, bodies.at(url));
            platform::Sha256 sha;
            sha.update(bodies.at(url).data(), bodies.at(url).size());
            if (at_point)
                at_point();
            return DownloadResult::success(sha.final_hex());
        };
        return h;
    }

    Picture picture() const
    {
        Picture p;
        for (const auto &item : fs::recursive_directory_iterator(folder)) {
            if (item.is_regular_file())
                p.game[platform::path_to_utf8(fs::relative(item.path(), folder))] = read(item.path());
        }
        for (const auto &item : fs::directory_iterator(*platform::state_folder())) {
            if (item.path().extension() != ".lock")
                p.state.push_back(platform::path_to_utf8(item.path().filename()));
        }
        std::sort(p.state.begin(), p.state.end());
        return p;
    }

    const GameEntry *entry = nullptr;
    std::unique_ptr<SteamSandbox> sandbox;
    std::unique_ptr<ScopedEnv> temp;
    std::unique_ptr<ScopedEnv> cache_home;
    std::unique_ptr<ScopedEnv> appdata;
    fs::path folder;
    std::map<std::string, std::string> bodies;
};

TEST_P(KillTable, RecoveryLeavesTheOldStateOrTheNewNeverAMixture)
{
    prepare();
    const Picture before = picture();
    ASSERT_TRUE(run(hooks({})));
    const Picture after = picture();
    ASSERT_NE(before, after);

    int kills = 0;
    for (int point = 0;; ++point) {
        prepare();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            run(hooks([&] {
                if (seen++ == point)
                    ::kill(::getpid(), SIGKILL);
            }));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status))
            break; // the job ran to its end before this point
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ++kills;

        std::vector<std::string> log;
        const auto left = install_job::recover_unfinished_jobs(
            builtin_catalogue(), [&](const std::string &m) { log.push_back(m); });
        EXPECT_TRUE(left.empty()) << "point " << point << ": " << left.front().second;
        const Picture now = picture();
        EXPECT_TRUE(now == before || now == after) << "killed at point " << point << ":" << now;
        EXPECT_FALSE(install_job::has_unfinished_job(*entry));
        for (const auto &[path, bytes] : now.game)
            EXPECT_EQ(path.find(".preklady-"), std::string::npos) << "point " << point << ": " << path;
        if (!log.empty()) {
            EXPECT_EQ(log.front(), "↩ Dokončuji přerušenou operaci: " + entry->name.value_or(entry->id));
        }
        // Whatever recovery left, the next job starts from it and finishes.
        EXPECT_TRUE(run(hooks({}))) << "point " << point;
        EXPECT_EQ(picture(), after) << "point " << point;
    }
    // At least one before the first change and one after the last (a pak uninstall reports no
    // file of its own).
    EXPECT_GE(kills, 2);
}

const KillCase kKillCases[] = {
    { "Install", "coffie_simulator", Action::install },
    { "RepairAfterASteamUpdate", "coffie_simulator", Action::repair },
    { "UpdateOfTheTranslation", "coffie_simulator", Action::update },
    { "Uninstall", "coffie_simulator", Action::uninstall },
    { "PakInstall", "the_roast", Action::install },
    { "PakUninstall", "the_roast", Action::uninstall },
};

INSTANTIATE_TEST_SUITE_P(Cases, KillTable, testing::ValuesIn(kKillCases),
    [](const testing::TestParamInfo<KillCase> &info) { return info.param.name; });

// What a copy killed before its rename leaves, and the journal of that job: recovery removes
// the temporary files of the files the journal names, and nothing else of that kind.
TEST(Recovery, RemovesTheTemporaryFilesOfAKilledCopy)
{
    if (const std::string reason = SteamSandbox::unavailable_reason(); !reason.empty())
        GTEST_SKIP() << reason;
    SteamSandbox sandbox;
    sandbox.register_steam();
    const ScopedEnv appdata("APPDATA", join(sandbox.root(), "appdata"));
    const GameEntry &entry = catalogue_entry("cafe_business_manager");
    SteamSandbox::write_manifest(
        sandbox.own_library(), entry.steam_id, SteamSandbox::manifest_body(entry.steam_id, "Hra", "4", "100"));
    const fs::path game = platform::path_from_utf8(join(join(sandbox.own_library(), "common"), "Hra"));
    const fs::path target = install_job::replace_target(game, entry, get_game_files(entry)[0]);
    write(target, "original");
    const fs::path leftover = fs::path(target.string() + ".preklady-123456.tmp");
    const fs::path foreign = fs::path(target.string() + ".preklady-cizí.tmp");
    write(leftover, std::string(4096, 'x'));
    write(foreign, "not ours");
    install_job::Journal journal;
    journal.game = entry.id;
    journal.game_folder = platform::path_to_utf8(game);
    journal.steam_id = entry.steam_id;
    journal.mode = install_mode(entry);
    journal.folder = install_dir(entry);
    journal.buildid = "100";
    journal.files.push_back({ get_game_files(entry)[0].file, platform::path_to_utf8(target), true,
        install_job::Journal::File::Step::replace, install_job::Journal::File::Backup::kept, false, std::nullopt });
    const fs::path state = *platform::state_folder();
    write(install_job::journal_path(state, entry.id), install_job::serialize_journal(journal));

    EXPECT_TRUE(install_job::recover_unfinished_jobs(builtin_catalogue(), {}).empty());
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_EQ(read(target), "original");
    EXPECT_FALSE(fs::exists(install_job::journal_path(state, entry.id)));
}

} // namespace
