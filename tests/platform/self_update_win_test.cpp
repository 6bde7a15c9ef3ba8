// The update's setup is started from the very file that was checked: a program of the same user
// that swaps the file the moment it is there, before the check or after it, never gets its
// substitute run.
#include "platform/self_update.h"
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <windows.h>

namespace fs = std::filesystem;
using platform::self_update::Launch;

namespace {

std::string read(const fs::path &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class StartSetup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path()
            / ("preklady-setup-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(root_ / "install");
        const fs::path here = fs::path(PREKLADY_STAND_IN_DIR);
        fs::copy_file(here / "setup_stand_in.exe", root_ / "verified.exe");
        fs::copy_file(here / "setup_substitute.exe", root_ / "substitute.exe");
        marker_ = root_ / "ran.txt";
        _wputenv_s(L"PREKLADY_STAND_IN_MARKER", marker_.wstring().c_str());
        size_ = fs::file_size(root_ / "verified.exe");
        sha256_ = *platform::sha256_of_file(root_ / "verified.exe");
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // What ran, once a started program has had time to write it.
    std::string ran()
    {
        for (int i = 0; i < 300 && read(marker_).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return read(marker_);
    }

    fs::path root_, marker_;
    std::uintmax_t size_ = 0;
    std::string sha256_;
};

TEST_F(StartSetup, StartsTheCheckedFileAsThePlayer)
{
    const fs::path setup = root_ / "download" / "preklady-vortana-1.0.5-setup.exe";
    fs::create_directories(setup.parent_path());
    fs::copy_file(root_ / "verified.exe", setup);
    std::string error;
    ASSERT_EQ(platform::self_update::start_setup(setup, size_, sha256_, root_ / "install", error), Launch::started)
        << error;
    EXPECT_EQ(ran(), "verified /S /UPDATE /D=" + (root_ / "install").string() + "\n");
}

TEST_F(StartSetup, OtherBytesRunNothing)
{
    const fs::path setup = root_ / "setup.exe";
    fs::copy_file(root_ / "substitute.exe", setup);
    std::string error;
    EXPECT_EQ(platform::self_update::start_setup(setup, size_, sha256_, root_ / "install", error), Launch::mismatch);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(read(marker_), "");
}

// A watcher that, from the moment the download is there, keeps putting its own program in the
// file's place, by overwriting it and by moving another file over it.
TEST_F(StartSetup, ASwapTheMomentTheFileIsThereNeverRuns)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        fs::remove(marker_);
        const fs::path setup = root_ / ("setup-" + std::to_string(round) + ".exe");
        std::atomic<bool> stop = false;
        std::atomic<int> swaps = 0;
        std::thread watcher([&] {
            const std::wstring target = setup.wstring(), substitute = (root_ / "substitute.exe").wstring();
            const std::wstring moved = (root_ / "moved.exe").wstring();
            while (!stop) {
                if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES)
                    continue;
                if (CopyFileW(substitute.c_str(), target.c_str(), FALSE))
                    ++swaps;
                if (CopyFileW(substitute.c_str(), moved.c_str(), FALSE)
                    && MoveFileExW(moved.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
                    ++swaps;
            }
        });
        // The download's commit: the checked file appears under its name at once.
        const fs::path partial = root_ / "partial.exe";
        fs::copy_file(root_ / "verified.exe", partial, fs::copy_options::overwrite_existing);
        fs::rename(partial, setup);
        std::string error;
        const Launch launch = platform::self_update::start_setup(setup, size_, sha256_, root_ / "install", error);
        const std::string what = launch == Launch::started ? ran() : read(marker_);
        stop = true;
        watcher.join();
        EXPECT_TRUE(launch == Launch::started || launch == Launch::mismatch) << error;
        EXPECT_EQ(what.find("substitute"), std::string::npos) << what;
        if (launch == Launch::started) {
            EXPECT_EQ(what.rfind("verified ", 0), 0u) << what;
        }
    }
}

} // namespace
