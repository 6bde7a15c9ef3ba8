// Where Steam lives on Windows: the registry, read through the Win32 API.
#include "platform/steam_root.h"
#include "steam/discovery.h"
#include "steam_sandbox.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace test_support;

namespace {

constexpr std::string_view kApp = "3453530";

// What put() leaves under one registry key. The a and b forms pick which of the two Steam folders
// the value names, and number stores a value of a type that is not text.
enum class Value { absent_key, key_without_value, text_a, text_b, expandable_a, number };

struct RegistryCase {
    const char *name;
    Value first; // SOFTWARE\WOW6432Node\Valve\Steam
    Value fallback; // SOFTWARE\Valve\Steam
    char expected; // 'A', 'B', or 0 for none
};

// The keys live in the registry, outside the sandbox's folder, so the fixture removes both after a
// test.
class Registry : public testing::TestWithParam<RegistryCase>
{
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but GoogleTest still calls TearDown, which
        // may then remove keys that were not created.
        if (const std::string reason = SteamSandbox::unavailable_reason(); !reason.empty())
            GTEST_SKIP() << reason;
    }
    void TearDown() override
    {
        registry::remove_key(registry::kFirstKey);
        registry::remove_key(registry::kFallbackKey);
    }
};

// Brings one key into the wanted state. ASSERT_TRUE needs a function returning void and leaves
// only put(), not the test that called it.
void put(std::string_view key, Value value, const std::string &a, const std::string &b)
{
    switch (value) {
    case Value::absent_key:
        // The key is removed even for the absent state, so that the case does not depend on what
        // was there before.
        registry::remove_key(key);
        break;
    case Value::key_without_value:
        ASSERT_TRUE(registry::add_key(key));
        break;
    case Value::text_a:
        ASSERT_TRUE(registry::set_value(key, "REG_SZ", a));
        break;
    case Value::text_b:
        ASSERT_TRUE(registry::set_value(key, "REG_SZ", b));
        break;
    case Value::expandable_a:
        ASSERT_TRUE(registry::set_value(key, "REG_EXPAND_SZ", a));
        break;
    case Value::number:
        ASSERT_TRUE(registry::set_value(key, "REG_DWORD", "1"));
        break;
    }
}

TEST_P(Registry, FirstKeyThenFallbackKey)
{
    const RegistryCase &c = GetParam();
    SteamSandbox sandbox;
    // Steam A has Czech letters in its path, so the wide text must reach us as UTF-8.
    const std::string a = sandbox.steam();
    const std::string b = join(sandbox.root(), "Steam B");
    // Both folders hold the same game id under different names, so the path found shows which
    // installation was read. Both are written even when no key names them:
    // "NeitherKeyWithFilesOnDisk" must find nothing although the files are there.
    SteamSandbox::write_manifest(join(a, "steamapps"), kApp, SteamSandbox::manifest_body(kApp, "Game A"));
    SteamSandbox::write_manifest(join(b, "steamapps"), kApp, SteamSandbox::manifest_body(kApp, "Game B"));
    put(registry::kFirstKey, c.first, a, b);
    put(registry::kFallbackKey, c.fallback, a, b);

    // Both keys must be in place before these lookups. The Steam folder and the game are checked
    // separately, since the second result depends on more than the registry.
    const auto steam = platform::steam_install_path();
    const auto game = find_steam_game(std::string(kApp));
    switch (c.expected) {
    case 'A':
        EXPECT_EQ(steam, a);
        EXPECT_EQ(game, a + "\\steamapps\\common\\Game A");
        break;
    case 'B':
        EXPECT_EQ(steam, b);
        EXPECT_EQ(game, b + "\\steamapps\\common\\Game B");
        break;
    default:
        EXPECT_EQ(steam, std::nullopt);
        EXPECT_EQ(game, std::nullopt);
    }
}

// A first key that exists but gives no text must not end the search: with number first and text_b
// second, the answer is B. With number alone there is no answer.
const RegistryCase kRegistryCases[] = {
    { "FirstKey", Value::text_a, Value::absent_key, 'A' },
    { "FallbackKeyOnly", Value::absent_key, Value::text_b, 'B' },
    { "FirstKeyWinsOverFallback", Value::text_a, Value::text_b, 'A' },
    { "ExpandableTextIsText", Value::expandable_a, Value::absent_key, 'A' },
    { "NumberInFirstKeyFallsBack", Value::number, Value::text_b, 'B' },
    { "FirstKeyWithoutValueFallsBack", Value::key_without_value, Value::text_b, 'B' },
    { "NumberOnly", Value::number, Value::absent_key, 0 },
    { "NeitherKeyWithFilesOnDisk", Value::absent_key, Value::absent_key, 0 },
};

INSTANTIATE_TEST_SUITE_P(Cases, Registry, testing::ValuesIn(kRegistryCases),
    [](const testing::TestParamInfo<RegistryCase> &info) { return info.param.name; });

// A manifest that Steam (or a virus scanner) holds open without sharing cannot be read; the
// next library answers.
TEST(LockedFiles, LockedManifestPassesTheLibraryOver)
{
    if (const std::string reason = SteamSandbox::unavailable_reason(); !reason.empty())
        GTEST_SKIP() << reason;
    SteamSandbox sandbox;
    sandbox.register_steam();
    const std::string second = sandbox.other_drive("Library");
    sandbox.write_library_list({ SteamSandbox::escaped(second) });
    // The same game goes into both libraries. Steam's own library has precedence, as the last
    // check shows, so the second one can answer only while the first is unreadable.
    SteamSandbox::write_manifest(sandbox.own_library(), kApp, SteamSandbox::manifest_body(kApp, "Locked"));
    SteamSandbox::write_manifest(join(second, "steamapps"), kApp, SteamSandbox::manifest_body(kApp, "Free"));

    const std::wstring locked_path
        = platform::path_from_utf8(SteamSandbox::manifest_path(sandbox.own_library(), kApp)).wstring();
    // A share mode of 0 makes Windows refuse other attempts to open the file until this handle is
    // closed.
    HANDLE lock = CreateFileW(locked_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    // The lookup has to run while the handle is open. The handle is closed before the checks, so a
    // failed check leaves no file locked.
    const auto game = find_steam_game(std::string(kApp));
    CloseHandle(lock);

    EXPECT_EQ(game, second + "\\steamapps\\common\\Free");
    // With the lock gone the first library answers again. This shows that the lock alone caused
    // the change, and that the earlier answer was not kept.
    EXPECT_EQ(find_steam_game(std::string(kApp)), sandbox.own_library() + "\\common\\Locked");
}

} // namespace
