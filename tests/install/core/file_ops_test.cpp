#include "install/core/journal.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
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

// Makes `link` a link to `target`. On Windows a junction, which needs no privilege but can only
// name a folder: a file's link names its folder. False where the system makes neither (Wine 8
// makes no reparse points).
bool make_link(const fs::path &target, const fs::path &link)
{
#ifdef _WIN32
    const fs::path folder = fs::is_directory(target) ? target : target.parent_path();
    if (!CreateDirectoryW(link.c_str(), nullptr))
        return false;
    const HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // A mount point's reparse data: its header, then the substitute name and an empty print name.
    struct {
        DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
        WORD length = 0;
        WORD reserved = 0;
        WORD name_offset = 0;
        WORD name_length = 0;
        WORD print_offset = 0;
        WORD print_length = 0;
        WCHAR names[1024] = {};
    } data;
    const std::wstring name = L"\\??\\" + fs::absolute(folder).wstring();
    data.name_length = static_cast<WORD>(name.size() * sizeof(WCHAR));
    data.print_offset = static_cast<WORD>(data.name_length + sizeof(WCHAR));
    std::memcpy(data.names, name.c_str(), data.name_length);
    data.length = static_cast<WORD>(8 + data.name_length + 2 * sizeof(WCHAR));
    DWORD returned = 0;
    const bool made = handle != INVALID_HANDLE_VALUE
        && DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &data, 8 + data.length, nullptr, 0, &returned, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveDirectoryW(link.c_str());
        return false;
    }
    return true;
#else
    std::error_code error;
    fs::create_symlink(target, link, error);
    return !error;
#endif
}

// Whether the entry is a link; on Windows any reparse point, which the library may take for a
// folder.
bool is_link(const fs::directory_entry &entry)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(entry.path().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    return entry.is_symlink();
#endif
}

// A game folder with a real subfolder, a subfolder that is a link out of it and a file that is
// a link, and beside it a folder of someone else's that the links lead to. Beside a.assets in
// each lies a temporary file named as a write of ours names it; in the game, also one that only
// resembles such a name.
class GameWithLinks : public CopyKeepingTimes
{
protected:
    void SetUp() override
    {
        CopyKeepingTimes::SetUp();
        game = folder / "hra";
        write(game / "Data" / "a.assets", "hra");
        write(game / "Data" / "d.assets", "d");
        fs::create_directories(game / "Prazdna");
        write(game / "Data" / "a.assets.preklady-12.tmp", "náš zbytek");
        write(game / "Data" / "a.assets.preklady-x.tmp", "cizí zbytek");
        write(folder / "jinde" / "a.assets", "cizí");
        write(folder / "jinde" / "a.assets.preklady-34.tmp", "cizí");
        fs::create_directories(folder / "jinde" / "Prazdna");
        links = make_link(folder / "jinde", game / "Odkaz")
            && make_link(folder / "jinde" / "a.assets", game / "Data" / "b.assets");
    }

    // Every entry below the test's folder, a link as such and never followed: a file's bytes,
    // "folder" or "link".
    std::map<std::string, std::string> tree() const
    {
        std::map<std::string, std::string> seen;
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
            const std::string name = fs::relative(it->path(), folder).generic_string();
            if (is_link(*it)) {
                seen[name] = "link";
                it.disable_recursion_pending();
            } else {
                seen[name] = it->is_directory() ? "folder" : read(it->path());
            }
        }
        return seen;
    }

    fs::path game;
    bool links = false;
};

struct BeneathCase {
    const char *name;
    const char *relative;
    platform::EntryKind kind;
    bool refused;
    bool link = false; // needs the links
};

class Beneath : public GameWithLinks, public testing::WithParamInterface<BeneathCase>
{
};

// Only plain names through real folders are looked at, whatever lies at the end.
TEST_P(Beneath, LooksOnlyThroughRealFoldersBelowTheBase)
{
    if (GetParam().link && !links)
        GTEST_SKIP() << "links cannot be made here (Wine makes no reparse points)";
    std::error_code error;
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
        BeneathCase { "LinkAtTheEnd", "Data/b.assets", platform::EntryKind::link, false, true },
        BeneathCase { "LinkOnTheWay", "Odkaz/a.assets", platform::EntryKind::other, true, true },
        BeneathCase { "Climbing", "../jinde/a.assets", platform::EntryKind::other, true },
        BeneathCase { "ClimbingInside", "Data/../../jinde/a.assets", platform::EntryKind::other, true },
        BeneathCase { "FileAsAFolder", "Data/a.assets/x", platform::EntryKind::other, true }),
    [](const testing::TestParamInfo<BeneathCase> &info) { return info.param.name; });

enum class Act { rename, remove, read, remove_folder, clear_temps };

struct ActCase {
    const char *name;
    Act act;
    const char *from; // beneath the game folder; a leading "/" names a path in full, outside it
    const char *to;
    bool done;
    bool link = false; // needs the links
    const char *says = nullptr; // the words for the error, where they matter
    const char *gone = nullptr; // what a removal done takes, where it is not `from`
};

class ActBeneath : public GameWithLinks, public testing::WithParamInterface<ActCase>
{
protected:
    fs::path beneath(const char *relative) const
    {
        return relative[0] == '/' ? folder / platform::path_from_utf8(relative + 1)
                                  : platform::path_from_utf8(relative);
    }
    static std::string key(const char *relative) { return "hra/" + std::string(relative); }
};

// What is acted on is reached as entry_kind_beneath reaches it: a rename, a removal (of a file,
// an empty folder or a write's leftovers) or a read that would pass a link, or act on one,
// changes nothing at all, in the game or outside it.
TEST_P(ActBeneath, ActsOnlyOnPlainFilesThroughRealFolders)
{
    const ActCase &c = GetParam();
    if (c.link && !links)
        GTEST_SKIP() << "links cannot be made here (Wine makes no reparse points)";
    const auto before = tree();
    std::error_code error;
    bool done = false;
    std::string bytes;
    switch (c.act) {
    case Act::rename:
        done = platform::rename_beneath(game, beneath(c.from), beneath(c.to), error);
        break;
    case Act::remove:
        done = platform::remove_beneath(game, beneath(c.from), error);
        break;
    case Act::read:
        done = platform::read_beneath(
            game, beneath(c.from), [](const platform::FileStamp &) { return true; },
            [&](std::string_view piece) { bytes += piece; }, error);
        break;
    case Act::remove_folder:
        done = platform::remove_empty_folder_beneath(game, beneath(c.from), error);
        break;
    case Act::clear_temps:
        done = install_job::remove_leftover_temps_beneath(game, beneath(c.from), error);
        break;
    }
    ASSERT_EQ(done, c.done) << error.message();
    EXPECT_EQ(bool(error), !c.done) << error.message();
    if (c.says) {
        EXPECT_EQ(platform::describe_error(error), c.says);
    }
    auto expected = before;
    if (c.done && c.act == Act::rename) {
        expected[key(c.to)] = before.at(key(c.from));
        expected.erase(key(c.from));
    } else if (c.done && c.act != Act::read) {
        expected.erase(key(c.gone ? c.gone : c.from));
    } else if (c.done && c.act == Act::read) {
        EXPECT_EQ(bytes, before.at(key(c.from)));
    }
    EXPECT_EQ(tree(), expected);
}

constexpr const char *kLink = "na místě souboru je odkaz";
constexpr const char *kMissing = "soubor nebo složka neexistuje";

INSTANTIATE_TEST_SUITE_P(Cases, ActBeneath,
    testing::Values(ActCase { "Rename", Act::rename, "Data/a.assets", "Data/c.assets", true },
        ActCase { "RenameOverAFile", Act::rename, "Data/a.assets", "Data/d.assets", true },
        ActCase { "RenameIntoAnotherFolder", Act::rename, "Data/a.assets", "a.assets", true },
        ActCase { "RenameFromBeyondALink", Act::rename, "Odkaz/a.assets", "Data/c.assets", false, true, kLink },
        ActCase { "RenameToBeyondALink", Act::rename, "Data/a.assets", "Odkaz/c.assets", false, true, kLink },
        ActCase { "RenameALink", Act::rename, "Data/b.assets", "Data/c.assets", false, true, kLink },
        ActCase { "RenameOverALink", Act::rename, "Data/a.assets", "Data/b.assets", false, true, kLink },
        ActCase { "RenameAFolder", Act::rename, "Prazdna", "Jina", false },
        ActCase { "RenameClimbing", Act::rename, "../jinde/a.assets", "Data/c.assets", false },
        ActCase { "RenameClimbingOut", Act::rename, "Data/a.assets", "Data/../../jinde/c.assets", false },
        ActCase { "RenameAFullPath", Act::rename, "/jinde/a.assets", "Data/c.assets", false },
        ActCase { "RenameToAFullPath", Act::rename, "Data/a.assets", "/jinde/c.assets", false },
        ActCase { "RenameMissing", Act::rename, "Data/c.assets", "Data/e.assets", false, false, kMissing },
        ActCase { "RenameIntoAMissingFolder", Act::rename, "Data/a.assets", "Nic/a.assets", false, false, kMissing },
        ActCase { "Remove", Act::remove, "Data/a.assets", "", true },
        ActCase { "RemoveMissing", Act::remove, "Data/c.assets", "", true },
        ActCase { "RemoveInAMissingFolder", Act::remove, "Nic/a.assets", "", true },
        ActCase { "RemoveBeyondALink", Act::remove, "Odkaz/a.assets", "", false, true, kLink },
        ActCase { "RemoveALink", Act::remove, "Data/b.assets", "", false, true, kLink },
        ActCase { "RemoveAFolder", Act::remove, "Prazdna", "", false },
        ActCase { "RemoveBeyondAFile", Act::remove, "Data/a.assets/x", "", false, false, kLink },
        ActCase { "RemoveClimbing", Act::remove, "Data/../../jinde/a.assets", "", false },
        ActCase { "RemoveAFullPath", Act::remove, "/jinde/a.assets", "", false },
        ActCase { "Read", Act::read, "Data/a.assets", "", true },
        ActCase { "ReadBeyondALink", Act::read, "Odkaz/a.assets", "", false, true, kLink },
        ActCase { "ReadALink", Act::read, "Data/b.assets", "", false, true, kLink },
        ActCase { "ReadClimbing", Act::read, "../jinde/a.assets", "", false },
        ActCase { "ReadAFolder", Act::read, "Prazdna", "", false },
        ActCase { "RemoveEmptyFolder", Act::remove_folder, "Prazdna", "", true },
        ActCase { "RemoveMissingFolder", Act::remove_folder, "Nic", "", true },
        ActCase { "RemoveFolderInAMissingFolder", Act::remove_folder, "Nic/Prazdna", "", true },
        ActCase { "RemoveAFolderThatHoldsFiles", Act::remove_folder, "Data", "", false },
        ActCase { "RemoveFolderBeyondALink", Act::remove_folder, "Odkaz/Prazdna", "", false, true, kLink },
        ActCase { "RemoveALinkToAFolder", Act::remove_folder, "Odkaz", "", false, true, kLink },
        ActCase { "RemoveAFileAsAFolder", Act::remove_folder, "Data/a.assets", "", false },
        ActCase { "RemoveFolderClimbing", Act::remove_folder, "../jinde/Prazdna", "", false },
        ActCase { "RemoveFolderAFullPath", Act::remove_folder, "/jinde/Prazdna", "", false },
        ActCase { "ClearTemps", Act::clear_temps, "Data/a.assets", "", true, false, nullptr,
            "Data/a.assets.preklady-12.tmp" },
        ActCase { "ClearTempsInAMissingFolder", Act::clear_temps, "Nic/a.assets", "", true },
        ActCase { "ClearTempsBeyondALink", Act::clear_temps, "Odkaz/a.assets", "", false, true, kLink },
        ActCase { "ClearTempsClimbing", Act::clear_temps, "../jinde/a.assets", "", false },
        ActCase { "ClearTempsOfAFullPath", Act::clear_temps, "/jinde/a.assets", "", false }),
    [](const testing::TestParamInfo<ActCase> &info) { return info.param.name; });

// The proof of a file kept for an undo compares what a read beneath the game folder gives with
// what file_stamp recorded: both must describe a file alike. A read declined by its stamp reads
// nothing.
TEST_F(CopyKeepingTimes, ReadBeneathGivesTheFilesStampAndAllItsBytes)
{
    std::optional<platform::FileStamp> seen;
    std::string bytes;
    std::error_code error;
    ASSERT_TRUE(platform::read_beneath(
        folder, "zdroj.assets",
        [&](const platform::FileStamp &stamp) {
            seen = stamp;
            return true;
        },
        [&](std::string_view piece) { bytes += piece; }, error))
        << error.message();
    EXPECT_EQ(seen, platform::file_stamp(source));
    EXPECT_EQ(bytes, read(source));

    bytes.clear();
    EXPECT_FALSE(platform::read_beneath(
        folder, "zdroj.assets", [](const platform::FileStamp &) { return false; },
        [&](std::string_view piece) { bytes += piece; }, error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(bytes.empty());
}

TEST(Beneath, RefusesAnAbsolutePath)
{
    std::error_code error;
    const fs::path base = fs::temp_directory_path();
    platform::entry_kind_beneath(base, base / "x", error);
    EXPECT_TRUE(error);
}

} // namespace
