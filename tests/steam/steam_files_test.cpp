// Steam's files as Steam writes them: tabs between key and value, escaped backslashes, the
// current and the pre-2021 library list, and a manifest during an update.

#include "steam/discovery.h"
#include "steam/steam_registry.h"
#include "steam_sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace test_support;

// GoogleTest finds PrintTo by argument-dependent lookup, so a failed comparison shows the ids and
// not raw bytes. The record of kRegistry prints as "{4184780; 1245620 4184780 }", and one with
// nothing running as "{-; }".
void PrintTo(const SteamRunningRecord &record, std::ostream *out)
{
    *out << "{" << record.running_app_id.value_or("-") << ";";
    for (const std::string &app : record.running_apps)
        *out << " " << app;
    *out << " }";
}

namespace {

// A raw string, so the doubled backslashes are the file's own bytes: "\\\\NAS\\hry" there means
// \\NAS\hry. The "apps" blocks also hold numbers with values, like the old form's entries, yet
// none of those values may be listed as a path.
constexpr const char *kWindowsLibraryList = R"("libraryfolders"
{
	"0"
	{
		"path"		"C:\\Program Files (x86)\\Steam"
		"label"		""
		"contentid"		"4630158251462719712"
		"totalsize"		"0"
		"update_clean_bytes_tally"		"2797343442"
		"time_last_update_verified"		"1716990153"
		"apps"
		{
			"228980"		"370925856"
			"1245620"		"64424520512"
		}
	}
	"1"
	{
		"path"		"D:\\SteamLibrary"
		"label"		"Hry – disk D"
		"contentid"		"2387145602914447371"
		"totalsize"		"1000202039296"
		"update_clean_bytes_tally"		"0"
		"time_last_update_verified"		"0"
		"apps"
		{
			"4184780"		"1843910"
		}
	}
	"2"
	{
		"path"		"\\\\NAS\\hry\\SteamLibrary"
		"label"		""
		"contentid"		"8145230086402261744"
		"totalsize"		"0"
		"apps"
		{
		}
	}
}
)";

// The second path holds escaped quotes and an escaped backslash, so a reader that stops at the
// first quote after the opening one loses its end. The first 200 characters also serve the cut
// case below: they end inside entry "0", after its path and before the second library.
constexpr const char *kLinuxLibraryList = R"("libraryfolders"
{
	"0"
	{
		"path"		"/home/jana/.local/share/Steam"
		"label"		""
		"contentid"		"7193560528306950402"
		"totalsize"		"0"
		"update_clean_bytes_tally"		"0"
		"time_last_update_corruption"		"0"
		"apps"
		{
			"228980"		"370925856"
			"1493710"		"1178813926"
		}
	}
	"1"
	{
		"path"		"/run/media/jana/Hry \"Steam\" \\ ext4"
		"label"		"Externí disk"
		"contentid"		"6044563830413394617"
		"totalsize"		"2000396746752"
		"update_clean_bytes_tally"		"0"
		"time_last_update_corruption"		"0"
		"apps"
		{
			"4184780"		"1843910"
		}
	}
}
)";

// The form Steam wrote before 2021: the numbers' values are the paths.
constexpr const char *kOldLibraryList = R"("LibraryFolders"
{
	"TimeNextStatsReport"		"1612345678"
	"ContentStatsID"		"-5126735830133617433"
	"1"		"D:\\SteamLibrary"
	"2"		"E:\\Hry\\Steam"
}
)";

struct LibraryListCase {
    // Becomes the end of the test's name, so it must be unique in the table and free of spaces and
    // punctuation.
    const char *name;
    std::string text;
    // The paths with their escapes undone, in the file's order; the vectors are compared element
    // by element, so order counts.
    std::vector<std::string> paths;
};

// Without this, GoogleTest would print the parameter as the bytes of the struct.
void PrintTo(const LibraryListCase &c, std::ostream *out)
{
    *out << c.name;
}

// The instantiated suite is named Cases/LibraryList, so the plain TEST(LibraryList, ...) below is
// a separate suite and does not use this fixture.
class LibraryList : public testing::TestWithParam<LibraryListCase>
{
};

TEST_P(LibraryList, ListsThePathsSteamMeans)
{
    EXPECT_EQ(listed_library_paths(GetParam().text), GetParam().paths);
}

// The cut test below picks "Windows", "Linux" and "Before2021" by these names; renaming one here
// would drop it from that test without any failure.
const LibraryListCase kLibraryLists[] = {
    { "Windows", kWindowsLibraryList,
        { R"(C:\Program Files (x86)\Steam)", R"(D:\SteamLibrary)", R"(\\NAS\hry\SteamLibrary)" } },
    { "Linux", kLinuxLibraryList, { "/home/jana/.local/share/Steam", R"(/run/media/jana/Hry "Steam" \ ext4)" } },
    { "Before2021", kOldLibraryList, { R"(D:\SteamLibrary)", R"(E:\Hry\Steam)" } },
    { "LabelNotUtf8",
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/srv/hry\"\n\t\t\"label\"\t\t\"Disk \xff\"\n\t}\n}\n",
        { "/srv/hry" } },
    { "PathNotUtf8KeptAsItIs", "\"libraryfolders\" { \"0\" { \"path\" \"/srv/hry-\xe8\" } }", { "/srv/hry-\xe8" } },
    { "CommentedOutLibrary",
        "\"libraryfolders\"\n{\n//\t\"0\" { \"path\" \"/old\" }\n\t\"1\" { \"path\" \"/new\" // moved\n }\n}\n",
        { "/new" } },
    { "KeysInOtherCaseAndBare", "LIBRARYFOLDERS { 0 { PATH /srv/a } 1 { Path \"/srv/b\" } }", { "/srv/a", "/srv/b" } },
    { "RepeatedNumberFirstWins", "\"libraryfolders\" { \"0\" { \"path\" \"/first\" } \"0\" { \"path\" \"/second\" } }",
        { "/first" } },
    { "EntryWithoutPathOrEmptyPath",
        "\"libraryfolders\" { \"0\" { \"label\" \"x\" } \"1\" { \"path\" \"\" } \"2\" \"\" }", {} },
    { "PathsOutsideTheListDoNotCount",
        "\"other\" { \"0\" { \"path\" \"/x\" } } \"libraryfolders\" { \"apps\" { \"path\" \"/y\" } }", {} },
    { "CutFileKeepsTheLibrariesBeforeTheCut", std::string(kLinuxLibraryList).substr(0, 200),
        { "/home/jana/.local/share/Steam" } },
};

INSTANTIATE_TEST_SUITE_P(Cases, LibraryList, testing::ValuesIn(kLibraryLists),
    [](const testing::TestParamInfo<LibraryListCase> &info) { return info.param.name; });

// Steam's reader keeps what it read before a break: a file cut anywhere (a full disk, a crash
// while Steam wrote it) still lists every library whose path came before the cut.
TEST(LibraryList, EveryCutKeepsTheLibrariesBeforeIt)
{
    // Turns a path back into the form it has in the file, a backslash before each backslash and
    // quote: D:\SteamLibrary becomes D:\\SteamLibrary. Without it the search below would miss
    // every path that holds either character.
    const auto escaped = [](const std::string &path) {
        std::string text;
        for (const char c : path) {
            if (c == '\\' || c == '"')
                text += '\\';
            text += c;
        }
        return text;
    };
    for (const auto &c : kLibraryLists) {
        // Compared as string_view, since != on two char pointers would compare addresses. The
        // short cases stay out because the search needs each path quoted in the text, and a bare
        // one such as /srv/a would fail it.
        if (c.name != std::string_view("Windows") && c.name != std::string_view("Linux")
            && c.name != std::string_view("Before2021"))
            continue;
        // Where each path's closing quote stands in the file.
        std::vector<std::size_t> ends;
        for (const std::string &path : c.paths) {
            const std::string quoted = '"' + escaped(path) + '"';
            const std::size_t at = c.text.find(quoted);
            ASSERT_NE(at, std::string::npos) << path;
            // Index of the closing quote. In the Linux list the first quoted path starts at 37 and
            // is 31 long, so its quote stands at 67 and a cut of 68 is the first to keep that
            // library.
            ends.push_back(at + quoted.size() - 1);
        }
        // Runs from the empty text to the whole file, both included.
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            std::vector<std::string> expected;
            for (std::size_t i = 0; i < c.paths.size(); ++i) {
                // Strictly less: a cut equal to the index leaves the closing quote out, and a path
                // without it is not listed.
                if (ends[i] < cut)
                    expected.push_back(c.paths[i]);
            }
            ASSERT_EQ(listed_library_paths(c.text.substr(0, cut)), expected) << c.name << " cut at " << cut;
        }
    }
}

// "name" and "installdir" differ on purpose of the check: only the latter is the folder.
// "StateFlags" stands before "installdir", which the cut test relies on to have cuts with the
// state read and the folder not.
constexpr const char *kManifestDuringUpdate = R"("AppState"
{
	"appid"		"4184780"
	"universe"		"1"
	"LauncherPath"		"C:\\Program Files (x86)\\Steam\\steam.exe"
	"name"		"Hra \"s uvozovkami\""
	"StateFlags"		"1026"
	"installdir"		"Hra s uvozovkami"
	"LastUpdated"		"1716990153"
	"LastPlayed"		"1716980000"
	"SizeOnDisk"		"1843910"
	"StagingSize"		"0"
	"buildid"		"20984512"
	"LastOwner"		"76561198000000000"
	"UpdateResult"		"0"
	"BytesToDownload"		"1024000"
	"BytesDownloaded"		"512000"
	"BytesToStage"		"2048000"
	"BytesStaged"		"0"
	"TargetBuildID"		"20990001"
	"AutoUpdateBehavior"		"0"
	"AllowOtherDownloadsWhileRunning"		"0"
	"ScheduledAutoUpdate"		"0"
	"InstalledDepots"
	{
		"4184781"
		{
			"manifest"		"5102850000000000000"
			"size"		"1843910"
		}
	}
	"UserConfig"
	{
		"language"		"english"
	}
	"MountedConfig"
	{
		"language"		"english"
	}
}
)";

TEST(Manifest, FolderOfARealManifest)
{
    EXPECT_EQ(manifest_install_folder(kManifestDuringUpdate), "Hra s uvozovkami");
    // Escapes are undone before the name is judged: "..\\x" is "..\x", two parts.
    EXPECT_EQ(manifest_install_folder("\"AppState\" { \"installdir\" \"..\\\\x\" }"), std::nullopt);
    // An escaped quote neither ends the value nor makes the folder name unacceptable.
    EXPECT_EQ(manifest_install_folder("\"AppState\" { \"installdir\" \"a\\\"b\" }"), "a\"b");
    // Only "AppState" is a manifest.
    EXPECT_EQ(manifest_install_folder("\"installdir\" \"Hra\""), std::nullopt);
}

// A break before the folder or the state leaves no game, and so never one at rest.
TEST(Manifest, CutBeforeTheFolderOrTheStateGivesNoGame)
{
    const std::string text = kManifestDuringUpdate;
    // The closing quotes of the two values.
    const std::size_t state_end = text.find("\"1026\"") + 5;
    // The opening quote plus 16 characters of text puts the closing quote 17 further on. The
    // "name" line cannot match, as its quotes are escaped in other places.
    const std::size_t folder_end = text.find("\"Hra s uvozovkami\"") + 17;
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        // Both closing quotes must lie before the cut; half a value counts as none.
        const bool both_read = cut > state_end && cut > folder_end;
        ASSERT_EQ(manifest_install_folder(text.substr(0, cut)),
            both_read ? std::optional<std::string>("Hra s uvozovkami") : std::nullopt)
            << "cut at " << cut;
    }
    // A doubled brace, a lost quote or a NUL after both still gives the game.
    for (const std::string &damage : { std::string("{ {"), std::string("\"x"), std::string(1, '\0') }) {
        std::string damaged = text;
        // Directly after the folder's closing quote, so both values are already complete when the
        // reader meets the damage.
        damaged.insert(folder_end + 1, damage);
        EXPECT_EQ(manifest_install_folder(damaged), "Hra s uvozovkami");
    }
}

// Game 4184780 is named by "RunningAppID" and by its own "Running"; 1245620 only by a lower-case
// "running"; 228980 has "0" and must not be listed.
constexpr const char *kRegistry = R"("Registry"
{
	"HKCU"
	{
		"Software"
		{
			"Valve"
			{
				"Steam"
				{
					"language"		"czech"
					"RunningAppID"		"4184780"
					"SourceModInstallPath"		"/home/jana/.local/share/Steam/steamapps/sourcemods"
					"AutoLoginUser"		"jana"
					"Apps"
					{
						"228980"
						{
							"installed"		"1"
							"Running"		"0"
							"Updating"		"0"
						}
						"4184780"
						{
							"installed"		"1"
							"Running"		"1"
							"Updating"		"0"
							"name"		"Hra"
						}
						"1245620"
						{
							"running"		"1"
						}
					}
				}
			}
		}
	}
}
)";

struct RegistryCase {
    const char *name;
    std::string text;
    // nullopt means no record could be read; an empty SteamRunningRecord means Steam's key was
    // read and no game runs.
    std::optional<SteamRunningRecord> record;
};

void PrintTo(const RegistryCase &c, std::ostream *out)
{
    *out << c.name;
}

class Registry : public testing::TestWithParam<RegistryCase>
{
};

TEST_P(Registry, RunningGames)
{
    EXPECT_EQ(read_registry_vdf(GetParam().text), GetParam().record);
}

// "Broken" ends inside the first app's "installed" key, after a complete "RunningAppID", and still
// expects nullopt: unlike a cut library list, a cut registry yields nothing of what came before.
// The expected apps of the first case are in ascending order, not in the file's.
const RegistryCase kRegistryCases[] = {
    { "AsSteamWritesIt", kRegistry, SteamRunningRecord { "4184780", { "1245620", "4184780" } } },
    { "NothingRunning",
        "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { \"RunningAppID\" \"0\" \"Apps\" { "
        "\"228980\" { \"Running\" \"0\" } } } } } } }",
        SteamRunningRecord {} },
    { "KeysInOtherCase",
        "registry { hkcu { software { valve { steam { runningappid 70 apps { 70 { RUNNING 1 } } } } } } }",
        SteamRunningRecord { "70", { "70" } } },
    { "CommentedOutRecord",
        "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" {\n//\"RunningAppID\" \"70\"\n} } } } }",
        SteamRunningRecord {} },
    { "NoSteamKey", "\"Registry\" { \"HKCU\" { \"Software\" { } } }", std::nullopt },
    { "Broken", std::string(kRegistry).substr(0, 300), std::nullopt },
};

INSTANTIATE_TEST_SUITE_P(Cases, Registry, testing::ValuesIn(kRegistryCases),
    [](const testing::TestParamInfo<RegistryCase> &info) { return info.param.name; });

#ifndef _WIN32
// The current user's file, found through HOME.
TEST(UserRegistry, ReadsTheUsersFile)
{
    SteamSandbox sandbox;
    const std::string home = join(sandbox.root(), "domov");
    // Declared after the sandbox, so HOME is restored before the sandbox is destroyed.
    const ScopedEnv env("HOME", home);
    // The folder does not exist yet: a missing file is no record, not an error. The same call must
    // then see the file written next, so an answer kept from this one would fail the test.
    EXPECT_EQ(read_user_registry_vdf(), std::nullopt);
    write_file(join(home, ".steam/registry.vdf"), kRegistry);
    EXPECT_EQ(read_user_registry_vdf(), (SteamRunningRecord { "4184780", { "1245620", "4184780" } }));
}
#endif

} // namespace
