// The lock file's holder may remove it as it lets go: however the others' tries fall between,
// never two hold the lock at once, and the next one makes the file anew.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class LockFile : public testing::Test
{
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / "preklady-file-lock-test";
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_F(LockFile, RemovedByItsHolderAndMadeAgainByTheNext)
{
    const fs::path file = folder_ / "hra.lock";
    platform::FileLock first;
    platform::FileLock second;
    std::error_code error;
    ASSERT_EQ(first.try_lock(file, error), platform::FileLock::Outcome::held) << error.message();
    EXPECT_EQ(second.try_lock(file, error), platform::FileLock::Outcome::busy);
    first.unlock_and_remove(file);
    EXPECT_FALSE(first.held());
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(second.try_lock(file, error), platform::FileLock::Outcome::held) << error.message();
    EXPECT_TRUE(fs::exists(file));
    // Without the lock nothing is removed.
    first.unlock_and_remove(file);
    EXPECT_TRUE(fs::exists(file));
}

// Threads stand for processes here: each lock is an open file of its own, which the system
// locks against every other open, in one process or many.
TEST_F(LockFile, NeverTwoHoldersWhileHoldersRemoveIt)
{
    const fs::path file = folder_ / "hra.lock";
    std::atomic<int> inside { 0 };
    std::atomic<int> overlaps { 0 };
    std::atomic<int> taken { 0 };
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            platform::FileLock lock;
            for (int round = 0; round < 1500; ++round) {
                std::error_code error;
                if (lock.try_lock(file, error) != platform::FileLock::Outcome::held)
                    continue;
                ++taken;
                if (++inside != 1)
                    ++overlaps;
                std::this_thread::yield();
                --inside;
                lock.unlock_and_remove(file);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(taken.load(), 0);
}

} // namespace
