// A running game is never changed: Steam's record counts while Steam runs, and any process whose
// program lies in the game's folder counts (Proton's Wine process names the game's .exe in its
// first argument). Real processes, real records in a temporary home (under Wine, the registry).
#include "platform/paths.h"
#include "platform/processes.h"
#include "sandbox_test.h"
#include "steam/running_game.h"
#include "steam_sandbox.h"
#include "waiting_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace test_support;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kApp = "1245620";
constexpr std::string_view kOtherApp = "489830";
const std::string kRunning = "Hra Elden Ring právě běží. Zavři ji a zkus to znovu.";

class RunningGame : public SandboxTest
{
protected:
    RunningGame()
        : SandboxTest({ .register_steam = true, .own_state_folders = false })
    { }
    void SetUp() override
    {
        SandboxTest::SetUp();
        if (IsSkipped())
            return;
        game_folder_ = join(join(sandbox->own_library(), "common"), "ELDEN RING Čeština");
        make_folder(game_folder_);
        app_.folder = game_folder_;
    }
    void TearDown() override
    {
#ifdef _WIN32
        // Straight through reg.exe: record_running writes past registry::add_key, so
        // registry::remove_key, which skips a key it last saw removed, would leave this one.
        registry::run(L"delete \"HKCU\\Software\\Valve\\Steam\" /f");
#endif
    }

    std::optional<std::string> reason() const
    {
        return running_game_reason(app_, std::string(kApp), "Elden Ring");
    }

    // Steam's record that `app` runs, written where Steam writes it; `steam_pid` nothing leaves
    // out which Steam process wrote it.
    void record_running(std::string_view app, bool by_running_app_id, std::optional<std::uint64_t> steam_pid) const
    {
#ifdef _WIN32
        const std::string key = "HKCU\\Software\\Valve\\Steam";
        const auto dword = [](const std::string &where, const char *name, std::uint64_t value) {
            ASSERT_TRUE(registry::run(platform::path_from_utf8(
                "add \"" + where + "\" /v " + name + " /t REG_DWORD /d " + std::to_string(value) + " /f")
                                          .wstring()));
        };
        dword(key, "RunningAppID", by_running_app_id ? std::stoull(std::string(app)) : 0);
        dword(key + "\\Apps\\" + std::string(app), "Running", by_running_app_id ? 0 : 1);
        if (steam_pid)
            dword(key + "\\ActiveProcess", "pid", *steam_pid);
#else
        const std::string steam = join(*platform::env("HOME"), ".steam");
        std::string text = "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n\t\t\t{\n"
                           "\t\t\t\t\"Steam\"\n\t\t\t\t{\n";
        text += "\t\t\t\t\t\"RunningAppID\"\t\t\"" + std::string(by_running_app_id ? app : "0") + "\"\n";
        text += "\t\t\t\t\t\"apps\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"" + std::string(app) + "\"\n\t\t\t\t\t\t{\n";
        text += "\t\t\t\t\t\t\t\"Running\"\t\t\"" + std::string(by_running_app_id ? "0" : "1") + "\"\n";
        text += "\t\t\t\t\t\t\t\"Updating\"\t\t\"0\"\n\t\t\t\t\t\t}\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
        write_file(join(steam, "registry.vdf"), text);
        if (steam_pid)
            write_file(join(steam, "steam.pid"), std::to_string(*steam_pid) + "\n");
#endif
    }

    std::string game_folder_;
    SteamApp app_;
};

enum class SteamState {
    running,
    ended,
    no_pid,
    // The recorded pid now belongs to another program (Steam ended, the pid was given again).
    other_program,
};

// A copy of the waiting helper where Steam keeps its program, so that it runs as Steam does.
fs::path steam_program(const SteamSandbox &sandbox)
{
#ifdef _WIN32
    fs::path copy = platform::path_from_utf8(join(sandbox.steam(), "steam.exe"));
#else
    fs::path copy = platform::path_from_utf8(join(join(sandbox.steam(), "ubuntu12_32"), "steam"));
#endif
    fs::create_directories(copy.parent_path());
    fs::copy_file(sleeper_program(), copy, fs::copy_options::overwrite_existing);
    return copy;
}

struct RecordCase {
    const char *name;
    std::string_view app; // the game the record names
    bool by_running_app_id; // "RunningAppID", else "Apps\<id>\Running"
    SteamState steam;
    bool blocks;
};

class SteamRecord : public RunningGame, public testing::WithParamInterface<RecordCase>
{
};

TEST_P(SteamRecord, CountsOnlyWhileSteamRuns)
{
    const RecordCase &c = GetParam();
    const fs::path program = c.steam == SteamState::other_program ? sleeper_program() : steam_program(*sandbox);
    Process steam(program, "steam");
    if (c.steam == SteamState::ended)
        steam.stop();
    record_running(
        c.app, c.by_running_app_id, c.steam == SteamState::no_pid ? std::nullopt : std::optional(steam.pid()));

    EXPECT_EQ(steam_says_running(std::string(kApp)), c.blocks);
    EXPECT_EQ(reason(), c.blocks ? std::optional(kRunning) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, SteamRecord,
    testing::Values(RecordCase { "RunningAppID", kApp, true, SteamState::running, true },
        RecordCase { "AppsRunning", kApp, false, SteamState::running, true },
        // Steam ended without clearing its record (a crash, a power cut): a stale record.
        RecordCase { "SteamEnded", kApp, true, SteamState::ended, false },
        RecordCase { "AppsRunningSteamEnded", kApp, false, SteamState::ended, false },
        RecordCase { "NoSteamProcessRecorded", kApp, true, SteamState::no_pid, false },
        RecordCase { "PidGivenToAnotherProgram", kApp, true, SteamState::other_program, false },
        RecordCase { "AppsRunningPidGivenToAnotherProgram", kApp, false, SteamState::other_program, false },
        RecordCase { "AnotherGameRuns", kOtherApp, true, SteamState::running, false },
        RecordCase { "AnotherGameRunsByApps", kOtherApp, false, SteamState::running, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RunningGame, NoRecordAndNoProcessIsNotRunning)
{
    EXPECT_FALSE(steam_says_running(std::string(kApp)));
    EXPECT_EQ(reason(), std::nullopt);
}

// A program copied into the game folder runs, as a game started without Steam would; a program
// in a folder whose name only begins like the game's does not count.
TEST_F(RunningGame, ProgramInsideTheGameFolder)
{
#ifdef _WIN32
    const std::string name = "eldenring.exe";
#else
    const std::string name = "eldenring";
#endif
    const fs::path inside = platform::path_from_utf8(join(game_folder_, join("Game", name)));
    const fs::path beside = platform::path_from_utf8(join(game_folder_ + " 2", name));
    for (const auto &copy : { inside, beside }) {
        fs::create_directories(copy.parent_path());
        fs::copy_file(sleeper_program(), copy);
    }

    Process neighbour(beside, platform::path_to_utf8(beside));
    EXPECT_EQ(reason(), std::nullopt);

    std::optional<Process> game(std::in_place, inside, platform::path_to_utf8(inside));
    EXPECT_EQ(platform::process_running_inside(platform::path_from_utf8(game_folder_)), game->pid());
    EXPECT_EQ(reason(), kRunning);

    game.reset();
    EXPECT_EQ(reason(), std::nullopt);
}

#ifndef _WIN32
// Under Proton the game is a Wine process: its program is Wine's, and its first argument names
// the game's .exe, as a Linux path or through Wine's drive Z:.
TEST_F(RunningGame, ProtonProcessNamingTheGamesExe)
{
    const std::string exe = join(join(game_folder_, "Game"), "eldenring.exe");
    std::string drive_z = "Z:" + exe;
    for (char &c : drive_z) {
        if (c == '/')
            c = '\\';
    }
    for (const std::string &first_argument : { exe, drive_z, "z:" + drive_z.substr(2) }) {
        SCOPED_TRACE(first_argument);
        std::optional<Process> game(std::in_place, sleeper_program(), first_argument);
        EXPECT_EQ(reason(), kRunning);
        game.reset();
        EXPECT_EQ(reason(), std::nullopt);
    }
    // Another drive of the Wine prefix maps elsewhere; a folder with the same name there is not ours.
    std::string drive_c = drive_z;
    drive_c[0] = 'C';
    Process other(sleeper_program(), drive_c);
    EXPECT_EQ(reason(), std::nullopt);
}

// /proc/<pid>/exe names the program by its resolved path: a game in a library reached through a
// link, and Steam's own library reached through ~/.steam/steam (the usual layout), still runs
// from its folder. The program is started from the resolved folder, as Steam starts it.
TEST_F(RunningGame, GameInAFolderReachedThroughALink)
{
    const std::string home = *platform::env("HOME");
    const std::string real_library = join(sandbox->root(), "disk/SteamLibrary");
    make_folder(join(real_library, "steamapps/common/Hra"));
    const std::string linked_library = join(sandbox->root(), "knihovna");
    fs::create_directory_symlink(platform::path_from_utf8(real_library), platform::path_from_utf8(linked_library));
    // ~/.steam/steam names Steam's folder through a link.
    fs::create_directories(platform::path_from_utf8(join(home, ".steam")));
    fs::create_directory_symlink(
        platform::path_from_utf8(sandbox->steam()), platform::path_from_utf8(join(home, ".steam/steam")));

    struct Case {
        const char *name;
        std::string folder_as_listed;
        std::string real_folder;
    };
    const Case cases[] = {
        { "LinkedLibrary", join(linked_library, "steamapps/common/Hra"), join(real_library, "steamapps/common/Hra") },
        { "SteamsOwnThroughDotSteam", join(home, ".steam/steam/steamapps/common/ELDEN RING Čeština"), game_folder_ },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app_.folder = c.folder_as_listed;
        const fs::path program = platform::path_from_utf8(join(c.real_folder, "Game/eldenring"));
        fs::create_directories(program.parent_path());
        fs::copy_file(sleeper_program(), program, fs::copy_options::overwrite_existing);
        std::optional<Process> game(std::in_place, program, "eldenring");
        EXPECT_EQ(reason(), kRunning);
        game.reset();
        EXPECT_EQ(reason(), std::nullopt);
        // Proton's Wine process may name the .exe by its resolved path.
        game.emplace(sleeper_program(), join(c.real_folder, "Game/eldenring.exe"));
        EXPECT_EQ(reason(), kRunning);
    }
}

// An ended process that its parent has not collected yet no longer runs anything.
TEST(ProcessAlive, EndedButNotCollectedIsGone)
{
    char arg0[] = "sleeper";
    char *argv[] = { arg0, nullptr };
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, sleeper_program().c_str(), nullptr, nullptr, argv, environ), 0);
    EXPECT_TRUE(platform::process_alive(static_cast<std::uint64_t>(pid)));
    ::kill(pid, SIGKILL);
    siginfo_t info {};
    // Wait for the end without collecting it.
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    EXPECT_FALSE(platform::process_alive(static_cast<std::uint64_t>(pid)));
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_FALSE(platform::process_alive(static_cast<std::uint64_t>(pid)));
}
#endif

struct InsideCase {
    const char *path;
    const char *folder;
    bool on_linux;
    bool on_windows;
};

TEST(LiesInside, AsTheSystemComparesNames)
{
    const InsideCase cases[] = {
        { "/games/common/Hra/bin/hra.exe", "/games/common/Hra", true, true },
        { "/games/common/Hra", "/games/common/Hra/", true, true },
        { "/games/common/Hra 2/hra.exe", "/games/common/Hra", false, false },
        { "/games/common/Hra/../Jiná/hra.exe", "/games/common/Hra", false, false },
        { "/games/common", "/games/common/Hra", false, false },
        { "C:\\Steam\\steamapps\\common\\ČEŠTINA\\hra.exe", "c:/steam/steamapps/common/čeština", false, true },
        { "relative/hra.exe", "", false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " | " + c.folder);
#ifdef _WIN32
        const bool expected = c.on_windows;
#else
        const bool expected = c.on_linux;
#endif
        EXPECT_EQ(
            platform::lies_inside(platform::path_from_utf8(c.path), platform::path_from_utf8(c.folder)), expected);
    }
}

} // namespace
