#include "install/core/job.h"
#include "install/core/journal.h"
#include "library/core/game_state.h"
#include "library/core/library_model.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "sandbox_test.h"
#include "steam/install_record.h"
#include "steam/markers.h"
#include "steam_sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>

using namespace test_support;
namespace fs = std::filesystem;
using library::Backups;
using library::GameState;
using library::Record;
using library::Status;

namespace {

// A replace-mode entry of three files, and the game as Steam and an install leave it.
struct World {
    SteamSandbox &sandbox;
    GameEntry entry = catalogue_entry("coffie_simulator");
    std::string folder = join(join(sandbox.own_library(), "common"), "Coffie Hra");

    fs::path base() const { return platform::path_from_utf8(folder) / platform::path_from_utf8(install_dir(entry)); }
    fs::path state() const { return *platform::state_folder(); }

    void steam_has_game(std::string_view flags = "4") const
    {
        SteamSandbox::write_manifest(sandbox.own_library(), entry.steam_id,
            SteamSandbox::manifest_body(entry.steam_id, "Coffie Hra", flags, "100"));
        make_folder(folder);
    }

    // Every file of `paths` translated with its backup, the marker of `version` and a record
    // of those files.
    void install(const std::vector<std::string> &paths, const std::string &version) const
    {
        InstallRecord record { version, "2026-12-16T03:50:07Z", folder, "100", {} };
        for (const std::string &path : paths) {
            const fs::path target = base() / platform::path_from_utf8(path);
            write_file(platform::path_to_utf8(target), "translated " + path);
            write_file(platform::path_to_utf8(install_job::backup_path(target)), "original " + path);
            record.files.push_back({ path, *platform::file_stamp(target), std::string(64, 'a'),
                platform::file_stamp(install_job::backup_path(target)) });
        }
        std::error_code error;
        ASSERT_TRUE(write_install_record(entry, record, error)) << error.message();
        GameEntry marked = entry;
        marked.version = version;
        ASSERT_TRUE(mark_installed(marked));
    }

    std::vector<std::string> catalogue_paths() const
    {
        std::vector<std::string> paths;
        for (const GameFile &file : get_game_files(entry))
            paths.push_back(file.file);
        return paths;
    }
};

struct Situation {
    const char *name;
    std::function<void(World &)> make;
    Status status;
    bool installed;
    Backups backups;
    bool busy = false;
};

void PrintTo(const Situation &situation, std::ostream *out)
{
    *out << situation.name;
}

const std::vector<Situation> kSituations = {
    { "NotFoundBySteam", [](World &) {}, Status::not_found, false, Backups::unknown },
    { "NotInstalled", [](World &w) { w.steam_has_game(); }, Status::not_installed, false, Backups::missing },
    { "Installed",
        [](World &w) {
            w.steam_has_game();
            w.install(w.catalogue_paths(), w.entry.version);
        },
        Status::installed, true, Backups::kept },
    { "Outdated",
        [](World &w) {
            w.steam_has_game();
            w.install(w.catalogue_paths(), "0.1");
        },
        Status::outdated, true, Backups::kept },
    { "Overwritten",
        [](World &w) {
            w.steam_has_game();
            w.install(w.catalogue_paths(), w.entry.version);
            // Steam puts its own file back: other bytes, another size.
            write_file(platform::path_to_utf8(w.base() / w.catalogue_paths().front()), "Steam's new file, longer");
        },
        Status::overwritten, true, Backups::kept },
    { "Unfinished",
        [](World &w) {
            w.steam_has_game();
            w.install(w.catalogue_paths(), w.entry.version);
            write_file(platform::path_to_utf8(w.state() / install_job::journal_file_name(w.entry.id)), "{}");
        },
        Status::unfinished, true, Backups::kept },
    // Installed, and Steam is updating the game: the list says so before any job refuses.
    { "SteamUpdating",
        [](World &w) {
            w.steam_has_game("1028");
            w.install(w.catalogue_paths(), w.entry.version);
        },
        Status::steam_busy, true, Backups::kept, true },
    // The marker the disk contradicts goes: the card and the panel both say what is missing.
    { "BackupMissing",
        [](World &w) {
            w.steam_has_game();
            w.install(w.catalogue_paths(), w.entry.version);
            fs::remove(install_job::backup_path(w.base() / w.catalogue_paths().back()));
        },
        Status::not_installed, false, Backups::missing },
    // A newer catalogue dropped a file: the record's list still holds it, and its backup counts.
    { "RecordListsMoreThanCatalogue",
        [](World &w) {
            w.steam_has_game();
            std::vector<std::string> paths = w.catalogue_paths();
            paths.push_back("dropped.assets");
            w.install(paths, w.entry.version);
        },
        Status::outdated, true, Backups::kept },
    // A newer catalogue added a file that was never installed: it has no backup, and needs none.
    { "CatalogueListsMoreThanRecord",
        [](World &w) {
            w.steam_has_game();
            std::vector<std::string> paths = w.catalogue_paths();
            paths.pop_back();
            w.install(paths, w.entry.version);
        },
        Status::outdated, true, Backups::kept },
};

class SteamWorld : public SandboxTest
{
protected:
    SteamWorld()
        : SandboxTest({ .register_steam = true, .own_state_folders = false })
    { }
    void SetUp() override
    {
        SandboxTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(platform::state_folder());
    }
    void tear_down(const std::vector<std::string> &ids)
    {
        // On Windows the state folder is Wine's own APPDATA, shared by the whole run.
        if (!sandbox)
            return;
        std::error_code ignored;
        for (const std::string &id : ids) {
            for (const std::string &name :
                { marker_file_name(id), install_record_file_name(id), install_job::journal_file_name(id) })
                fs::remove(*platform::state_folder() / name, ignored);
        }
    }
};

class GameStates : public SteamWorld, public testing::WithParamInterface<Situation>
{
protected:
    void TearDown() override { tear_down({ "coffie_simulator" }); }
};

class Model : public SteamWorld
{
protected:
    void TearDown() override { tear_down({ "coffie_simulator", "copy", "elsewhere", "plain" }); }
};

TEST_P(GameStates, DetailedReadAgreesWithTheListRead)
{
    World world { *sandbox };
    GetParam().make(world);

    const GameState detailed = library::read_game_state(world.entry, true);
    EXPECT_EQ(detailed.status, GetParam().status);
    EXPECT_EQ(detailed.installed, GetParam().installed);
    EXPECT_EQ(detailed.backups, GetParam().backups);
    EXPECT_EQ(detailed.app.has_value(), GetParam().status != Status::not_found);
    if (detailed.app) {
        EXPECT_EQ(detailed.app->busy, GetParam().busy);
        EXPECT_EQ(detailed.app->folder, world.folder);
        EXPECT_EQ(detailed.app->library, sandbox->own_library());
        EXPECT_EQ(detailed.app->buildid, "100");
    }
    if (detailed.status == Status::unfinished) {
        EXPECT_FALSE(detailed.unfinished_reason.empty());
    }

    // The card's read leaves Steam's app unasked but tells the same status (not found reads as
    // not installed there).
    const GameState listed = library::read_game_state(world.entry);
    EXPECT_EQ(listed.status, GetParam().status == Status::not_found ? Status::not_installed : GetParam().status);
    EXPECT_EQ(listed.installed, detailed.installed);
    EXPECT_EQ(listed.needs_attention(), detailed.needs_attention());
}

INSTANTIATE_TEST_SUITE_P(
    Situations, GameStates, testing::ValuesIn(kSituations), [](const auto &info) { return info.param.name; });

// A page's model: what is known at the first look, the states handed in as they are read
// elsewhere, one read again after its job, and a state read before a later request or look,
// which is never taken for the newer one.
TEST_F(Model, KnowsUnmarkedAtOnceAndTakesOnlyTheLatestRead)
{
    World world { *sandbox };
    world.steam_has_game();
    world.install(world.catalogue_paths(), world.entry.version);
    // A copy sharing the game and its backups, a marked entry that Steam does not have, and
    // one never installed.
    GameEntry copy = world.entry;
    copy.id = "copy";
    GameEntry elsewhere = world.entry;
    elsewhere.id = "elsewhere";
    elsewhere.steam_id = "999999";
    GameEntry plain = world.entry;
    plain.id = "plain";
    ASSERT_TRUE(mark_installed(copy));
    ASSERT_TRUE(mark_installed(elsewhere));
    const std::vector<GameEntry> catalogue = { world.entry, copy, elsewhere, plain };
    const library::StateReader reader;
    const auto read = [&](std::size_t index) { return reader.read(catalogue[index]); };

    library::LibraryModel model(catalogue);
    model.look();
    EXPECT_EQ(model.unread(), (std::vector<std::size_t> { 0, 1, 2 }));
    EXPECT_EQ(model.status(2), Status::installed); // by its marker, until read
    ASSERT_TRUE(model.state(3));
    EXPECT_EQ(model.status(3), Status::not_installed);
    EXPECT_EQ(model.counts().installed, 0);
    EXPECT_FALSE(model.awaiting());

    std::vector<std::uint64_t> asked;
    for (const std::size_t index : model.unread())
        asked.push_back(model.ask(index));
    EXPECT_TRUE(model.awaiting());
    // A number the model never gave, and one of another entry's, are not taken.
    EXPECT_FALSE(model.take(0, 0, read(0)));
    EXPECT_FALSE(model.take(0, asked[1], read(0)));
    EXPECT_TRUE(model.take(0, asked[0], read(0)));
    EXPECT_FALSE(model.take(0, asked[0], read(0))); // once only
    EXPECT_EQ(model.unread(), (std::vector<std::size_t> { 1, 2 }));
    EXPECT_TRUE(model.take(2, asked[2], read(2)));
    // The marker of the entry Steam does not have had put it among the installed ones.
    EXPECT_EQ(model.status(2), Status::not_installed);
    EXPECT_TRUE(model.pending());
    EXPECT_TRUE(model.take(1, asked[1], read(1)));
    EXPECT_FALSE(model.pending());
    EXPECT_FALSE(model.awaiting());
    EXPECT_EQ(model.counts().installed, 2);
    EXPECT_EQ(model.counts().updates(), 0);

    // The job's end asks again while the read before it is still under way: that one, read
    // before Steam's new file, is dropped, and the state shown until the new one comes.
    const std::uint64_t before_job = model.ask(0);
    const GameState stale = read(0);
    write_file(platform::path_to_utf8(world.base() / world.catalogue_paths().front()), "Steam's new file, longer");
    const std::uint64_t after_job = model.ask(0);
    EXPECT_FALSE(model.take(0, before_job, stale));
    EXPECT_EQ(model.status(0), Status::installed);
    EXPECT_TRUE(model.awaiting());
    EXPECT_TRUE(model.take(0, after_job, read(0)));
    EXPECT_EQ(model.status(0), Status::overwritten);
    EXPECT_TRUE(model.needs_attention(0));
    EXPECT_EQ(model.counts().overwritten, 1);

    // Another look after a job: an entry whose marker went is known at once, one whose marker
    // stayed keeps its state until read anew, and a read asked before the look is not taken.
    const std::uint64_t before_look = model.ask(1);
    ASSERT_TRUE(mark_installed(elsewhere, false));
    ASSERT_TRUE(mark_installed(plain));
    EXPECT_EQ(model.look_again(), (std::vector<std::size_t> { 0, 1, 3 }));
    EXPECT_EQ(model.status(0), Status::overwritten);
    EXPECT_EQ(model.status(2), Status::not_installed);
    EXPECT_FALSE(model.state(3)); // newly marked: installed by its marker, until read
    EXPECT_EQ(model.status(3), Status::installed);
    EXPECT_EQ(model.unread(), (std::vector<std::size_t> { 3 }));
    EXPECT_TRUE(model.take(1, before_look, read(1))); // still the latest asked for it
    const std::uint64_t plain_read = model.ask(3);
    EXPECT_TRUE(model.take(3, plain_read, reader.read(plain)));
    EXPECT_FALSE(model.pending());
}

} // namespace
