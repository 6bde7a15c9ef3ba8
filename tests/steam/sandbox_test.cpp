// The tests' own Steam sandbox: every suite relies on it to leave the environment as it found
// it, or a later test would look for Steam, markers and the cache in deleted folders.

#include "platform/paths.h"
#include "steam_sandbox.h"

#include <gtest/gtest.h>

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
