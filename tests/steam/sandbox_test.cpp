// The tests' own Steam sandbox: every suite relies on it to leave the environment as it found
// it, or a later test would look for Steam, markers and the cache in deleted folders.

#include "platform/paths.h"
#include "steam_sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

using namespace test_support;

namespace {

const char *const kVariables[] = { "HOME", "XDG_DATA_HOME", "APPDATA", "TEMP", "TMPDIR", "XDG_CACHE_HOME" };

std::map<std::string, std::optional<std::string>> snapshot()
{
    std::map<std::string, std::optional<std::string>> values;
    for (const char *name : kVariables)
        values[name] = platform::env(name);
    return values;
}

bool inside(const std::optional<std::string> &value, const std::string &root)
{
    return value && value->starts_with(root);
}

} // namespace

TEST(SteamSandbox, PointsTheStateFoldersIntoItselfAndRestoresTheEnvironment)
{
    if (const std::string why = SteamSandbox::unavailable_reason(); !why.empty())
        GTEST_SKIP() << why;
    // One variable set, one removed before the sandbox: both must come back as they were.
    // The sandbox makes its own folder in the system's temporary folder: TMPDIR must name one.
    const ScopedEnv set_before("TMPDIR", platform::path_to_utf8(std::filesystem::temp_directory_path()) + "/.");
    const ScopedEnv removed_before("XDG_CACHE_HOME", std::nullopt);
    const auto before = snapshot();
    {
        SteamSandbox sandbox;
        sandbox.register_steam();
        sandbox.use_own_state_folders();
        EXPECT_TRUE(inside(platform::env("APPDATA"), sandbox.root()));
        EXPECT_TRUE(inside(platform::env("TEMP"), sandbox.root()));
        EXPECT_TRUE(inside(platform::env("TMPDIR"), sandbox.root()));
        EXPECT_TRUE(inside(platform::env("XDG_CACHE_HOME"), sandbox.root()));
#ifndef _WIN32
        EXPECT_TRUE(inside(platform::env("HOME"), sandbox.root()));
#endif
        // Changed again while it lives, as a test may: still restored to the value before it.
        sandbox.unregister_steam();
    }
    EXPECT_EQ(snapshot(), before);
}

// The widget suites' home: every folder the application looks at lies in it, exists as on a
// user's machine, and the environment is the test's own again once it goes.
TEST(IsolatedFolders, PointsEveryFolderIntoTheHomeAndGivesThemBack)
{
    const std::filesystem::path home = std::filesystem::temp_directory_path()
        / ("preklady-folders-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(home);
    const std::string home_text = platform::path_to_utf8(home);
    const ScopedEnv set_before("XDG_DATA_HOME", home_text + "-elsewhere");
    const ScopedEnv removed_before("APPDATA", std::nullopt);
    const auto before = snapshot();
    {
        const IsolatedFolders folders(home_text);
        EXPECT_EQ(platform::env("HOME"), home_text);
        for (const char *name : { "XDG_DATA_HOME", "APPDATA", "TEMP", "XDG_CACHE_HOME" }) {
            const auto value = platform::env(name);
            EXPECT_TRUE(inside(value, home_text) && *value != home_text) << name;
            EXPECT_TRUE(value && std::filesystem::is_directory(platform::path_from_utf8(*value))) << name;
        }
    }
    EXPECT_EQ(snapshot(), before);
    std::filesystem::remove_all(home);
}

TEST(ScopedEnvironment, AVariableChangedTwiceGetsBackItsFirstValue)
{
    const ScopedEnv known("PREKLADY_SANDBOX_PROBE", "first");
    {
        ScopedEnvironment changes;
        changes.set("PREKLADY_SANDBOX_PROBE", "second");
        changes.set("PREKLADY_SANDBOX_PROBE", std::nullopt);
        EXPECT_EQ(platform::env("PREKLADY_SANDBOX_PROBE"), std::nullopt);
    }
    EXPECT_EQ(platform::env("PREKLADY_SANDBOX_PROBE"), "first");
}
