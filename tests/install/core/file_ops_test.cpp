#include "platform/file_ops.h"
#include "platform/paths.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
