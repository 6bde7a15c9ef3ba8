#include "platform/file_ops.h"
#include "platform/paths.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using test_files::read;
using test_files::write;

std::size_t entries(const fs::path &folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class CopyKeepingTimes : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path()
            / platform::path_from_utf8(
                "preklady-copy-Čeština-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder);
        source = folder / platform::path_from_utf8("zdroj.assets");
        write(source, std::string(300000, 'x') + "konec");
        two_days_back = fs::last_write_time(source) - std::chrono::hours(48);
        fs::last_write_time(source, two_days_back);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    fs::path source;
    fs::file_time_type two_days_back;
};

} // namespace

TEST_F(CopyKeepingTimes, ReplacesTheDestinationAndKeepsTheModificationTime)
{
    const fs::path target = folder / "cil.assets";
    write(target, "old contents");
    std::error_code error;
    ASSERT_TRUE(platform::copy_file_keep_times(source, target, error)) << error.message();
    EXPECT_FALSE(error);
    EXPECT_EQ(read(target), read(source));
    EXPECT_EQ(fs::last_write_time(target), two_days_back);
    // Only the two files: the temporary name is gone.
    EXPECT_EQ(entries(folder), 2u);
}

TEST_F(CopyKeepingTimes, MakesANewFileWithTheSourcePermissions)
{
#ifndef _WIN32
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
    const fs::path target = folder / "new.assets";
    std::error_code error;
    ASSERT_TRUE(platform::copy_file_keep_times(source, target, error)) << error.message();
    EXPECT_EQ(fs::status(target).permissions(), fs::status(source).permissions());
    EXPECT_EQ(fs::last_write_time(target), two_days_back);
}

TEST_F(CopyKeepingTimes, FailureLeavesTheDestinationAlone)
{
    const fs::path target = folder / "cil.assets";
    write(target, "game bytes");
    std::error_code error;
    EXPECT_FALSE(platform::copy_file_keep_times(folder / "missing", target, error));
    EXPECT_TRUE(error);
    EXPECT_EQ(platform::describe_error(error), "soubor nebo složka neexistuje");
    EXPECT_EQ(read(target), "game bytes");

    // A folder in the way of the destination: nothing is written, nothing left behind.
    const fs::path blocked = folder / "blocked";
    fs::create_directories(blocked / "inside");
    EXPECT_FALSE(platform::copy_file_keep_times(source, blocked, error));
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    EXPECT_EQ(entries(folder), 3u);
}

TEST_F(CopyKeepingTimes, ASourceThatEndsEarlyFailsAndLeavesTheTargetUntouched)
{
    // A kernel attribute file announces a page (4096 bytes) and gives a line: a source that ends
    // before its size, as a file truncated during the copy would.
    const fs::path short_source = "/sys/kernel/mm/transparent_hugepage/enabled";
    std::error_code error;
    if (fs::file_size(short_source, error) == 0 || error || read(short_source).size() >= fs::file_size(short_source))
        GTEST_SKIP() << "no file here that ends before its size";
    const fs::path target = folder / "cil.assets";
    write(target, "the original");
    EXPECT_FALSE(platform::copy_file_keep_times(short_source, target, error));
    EXPECT_TRUE(error);
    EXPECT_EQ(read(target), "the original");
    EXPECT_EQ(entries(folder), 2u);
}

namespace {

class PlaceFile : public CopyKeepingTimes
{
protected:
    void SetUp() override
    {
        CopyKeepingTimes::SetUp();
        target = folder / platform::path_from_utf8("hra") / "cil.pak";
        keep = target;
        keep += ".preklady-undo";
        write(target, "the game's file");
    }

    fs::path target;
    fs::path keep;
};

} // namespace

// A finished download placed in the game: the game's file is kept aside, and where both lie on
// one file system the game gets the download's own file, whose bytes are then not written again.
TEST_F(PlaceFile, PutsTheSourceInPlaceAndKeepsWhatWasThere)
{
    std::error_code error;
    ASSERT_TRUE(platform::place_file_keeping(source, target, keep, error)) << error.message();
    EXPECT_EQ(read(target), read(source));
    EXPECT_EQ(fs::last_write_time(target), two_days_back);
    EXPECT_EQ(read(keep), "the game's file");
    EXPECT_EQ(entries(target.parent_path()), 2u);
#ifndef _WIN32
    EXPECT_TRUE(fs::equivalent(source, target));
#endif

    // The next download of that name arrives by a rename, as every download does: the game keeps
    // the bytes it was given.
    const fs::path next = folder / "next.part";
    write(next, "a newer translation");
    fs::rename(next, source);
    EXPECT_EQ(read(target), std::string(300000, 'x') + "konec");

    // Placing again over the placed file: the kept file is replaced by it.
    ASSERT_TRUE(platform::place_file_keeping(source, target, keep, error)) << error.message();
    EXPECT_EQ(read(target), "a newer translation");
    EXPECT_EQ(read(keep), std::string(300000, 'x') + "konec");
}

TEST_F(PlaceFile, AMissingSourceLeavesTheGameAlone)
{
    std::error_code error;
    EXPECT_FALSE(platform::place_file_keeping(folder / "missing", target, keep, error));
    EXPECT_EQ(platform::describe_error(error), "soubor nebo složka neexistuje");
    EXPECT_EQ(read(target), "the game's file");
    EXPECT_FALSE(fs::exists(keep));
    EXPECT_EQ(entries(target.parent_path()), 1u);
}

#ifndef _WIN32
// A link where the download should be is never placed: the game would get whatever it points at.
TEST_F(PlaceFile, ALinkAsTheSourceIsRefused)
{
    const fs::path link = folder / "odkaz.pak";
    fs::create_symlink(source, link);
    std::error_code error;
    EXPECT_FALSE(platform::place_file_keeping(link, target, keep, error));
    EXPECT_TRUE(error);
    EXPECT_EQ(read(target), "the game's file");
    EXPECT_FALSE(fs::exists(keep));
    EXPECT_EQ(entries(target.parent_path()), 1u);
}

// The cache on one file system and the game on another (a second drive): a copy, with the
// source's time, that shares nothing with the source.
TEST_F(PlaceFile, CopiesAcrossFileSystems)
{
    const fs::path other = "/dev/shm";
    struct stat here {
    };
    struct stat there {
    };
    if (::stat(folder.c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 || here.st_dev == there.st_dev
        || ::access(other.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at " << other;
    const fs::path game = other / folder.filename();
    const fs::path far_target = game / "cil.pak";
    fs::path far_keep = far_target;
    far_keep += ".preklady-undo";
    write(far_target, "the game's file");
    std::error_code error;
    const bool placed = platform::place_file_keeping(source, far_target, far_keep, error);
    const std::string placed_bytes = read(far_target);
    const bool shared = fs::equivalent(source, far_target);
    const auto time = fs::last_write_time(far_target);
    const std::string kept = read(far_keep);
    fs::remove_all(game);
    ASSERT_TRUE(placed) << error.message();
    EXPECT_EQ(placed_bytes, read(source));
    EXPECT_FALSE(shared);
    EXPECT_EQ(time, two_days_back);
    EXPECT_EQ(kept, "the game's file");
}

// A FIFO never makes the sync wait for a writer.
TEST_F(PlaceFile, SyncRefusesAnythingButARegularFile)
{
    std::error_code error;
    EXPECT_TRUE(platform::sync_file(source, error)) << error.message();
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(platform::sync_file(fifo, error));
    EXPECT_EQ(platform::describe_error(error), "na místě souboru je něco jiného než obyčejný soubor");
    EXPECT_FALSE(platform::sync_file(folder / "missing", error));
}
#endif

namespace {

struct BeneathCase {
    const char *name;
    const char *relative;
    platform::EntryKind kind;
    bool refused;
};

class Beneath : public CopyKeepingTimes, public testing::WithParamInterface<BeneathCase>
{
};

// A game folder with a real subfolder, a subfolder that is a link out of it and a file that is
// a link: only plain names through real folders are looked at, whatever lies at the end.
TEST_P(Beneath, LooksOnlyThroughRealFoldersBelowTheBase)
{
    const fs::path game = folder / "hra";
    write(game / "Data" / "a.assets", "hra");
    write(folder / "jinde" / "a.assets", "cizí");
    std::error_code error;
    fs::create_directory_symlink(folder / "jinde", game / "Odkaz", error);
    if (!error)
        fs::create_symlink(folder / "jinde" / "a.assets", game / "Data" / "b.assets", error);
    if (error)
        GTEST_SKIP() << "links cannot be made here";
    const auto found = platform::entry_kind_beneath(game, platform::path_from_utf8(GetParam().relative), error);
    EXPECT_EQ(bool(error), GetParam().refused) << error.message();
    if (!GetParam().refused) {
        EXPECT_EQ(found, GetParam().kind);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Beneath,
    testing::Values(BeneathCase { "File", "Data/a.assets", platform::EntryKind::regular, false },
        BeneathCase { "Missing", "Data/c.assets", platform::EntryKind::absent, false },
        BeneathCase { "MissingFolder", "Nic/c.assets", platform::EntryKind::absent, false },
        BeneathCase { "Folder", "Data", platform::EntryKind::folder, false },
        BeneathCase { "LinkAtTheEnd", "Data/b.assets", platform::EntryKind::link, false },
        BeneathCase { "LinkOnTheWay", "Odkaz/a.assets", platform::EntryKind::other, true },
        BeneathCase { "Climbing", "../jinde/a.assets", platform::EntryKind::other, true },
        BeneathCase { "ClimbingInside", "Data/../../jinde/a.assets", platform::EntryKind::other, true },
        BeneathCase { "FileAsAFolder", "Data/a.assets/x", platform::EntryKind::other, true }),
    [](const testing::TestParamInfo<BeneathCase> &info) { return info.param.name; });

TEST(Beneath, RefusesAnAbsolutePath)
{
    std::error_code error;
    const fs::path base = fs::temp_directory_path();
    platform::entry_kind_beneath(base, base / "x", error);
    EXPECT_TRUE(error);
}

} // namespace
