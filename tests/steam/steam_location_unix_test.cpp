// Where Steam lives on Linux: its usual folders, in their order.
#include "platform/steam_root.h"
#include "steam/discovery.h"
#include "steam_sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace test_support;

namespace {

constexpr std::string_view kApp = "3317990";

// One installation to lay out on disk and the Steam folder that must be found in it. The order of
// folders is the order of creation, not the order of preference, which lets a case list a later
// place first.
struct LocationCase {
    const char *name;
    // Folders relative to HOME ("$XDG/..." relative to XDG_DATA_HOME) that get a steamapps
    // folder with the game; "link:" makes the folder a link to a Steam folder elsewhere, "bare:"
    // a folder without steamapps.
    std::vector<std::string> folders;
    std::optional<std::string> xdg_data_home; // relative to the temporary root unless absolute-looking
    // How the steamapps folder is written on disk; the same spelling must come back in the game's
    // path.
    std::string spelling;
    // Without a value, neither a Steam folder nor the game may be found.
    std::optional<std::string> expected; // the folder that wins, as listed
};

// Empty because the test body builds its own sandbox. Its instances are registered as
// Cases/SteamLocation, apart from the plain SteamLocation test below.
class SteamLocation : public testing::TestWithParam<LocationCase>
{
};

TEST_P(SteamLocation, FirstUsualFolderHoldingSteamappsWins)
{
    const LocationCase &c = GetParam();
    SteamSandbox sandbox;
    const std::string home = join(sandbox.root(), "home");
    make_folder(home);
    ScopedEnv home_env("HOME", home);
    std::string data_home;
    std::optional<std::string> xdg;
    if (c.xdg_data_home) {
        // A value beginning with "relative" is passed on as written, and other values are placed
        // under the sandbox: "data" becomes the root followed by /data. Without a value, xdg stays
        // empty and data_home is an empty string, so a "$XDG/" folder needs a case that sets this
        // field.
        xdg = c.xdg_data_home->starts_with("relative") ? *c.xdg_data_home : join(sandbox.root(), *c.xdg_data_home);
        data_home = *xdg;
    }
    ScopedEnv xdg_env("XDG_DATA_HOME", xdg);

    // Turns a listed folder into a full path, both for creating it and for the expected result.
    // "$XDG/" is five characters, so "$XDG/Steam" leaves "Steam" to be joined to data_home.
    const auto full = [&](const std::string &folder) {
        return folder.starts_with("$XDG/") ? join(data_home, folder.substr(5)) : join(home, folder);
    };
    for (const std::string &entry : c.folders) {
        if (entry.starts_with("bare:")) {
            // The config folder makes the Steam folder exist while it still has no steamapps, so
            // existence alone must not be enough to win.
            make_folder(join(full(entry.substr(5)), "config"));
            continue;
        }
        const bool link = entry.starts_with("link:");
        const std::string folder = full(link ? entry.substr(5) : entry);
        std::string real = folder;
        if (link) {
            // The link is made before its target exists, which symbolic links allow; its parent
            // folder must exist first, though. The manifest is then written through the real path.
            real = join(sandbox.root(), "elsewhere/Steam");
            std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
            std::filesystem::create_directory_symlink(real, folder);
        }
        SteamSandbox::write_manifest(join(real, c.spelling), kApp, SteamSandbox::manifest_body(kApp, "Game"));
    }

    const auto steam = platform::steam_install_path();
    if (!c.expected) {
        EXPECT_EQ(steam, std::nullopt);
        EXPECT_EQ(find_steam_game(std::string(kApp)), std::nullopt);
        return;
    }
    // The answer is compared as text, so a linked folder must be reported by the link's own path
    // and not by the place it points to.
    EXPECT_EQ(steam, full(*c.expected));
    EXPECT_EQ(find_steam_game(std::string(kApp)), full(*c.expected) + "/" + c.spelling + "/common/Game");
}

// These strings must stay above the table, which copies them during the same file's
// initialisation, in order of definition.
const std::string kFlatpak = ".var/app/com.valvesoftware.Steam/.local/share/Steam";
const std::string kSnap = "snap/steam/common/.local/share/Steam";

// "EarlierPlaceWins" creates Snap, then Flatpak, then .steam/root and expects the last one, so
// creation order cannot pass for preference.
const LocationCase kLocationCases[] = {
    { "SteamLinkInDotSteam", { "link:.steam/steam" }, std::nullopt, "steamapps", ".steam/steam" },
    { "DotSteamRoot", { ".steam/root" }, std::nullopt, "steamapps", ".steam/root" },
    { "XdgDataHome", { "$XDG/Steam" }, "data", "steamapps", "$XDG/Steam" },
    { "DefaultDataHome", { ".local/share/Steam" }, std::nullopt, "steamapps", ".local/share/Steam" },
    { "RelativeXdgDataHomeIsIgnored", { ".local/share/Steam" }, "relative/data", "steamapps", ".local/share/Steam" },
    { "SetXdgDataHomeReplacesTheDefault", { ".local/share/Steam" }, "data", "steamapps", std::nullopt },
    { "DebianInstallation", { ".steam/debian-installation" }, std::nullopt, "steamapps", ".steam/debian-installation" },
    { "Flatpak", { kFlatpak }, std::nullopt, "steamapps", kFlatpak },
    { "Snap", { kSnap }, std::nullopt, "steamapps", kSnap },
    { "EarlierPlaceWins", { kSnap, kFlatpak, ".steam/root" }, std::nullopt, "steamapps", ".steam/root" },
    { "XdgBeforeDebianAndFlatpak", { kFlatpak, ".steam/debian-installation", "$XDG/Steam" }, "data", "steamapps",
        "$XDG/Steam" },
    { "FolderWithoutSteamappsIsSkipped", { "bare:.steam/steam", kFlatpak }, std::nullopt, "steamapps", kFlatpak },
    { "SteamAppsInCapitals", { ".local/share/Steam" }, std::nullopt, "SteamApps", ".local/share/Steam" },
    { "NoSteamAnywhere", { "bare:.steam/root" }, std::nullopt, "steamapps", std::nullopt },
};

INSTANTIATE_TEST_SUITE_P(Cases, SteamLocation, testing::ValuesIn(kLocationCases),
    [](const testing::TestParamInfo<LocationCase> &info) { return info.param.name; });

TEST(SteamLocation, ListedLibrariesAndTheSavedPathMaySpellSteamappsAnyWay)
{
    SteamSandbox sandbox;
    sandbox.register_steam();
    // Steam's own folder spells it one way, each library another.
    std::filesystem::rename(
        platform::path_from_utf8(sandbox.own_library()), platform::path_from_utf8(join(sandbox.steam(), "SteamApps")));
    // The rename above throws when its source is missing, so the library folder must already be on
    // disk by then.
    const std::string own = join(sandbox.steam(), "SteamApps");
    const std::string listed = sandbox.other_drive("Library");
    const std::string saved = sandbox.other_drive("Saved");
    write_file(join(own, "libraryfolders.vdf"), "\"libraryfolders\" { \"0\" { \"path\" \"" + listed + "\" } }");
    SteamSandbox::write_manifest(join(listed, "steamApps"), kApp, SteamSandbox::manifest_body(kApp, "Listed"));
    // The two games are in different libraries: one is reached through the list in Steam's own
    // folder, the other through the saved path. Neither lookup can succeed by way of the other's
    // library.
    SteamSandbox::write_manifest(join(saved, "STEAMAPPS"), "42", SteamSandbox::manifest_body("42", "Saved"));
    set_steam_path_override(saved);

    EXPECT_EQ(find_steam_game(std::string(kApp)), listed + "/steamApps/common/Listed");
    EXPECT_EQ(find_steam_game("42"), saved + "/STEAMAPPS/common/Saved");
    // The override is set by a free function and not by the sandbox, so it is cleared here. The
    // checks above use EXPECT, which lets a failed one still reach this line.
    set_steam_path_override({});
}

} // namespace
