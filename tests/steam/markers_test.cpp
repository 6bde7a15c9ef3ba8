#include "platform/paths.h"
#include "sandbox_test.h"
#include "steam/discovery.h"
#include "steam/markers.h"
#include "steam_sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Three files replaced in "Coffie Simulator_Data", three added to "CoffeeShop/Content/Paks".
const std::string kReplaceId = "coffie_simulator";
const std::string kPakId = "the_roast";

GameEntry pak_with_subfolder()
{
    GameEntry entry = catalogue_entry(kPakId);
    entry.paks_subdir = "Mods/Čeština";
    return entry;
}

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Markers : public SandboxTest
{
protected:
    Markers()
        : SandboxTest({ .register_steam = true, .own_state_folders = false })
    { }

    void SetUp() override
    {
        SandboxTest::SetUp();
        if (IsSkipped())
            return;
        const auto folder = platform::state_folder();
        ASSERT_TRUE(folder);
        state = *folder;
        replace_entry = catalogue_entry(kReplaceId);
        pak_entry = catalogue_entry(kPakId);
    }
    void TearDown() override
    {
        // On Windows this is Wine's own APPDATA, shared by the whole run.
        if (state.empty())
            return;
        std::error_code ignored;
        for (const std::string &id : { kReplaceId, kPakId })
            fs::remove_all(state / (id + ".installed"), ignored);
    }

    fs::path marker(const GameEntry &entry) const { return state / (entry.id + ".installed"); }

    // The game as Steam installed it into its own library; answers its folder.
    std::string install_game(const GameEntry &entry) const
    {
        SteamSandbox::write_manifest(
            sandbox->own_library(), entry.steam_id, SteamSandbox::manifest_body(entry.steam_id, entry.id + " hra"));
        const std::string folder = join(join(sandbox->own_library(), "common"), entry.id + " hra");
        make_folder(folder);
        return folder;
    }

    // What an install leaves: a backup beside each replaced file, or the added pak files. With
    // `skip`, the file of that index is left out.
    std::string install_translation(const GameEntry &entry, int skip = -1) const
    {
        const std::string folder = install_game(entry);
        const std::string base = join(folder, is_pak_mode(entry) ? paks_dir(entry) : install_dir(entry));
        int index = 0;
        for (const GameFile &file : get_game_files(entry)) {
            if (index++ != skip)
                write_file(join(base, is_pak_mode(entry) ? file.file : file.file + ".backup"), "original");
        }
        return folder;
    }

    fs::path state;
    GameEntry replace_entry, pak_entry;
};

struct EvidenceCase {
    const char *name;
    std::string id;
    bool paks_subfolder;
    int missing; // index of the file whose backup or added file is gone; -1: none
    bool answer;
};

class Evidence : public Markers, public testing::WithParamInterface<EvidenceCase>
{
};

TEST_P(Evidence, DiskDecidesAndAContradictedMarkerGoes)
{
    const EvidenceCase &c = GetParam();
    const GameEntry entry = c.paks_subfolder ? pak_with_subfolder() : catalogue_entry(c.id);
    install_translation(entry, c.missing);
    ASSERT_TRUE(mark_installed(entry));

    EXPECT_EQ(is_installed(entry), c.answer);
    EXPECT_EQ(fs::exists(marker(entry)), c.answer);
}

const EvidenceCase kEvidenceCases[] = {
    // The game's own files are not there at all (Steam restored or removed them): the backups
    // alone decide.
    { "AllBackups", kReplaceId, false, -1, true },
    { "SecondBackupMissing", kReplaceId, false, 1, false },
    { "LastBackupMissing", kReplaceId, false, 2, false },
    { "AllPakFiles", kPakId, false, -1, true },
    { "PakFileDeletedByHand", kPakId, false, 0, false },
    { "PakFilesUnderPaksSubfolder", kPakId, true, -1, true },
    { "PakFileMissingUnderPaksSubfolder", kPakId, true, 2, false },
};

INSTANTIATE_TEST_SUITE_P(Cases, Evidence, testing::ValuesIn(kEvidenceCases),
    [](const testing::TestParamInfo<EvidenceCase> &info) { return info.param.name; });

// A journal waits for its recovery: the files are its to settle, and a look at the status
// changes nothing on the disk, the marker included.
TEST_F(Markers, AJournalKeepsAContradictedMarker)
{
    install_translation(replace_entry, 1);
    ASSERT_TRUE(mark_installed(replace_entry));
    write_file(platform::path_to_utf8(state / (replace_entry.id + ".journal.json")), "{}");
    EXPECT_FALSE(is_installed(replace_entry));
    EXPECT_TRUE(fs::exists(marker(replace_entry)));
    fs::remove(state / (replace_entry.id + ".journal.json"));
}

TEST_F(Markers, PakFilesInInstallDirDoNotCountForAPaksSubfolder)
{
    install_translation(pak_entry);
    const GameEntry elsewhere = pak_with_subfolder();
    ASSERT_TRUE(mark_installed(elsewhere));
    EXPECT_FALSE(is_installed(elsewhere));
    EXPECT_FALSE(fs::exists(marker(elsewhere)));
}

TEST_F(Markers, MarkerStaysWhileTheGameIsNotFoundAndCountsAgainWhenItIs)
{
    install_translation(replace_entry);
    ASSERT_TRUE(mark_installed(replace_entry));

    sandbox->unregister_steam();
    EXPECT_FALSE(is_installed(replace_entry));
    EXPECT_TRUE(fs::exists(marker(replace_entry)));

    sandbox->register_steam();
    EXPECT_TRUE(is_installed(replace_entry));
    EXPECT_TRUE(fs::exists(marker(replace_entry)));
}

TEST_F(Markers, EmptyMarkerCountsLikeAWrittenOne)
{
    install_translation(pak_entry);
    fs::create_directories(state);
    std::ofstream(marker(pak_entry), std::ios::binary).close();
    ASSERT_EQ(fs::file_size(marker(pak_entry)), 0u);
    EXPECT_TRUE(is_installed(pak_entry));
}

TEST_F(Markers, MarkerHoldsTheVersionOnceAfterTwoWrites)
{
    GameEntry entry = replace_entry;
    entry.version = "2.5-beta";
    ASSERT_TRUE(mark_installed(entry));
    ASSERT_TRUE(mark_installed(entry, true));
    EXPECT_EQ(read_file(marker(entry)), "2.5-beta");
    EXPECT_EQ(std::distance(fs::directory_iterator(state), fs::directory_iterator()), 1);

    EXPECT_TRUE(mark_installed(entry, false));
    EXPECT_FALSE(fs::exists(marker(entry)));
}

TEST_F(Markers, ClearingWithoutAMarkerOnlyMakesTheStateFolder)
{
    fs::remove_all(state);
    EXPECT_TRUE(mark_installed(pak_entry, false));
    EXPECT_TRUE(fs::is_directory(state));
    EXPECT_TRUE(fs::is_empty(state));
}

TEST_F(Markers, MarkerThatCannotBeRemovedStaysAndTheAnswerIsNo)
{
    install_game(replace_entry);
    // A folder with something in it where the marker file belongs: present, but not removable.
    write_file(platform::path_to_utf8(marker(replace_entry) / "keep"), "x");
    EXPECT_FALSE(is_installed(replace_entry));
    EXPECT_TRUE(fs::exists(marker(replace_entry)));
    EXPECT_FALSE(mark_installed(replace_entry, true));
    EXPECT_FALSE(mark_installed(replace_entry, false));
}

TEST_F(Markers, WithoutAStateFolderEverythingAnswersNo)
{
    install_translation(pak_entry);
    ASSERT_TRUE(mark_installed(pak_entry));
    {
        ScopedEnv appdata("APPDATA", std::nullopt);
        ScopedEnv data_home("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        ASSERT_EQ(platform::state_folder(), std::nullopt);
        EXPECT_FALSE(is_installed(pak_entry));
        EXPECT_FALSE(mark_installed(pak_entry));
        EXPECT_FALSE(mark_installed(pak_entry, false));
    }
    {
        // The state folder would have to be made inside a file.
        const std::string file = join(sandbox->root(), "not a folder");
        write_file(file, "x");
        ScopedEnv appdata("APPDATA", file);
        EXPECT_FALSE(is_installed(pak_entry));
        EXPECT_FALSE(mark_installed(pak_entry));
        EXPECT_FALSE(mark_installed(pak_entry, false));
    }
    EXPECT_TRUE(is_installed(pak_entry));
}

#ifdef __linux__

// Counts the files opened in a folder while it watches.
class OpenWatch final
{
public:
    explicit OpenWatch(const std::string &folder)
        : fd_(inotify_init1(IN_NONBLOCK))
    {
        inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() { close(fd_); }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    int events() const
    {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (const char *p = buffer; p < buffer + n;
                 p += sizeof(inotify_event) + reinterpret_cast<const inotify_event *>(p)->len)
                ++count;
        }
        return count;
    }

private:
    int fd_;
};

#endif

TEST_F(Markers, WithoutAMarkerSteamIsNotConsulted)
{
    install_translation(replace_entry);
    sandbox->write_library_list({ SteamSandbox::escaped(sandbox->other_drive("Library")) });
    EXPECT_FALSE(is_installed(replace_entry));
    EXPECT_FALSE(fs::exists(marker(replace_entry)));
#ifdef __linux__
    // Steam's records are read only when a marker asks for it: watch them being opened.
    const OpenWatch watch(sandbox->own_library());
    EXPECT_FALSE(is_installed(replace_entry));
    EXPECT_EQ(watch.events(), 0);

    ASSERT_TRUE(mark_installed(replace_entry));
    EXPECT_TRUE(is_installed(replace_entry));
    EXPECT_GT(watch.events(), 0) << "the watch sees no reads at all";
#endif
}

// A look over many entries shares one read of Steam's library list, made when the first marker
// asks for it; each entry's marker and files are still looked at afresh.
TEST_F(Markers, AScanSharesSteamsListAndReadsEachMarkerAfresh)
{
    install_translation(replace_entry);
    const StatusScan scan;
#ifdef __linux__
    const OpenWatch watch(sandbox->own_library());
    EXPECT_FALSE(translation_status(replace_entry, scan).installed);
    EXPECT_EQ(watch.events(), 0);
#endif
    ASSERT_TRUE(mark_installed(replace_entry));
    EXPECT_TRUE(translation_status(replace_entry, scan).installed);
    EXPECT_FALSE(translation_status(pak_entry, scan).installed);
    ASSERT_TRUE(mark_installed(replace_entry, false));
    EXPECT_FALSE(translation_status(replace_entry, scan).installed);
}

// The marker alone, as a page looks at hundreds of entries before reading their states: from
// the scan's one listing of the state folder. A marker whose game Steam no longer has still
// counts there; only the whole test says that the translation is not installed.
TEST_F(Markers, HasMarkerAnswersFromTheScansListing)
{
    ASSERT_TRUE(mark_installed(replace_entry));
    const StatusScan scan;
    EXPECT_TRUE(has_marker(replace_entry, scan));
    EXPECT_FALSE(has_marker(pak_entry, scan));
    EXPECT_FALSE(translation_status(replace_entry, scan).installed);
    EXPECT_TRUE(fs::exists(marker(replace_entry)));

    // A listing belongs to its scan: a later look makes its own.
    ASSERT_TRUE(mark_installed(pak_entry));
    EXPECT_TRUE(has_marker(pak_entry, StatusScan()));
    ASSERT_TRUE(mark_installed(replace_entry, false));
    EXPECT_FALSE(has_marker(replace_entry, StatusScan()));
}

} // namespace
