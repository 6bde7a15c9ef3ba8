// A FIFO or a link where the job's own files or a game file belong: the job stops before any
// change, names the path, and never waits on the FIFO or writes through the link.
#include "install/core/job.h"
#include "install/core/journal.h"
#include "platform/paths.h"
#include "scoped_env.h"
#include "steam_sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using namespace test_support;
namespace fs = std::filesystem;
using install_job::DownloadResult;

namespace {

// A file that cannot be opened reads as an empty string, so comparing it with non-empty text
// fails. Opening a FIFO here would block until a writer came.
std::string read(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path &path, const std::string &content)
{
    // The output stream creates no folders, and the game's folders may not exist yet.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

enum class Where { marker, record, journal, game_file };
enum class What { fifo, link };

struct SpecialCase {
    const char *name;
    Where where;
    What what;
};

// Empty because each case builds its own sandbox in the test body; the class only carries the
// parameter.
class SpecialFiles : public testing::TestWithParam<SpecialCase>
{
};

TEST_P(SpecialFiles, StopTheJobBeforeAnyChange)
{
    if (const std::string reason = SteamSandbox::unavailable_reason(); !reason.empty())
        GTEST_SKIP() << reason;
    SteamSandbox sandbox;
    sandbox.register_steam();
    const ScopedEnv temp("TEMP", join(sandbox.root(), "temp"));
    const ScopedEnv cache("XDG_CACHE_HOME", join(sandbox.root(), "temp"));
    // Set before platform::state_folder() is asked for below, so that the state folder lies inside
    // the sandbox.
    const ScopedEnv appdata("APPDATA", join(sandbox.root(), "appdata"));
    const GameEntry &entry = catalogue_entry("cafe_business_manager");
    SteamSandbox::write_manifest(
        sandbox.own_library(), entry.steam_id, SteamSandbox::manifest_body(entry.steam_id, "Hra"));
    const fs::path game = platform::path_from_utf8(join(join(sandbox.own_library(), "common"), "Hra"));
    const GameFile file = get_game_files(entry)[0];
    const fs::path target = install_job::replace_target(game, entry, file);
    write(target, "original");
    const fs::path state = *platform::state_folder();
    // Neither mkfifo nor create_symlink makes missing parent folders.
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
        // The original has to go first: both mkfifo and create_symlink fail on a path that exists.
        fs::remove(target);
        break;
    }
    // The link's target, outside the game and state folders. Its text is compared after both jobs,
    // so a write through the link would show.
    const fs::path elsewhere = platform::path_from_utf8(join(sandbox.root(), "cizí soubor"));
    write(elsewhere, "nedotknutelné");
    // Nobody holds the other end, so a job that plainly opened this FIFO would hang the test
    // instead of failing it.
    if (GetParam().what == What::fifo)
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else
        fs::create_symlink(elsewhere, path);

    std::vector<std::string> messages;
    install_job::Hooks hooks;
    hooks.send = [&](const std::string &m) { messages.push_back(m); };
    int downloads = 0;
    // Would deliver a 600-byte file if called; the count must stay 0, which shows that the job
    // stopped before its first download.
    hooks.download = [&](const std::string &, const fs::path &dest, const std::string &) {
        ++downloads;
        write(dest, std::string(600, 'x'));
        return DownloadResult::success();
    };
    EXPECT_FALSE(install_job::run_install(entry, hooks));
    ASSERT_FALSE(messages.empty());
    // rfind from position 0 can match only at the very start, so 0 means the message begins with
    // the cross and anything else gives npos.
    EXPECT_EQ(messages.back().rfind("❌", 0), 0u) << messages.back();
    EXPECT_NE(messages.back().find(platform::path_to_utf8(path)), std::string::npos) << messages.back();
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(read(elsewhere), "nedotknutelné");
    // With game_file the target is itself the FIFO or the link: reading it would block, or return
    // the text of the other file.
    if (GetParam().where != Where::game_file) {
        EXPECT_EQ(read(target), "original");
    }
    EXPECT_FALSE(fs::exists(install_job::backup_path(target)));

    // Without this, the install's last message, which names the same path, could satisfy the check
    // on the uninstall.
    messages.clear();
    EXPECT_FALSE(install_job::run_uninstall(entry, hooks));
    EXPECT_NE(messages.back().find(platform::path_to_utf8(path)), std::string::npos) << messages.back();
    EXPECT_EQ(read(elsewhere), "nedotknutelné");
}

// Four places times two kinds gives eight cases. The names become part of the test names, so they
// must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, SpecialFiles,
    testing::Values(SpecialCase { "FifoAtTheMarker", Where::marker, What::fifo },
        SpecialCase { "LinkAtTheMarker", Where::marker, What::link },
        SpecialCase { "FifoAtTheRecord", Where::record, What::fifo },
        SpecialCase { "LinkAtTheRecord", Where::record, What::link },
        SpecialCase { "FifoAtTheJournal", Where::journal, What::fifo },
        SpecialCase { "LinkAtTheJournal", Where::journal, What::link },
        SpecialCase { "FifoAtAGameFile", Where::game_file, What::fifo },
        SpecialCase { "LinkAtAGameFile", Where::game_file, What::link }),
    [](const testing::TestParamInfo<SpecialCase> &info) { return info.param.name; });

} // namespace
