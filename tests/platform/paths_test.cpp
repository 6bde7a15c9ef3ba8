/*
 * Checks how the application finds its folders and compares paths: the state and cache folders
 * under different environments, the reading of variables, Czech names on the disk, and whether two
 * spellings mean one folder or file. Tables hold the expected answers for Linux and Windows side
 * by side, and `kWindows` picks the column. ScopedEnv sets the variables for a single test. The
 * tests that touch the disk build a small tree under the system's temporary folder and clear it
 * before and after use.
 */
#include "platform/paths.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using test_support::ScopedEnv;
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// A constant instead of #ifdef inside the tests, so both systems' expectations are compiled on
// either one.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// One row for either folder suite; the suite decides which variables `first` and `second` stand
// for. nullopt leaves a variable unset, while "" sets it to an empty value, and the rows rely on
// that difference.
struct FolderCase {
    const char *name;
    std::optional<std::string> first; // APPDATA, or TEMP
    std::optional<std::string> second; // XDG_DATA_HOME, or XDG_CACHE_HOME
    std::optional<std::string> home; // HOME
    // The expected parent of the application's folder, per system; nullopt: none.
    std::optional<std::string> linux_parent;
    std::optional<std::string> windows_parent;
};

// Builds the wanted result from the running system's column: "/x" with the leaf "PrEkladyVortana"
// gives "/x/PrEkladyVortana". A row without a parent expects nullopt, that is no folder at all,
// not a fallback.
std::optional<fs::path> expected(const FolderCase &c, std::string_view leaf)
{
    const auto &parent = kWindows ? c.windows_parent : c.linux_parent;
    if (!parent)
        return std::nullopt;
    return platform::path_from_utf8(*parent) / leaf;
}

// Empty, but needed: value-parameterised tests are bound to a fixture name, and a separate one
// gives this suite its own table.
class StateFolder : public testing::TestWithParam<FolderCase>
{
};

TEST_P(StateFolder, FollowsTheEnvironment)
{
    const FolderCase &c = GetParam();
    // All three variables are set or unset in every row, so the values of the machine running the
    // test cannot leak into the result.
    const ScopedEnv appdata("APPDATA", c.first);
    const ScopedEnv data_home("XDG_DATA_HOME", c.second);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform::state_folder(), expected(c, "PrEkladyVortana"));
}

// On Linux APPDATA comes first, then XDG_DATA_HOME, then .local/share under HOME. On Windows
// APPDATA alone counts, so rows without it expect no folder there even though HOME is set.
const FolderCase kStateCases[] = {
    { "Appdata", "/r/Roaming Čeněk", "/x", "/h", "/r/Roaming Čeněk", "/r/Roaming Čeněk" },
    { "XdgDataHomeWithoutAppdata", std::nullopt, "/x", "/h", "/x", std::nullopt },
    { "EmptyAppdataCountsAsUnset", "", "/x", "/h", "/x", std::nullopt },
    { "HomeWithoutEither", std::nullopt, "", "/h", "/h/.local/share", std::nullopt },
    // The XDG rules: a relative value is invalid and ignored, not taken from the current folder.
    { "RelativeXdgDataHomeIsIgnored", std::nullopt, "share/data", "/h", "/h/.local/share", std::nullopt },
    { "Nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
};

// The row's name becomes part of the test's name, so GoogleTest needs it unique within the suite
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StateFolder, testing::ValuesIn(kStateCases),
    [](const testing::TestParamInfo<FolderCase> &info) { return info.param.name; });

class CacheFolder : public testing::TestWithParam<FolderCase>
{
};

TEST_P(CacheFolder, FollowsTheEnvironment)
{
    const FolderCase &c = GetParam();
    const ScopedEnv temp("TEMP", c.first);
    const ScopedEnv cache_home("XDG_CACHE_HOME", c.second);
    // No row expects anything under "/shared", so a result taken from TMPDIR would fail every
    // case.
    const ScopedEnv tmpdir("TMPDIR", "/shared");
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform::cache_folder(), expected(c, "preklady_vortana"));
}

// Never the shared temporary folder on Linux, whatever TEMP and TMPDIR say.
const FolderCase kCacheCases[] = {
    { "TempOnWindowsOnly", "/t/Dočasné", "/c", "/h", "/c", "/t/Dočasné" },
    { "XdgCacheHome", std::nullopt, "/c/Mezipaměť", "/h", "/c/Mezipaměť", std::nullopt },
    { "EmptyTempCountsAsUnset", "", "/c", "/h", "/c", std::nullopt },
    { "HomeWithoutXdg", "/t", std::nullopt, "/h", "/h/.cache", "/t" },
    { "RelativeXdgIsIgnored", std::nullopt, "cache", "/h", "/h/.cache", std::nullopt },
    { "Nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
};

// Names such as "Nothing" may repeat those of the state cases, because the suite's name comes
// first in the full test name.
INSTANTIATE_TEST_SUITE_P(Cases, CacheFolder, testing::ValuesIn(kCacheCases),
    [](const testing::TestParamInfo<FolderCase> &info) { return info.param.name; });

TEST(Env, TellsUnsetFromEmptyAndKeepsCzechLetters)
{
    ScopedEnv variable("PREKLADY_PATHS_TEST", std::nullopt);
    // An unset variable gives nullopt, a set but empty one gives an empty string; callers can tell
    // the two apart.
    EXPECT_EQ(platform::env("PREKLADY_PATHS_TEST"), std::nullopt);
    variable.set("");
    EXPECT_EQ(platform::env("PREKLADY_PATHS_TEST"), "");
    variable.set("C:\\Uživatelé\\Čeněk");
    EXPECT_EQ(platform::env("PREKLADY_PATHS_TEST"), "C:\\Uživatelé\\Čeněk");
    // Far longer than a usual fixed buffer such as MAX_PATH, so a value that is cut short would
    // show.
    const std::string long_value(5000, 'x');
    variable.set(long_value);
    EXPECT_EQ(platform::env("PREKLADY_PATHS_TEST"), long_value);
}

TEST(Utf8Paths, CzechNamesReachTheDiskAndComeBack)
{
    const std::string name = "Příliš žluťoučký kůň úpěl ďábelské ódy.txt";
    const fs::path folder = fs::temp_directory_path() / "preklady-paths-test";
    // Clears what a broken-off run may have left, since the listing below must hold exactly one
    // name.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The stream is a temporary, so the file is made and closed within this statement.
    std::ofstream(folder / platform::path_from_utf8(name)) << "x";

    // The name is read back from the folder's listing, so the check covers what the disk really
    // holds and not just the two conversions.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(platform::path_to_utf8(entry.path().filename()));
    fs::remove_all(folder);
    EXPECT_EQ(names, std::vector<std::string> { name });
    // Forward slashes must come back as such on Windows too.
    EXPECT_EQ(platform::path_to_utf8(platform::path_from_utf8("a/b/Čeština")), "a/b/Čeština");
}

// Two spellings and whether each system takes them for one folder.
struct FolderPair {
    const char *a;
    const char *b;
    bool same_on_linux;
    bool same_on_windows;
};

// The paths need not exist, as the spelling decides. Both systems ignore a trailing slash and
// resolve "." and "x/..". Windows also ignores case, beyond ASCII too (Čeština and ČEŠTINA), and
// treats both slashes alike, while on Linux a backslash is an ordinary character in a name. The
// last two pairs share a beginning but are different folders, so comparing prefixes is not enough.
TEST(SameFolder, AsTheSystemComparesNames)
{
    const FolderPair pairs[] = {
        { "/games/Steam/steamapps/common/Hra", "/games/Steam/steamapps/common/Hra", true, true },
        { "/games/Steam/steamapps/common/Hra/", "/games/Steam/steamapps/common/Hra", true, true },
        { "/games/Steam/./steamapps/x/../common/Hra", "/games/Steam/steamapps/common/Hra", true, true },
        // Steam's library list writes folders in lower case where the registry capitalises them.
        { "C:/Program Files (x86)/Steam/steamapps/common/Hra", "c:/program files (x86)/steam/steamapps/common/hra",
            false, true },
        { "C:\\Steam\\steamapps\\common\\Čeština", "C:/Steam/steamapps/common/ČEŠTINA", false, true },
        { "C:\\Steam\\steamapps\\common\\Hra", "C:/Steam/steamapps/common/Hra", false, true },
        { "/games/Steam/steamapps/common/Hra", "/games/Steam/steamapps/common/Hra 2", false, false },
        { "/games/Steam/steamapps/common/Hra", "/games/Steam/steamapps/common", false, false },
    };
    for (const auto &pair : pairs) {
        // Names the pair in a failure message, which otherwise would not tell which turn of the
        // loop it was.
        SCOPED_TRACE(std::string(pair.a) + " | " + pair.b);
        EXPECT_EQ(platform::same_folder(platform::path_from_utf8(pair.a), platform::path_from_utf8(pair.b)),
            kWindows ? pair.same_on_windows : pair.same_on_linux);
    }
}

// A temporary folder with a real tree: real/Hra/file.txt, and "link" naming "real" where the system
// lets this user make links (Windows without developer mode does not).
class ResolvedPaths : public testing::Test
{
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / "preklady-resolved-test";
        fs::remove_all(root_);
        fs::create_directories(root_ / "real" / "Hra");
        std::ofstream(root_ / "real" / "Hra" / "file.txt") << "x";
        // Holds the same byte as Hra/file.txt, so a comparison by content would wrongly call them
        // one file.
        std::ofstream(root_ / "real" / "other.txt") << "x";
        std::error_code error;
        // With an error_code the call reports a refusal instead of throwing, so the tests that
        // need no link still run where links are not allowed.
        fs::create_directory_symlink(root_ / "real", root_ / "link", error);
        links_ = !error;
    }
    // remove_all deletes a link itself and does not enter its target, so links pointing back into
    // the tree cause no loop.
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    bool links_ = false;
};

TEST_F(ResolvedPaths, OneFolderInEverySpelling)
{
    const fs::path game = root_ / "real" / "Hra";
    const std::string text = platform::path_to_utf8(game);
    // A trailing slash, a "." step, a step out and back in, and doubled slashes.
    const fs::path spellings[] = {
        platform::path_from_utf8(text + "/"),
        root_ / "real" / "." / "Hra",
        root_ / "real" / "Hra" / ".." / "Hra",
        platform::path_from_utf8(platform::path_to_utf8(root_) + "//real//Hra"),
    };
    for (const auto &spelling : spellings) {
        SCOPED_TRACE(platform::path_to_utf8(spelling));
        EXPECT_TRUE(platform::same_file(spelling, game));
        EXPECT_TRUE(platform::same_folder(platform::resolved(spelling), platform::resolved(game)));
        EXPECT_TRUE(platform::resolved_inside(spelling / "file.txt", game));
    }
    EXPECT_FALSE(platform::same_file(root_ / "real" / "other.txt", game / "file.txt")); // same bytes, two files
    // The path begins with the game's folder but resolves to real/other.txt, so the ".." has to be
    // worked out before the two are compared.
    EXPECT_FALSE(platform::resolved_inside(game / ".." / "other.txt", game));
    // A path that does not exist (yet) still compares by its resolved parent.
    EXPECT_TRUE(platform::same_file(root_ / "real" / "Hra" / "new" / ".." / "later.txt", game / "later.txt"));
    // Neither file exists, so just their names differ; two missing files must not count as one.
    EXPECT_FALSE(platform::same_file(game / "later.txt", game / "other.txt"));
}

TEST_F(ResolvedPaths, LinksAreFollowed)
{
    if (!links_)
        GTEST_SKIP() << "this user may not make links here";
    const fs::path game = root_ / "real" / "Hra";
    EXPECT_TRUE(platform::same_file(root_ / "link" / "Hra", game));
    // The missing last part is kept while the existing folders before it are resolved through the
    // link.
    EXPECT_TRUE(platform::same_file(root_ / "link" / "Hra" / "missing.txt", game / "missing.txt"));
    EXPECT_TRUE(platform::same_folder(platform::resolved(root_ / "link" / "Hra"), platform::resolved(game)));
    EXPECT_TRUE(platform::resolved_inside(root_ / "link" / "Hra" / "file.txt", game));
    // Here the folder is the one given through a link, so both sides have to be resolved.
    EXPECT_TRUE(platform::resolved_inside(game / "file.txt", root_ / "link"));
    // ".." after a link steps out of the link's target, as the system walks it.
    EXPECT_TRUE(platform::same_file(root_ / "link" / "Hra" / ".." / "other.txt", root_ / "real" / "other.txt"));
    // A link out of the folder does not lie inside it.
    std::error_code error;
    // "escape" leads from Hra back up to "real", so escape/other.txt is really real/other.txt,
    // outside Hra despite its spelling.
    fs::create_directory_symlink(root_ / "real", game / "escape", error);
    ASSERT_FALSE(error);
    EXPECT_FALSE(platform::resolved_inside(game / "escape" / "other.txt", game));
}

// A hard link is a second name for the same file, with no target to follow. Resolving leaves two
// different paths, so same_file() has to compare the files' identity on the disk.
TEST_F(ResolvedPaths, HardLinksAreOneFile)
{
    std::error_code error;
    fs::create_hard_link(root_ / "real" / "Hra" / "file.txt", root_ / "real" / "hard.txt", error);
    // Some file systems have no hard links; the test is then skipped, not failed.
    if (error)
        GTEST_SKIP() << "no hard links here: " << error.message();
    EXPECT_TRUE(platform::same_file(root_ / "real" / "hard.txt", root_ / "real" / "Hra" / "file.txt"));
}

} // namespace
