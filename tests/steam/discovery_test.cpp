/*
 * Lays out small Steam trees on disk and checks which game folder the search answers with, in what
 * order it goes through the libraries, and what it makes of odd or damaged files. Each test gets a
 * fresh Scene, writes a library list and manifests into it, and compares the answer with a path
 * built by the same helpers. Most cases sit in tables that a single test body runs through. The
 * saved path override belongs to the process and not to a Scene, so the fixture clears it after
 * each test.
 */
#include "platform/paths.h"
#include "steam/discovery.h"
#include "steam_sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

using namespace test_support;

namespace {

constexpr std::string_view kApp = "4184780";

// Here a library is the steamapps folder itself, not its parent: ".../Library 2/steamapps" with
// "Good" gives ".../Library 2/steamapps/common/Good".
std::string game_in(const std::string &library, std::string_view folder)
{
    return join(join(library, "common"), folder);
}

// A library folder on the second drive, as Steam lists it (backslashes and quotes escaped) and
// as the search then spells it.
struct Library {
    // Unescaped, and the parent of steamapps; the list file names this folder while the manifests
    // lie one level below.
    std::string folder;
    // Puts a backslash before each backslash and quote, so a folder named Hry\Steam is listed as
    // Hry\\Steam. Without this the list would not read back to the folder on disk.
    std::string listed() const
    {
        std::string text;
        for (const char c : folder) {
            if (c == '\\' || c == '"')
                text += '\\';
            text += c;
        }
        return text;
    }
    std::string files() const { return join(folder, "steamapps"); }
    // Same text as files(). Expectations go through this name and the laying out of files through
    // the other, which keeps what is written apart from what the search must answer.
    std::string as_found() const { return files(); }
    // Writes only the manifest. The library is searched only if the case also puts it in the
    // library list or saves it as the override.
    void holds(std::string_view installdir) const
    {
        SteamSandbox::write_manifest(files(), kApp, SteamSandbox::manifest_body(kApp, installdir));
    }
};

// A registered Steam installation with two more library folders on the second drive.
struct Scene {
    // Must stay above l1 and l2: members are initialised in the order they are declared, and both
    // libraries ask the sandbox for their folder.
    SteamSandbox sandbox;
    Library l1 { sandbox.other_drive("Knihovna 1") };
    Library l2 { sandbox.other_drive("Library 2") };

    // Makes both steamapps folders but writes no library list, so a case that wants l1 or l2
    // searched has to list them itself.
    Scene()
    {
        sandbox.register_steam();
        make_folder(l1.files());
        make_folder(l2.files());
    }
    // Puts the game in the library inside Steam's own folder, which is searched even without a
    // library list.
    void own_holds(std::string_view installdir) const
    {
        SteamSandbox::write_manifest(sandbox.own_library(), kApp, SteamSandbox::manifest_body(kApp, installdir));
    }
};

class SteamTest : public testing::Test
{
protected:
    // A skip leaves this function before the scene exists. The test body is then not run, but
    // TearDown still is, so TearDown must not touch the scene.
    void SetUp() override
    {
        if (const std::string reason = SteamSandbox::unavailable_reason(); !reason.empty())
            GTEST_SKIP() << reason;
        scene = std::make_unique<Scene>();
    }
    // The override would otherwise outlive the scene and point the next test at a folder of this
    // one.
    void TearDown() override { set_steam_path_override({}); }

    // A pointer, so that nothing is laid out until the sandbox is known to be available.
    std::unique_ptr<Scene> scene;
};

struct DiscoveryCase {
    // Also the test's name in the output, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char *name;
    // Lays out the Steam tree and answers what find_steam_game must return.
    std::function<std::optional<std::string>(Scene &)> arrange;
};

class Discovery : public SteamTest, public testing::WithParamInterface<DiscoveryCase>
{
};

TEST_P(Discovery, FindsTheGameFolder)
{
    // Layout and expected answer come from one call, because the paths are known only once the
    // scene exists. It stands in its own statement so that the tree is complete before the search
    // starts.
    const std::optional<std::string> expected = GetParam().arrange(*scene);
    EXPECT_EQ(find_steam_game(std::string(kApp)), expected);
}

// A manifest whose "installdir" is not one plain folder name: the game is not in that library
// (the job would otherwise write outside it), and the search goes on with the next.
DiscoveryCase installdir_passed_over(const char *name, std::string installdir)
{
    // The name is captured by value because the lambda is kept in the table long after this
    // function returns. The second library holds a good manifest, so the case fails both when the
    // bad name is accepted and when the search stops at it.
    return { name, [installdir](Scene &s) -> std::optional<std::string> {
                s.sandbox.write_library_list({ s.l1.listed(), s.l2.listed() });
                s.l1.holds(installdir);
                s.l2.holds("Good");
                return game_in(s.l2.as_found(), "Good");
            } };
}

// One folder name, however odd, is taken as it is.
DiscoveryCase installdir_taken(const char *name, std::string installdir)
{
    // The second library holds the game too, so a name wrongly refused shows up as "Good" instead
    // of as no answer.
    return { name, [installdir](Scene &s) -> std::optional<std::string> {
                s.sandbox.write_library_list({ s.l1.listed(), s.l2.listed() });
                s.l1.holds(installdir);
                s.l2.holds("Good");
                return game_in(s.l1.as_found(), installdir);
            } };
}

// The table has no platform conditions: names with a drive letter or a backslash must be passed
// over on Linux too, and "/etc" on Windows. Each lambda gets its Scene only when its test runs, so
// building the table touches no disk.
const DiscoveryCase kDiscoveryCases[] = {
    installdir_passed_over("InstallDirDot", "."),
    installdir_passed_over("InstallDirDotDot", ".."),
    installdir_passed_over("InstallDirClimbingOut", "../../../outside"),
    installdir_passed_over("InstallDirWithSlash", "Game/sub"),
    installdir_passed_over("InstallDirWithBackslash", "..\\..\\outside"),
    installdir_passed_over("InstallDirAbsolute", "/etc"),
    installdir_passed_over("InstallDirOnADrive", "C:\\Windows"),
    installdir_passed_over("InstallDirDriveRelative", "C:outside"),
    installdir_taken("InstallDirWithDotsInside", "..Hra.. (1)."),
    installdir_taken("InstallDirWithSpacesAndCzech", " Hra č. 2 "),
    { "OversizedManifestPassesTheLibraryOver",
        [](Scene &s) -> std::optional<std::string> {
            // The manifest is valid and names "Huge" near its start; 5 << 20 adds 5,242,880 spaces
            // after it. Reading just the beginning would therefore find the folder, but the
            // expected answer is to pass over the whole file for its size.
            s.sandbox.write_library_list({ s.l1.listed(), s.l2.listed() });
            SteamSandbox::write_manifest(
                s.l1.files(), kApp, SteamSandbox::manifest_body(kApp, "Huge") + std::string(5 << 20, ' '));
            s.l2.holds("Small");
            return game_in(s.l2.as_found(), "Small");
        } },
    { "OwnLibraryWithoutLibraryList",
        [](Scene &s) -> std::optional<std::string> {
            s.own_holds("Own Game");
            return game_in(s.sandbox.own_library(), "Own Game");
        } },
    { "ListedLibraryOnAnotherDriveHasItsEscapesUndone",
        [](Scene &s) -> std::optional<std::string> {
            // The expected path is put together from the unescaped folder. Were the escapes left
            // in, the doubled backslashes of a Windows path would show up in the answer.
            s.sandbox.write_library_list({ SteamSandbox::escaped(s.sandbox.steam()), s.l1.listed() });
            s.l1.holds("Game");
            return game_in(s.l1.folder + sep() + "steamapps", "Game");
        } },
    // On Linux one folder whose name holds a backslash; on Windows two folders.
    { "LibraryWithABackslash",
        [](Scene &s) -> std::optional<std::string> {
            // The C++ literal holds one backslash and listed() doubles it, so the search has to
            // undo exactly one level of escaping.
            const Library odd { s.sandbox.other_drive("Hry\\Steam") };
            s.sandbox.write_library_list({ odd.listed() });
            odd.holds("Game");
            return game_in(odd.folder + sep() + "steamapps", "Game");
        } },
    { "LibraryListBefore2021",
        [](Scene &s) -> std::optional<std::string> {
            // In this form a numbered key holds the path directly, with no section and no "path"
            // key. The two other keys also have plain values, which must not be taken for
            // libraries. The game is only in library 2, so reading has to go on past the first
            // number.
            write_file(join(s.sandbox.own_library(), "libraryfolders.vdf"),
                "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1612345678\"\n\t\"ContentStatsID\"\t\t\"-"
                "51267\"\n"
                "\t\"1\"\t\t\""
                    + s.l1.listed() + "\"\n\t\"2\"\t\t\"" + s.l2.listed() + "\"\n}\n");
            s.l2.holds("Old Form");
            return game_in(s.l2.as_found(), "Old Form");
        } },
    { "CommentedOutLibraryIsNotSearched",
        [](Scene &s) -> std::optional<std::string> {
            // The commented library comes first and holds the game, so a reader that ignored the
            // comment marks would answer "Commented".
            write_file(join(s.sandbox.own_library(), "libraryfolders.vdf"),
                "\"libraryfolders\"\n{\n//\t\"1\" { \"path\" \"" + s.l1.listed() + "\" }\n\t\"2\" { \"path\" \""
                    + s.l2.listed() + "\" }\n}\n");
            s.l1.holds("Commented");
            s.l2.holds("Real");
            return game_in(s.l2.as_found(), "Real");
        } },
    { "EscapedOwnFolderListedAgainStillLosesToOwnLibrary",
        [](Scene &s) -> std::optional<std::string> {
            // Steam's own folder appears in its own list as well; that must neither hide the own
            // library nor move it behind l1.
            s.sandbox.write_library_list({ SteamSandbox::escaped(s.sandbox.steam()), s.l1.listed() });
            s.own_holds("Own");
            s.l1.holds("Other");
            return game_in(s.sandbox.own_library(), "Own");
        } },
    { "EarlierListedLibraryWins",
        [](Scene &s) -> std::optional<std::string> {
            // Listed in reverse, so that the order of the list decides and not the name or the
            // order of creation.
            s.sandbox.write_library_list({ s.l2.listed(), s.l1.listed() });
            s.l1.holds("In 1");
            s.l2.holds("In 2");
            return game_in(s.l2.as_found(), "In 2");
        } },
    { "OwnLibraryBeatsListedOnes",
        [](Scene &s) -> std::optional<std::string> {
            // The own library is absent from the list and still goes first.
            s.sandbox.write_library_list({ s.l1.listed() });
            s.l1.holds("Listed");
            s.own_holds("Own");
            return game_in(s.sandbox.own_library(), "Own");
        } },
    { "DeletedGameFolderIsStillReported",
        [](Scene &s) -> std::optional<std::string> {
            s.sandbox.write_library_list({ s.l1.listed() });
            s.l1.holds("Gone");
            // The folder is made and then removed while the manifest stays: the manifest alone
            // decides, and whether the folder exists is left to the caller.
            make_folder(game_in(s.l1.files(), "Gone"));
            std::filesystem::remove_all(platform::path_from_utf8(game_in(s.l1.files(), "Gone")));
            return game_in(s.l1.as_found(), "Gone");
        } },
    { "InstallDirInAnotherLetterCaseIsRead",
        [](Scene &s) -> std::optional<std::string> {
            s.sandbox.write_library_list({ s.l1.listed(), s.l2.listed() });
            // The key is spelled InstallDir here. A comparison that minds letter case would miss
            // it and answer with "Second" from the next library.
            SteamSandbox::write_manifest(s.l1.files(), kApp, "\"AppState\"\n{\n\t\"InstallDir\"\t\t\"Right\"\n}\n");
            s.l2.holds("Second");
            return game_in(s.l1.as_found(), "Right");
        } },
    { "EmptyPathValueAddsNoLibrary",
        [](Scene &s) -> std::optional<std::string> {
            // The empty entry comes first, so it must be dropped without ending the reading of the
            // list.
            s.sandbox.write_library_list({ "", s.l1.listed() });
            s.l1.holds("Game");
            return game_in(s.l1.as_found(), "Game");
        } },
    { "EmptyInstallDirPassesTheLibraryOver",
        [](Scene &s) -> std::optional<std::string> {
            s.sandbox.write_library_list({ s.l1.listed(), s.l2.listed() });
            s.l1.holds("");
            s.l2.holds("Second");
            return game_in(s.l2.as_found(), "Second");
        } },
    { "FirstInstallDirOfAManifestWins",
        [](Scene &s) -> std::optional<std::string> {
            // The first key and its value stand on separate lines, so a line break between them
            // has to count as plain white space; the repeated key must not replace the first
            // value.
            SteamSandbox::write_manifest(s.sandbox.own_library(), kApp,
                "\"AppState\"\n{\n\t\"installdir\"\n\t\t\"First\"\n\t\"installdir\"\t\"Second\"\n}\n");
            return game_in(s.sandbox.own_library(), "First");
        } },
    { "UnreadableLibraryListCountsAsAbsent",
        [](Scene &s) -> std::optional<std::string> {
            // A folder in the file's place cannot be read as a file by any user, whereas removed
            // permissions would not stop root. The game is in l1, but with the list unreadable
            // nothing leads there, hence no answer.
            make_folder(join(s.sandbox.own_library(), "libraryfolders.vdf"));
            s.l1.holds("Game");
            return std::nullopt;
        } },
    { "UnreadableManifestPassesTheLibraryOver",
        [](Scene &s) -> std::optional<std::string> {
            s.sandbox.write_library_list({ s.l1.listed(), s.l2.listed() });
            // The same trick as with the library list: a folder under the manifest's name makes
            // reading fail, and the search must go on to l2.
            make_folder(SteamSandbox::manifest_path(s.l1.files(), kApp));
            s.l2.holds("Readable");
            return game_in(s.l2.as_found(), "Readable");
        } },
    { "LibraryListThatIsNotUtf8IsRead",
        [](Scene &s) -> std::optional<std::string> {
            // The byte 0xff never occurs in UTF-8. It stands in the label, so the path beside it
            // must survive, and the list must not be thrown away as a whole.
            write_file(join(s.sandbox.own_library(), "libraryfolders.vdf"),
                "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + s.l1.listed()
                    + "\"\n\t\t\"label\"\t\t\"Disk \xff\"\n\t}\n}\n");
            s.l1.holds("Game");
            return game_in(s.l1.as_found(), "Game");
        } },
    { "ManifestThatIsNotUtf8IsRead",
        [](Scene &s) -> std::optional<std::string> {
            s.sandbox.write_library_list({ s.l1.listed(), s.l2.listed() });
            // 0xc3 opens a two-byte character and 0x28 cannot continue it. The broken text is in a
            // comment before the first section, and the folder after it must still be found.
            SteamSandbox::write_manifest(
                s.l1.files(), kApp, SteamSandbox::manifest_body(kApp, "Game").insert(0, "// Hra \xc3\x28 \xff\n"));
            s.l2.holds("Second");
            return game_in(s.l1.as_found(), "Game");
        } },
    { "ManifestCutBeforeItsFolderPassesTheLibraryOver",
        [](Scene &s) -> std::optional<std::string> {
            s.sandbox.write_library_list({ s.l1.listed(), s.l2.listed() });
            const std::string body = SteamSandbox::manifest_body(kApp, "Cut");
            // Keeps eight characters from the key's opening quote on, so the file ends in "install
            // with the quote never closed. Neither key nor value is complete, and the search
            // passes on to l2.
            SteamSandbox::write_manifest(s.l1.files(), kApp, body.substr(0, body.find("\"installdir\"") + 8));
            s.l2.holds("Whole");
            return game_in(s.l2.as_found(), "Whole");
        } },
    { "CzechInstallFolderSurvives",
        [](Scene &s) -> std::optional<std::string> {
            s.sandbox.write_library_list({ s.l1.listed() });
            s.l1.holds("Příliš žluťoučký kůň");
            return game_in(s.l1.as_found(), "Příliš žluťoučký kůň");
        } },
    { "ListedLibraryThatIsNotThereIsPassedOver",
        [](Scene &s) -> std::optional<std::string> {
            // Unlike l1 and l2 this library gets no steamapps folder. It is listed first, so its
            // absence must not end the search.
            const Library detached { s.sandbox.other_drive("Odpojený disk") };
            s.sandbox.write_library_list({ detached.listed(), s.l1.listed() });
            s.l1.holds("Game");
            return game_in(s.l1.as_found(), "Game");
        } },
    { "OtherAppsManifestsDoNotCount",
        [](Scene &s) -> std::optional<std::string> {
            // One id is the wanted one with a further 0, the other is it without its last 0. A
            // match on only part of the id would take one of them for the game.
            SteamSandbox::write_manifest(
                s.sandbox.own_library(), "41847800", SteamSandbox::manifest_body("41847800", "Longer Id"));
            SteamSandbox::write_manifest(
                s.sandbox.own_library(), "418478", SteamSandbox::manifest_body("418478", "Short"));
            return std::nullopt;
        } },
    { "SteamNotRecordedEvenWithItsFilesOnDisk",
        [](Scene &s) -> std::optional<std::string> {
            s.own_holds("Game");
            s.sandbox.write_library_list({ s.l1.listed() });
            s.l1.holds("Game");
            // Manifests and list stay in place; only the record of Steam goes, so the empty answer
            // can come from nothing else.
            s.sandbox.unregister_steam();
            return std::nullopt;
        } },
};

INSTANTIATE_TEST_SUITE_P(Cases, Discovery, testing::ValuesIn(kDiscoveryCases),
    [](const testing::TestParamInfo<DiscoveryCase> &info) { return info.param.name; });

// The path saved on the settings page, in each form it may take.
enum class Form { steamapps, library_folder, steam_folder };

// The flags choose which places hold the game; the saved folder holds it in every case, so the
// expected value shows which place wins.
struct OverrideCase {
    const char *name;
    Form form;
    // false removes Steam's record, which leaves the override as the only way to a library.
    bool steam_recorded;
    bool own_library_holds_game;
    bool listed_library_holds_game;
    bool saved; // false: the saved path is empty
    // none means that no game may be found, although the folder on disk holds it.
    enum { none, override_library, own_library, listed_library } expected;
};

class Override : public SteamTest, public testing::WithParamInterface<OverrideCase>
{
};

TEST_P(Override, IsSearchedAfterSteamsOwnLibraries)
{
    const OverrideCase &c = GetParam();
    const std::string folder = scene->sandbox.other_drive("Vlastní Steam");
    make_folder(join(folder, "steamapps"));
    // Adds what sets a Steam folder apart from a plain library folder; both are saved by their own
    // path and must lead to the steamapps inside.
    if (c.form == Form::steam_folder) {
        write_file(join(folder, "steam.exe"), "MZ");
        make_folder(join(folder, "config"));
    }
    // Written in all cases, even where another library is to win: those then prove the order and
    // not merely that the override was empty.
    SteamSandbox::write_manifest(join(folder, "steamapps"), kApp, SteamSandbox::manifest_body(kApp, "Saved"));
    if (c.own_library_holds_game)
        scene->own_holds("Own");
    // Without this flag no library list is written at all, so l1 stays unknown to the search.
    if (c.listed_library_holds_game) {
        scene->sandbox.write_library_list({ scene->l1.listed() });
        scene->l1.holds("Listed");
    }
    if (!c.steam_recorded)
        scene->sandbox.unregister_steam();

    // Only the first form saves the steamapps folder itself; the others save its parent, and the
    // search has to add the last step.
    const std::string saved = c.form == Form::steamapps ? join(folder, "steamapps") : folder;
    set_steam_path_override(c.saved ? saved : std::string());
    // The saved text must come back unchanged, in the form it was given, whatever the search makes
    // of it.
    EXPECT_EQ(steam_path_override(), c.saved ? saved : std::string());

    std::optional<std::string> expected;
    if (c.expected == OverrideCase::override_library)
        expected = game_in(join(folder, "steamapps"), "Saved");
    else if (c.expected == OverrideCase::own_library)
        expected = game_in(scene->sandbox.own_library(), "Own");
    else if (c.expected == OverrideCase::listed_library)
        expected = game_in(scene->l1.as_found(), "Listed");
    EXPECT_EQ(find_steam_game(std::string(kApp)), expected);
}

// The first three rows check each form with no Steam recorded; the next adds a Steam that lacks
// the game. In the two after it Steam has the game too and must win. The last row leaves the path
// empty and expects nothing.
const OverrideCase kOverrideCases[] = {
    { "SteamappsFolderAlone", Form::steamapps, false, false, false, true, OverrideCase::override_library },
    { "LibraryFolderAlone", Form::library_folder, false, false, false, true, OverrideCase::override_library },
    { "SteamFolderAlone", Form::steam_folder, false, false, false, true, OverrideCase::override_library },
    { "AfterSteamsLibrariesWithoutTheGame", Form::library_folder, true, false, false, true,
        OverrideCase::override_library },
    { "SteamsOwnLibraryComesFirst", Form::steamapps, true, true, false, true, OverrideCase::own_library },
    { "ListedLibrariesComeFirst", Form::steam_folder, true, false, true, true, OverrideCase::listed_library },
    { "EmptyMeansNone", Form::library_folder, false, false, false, false, OverrideCase::none },
};

INSTANTIATE_TEST_SUITE_P(Cases, Override, testing::ValuesIn(kOverrideCases),
    [](const testing::TestParamInfo<OverrideCase> &info) { return info.param.name; });

class SteamState : public SteamTest, public testing::WithParamInterface<SteamStateCase>
{
};

// Steam's own manifest, with the installed build and a state, in the second listed library.
TEST_P(SteamState, ManifestStateAndBuildAreRead)
{
    scene->sandbox.write_library_list({ scene->l1.listed() });
    SteamSandbox::write_manifest(
        scene->l1.files(), kApp, SteamSandbox::manifest_body(kApp, "Game", GetParam().flags, "20984512"));
    const auto app = find_steam_app(std::string(kApp));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->folder, game_in(scene->l1.as_found(), "Game"));
    // The two lookups must agree, or a caller could check the state of one folder and work in
    // another.
    EXPECT_EQ(app->folder, find_steam_game(std::string(kApp)));
    EXPECT_EQ(app->buildid, "20984512");
    EXPECT_EQ(steam_is_busy(app->state_flags), GetParam().busy);
}

INSTANTIATE_TEST_SUITE_P(Cases, SteamState, testing::ValuesIn(kSteamStateCases),
    [](const testing::TestParamInfo<SteamStateCase> &info) { return info.param.name; });

// Manifests in forms other than the one manifest_body writes: whatever the form, an update
// running never reads as at rest.
struct ManifestFormCase {
    const char *name;
    // The whole manifest. Every body has to name the folder "Game", since the test expects that
    // folder whatever the form.
    std::string body;
    // Empty where the body has no build of its own; a build inside a nested section does not
    // count.
    std::optional<std::string> buildid;
    bool busy;
};

class ManifestForm : public SteamTest, public testing::WithParamInterface<ManifestFormCase>
{
};

TEST_P(ManifestForm, StateAndBuildAreRead)
{
    SteamSandbox::write_manifest(scene->sandbox.own_library(), kApp, GetParam().body);
    const auto app = find_steam_app(std::string(kApp));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->folder, game_in(scene->sandbox.own_library(), "Game"));
    EXPECT_EQ(app->buildid, GetParam().buildid);
    EXPECT_EQ(steam_is_busy(app->state_flags), GetParam().busy);
}

// Every row must read as busy, and several hold a tempting 4 in the wrong place: in a comment, in
// a depot's section, as a second value. With the depot, 260 and build 2 count, not the nested 4
// and 1. A state that cannot be read counts as busy as well: one row makes it a section, another
// gives it twenty digits, more than 64 bits can hold.
const ManifestFormCase kManifestForms[] = {
    { "StateFlagsInOtherCase", "\"AppState\"\n{\n\t\"stateflags\"\t\t\"1026\"\n\t\"installdir\"\t\t\"Game\"\n}\n",
        std::nullopt, true },
    { "Unquoted", "AppState\n{\n\tStateFlags 1026\n\tinstalldir Game\n\tbuildid 20984512\n}\n", "20984512", true },
    { "CommentedOutStateBeforeTheReal",
        "\"AppState\"\n{\n//\t\"StateFlags\"\t\t\"4\"\n\t\"StateFlags\"\t\t\"1026\"\n\t\"installdir\"\t\t\"Game\"\n}\n",
        std::nullopt, true },
    { "StateOfADepotIsNotTheGames",
        "\"AppState\"\n{\n\t\"InstalledDepots\"\n\t{\n\t\t\"1\" { \"StateFlags\" \"4\" \"buildid\" \"1\" }\n\t}\n"
        "\t\"StateFlags\"\t\t\"260\"\n\t\"installdir\"\t\t\"Game\"\n\t\"BuildID\"\t\t\"2\"\n}\n",
        "2", true },
    { "StateFlagsASection", "\"AppState\" { \"StateFlags\" { \"4\" \"4\" } \"installdir\" \"Game\" }", std::nullopt,
        true },
    { "StateFlagsTooLong", "\"AppState\" { \"StateFlags\" \"44444444444444444444\" \"installdir\" \"Game\" }",
        std::nullopt, true },
    { "FirstOfTwoStatesWins", "\"AppState\" { \"StateFlags\" \"1028\" \"StateFlags\" \"4\" \"installdir\" \"Game\" }",
        std::nullopt, true },
};

INSTANTIATE_TEST_SUITE_P(Cases, ManifestForm, testing::ValuesIn(kManifestForms),
    [](const testing::TestParamInfo<ManifestFormCase> &info) { return info.param.name; });

TEST_F(SteamTest, ManifestWithoutBuildHasNone)
{
    scene->own_holds("Game");
    const auto app = find_steam_app(std::string(kApp));
    ASSERT_TRUE(app);
    // A missing build is no value, not an empty text, so a caller can tell it from one that was
    // read.
    EXPECT_EQ(app->buildid, std::nullopt);
    EXPECT_EQ(app->state_flags, 4u);
}

// One library in many spellings (a trailing separator, "." steps, doubled separators, a link to
// it) is one library: searched once, and its folder looked into once.
TEST_F(SteamTest, OneLibraryInManySpellingsIsListedOnce)
{
    // Hides the helper sep() within this test. The cast is needed because the separator is a wide
    // character on Windows.
    const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
    const std::string folder = scene->l1.folder;
    // After the plain path come l1 with a trailing separator, with a "." step, Steam's own folder,
    // and l1 reached by going up and back down by its name. l2 stands last to show that the
    // repeats do not end the reading.
    std::vector<std::string> listed = { scene->l1.listed(), SteamSandbox::escaped(folder + sep),
        SteamSandbox::escaped(folder + sep + "." + sep), SteamSandbox::escaped(scene->sandbox.steam()),
        SteamSandbox::escaped(join(join(folder, ".."), std::filesystem::path(folder).filename().string())),
        scene->l2.listed() };
    const std::string link = join(scene->sandbox.root(), "odkaz");
    std::error_code error;
    std::filesystem::create_directory_symlink(platform::path_from_utf8(folder), platform::path_from_utf8(link), error);
    // Creating a link may be refused, on Windows for lack of the right to do so. The list then
    // just has one spelling fewer and the expected result stays the same.
    if (!error)
        listed.push_back(SteamSandbox::escaped(link));
    scene->sandbox.write_library_list(listed);
    // Order and spelling count too: the own library leads although it is listed fourth, and l1
    // appears as it was first listed.
    EXPECT_EQ(steam_libraries(),
        (std::vector<std::string> { scene->sandbox.own_library(), scene->l1.files(), scene->l2.files() }));
}

// Job threads search while the settings page saves a new path.
TEST_F(SteamTest, OverrideChangesWhileOtherThreadsSearch)
{
    // With no Steam recorded, each answer depends on the override alone.
    scene->sandbox.unregister_steam();
    scene->l1.holds("One");
    scene->l2.holds("Two");
    const std::string one = game_in(scene->l1.files(), "One");
    const std::string two = game_in(scene->l2.files(), "Two");
    // Set before the thread starts; otherwise the first search could meet an empty override, find
    // nothing and be counted as unexpected.
    set_steam_path_override(scene->l1.files());

    std::atomic<bool> stop { false };
    std::thread saver([&] {
        // Even rounds save l2 by its steamapps folder, odd ones l1 by its parent, so both the text
        // and its form change under the searching thread.
        for (int i = 0; !stop; ++i)
            set_steam_path_override(i % 2 ? scene->l1.folder : scene->l2.files());
    });
    int unexpected = 0;
    for (int i = 0; i < 300; ++i) {
        const auto found = find_steam_game(std::string(kApp));
        // Either library is right, depending on the moment. A path mixed from two saves, or none,
        // matches neither and is counted.
        if (found != one && found != two)
            ++unexpected;
    }
    stop = true;
    // The flag has to be set first, or this would wait forever. Once joined, the thread can no
    // longer save a path after TearDown has cleared it.
    saver.join();
    EXPECT_EQ(unexpected, 0);
}

} // namespace
