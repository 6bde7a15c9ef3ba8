// A FIFO or a link where the job's own files or a game file belong: the job stops before any
// change, names the path, and never waits on the FIFO or writes through the link.
#include "install/core/job.h"
#include "install/core/journal.h"
#include "platform/paths.h"
#include "steam_sandbox.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using namespace test_support;
namespace fs = std::filesystem;
using install_job::DownloadResult;

namespace {

using test_files::read;
using test_files::write;

// The first three are the job's own files in the state folder; the last is the file in the game
// that the job would replace.
enum class Where { marker, record, journal, game_file };
enum class What { fifo, link };

struct OddEntryCase {
    const char *name;
    Where where;
    What what;
};

// Empty because each case builds its own sandbox in the test body; the parameter is all it has to
// carry.
class FifoOrLink : public testing::TestWithParam<OddEntryCase>
{
};

TEST_P(FifoOrLink, StopTheJobBeforeAnyChange)
{
    if (const std::string reason = SteamSandbox::unavailable_reason(); !reason.empty())
        GTEST_SKIP() << reason;
    SteamSandbox sandbox;
    sandbox.register_steam();
    sandbox.use_own_state_folders();
    const GameEntry &entry = catalogue_entry("cafe_business_manager");
    SteamSandbox::write_manifest(
        sandbox.own_library(), entry.steam_id, SteamSandbox::manifest_body(entry.steam_id, "Hra"));
    const fs::path game = platform::path_from_utf8(join(join(sandbox.own_library(), "common"), "Hra"));
    const GameFile file = get_game_files(entry)[0];
    const fs::path target = install_job::replace_target(game, entry, file);
    // A regular file with known contents. In the cases about the state folder it stays in place
    // and shows afterwards that the game was not touched.
    write(target, "original");
    const fs::path state = *platform::state_folder();
    // The FIFO or link is made inside this folder, and neither call creates missing parents.
    fs::create_directories(state);

    fs::path path;
    switch (GetParam().where) {
    case Where::marker:
        path = state / (entry.id + ".installed");
        break;
    case Where::record:
        path = state / (entry.id + ".record.json");
        break;
    case Where::journal:
        path = install_job::journal_path(state, entry.id);
        break;
    case Where::game_file:
        path = target;
        // mkfifo and create_symlink both fail on a path that exists, so the file written above has
        // to go first.
        fs::remove(target);
        break;
    }
    // Where the link leads. It is written in the FIFO cases too, so the checks on its contents
    // hold for every case.
    const fs::path elsewhere = platform::path_from_utf8(join(sandbox.root(), "cizí soubor"));
    write(elsewhere, "nedotknutelné");
    // Opening a FIFO for reading blocks until a writer comes, and none ever does here: a job that
    // opened it that way would hang the test instead of failing it.
    if (GetParam().what == What::fifo)
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else
        fs::create_symlink(elsewhere, path);

    std::vector<std::string> messages;
    install_job::Hooks hooks;
    hooks.send = [&](const install_job::Message &m) { messages.push_back(m.text); };
    // The hook would deliver a file and report success, so a count of zero means the job stopped
    // before it asked for anything.
    int downloads = 0;
    hooks.download = [&](const std::string &, const fs::path &dest, const std::string &) {
        ++downloads;
        write(dest, std::string(600, 'x'));
        return DownloadResult::success();
    };
    EXPECT_FALSE(install_job::run_install(entry, hooks));
    ASSERT_FALSE(messages.empty());
    // rfind with position 0 can match only at the very start, so this tests for a prefix; any
    // other text gives npos.
    EXPECT_EQ(messages.back().rfind("❌", 0), 0u) << messages.back();
    EXPECT_NE(messages.back().find(platform::path_to_utf8(path)), std::string::npos) << messages.back();
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(read(elsewhere), "nedotknutelné");
    // With the odd entry at the game file, target is the FIFO or link itself: reading it would
    // block, or give the contents of the other file.
    if (GetParam().where != Where::game_file) {
        EXPECT_EQ(read(target), "original");
    }
    // No backup either: the job stopped before it set the game's file aside.
    EXPECT_FALSE(fs::exists(install_job::backup_path(target)));

    // Emptied so that the next check sees what the uninstall said, not what is left from the
    // install. The odd entry is still there and must stop this job as well.
    messages.clear();
    EXPECT_FALSE(install_job::run_uninstall(entry, hooks));
    EXPECT_NE(messages.back().find(platform::path_to_utf8(path)), std::string::npos) << messages.back();
    EXPECT_EQ(read(elsewhere), "nedotknutelné");
}

// All eight pairs of the four places and the two kinds.
INSTANTIATE_TEST_SUITE_P(Cases, FifoOrLink,
    testing::Values(OddEntryCase { "FifoAtTheMarker", Where::marker, What::fifo },
        OddEntryCase { "LinkAtTheMarker", Where::marker, What::link },
        OddEntryCase { "FifoAtTheRecord", Where::record, What::fifo },
        OddEntryCase { "LinkAtTheRecord", Where::record, What::link },
        OddEntryCase { "FifoAtTheJournal", Where::journal, What::fifo },
        OddEntryCase { "LinkAtTheJournal", Where::journal, What::link },
        OddEntryCase { "FifoAtAGameFile", Where::game_file, What::fifo },
        OddEntryCase { "LinkAtAGameFile", Where::game_file, What::link }),
    [](const testing::TestParamInfo<OddEntryCase> &info) { return info.param.name; });

} // namespace
