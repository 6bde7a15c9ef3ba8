// The portable folder's update: only a folder that holds the archive's manifest and nothing else
// is exchanged, with the process killed after each step the folder is always one whole version,
// and what is tidied away afterwards is only what a manifest names.
#include "platform/portable_manifest.h"
#include "platform/self_update.h"
#include "platform/sha256.h"
#include "small_disk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::self_update::Replacement;
using platform::self_update::Step;
using Outcome = Replacement::Outcome;

namespace {

// A file that cannot be opened reads as an empty string, which version() relies on.
std::string read(const fs::path &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A folder as the archive script makes it: the program, a library, and the manifest naming both.
void make_version(const fs::path &folder, const std::string &version)
{
    write(folder / "preklady-vortana",
        "#!/bin/sh\necho " + version + " > \"$(dirname \"$0\")/../ran-" + version + "\"\n");
    fs::permissions(folder / "preklady-vortana", fs::perms::owner_all);
    write(folder / "lib" / "libQt6Core.so.6", version);
    platform::portable::Manifest manifest { version, {} };
    for (const char *name : { "lib/libQt6Core.so.6", "preklady-vortana" })
        manifest.files.push_back({ name, fs::file_size(folder / name), *platform::sha256_of_file(folder / name) });
    write(folder / platform::portable::kManifestName, platform::portable::manifest_text(manifest));
}

int tar(const std::string &arguments)
{
    return std::system(("tar " + arguments).c_str());
}

class PortableUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/preklady-portable-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        folder_ = root_ / "preklady-vortana";
        make_version(folder_, "1.0.4");
        archive_ = make_archive("1.0.5");
    }
    void TearDown() override { fs::remove_all(root_); }

    // The archive of `version`, with `change` applied to its folder before packing.
    fs::path make_archive(const std::string &version, const std::function<void(const fs::path &)> &change = {})
    {
        const fs::path source = root_ / "build" / ("preklady-vortana-" + version + "-linux-x86_64");
        make_version(source, version);
        if (change)
            change(source);
        fs::path archive = root_ / (version + "-" + std::to_string(++archives_) + ".tar.gz");
        EXPECT_EQ(tar("-czf '" + archive.string() + "' -C '" + source.parent_path().string() + "' "
                      + source.filename().string()),
            0);
        fs::remove_all(root_ / "build");
        return archive;
    }

    Replacement replace(const fs::path &archive) const
    {
        return platform::self_update::replace_portable(folder_, archive, "1.0.5");
    }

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
    int archives_ = 0;
};

TEST_F(PortableUpdate, SwapsTheFolderWholeAndTheNextStartTidiesUp)
{
    if (std::getenv("PREKLADY_TEST_NO_EXCHANGE"))
        GTEST_SKIP() << "the exchange is refused in this run";
    const Replacement replaced = replace(archive_);
    EXPECT_EQ(replaced.outcome, Outcome::swapped) << replaced.reason;
    EXPECT_EQ(version(), "1.0.5");
    EXPECT_EQ(leftovers(), 1u); // the old version, until the new one has started
    EXPECT_EQ(platform::self_update::recover_portable(folder_), "Předchozí verze programu po aktualizaci smazána.");
    EXPECT_EQ(leftovers(), 0u);

    std::string error;
    ASSERT_TRUE(platform::self_update::start_detached(folder_ / "preklady-vortana", error)) << error;
    for (int i = 0; i < 200 && !fs::exists(root_ / "ran-1.0.5"); ++i)
        usleep(10000);
    EXPECT_TRUE(fs::exists(root_ / "ran-1.0.5"));
    EXPECT_FALSE(platform::self_update::start_detached(root_ / "absent", error));

    // Started only once the process that asked for it has ended.
    fs::remove(root_ / "ran-1.0.5");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::self_update::start_at_exit(folder_ / "preklady-vortana");
        usleep(300000);
        std::exit(fs::exists(root_ / "ran-1.0.5") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int i = 0; i < 200 && !fs::exists(root_ / "ran-1.0.5"); ++i)
        usleep(10000);
    EXPECT_TRUE(fs::exists(root_ / "ran-1.0.5"));
}

// The player unpacked the archive's files among their own, or the program runs from a build tree:
// nothing of the folder moves, and nothing is left beside it.
TEST_F(PortableUpdate, AFolderWithOtherFilesOrNoManifestIsNotTouched)
{
    const struct {
        const char *name;
        std::function<void()> make;
    } cases[] = {
        { "notes and saves beside the program",
            [&] {
                write(folder_ / "poznamky.txt", "moje");
                write(folder_ / "Ulozene-pozice" / "save1.dat", "pozice");
            } },
        { "a folder inside lib", [&] { write(folder_ / "lib" / "moje" / "x", "x"); } },
        { "a link", [&] { fs::create_symlink("/etc/passwd", folder_ / "odkaz"); } },
        { "a build tree",
            [&] {
                fs::remove(folder_ / platform::portable::kManifestName);
                write(folder_ / "CMakeCache.txt", "cache");
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        make_version(folder_, "1.0.4");
        c.make();
        std::vector<fs::path> before;
        for (const auto &entry : fs::recursive_directory_iterator(folder_))
            before.push_back(entry.path());
        EXPECT_EQ(replace(archive_).outcome, Outcome::not_own_folder);
        std::vector<fs::path> after;
        for (const auto &entry : fs::recursive_directory_iterator(folder_))
            after.push_back(entry.path());
        EXPECT_EQ(after, before);
        EXPECT_EQ(version(), "1.0.4");
        EXPECT_EQ(leftovers(), 0u);
    }
}

TEST_F(PortableUpdate, AnArchiveUnlikeItsManifestOrTheRecordLeavesTheFolderAsItWas)
{
    const auto cut = root_ / "cut.tar.gz";
    fs::copy_file(archive_, cut);
    fs::resize_file(cut, fs::file_size(cut) / 2);
    const struct {
        const char *name;
        fs::path archive;
        const char *reason;
    } cases[] = {
        { "cut short", cut, "archiv nelze rozbalit" },
        { "another version than the record", make_archive("1.0.6"),
            "archiv je verze 1.0.6, podepsaný záznam slibuje 1.0.5" },
        { "a file the manifest does not name",
            make_archive("1.0.5", [](const fs::path &f) { write(f / "lib" / "navic.so", "x"); }),
            "(obsahuje navíc lib/navic.so)" },
        { "a file of other bytes",
            make_archive("1.0.5", [](const fs::path &f) { write(f / "lib" / "libQt6Core.so.6", "1.0.6"); }),
            "(lib/libQt6Core.so.6 neodpovídá seznamu souborů)" },
        { "no manifest",
            make_archive("1.0.5", [](const fs::path &f) { fs::remove(f / platform::portable::kManifestName); }),
            "(chybí v něm seznam souborů)" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Replacement replaced = replace(c.archive);
        EXPECT_EQ(replaced.outcome, Outcome::failed);
        EXPECT_NE(replaced.reason.find(c.reason), std::string::npos) << replaced.reason;
        EXPECT_EQ(version(), "1.0.4");
        EXPECT_EQ(leftovers(), 0u);
    }
}

// Only what a manifest names goes: a folder of the player's called like the update's staging
// stays, and so does what the player put into the swapped-out copy.
TEST_F(PortableUpdate, TidyingRemovesOnlyWhatAManifestNames)
{
    write(root_ / ".preklady-vortana.update" / "hra" / "save.dat", "hráčovo");
    make_version(root_ / ".preklady-vortana.old", "1.0.3");
    write(root_ / ".preklady-vortana.old" / "lib" / "poznamka.txt", "hráčova");
    EXPECT_FALSE(platform::self_update::tidy_portable(folder_));
    EXPECT_EQ(read(root_ / ".preklady-vortana.update" / "hra" / "save.dat"), "hráčovo");
    EXPECT_EQ(read(root_ / ".preklady-vortana.old" / "lib" / "poznamka.txt"), "hráčova");
    EXPECT_FALSE(fs::exists(root_ / ".preklady-vortana.old" / "preklady-vortana"));
    EXPECT_FALSE(fs::exists(root_ / ".preklady-vortana.old" / "lib" / "libQt6Core.so.6"));
    // The player's staging-named folder is not the update's to take: the update says so.
    const Replacement replaced = replace(archive_);
    EXPECT_EQ(replaced.outcome, Outcome::failed);
    EXPECT_EQ(version(), "1.0.4");
}

// The folder's disk has room for the archive but not for what it unpacks to.
TEST_F(PortableUpdate, AFullDiskSaysSo)
{
    const fs::path disk = root_ / "disk";
    SmallDisk small(disk.string(), 1 << 20);
    if (!small.unavailable_reason().empty())
        GTEST_SKIP() << small.unavailable_reason();
    const fs::path folder = disk / "preklady-vortana";
    make_version(folder, "1.0.4");
    const fs::path archive = make_archive(
        "1.0.5", [](const fs::path &f) { write(f / "lib" / "libicudata.so.72", std::string(3 << 20, '\0')); });
    const Replacement replaced = platform::self_update::replace_portable(folder, archive, "1.0.5");
    EXPECT_EQ(replaced.outcome, Outcome::no_space) << replaced.reason;
    EXPECT_NE(replaced.reason.find("došlo místo (volných"), std::string::npos) << replaced.reason;
    EXPECT_EQ(read(folder / "lib" / "libQt6Core.so.6"), "1.0.4");
    std::size_t entries = 0;
    for (const auto &entry : fs::directory_iterator(disk))
        entries += entry.path() == folder ? 0 : 1;
    EXPECT_EQ(entries, 0u);
}

// Runs the update in a forked child that dies right after the step given as the parameter, then
// inspects the folder from the parent.
class KilledAfter : public PortableUpdate, public ::testing::WithParamInterface<Step>
{
};

TEST_P(KilledAfter, LeavesOneWholeVersionAndNothingAfterTheNextStart)
{
    if (std::getenv("PREKLADY_TEST_NO_EXCHANGE"))
        GTEST_SKIP() << "the exchange is refused in this run";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::self_update::replace_portable(folder_, archive_, "1.0.5", [](Step done) {
            if (done == GetParam())
                kill(getpid(), SIGKILL);
        });
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(version(), GetParam() == Step::swapped ? "1.0.5" : "1.0.4");

    platform::self_update::recover_portable(folder_);
    EXPECT_EQ(leftovers(), 0u);
    // And the update runs whole when tried again (from the new version too: it is an update to
    // the same files).
    EXPECT_EQ(replace(archive_).outcome, Outcome::swapped);
    EXPECT_EQ(version(), "1.0.5");
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledAfter, ::testing::Values(Step::unpacked, Step::checked, Step::swapped));

// Run with renameat2 refusing exchanges, as ntfs-3g does.
TEST(NoExchange, LeavesTheFolderAndSaysSo)
{
    if (!std::getenv("PREKLADY_TEST_NO_EXCHANGE"))
        GTEST_SKIP() << "runs as platform_self_update_no_exchange_test, where exchanges are refused";
    char pattern[] = "/tmp/preklady-portable-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern, folder = root / "preklady-vortana";
    make_version(folder, "1.0.4");
    const fs::path source = root / "build" / "preklady-vortana-1.0.5-linux-x86_64";
    make_version(source, "1.0.5");
    ASSERT_EQ(tar("-czf '" + (root / "new.tar.gz").string() + "' -C '" + source.parent_path().string() + "' "
                  + source.filename().string()),
        0);
    fs::remove_all(root / "build");

    const Replacement replaced = platform::self_update::replace_portable(folder, root / "new.tar.gz", "1.0.5");
    EXPECT_EQ(replaced.outcome, Outcome::cannot_exchange);
    EXPECT_EQ(read(folder / "lib" / "libQt6Core.so.6"), "1.0.4");
    EXPECT_TRUE(fs::exists(root / "new.tar.gz"));
    std::size_t entries = 0;
    for (const auto &entry : fs::directory_iterator(root))
        entries += entry.path() == folder || entry.path() == root / "new.tar.gz" ? 0 : 1;
    EXPECT_EQ(entries, 0u);
    fs::remove_all(root);
}

// An older version ended between its two renames: the folder is missing, its old copy and the
// unpacked new one lie beside it. A start from the old copy puts it back.
TEST_F(PortableUpdate, AStartPutsTheOldFolderBackWhereItIsMissing)
{
    fs::rename(folder_, root_ / ".preklady-vortana.old");
    make_version(root_ / ".preklady-vortana.update" / "preklady-vortana-1.0.5-linux-x86_64", "1.0.5");
    const std::string said = platform::self_update::recover_portable(root_ / ".preklady-vortana.old");
    EXPECT_NE(said.find("vrátil jsem do ní předchozí verzi"), std::string::npos) << said;
    EXPECT_EQ(version(), "1.0.4");
    EXPECT_EQ(leftovers(), 0u);
}

} // namespace
