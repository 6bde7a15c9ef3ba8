// The portable folder's update, with the process killed after each of its steps: the folder is
// always one whole version, and the next attempt (or tidy_portable at the next start) clears
// what was left beside it.
#include "platform/self_update.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::self_update::Step;

namespace {

// A file that cannot be opened reads as an empty string, which version() relies on.
std::string read(const fs::path &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own temporary root holding an installed "old" version and a packed "new"
// one. Hidden copies made by an update land in that root, where leftovers() counts them.
class PortableUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/preklady-portable-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        folder_ = root_ / "preklady-vortana";
        make_version(folder_, "old");
        // The archive as the package script makes it: one folder, the program at its top.
        const fs::path source = root_ / "build" / "preklady-vortana-1.0.5-linux-x86_64";
        make_version(source, "new");
        archive_ = root_ / "new.tar.gz";
        // -C makes tar store just the folder's name, not its path under /tmp. That name differs
        // from the installed folder's, so an update cannot simply unpack over it.
        ASSERT_EQ(tar("-czf '" + archive_.string() + "' -C '" + source.parent_path().string() + "' "
                      + source.filename().string()),
            0);
        // From here the new version exists only inside the archive.
        fs::remove_all(root_ / "build");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void make_version(const fs::path &folder, const std::string &version)
    {
        fs::create_directories(folder / "lib");
        // The program is a script that writes "ran-old" or "ran-new" beside its folder, so a test
        // can see from outside which version was started.
        std::ofstream(folder / "preklady-vortana")
            << "#!/bin/sh\necho " << version << " > \"$(dirname \"$0\")/../ran-" << version << "\"\n";
        fs::permissions(folder / "preklady-vortana", fs::perms::owner_all);
        std::ofstream(folder / "lib" / "libQt6Core.so.6") << version;
    }
    // The arguments pass through the shell, hence the single quotes around paths at the callers.
    // The result is 0 on success.
    static int tar(const std::string &arguments) { return std::system(("tar " + arguments).c_str()); }

    // The folder holds exactly one version, whole.
    std::string version() const
    {
        // The library's text must match the program's: "new" needs "echo new" in the script, so a
        // mixture of versions fails here. A missing library gives "", which no caller accepts as a
        // version.
        const std::string library = read(folder_ / "lib" / "libQt6Core.so.6");
        EXPECT_NE(read(folder_ / "preklady-vortana").find("echo " + library), std::string::npos);
        return library;
    }
    // What an update left beside the folder (its copies are hidden ones).
    std::size_t leftovers() const
    {
        std::size_t count = 0;
        for (const auto &entry : fs::directory_iterator(root_))
            count += entry.path().filename().string().starts_with(".") ? 1 : 0;
        return count;
    }

    fs::path root_, folder_, archive_;
};

TEST_F(PortableUpdate, SwapsTheFolderWhole)
{
    // An empty string means success; otherwise the result is the error text.
    EXPECT_EQ(platform::self_update::replace_portable(folder_, archive_), "");
    EXPECT_EQ(version(), "new");
    // Leftovers are counted only after tidying, so the replacement itself may leave its old copy
    // behind.
    platform::self_update::tidy_portable(folder_);
    EXPECT_EQ(leftovers(), 0u);

    std::string error;
    ASSERT_TRUE(platform::self_update::start_detached(folder_ / "preklady-vortana", error)) << error;
    // A detached program cannot be waited for, so this polls for its file: 200 rounds of 10 ms,
    // about two seconds at most.
    for (int i = 0; i < 200 && !fs::exists(root_ / "ran-new"); ++i)
        usleep(10000);
    EXPECT_TRUE(fs::exists(root_ / "ran-new"));
    EXPECT_FALSE(platform::self_update::start_detached(root_ / "absent", error));

    // Started only once the process that asked for it has ended.
    fs::remove(root_ / "ran-new");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::self_update::start_at_exit(folder_ / "preklady-vortana");
        // A program started too early would have 300 ms to write its file, and the child would
        // then report 1. Leaving through std::exit runs exit handlers, which _exit would skip.
        usleep(300000);
        std::exit(fs::exists(root_ / "ran-new") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int i = 0; i < 200 && !fs::exists(root_ / "ran-new"); ++i)
        usleep(10000);
    EXPECT_TRUE(fs::exists(root_ / "ran-new"));
}

// Runs the update in a forked child that dies right after the step given as the parameter, then
// inspects the folder from the parent.
class KilledAfter : public PortableUpdate, public ::testing::WithParamInterface<Step>
{
};

TEST_P(KilledAfter, LeavesOneWholeVersionAndNothingAfterTheNextStart)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::self_update::replace_portable(folder_, archive_, [](Step done) {
            // SIGKILL cannot be caught, so no destructor or handler in the child gets to clean up.
            if (done == GetParam())
                kill(getpid(), SIGKILL);
        });
        // Reached only if the step was never reported; WIFSIGNALED is then false and the test
        // fails. _exit keeps the child from running the parent's exit handlers.
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The swap is the turning point: killed after unpacked or checked, the folder is still the old
    // one.
    EXPECT_EQ(version(), GetParam() == Step::swapped ? "new" : "old");

    platform::self_update::tidy_portable(folder_);
    EXPECT_EQ(leftovers(), 0u);
    // And the update runs whole when tried again.
    EXPECT_EQ(platform::self_update::replace_portable(folder_, archive_), "");
    EXPECT_EQ(version(), "new");
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledAfter, ::testing::Values(Step::unpacked, Step::checked, Step::swapped));

TEST_F(PortableUpdate, ABadArchiveLeavesTheFolderAsItWas)
{
    // Here tidy_portable is not called first: a refused archive must leave nothing beside the
    // folder on its own.
    const auto refused = [&](const fs::path &archive) {
        const std::string error = platform::self_update::replace_portable(folder_, archive);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(version(), "old");
        EXPECT_EQ(leftovers(), 0u) << error;
    };
    // Cut short.
    const fs::path cut = root_ / "cut.tar.gz";
    fs::copy_file(archive_, cut);
    // Half a gzip stream still starts with a valid header, so the damage appears only while
    // unpacking.
    fs::resize_file(cut, fs::file_size(cut) / 2);
    refused(cut);
    // Two folders at the top, and one without the program.
    const fs::path two = root_ / "two.tar.gz";
    fs::create_directories(root_ / "x" / "a");
    fs::create_directories(root_ / "x" / "b");
    ASSERT_EQ(tar("-czf '" + two.string() + "' -C '" + (root_ / "x").string() + "' a b"), 0);
    refused(two);
    const fs::path empty = root_ / "empty.tar.gz";
    ASSERT_EQ(tar("-czf '" + empty.string() + "' -C '" + (root_ / "x").string() + "' a"), 0);
    fs::remove_all(root_ / "x");
    refused(empty);
}

} // namespace
