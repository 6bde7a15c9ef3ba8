// What the job does after Steam has updated or verified a translated game: the install record,
// repair, the uninstall that keeps a newer game file, and the refusals.
#include "install/core/job.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "sandbox_test.h"
#include "steam/discovery.h"
#include "steam/install_record.h"
#include "steam/markers.h"
#include "steam_sandbox.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

using namespace test_support;
namespace fs = std::filesystem;
using install_job::DownloadResult;

namespace {

using test_files::read;
using test_files::write;

// Steam's way of replacing a file: new bytes (of the same length, so only the time and the
// digest tell) and the time of the update.
void steam_rewrites(const fs::path &path, const std::string &content)
{
    // Writing stamps the file with the current time, so the bytes go in first and the time is set
    // after them. The other order would lose the chosen time.
    write(path, content);
    // Five minutes ahead keeps this time apart from the one the install left moments earlier, even
    // where the file system keeps times coarsely.
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::minutes(5));
}

// Takes the length in bytes, not letters, so accented Czech text is matched exactly in size on
// disk. A 620-byte translation becomes 620 times the fill character.
std::string same_length(const std::string &text, char fill)
{
    return std::string(text.size(), fill);
}

// "coffie_simulator": three files in a folder tree, installed over the game's own files by the
// real job, with downloads served as the real download writes them (digest included).
class GameUpdate : public SandboxTest
{
public:
    // Declared before the list of files, which is built from it: members are initialised in the
    // order of declaration. Both are public because the case tables below reach them through a
    // GameUpdate reference.
    const GameEntry &game = catalogue_entry("coffie_simulator");
    const std::vector<GameFile> files = get_game_files(game);

    // Lays out the game as Steam would leave it at build 100: a manifest, the game's own files,
    // and a body for each download. Nothing is installed yet, so a test chooses its own starting
    // point.
    void SetUp() override
    {
        SandboxTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here before the sandbox is used.
        if (IsSkipped())
            return;
        steam_says("4", "100");
        // The same folder name as the one steam_says puts in the manifest. The two must change
        // together, or the job would look for the game elsewhere.
        folder = platform::path_from_utf8(join(join(sandbox->own_library(), "common"), "Coffie Simulator"));
        for (const GameFile &file : files) {
            write(target(file), original(file, 1));
            // Two days old, so a file that the job or a simulated Steam update writes during the
            // test carries a clearly later time than an untouched original.
            fs::last_write_time(target(file), fs::file_time_type::clock::now() - std::chrono::hours(48));
            // The file's name in the text gives the files different translations, so a mix-up of
            // two files shows. The 600 dots also make a translation longer than its original,
            // which has no such padding.
            bodies[file.download_url] = "přeloženo:" + file.file + std::string(600, '.');
        }
    }

    // Replaces the manifest on disk, which a fault can also do in the middle of a job. Flags and
    // build are given together, so a test that means to change one repeats the current value of
    // the other.
    void steam_says(std::optional<std::string_view> state_flags, std::string_view buildid) const
    {
        SteamSandbox::write_manifest(sandbox->own_library(), game.steam_id,
            SteamSandbox::manifest_body(game.steam_id, "Coffie Simulator", state_flags, buildid));
    }

    // The game's own text of a file at a given build: for build 2 it is "original 2:" and the
    // file's name. Builds 1, 2 and 3 give texts of equal length, so a size check cannot tell them
    // apart.
    static std::string original(const GameFile &file, int build)
    {
        return "original " + std::to_string(build) + ":" + file.file;
    }
    fs::path target(const GameFile &file) const { return install_job::replace_target(folder, game, file); }
    // Both paths come from the job's own functions, so the tests look where the job writes and do
    // not repeat its naming rules.
    fs::path backup(const GameFile &file) const { return install_job::backup_path(target(file)); }
    // Gives what the download would serve now, not what was installed: after a test changes the
    // bodies, it returns the new text. It is not const because operator[] on a map may insert.
    std::string translation(const GameFile &file) { return bodies[file.download_url]; }

    // The hooks hold a pointer to the fixture and read its members when called, so a change made
    // between jobs, or during one, takes effect without building new hooks.
    install_job::Hooks hooks()
    {
        install_job::Hooks h;
        // The message is stored before the action runs, so an action already finds it in the list.
        h.send = [this](const install_job::Message &sent) {
            const std::string &message = sent.text;
            messages.push_back(message);
            // Compares the whole text, emoji and dots included. The action runs inside the job's
            // own call to send, so a fault lands between the step just announced and the next. It
            // stays armed and would run again if the same message came again.
            if (at_message && message == at_message->first)
                at_message->second();
        };
        // Reads the flag at the time of the call, so a stop set by an at_message action is seen
        // the next time the job asks.
        h.stop_requested = [this] { return stop; };
        // An address without a body makes at() throw, so a download that the test did not prepare
        // cannot pass as an empty file.
        h.download = [this](const std::string &url, const fs::path &dest, const std::string &) {
            write(dest, bodies.at(url));
            // The digest is taken from the served bytes, not from the written file. The comparison
            // of the record with the installed file therefore ties download, copy and record
            // together.
            platform::Sha256 sha;
            sha.update(bodies.at(url).data(), bodies.at(url).size());
            return DownloadResult::success(sha.final_hex());
        };
        return h;
    }

    // The three wrappers empty the list first, so messages describes the latest job alone. A test
    // that calls the job directly has to clear it itself.
    bool install()
    {
        messages.clear();
        return install_job::run_install(game, hooks());
    }
    bool repair()
    {
        messages.clear();
        return install_job::run_repair(game, hooks());
    }
    bool uninstall()
    {
        messages.clear();
        return install_job::run_uninstall(game, hooks());
    }

    // Installed at build 100; then Steam brings build 101, which rewrites the second file.
    void install_then_update()
    {
        // Afterwards the record still speaks of build 100 while the manifest says 101. The second
        // file holds "original 2:" and its name, its backup still "original 1:", and the first and
        // third files keep the translation.
        ASSERT_TRUE(install());
        steam_rewrites(target(files[1]), original(files[1], 2));
        steam_says("4", "101");
    }

    fs::path record_path() const { return *install_record_path(game); }
    // No journal, no file kept for an undo and no temporary file anywhere in the game.
    bool leaves_no_trace() const
    {
        if (install_job::has_unfinished_job(game))
            return false;
        // Backups of the originals do not count as traces: tests expect true here with a
        // translation installed and its backups in place.
        for (const auto &entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = platform::path_to_utf8(entry.path().filename());
            if (name.find(".preklady-") != std::string::npos)
                return false;
        }
        return true;
    }
    bool marker_exists() const { return fs::exists(*platform::state_folder() / (game.id + ".installed")); }

    fs::path folder;
    // Download address to the bytes served for it. Changing a value stands for the maker uploading
    // that file again.
    std::map<std::string, std::string> bodies;
    std::vector<std::string> messages;
    // Something that happens as the job sends a message, and a cancel.
    std::optional<std::pair<std::string, std::function<void()>>> at_message;
    // Stays set until the test clears it, so a second job in the same test would be cancelled too.
    bool stop = false;
};

// Holds the record against the disk: the version and build, then for each file the stamp of the
// translation, the stamp of its backup and the digest. Later jobs tell our files from the game's
// by these values.
TEST_F(GameUpdate, InstallRecordsWhatItPutInPlace)
{
    ASSERT_TRUE(install());
    ASSERT_TRUE(marker_exists());
    const auto record = read_install_record(game, platform::path_to_utf8(folder));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, game.version);
    EXPECT_EQ(record->buildid, "100");
    // The sizes must agree before the loop, which uses one index for both lists and so also
    // requires the record to keep the catalogue's order.
    ASSERT_EQ(record->files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(record->files[i].path, files[i].file);
        EXPECT_EQ(record->files[i].installed, platform::file_stamp(target(files[i])));
        EXPECT_EQ(record->files[i].backup, platform::file_stamp(backup(files[i])));
        EXPECT_EQ(record->files[i].sha256, platform::sha256_of_file(target(files[i])));
    }
    const auto status = translation_status(game);
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.record, TranslationStatus::Record::intact);
}

// Follows one update through the whole cycle: the status notices it, the repair backs up the new
// original and translates again, and the uninstall returns the game of build 101, not that of
// build 100.
TEST_F(GameUpdate, AnUpdateShowsAsOverwrittenAndRepairBacksUpTheNewOriginal)
{
    install_then_update();
    const auto status = translation_status(game);
    EXPECT_TRUE(status.installed);
    // A game file replaced by Steam does not end the installation: the status stays installed and
    // reports the overwriting besides.
    EXPECT_TRUE(status.overwritten());
    EXPECT_EQ(status.recorded_build, "100");
    EXPECT_EQ(status.current_build, "101");

    ASSERT_TRUE(repair());
    // The whole transcript is compared, so the order counts too: all downloads are announced
    // before the first backup or replacement.
    std::vector<std::string> expected { "🔍 Hledám hru v Steam knihovně...", "✅ Hra nalezena." };
    // The download message has the bare file name: "a/b.bundle" gives "b.bundle". For a name
    // without a separator the search returns npos, adding one wraps to 0, and the whole name is
    // kept.
    for (const GameFile &file : files)
        expected.push_back("⬇ Stahuji " + file.file.substr(file.file.find_last_of("/\\") + 1) + "...");
    for (const GameFile &file : files) {
        // Comparing addresses works because the loop goes over the same vector by reference. The
        // second file alone is backed up: the other two still hold our translation, and copying
        // them would overwrite good originals.
        if (&file == &files[1])
            expected.push_back("💾 Zálohuji " + file.file + "...");
        expected.push_back("✅ " + file.file + " nainstalován.");
    }
    expected.push_back("🎉 Čeština úspěšně nainstalována!");
    EXPECT_EQ(messages, expected);
    for (const GameFile &file : files)
        EXPECT_EQ(read(target(file)), translation(file));
    EXPECT_EQ(read(backup(files[0])), original(files[0], 1));
    EXPECT_EQ(read(backup(files[1])), original(files[1], 2)) << "the new original, not build 100's";
    EXPECT_EQ(read(backup(files[2])), original(files[2], 1));

    const auto repaired = translation_status(game);
    EXPECT_EQ(repaired.record, TranslationStatus::Record::intact);
    // The record moves to the new build with the repair. Had it stayed at 100, the game would go
    // on looking updated since the install.
    EXPECT_EQ(repaired.recorded_build, "101");

    // The uninstall after a repair puts the new original back.
    ASSERT_TRUE(uninstall());
    EXPECT_EQ(read(target(files[1])), original(files[1], 2));
    EXPECT_EQ(read(target(files[0])), original(files[0], 1));
}

struct UninstallCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char *name;
    // What happened to the second file (and to the record) after the install.
    std::function<void(GameUpdate &)> after_install;
    // Whether the uninstall restores the second file from its backup.
    bool restores_second;
    // What the second file holds afterwards.
    std::function<std::string(GameUpdate &)> second_holds;
};

// Joins the fixture with a case from the table. The case's functions take a GameUpdate reference,
// so the test passes itself to them.
class Uninstall : public GameUpdate, public testing::WithParamInterface<UninstallCase>
{
};

// The second file is the one in doubt, the first the control that must go back to its original in
// all cases. Where the record is usable and the second file's bytes are no longer the installed
// ones, the file stays as it is.
TEST_P(Uninstall, NeverPutsAStaleBackupOverANewerGameFile)
{
    ASSERT_TRUE(install());
    GetParam().after_install(*this);

    // Keeping a newer game file still counts as a successful uninstall.
    ASSERT_TRUE(uninstall());
    std::vector<std::string> expected { "🔍 Hledám hru..." };
    for (const GameFile &file : files) {
        if (&file == &files[1] && !GetParam().restores_second)
            expected.push_back("⚠ " + file.file + " změnila aktualizace hry – ponechávám novější soubor hry.");
        else
            expected.push_back("♻ Obnovovám " + file.file + "...");
    }
    expected.push_back("✅ Čeština odinstalována.");
    EXPECT_EQ(messages, expected);
    // Worked out after the uninstall. After an update it is "original 2:" and the name if the file
    // was kept, "original 1:" and the name if its backup was restored.
    EXPECT_EQ(read(target(files[1])), GetParam().second_holds(*this));
    EXPECT_EQ(read(target(files[0])), original(files[0], 1));
    // The backup goes even where it was not used. If it stayed, a later install could meet an
    // original from an older build.
    for (const GameFile &file : files)
        EXPECT_FALSE(fs::exists(backup(file))) << file.file;
    EXPECT_FALSE(fs::exists(record_path()));
    EXPECT_FALSE(marker_exists());
}

// Changes the file but not the manifest, which still says build 100, so the uninstall has to
// notice the new file by the file itself. A plain function fits the table directly and can be
// called from the longer cases.
void update_second(GameUpdate &t)
{
    steam_rewrites(t.target(t.files[1]), GameUpdate::original(t.files[1], 2));
}

const UninstallCase kUninstallCases[] = {
    { "AfterAnUpdateKeepsTheNewFile", update_second, false,
        [](GameUpdate &t) { return GameUpdate::original(t.files[1], 2); } },
    { "NewBytesOfTheSameSizeAreAnUpdateToo",
        [](GameUpdate &t) { steam_rewrites(t.target(t.files[1]), same_length(read(t.target(t.files[1])), 'x')); },
        false, [](GameUpdate &t) { return same_length(t.translation(t.files[1]), 'x'); } },
    { "AFileOnlyTouchedIsRestored",
        [](GameUpdate &t) {
            // The time moves by an hour and the bytes stay. The stamp no longer agrees with the
            // record but the digest does, so the file is still our translation and the original
            // goes back.
            fs::last_write_time(
                t.target(t.files[1]), fs::last_write_time(t.target(t.files[1])) + std::chrono::hours(1));
        },
        true, [](GameUpdate &t) { return GameUpdate::original(t.files[1], 1); } },
    // Without a usable record the uninstall restores every backup, as it always did.
    { "MissingRecord",
        [](GameUpdate &t) {
            // The file is updated in the cases without a usable record too. That is what separates
            // them from the first case: the same new game file is kept with a record and replaced
            // by the backup without one.
            update_second(t);
            fs::remove(t.record_path());
        },
        true, [](GameUpdate &t) { return GameUpdate::original(t.files[1], 1); } },
    { "GarbledRecord",
        [](GameUpdate &t) {
            update_second(t);
            // The first 40 bytes end in the middle of the JSON, so the record exists but cannot be
            // parsed.
            write(t.record_path(), read(t.record_path()).substr(0, 40));
        },
        true, [](GameUpdate &t) { return GameUpdate::original(t.files[1], 1); } },
    { "FutureRecord",
        [](GameUpdate &t) {
            update_second(t);
            std::string text = read(t.record_path());
            // The replaced text is 11 characters long, and the rest of the record stays valid, so
            // the format number alone makes it unusable. The search relies on the exact spacing:
            // if the record were written differently, find would return npos and replace would
            // throw.
            text.replace(text.find("\"format\": 1"), 11, "\"format\": 9");
            write(t.record_path(), text);
        },
        true, [](GameUpdate &t) { return GameUpdate::original(t.files[1], 1); } },
};

// The second argument names each test after its case instead of its index, so a failure points
// straight at the row of the table.
INSTANTIATE_TEST_SUITE_P(Cases, Uninstall, testing::ValuesIn(kUninstallCases),
    [](const testing::TestParamInfo<UninstallCase> &info) { return info.param.name; });

// With the backup gone and the translation in place, copying the current file would store our
// translation as the game's original, and an uninstall could no longer bring the real one back.
// The install has to refuse instead.
TEST_F(GameUpdate, NeverBacksUpTheTranslation)
{
    ASSERT_TRUE(install());
    fs::remove(backup(files[1]));
    // The first file has its backup and could be replaced without trouble. Its unchanged stamp
    // shows that the refusal comes before any file is written, not when the second one is reached.
    const auto before = platform::file_stamp(target(files[0]));

    EXPECT_FALSE(install());
    // Must stop the test on failure, since the next lines read the third message.
    ASSERT_EQ(messages.size(), 3u);
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // message begins with the text.
    EXPECT_EQ(messages[2].rfind("❌ Záloha souboru " + files[1].file + " chybí", 0), 0u) << messages[2];
    EXPECT_NE(messages[2].find("Nech Steam ověřit soubory hry"), std::string::npos);
    EXPECT_FALSE(fs::exists(backup(files[1])));
    EXPECT_EQ(platform::file_stamp(target(files[0])), before) << "nothing touched";

    // Once Steam has put the game's own file back, the install backs that up.
    steam_rewrites(target(files[1]), original(files[1], 2));
    // The file no longer matches what was installed, so it counts as the game's own and may be
    // backed up.
    EXPECT_TRUE(install());
    EXPECT_EQ(read(backup(files[1])), original(files[1], 2));
}

class SteamAtWork : public GameUpdate, public testing::WithParamInterface<SteamStateCase>
{
};

// Each row gives the manifest's state flags and says whether they mean that Steam is working on
// the game. If so, all three jobs must refuse without touching a file; if not, the repair and the
// uninstall must go through.
TEST_P(SteamAtWork, JobsWaitForSteam)
{
    ASSERT_TRUE(install());
    update_second(*this);
    steam_says(GetParam().flags, "101");
    const std::string busy = "❌ " + std::string(install_job::kSteamBusyReason);

    // Collects the stamps of the game files and their backups, in pairs. Comparing two such lists
    // shows a rewritten file even where the bytes came out the same.
    const auto stamps = [this] {
        std::vector<std::optional<platform::FileStamp>> all;
        for (const GameFile &file : files) {
            all.push_back(platform::file_stamp(target(file)));
            all.push_back(platform::file_stamp(backup(file)));
        }
        return all;
    };
    const auto before = stamps();
    EXPECT_EQ(repair(), !GetParam().busy);
    if (GetParam().busy) {
        // Exactly two messages: the refusal takes the place of the line saying that the game was
        // found, so no download has been announced.
        EXPECT_EQ(messages, (std::vector<std::string> { "🔍 Hledám hru v Steam knihovně...", busy }));
        EXPECT_EQ(stamps(), before);
        EXPECT_FALSE(install());
        EXPECT_EQ(messages, (std::vector<std::string> { "🔍 Hledám hru v Steam knihovně...", busy }));
        EXPECT_FALSE(uninstall());
        EXPECT_EQ(messages, (std::vector<std::string> { "🔍 Hledám hru...", busy }));
        EXPECT_EQ(stamps(), before);
        EXPECT_TRUE(marker_exists());
    } else {
        EXPECT_EQ(messages.back(), "🎉 Čeština úspěšně nainstalována!");
        EXPECT_TRUE(uninstall());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SteamAtWork, testing::ValuesIn(kSteamStateCases),
    [](const testing::TestParamInfo<SteamStateCase> &info) { return info.param.name; });

// Every file under the game folder and our state folder (lock files aside), with its bytes and
// time: what "as before the job" means.
using Snapshot = std::map<std::string, std::pair<std::string, std::optional<platform::FileStamp>>>;

Snapshot snapshot(const std::vector<fs::path> &roots)
{
    Snapshot all;
    for (const fs::path &root : roots) {
        // With an error code, a folder that does not exist yet adds nothing instead of throwing.
        // The state folder may be missing before a first install.
        std::error_code error;
        for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
            if (!it->is_regular_file() || it->path().extension() == ".lock")
                continue;
            // The normalised path is the key, so that MidJob can find an entry again from a path
            // that was put together in another way.
            all[platform::path_to_utf8(it->path().lexically_normal())]
                = { read(it->path()), platform::file_stamp(it->path()) };
        }
    }
    return all;
}

enum class Action { install, repair, uninstall };

// A row gives the job to run, the message at which something goes wrong, what goes wrong, and the
// last message the job must then send.
struct MidJobCase {
    const char *name;
    Action action;
    // The message as which the fault strikes.
    std::function<std::string(const GameUpdate &)> when;
    // The fault; returns the game file that Steam rewrote, if any.
    std::function<std::optional<fs::path>(GameUpdate &)> fault;
    std::function<std::string(const GameUpdate &)> report;
};

// The text the job sends once a file is in place. Used as the moment of a fault, index 0 means one
// file changed and the others still waiting.
std::string installed_message(const GameUpdate &t, std::size_t index)
{
    return "✅ " + t.files[index].file + " nainstalován.";
}

// Takes a parameter it does not need so that it fits the report field of the table.
std::string steam_changed(const GameUpdate &)
{
    return "❌ " + std::string(install_job::kSteamChangedReason);
}

class MidJob : public GameUpdate, public testing::WithParamInterface<MidJobCase>
{
};

// A job that fails, is cancelled or meets Steam at work after it changed files leaves the game
// and the state folder exactly as it found them, except for what Steam itself wrote meanwhile.
TEST_P(MidJob, PutsEveryFileBackAsItWas)
{
    const MidJobCase &c = GetParam();
    // A repair needs an installed and updated game. The bodies change as well, so that it writes
    // new bytes to all three files; otherwise the first and third would look restored even if
    // nothing had been put back.
    if (c.action == Action::repair) {
        install_then_update();
        for (auto &[url, body] : bodies)
            body = "znovu nahráno " + body;
    } else if (c.action == Action::uninstall) {
        ASSERT_TRUE(install());
    }
    const std::vector<fs::path> roots { folder, *platform::state_folder() };
    // Taken after the preparations and before the job. For a first install it holds the bare game,
    // so a leftover backup, record or marker would show as an extra entry.
    Snapshot expected = snapshot(roots);
    std::optional<fs::path> rewritten;
    // The moment is worked out now, the fault runs later inside the job. The lambda refers to
    // local variables, which is fine because the job ends before this function does.
    at_message = { c.when(*this), [&] { rewritten = c.fault(*this); } };

    const bool ok = c.action == Action::uninstall ? uninstall() : c.action == Action::repair ? repair() : install();
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages.back(), c.report(*this));
    // The failure is reported once: putting the files back must not add an error of its own.
    EXPECT_EQ(
        std::count_if(messages.begin(), messages.end(), [](const std::string &m) { return m.rfind("❌", 0) == 0; }), 1);
    // What Steam wrote during the job belongs to the game, so this one entry may differ from the
    // earlier snapshot.
    if (rewritten) {
        // One spelling of the path, separators included, as the listing gives it.
        const std::string key = platform::path_to_utf8(rewritten->lexically_normal());
        expected[key] = { read(*rewritten), platform::file_stamp(*rewritten) };
    }
    EXPECT_EQ(snapshot(roots), expected);
    EXPECT_TRUE(leaves_no_trace());
}

const MidJobCase kMidJobCases[] = {
    { "CancelAfterTheFirstFile", Action::install, [](const GameUpdate &t) { return installed_message(t, 0); },
        [](GameUpdate &t) {
            // The first file is already backed up and replaced when the stop is seen, so the job
            // has to take back both the translation and the new backup.
            t.stop = true;
            return std::nullopt;
        },
        [](const GameUpdate &) { return std::string("❌ Instalace byla zrušena."); } },
    { "CancelledRepair", Action::repair, [](const GameUpdate &t) { return installed_message(t, 1); },
        [](GameUpdate &t) {
            t.stop = true;
            return std::nullopt;
        },
        [](const GameUpdate &) { return std::string("❌ Instalace byla zrušena."); } },
    { "CopyFailsOnTheSecondFile", Action::install, [](const GameUpdate &t) { return installed_message(t, 0); },
        [](GameUpdate &t) {
            // Removes the downloaded copy of the second file after the downloads have finished and
            // the first file is in place. The replacement then has no source, which gives a real
            // copy error in the middle of the job.
            fs::remove(*install_job::entry_cache_folder(t.game)
                / platform::path_from_utf8(install_job::cache_name(t.files[1], false)));
            return std::nullopt;
        },
        [](const GameUpdate &t) {
            return "❌ Chyba: Nelze přepsat " + t.files[1].file + " v herní složce: soubor nebo složka neexistuje.";
        } },
    { "RepairFailsOnTheLastFile", Action::repair, [](const GameUpdate &t) { return installed_message(t, 1); },
        [](GameUpdate &t) {
            // Fails as late as a copy can. Two files hold the new translation by then, and the
            // second one's backup was renewed from Steam's file, so the older backup has to come
            // back as well.
            fs::remove(*install_job::entry_cache_folder(t.game)
                / platform::path_from_utf8(install_job::cache_name(t.files[2], false)));
            return std::nullopt;
        },
        [](const GameUpdate &t) {
            return "❌ Chyba: Nelze přepsat " + t.files[2].file + " v herní složce: soubor nebo složka neexistuje.";
        } },
    { "SteamStartsAnUpdate", Action::install, [](const GameUpdate &t) { return installed_message(t, 0); },
        [](GameUpdate &t) {
            // The build stays at 100 and the state flags change, so the job must look at the flags
            // again after its first check.
            t.steam_says("1030", "100");
            return std::nullopt;
        },
        steam_changed },
    { "SteamInstallsANewBuild", Action::repair, [](const GameUpdate &t) { return installed_message(t, 0); },
        [](GameUpdate &t) {
            // The opposite case: the flags are those of a quiet Steam and the build moves from 101
            // to 102 during the repair.
            t.steam_says("4", "102");
            return std::nullopt;
        },
        steam_changed },
    { "SteamReplacesTheNextFile", Action::install, [](const GameUpdate &t) { return installed_message(t, 0); },
        [](GameUpdate &t) {
            // The manifest does not change here, so nothing but the file itself shows that Steam
            // was at work. It is the next file in line, and the job must not replace it.
            steam_rewrites(t.target(t.files[1]), GameUpdate::original(t.files[1], 3));
            return std::optional(t.target(t.files[1]));
        },
        steam_changed },
    { "SteamReplacesAFileAlreadyTranslated", Action::install,
        [](const GameUpdate &t) { return installed_message(t, 2); },
        [](GameUpdate &t) {
            // Strikes after the last file is done, on the first one, which was finished long
            // before. The job has to look at its finished files again before it reports success,
            // and must not put the old original over Steam's new one.
            steam_rewrites(t.target(t.files[0]), GameUpdate::original(t.files[0], 3));
            return std::optional(t.target(t.files[0]));
        },
        steam_changed },
    { "SteamUpdatesDuringAnUninstall", Action::uninstall,
        [](const GameUpdate &t) { return "♻ Obnovovám " + t.files[0].file + "..."; },
        [](GameUpdate &t) {
            t.steam_says("4", "102");
            return std::nullopt;
        },
        steam_changed },
};

INSTANTIATE_TEST_SUITE_P(Cases, MidJob, testing::ValuesIn(kMidJobCases),
    [](const testing::TestParamInfo<MidJobCase> &info) { return info.param.name; });

// Install; Steam updates the game; the maker uploads the translation again; the repair stops
// during the second file. The next repair must still know the game's own file from ours, and
// the uninstall must put Steam's file back.
TEST_F(GameUpdate, AnInterruptedRepairNeverTakesTheTranslationForAnOriginal)
{
    // The first and third files now hold the older translation, which equals neither their backups
    // nor the bytes offered for download. The record alone identifies them as ours, so it must
    // survive the interrupted repair.
    install_then_update();
    for (auto &[url, body] : bodies)
        body = "znovu nahráno " + body;
    // The stop comes as the backup of the second file is announced, when the first file already
    // has the new translation.
    at_message = { "💾 Zálohuji " + files[1].file + "...", [this] { stop = true; } };
    EXPECT_FALSE(repair());
    // The cancel is seen before the second file's replacement; the backup of it was renewed and
    // is taken back too.
    EXPECT_EQ(messages.back(), "❌ Instalace byla zrušena.");
    EXPECT_EQ(read(target(files[1])), original(files[1], 2));

    // Both have to be reset: the next repair announces the same backup, and the action would
    // cancel it again.
    at_message.reset();
    stop = false;
    ASSERT_TRUE(repair()) << messages.back();
    // The second repair starts from a complete installation. The list holds its messages alone, so
    // the count below shows that it took none of the translated files for an original.
    ASSERT_TRUE(repair()) << messages.back();
    EXPECT_EQ(
        std::count_if(messages.begin(), messages.end(), [](const std::string &m) { return m.rfind("💾", 0) == 0; }), 0);
    ASSERT_TRUE(uninstall()) << messages.back();
    EXPECT_EQ(messages.back(), "✅ Čeština odinstalována.");
    EXPECT_EQ(read(target(files[0])), original(files[0], 1));
    EXPECT_EQ(read(target(files[1])), original(files[1], 2)) << "Steam's file is back";
    EXPECT_EQ(read(target(files[2])), original(files[2], 1));
}

struct UntrustedRecordCase {
    const char *name;
    std::function<void(GameUpdate &)> spoil;
};

// Differs from the uninstall without a record, which restores all backups: a repair would have to
// choose what to save as the original, and a wrong choice would lose it.
class UntrustedRecord : public GameUpdate, public testing::WithParamInterface<UntrustedRecordCase>
{
};

// Without a record to go by, a game file that is neither the backup nor the translation being
// installed may be the game's new file or an older translation: the job refuses to guess.
TEST_P(UntrustedRecord, RefusesRatherThanGuessWhichFileIsTheOriginal)
{
    install_then_update();
    for (auto &[url, body] : bodies)
        body = "znovu nahráno " + body;
    // Spoiled last, since the install and the simulated update need a good record to start from.
    GetParam().spoil(*this);
    const Snapshot before = snapshot({ folder });
    EXPECT_FALSE(repair());
    // The first file already cannot be decided: it holds "přeloženo:" and its name, the backup
    // "original 1:" and the name, and the download begins with "znovu nahráno". Nothing left tells
    // an older translation from a new game file.
    EXPECT_EQ(messages.back(),
        "❌ Nelze bezpečně určit originál souboru " + files[0].file
            + ". Nech Steam ověřit soubory hry a zkus to znovu.");
    EXPECT_EQ(snapshot({ folder }), before);
    EXPECT_TRUE(leaves_no_trace());
}

// The second record breaks off after a format number that would be accepted, so it is refused
// because it cannot be parsed, not for its version.
const UntrustedRecordCase kUntrustedRecordCases[] = {
    { "Missing", [](GameUpdate &t) { fs::remove(t.record_path()); } },
    { "Unreadable", [](GameUpdate &t) { write(t.record_path(), "{\"format\": 1, "); } },
};

INSTANTIATE_TEST_SUITE_P(Cases, UntrustedRecord, testing::ValuesIn(kUntrustedRecordCases),
    [](const testing::TestParamInfo<UntrustedRecordCase> &info) { return info.param.name; });

// The maker publishes a newer translation of "coffie_simulator": version 2.0, the first file's
// bytes changed, the second kept, the third dropped and a fourth added, over a game file of its
// own that the older translation left alone.
class NewerTranslation : public GameUpdate
{
public:
    void SetUp() override
    {
        GameUpdate::SetUp();
        if (IsSkipped())
            return;
        // A copy, so the catalogue's own entry stays at the older version. The tests install with
        // game and update with next.
        next = game;
        next.version = "2.0";
        added
            = GameFile { "StreamingAssets/aa/nove.bundle", "https://example.invalid/nove", std::nullopt, std::nullopt };
        next.files = std::vector<GameFile> { files[0], files[1], added };
        // The added file's place is already taken by a file of the game. The update therefore has
        // to back it up, as a first install would.
        write(target(added), original(added, 1));
        fs::last_write_time(target(added), fs::file_time_type::clock::now() - std::chrono::hours(48));
    }

    // The newer translation's bytes, once the first install is done.
    void publish()
    {
        // The second file's body is left alone, so the update meets a file whose bytes did not
        // change. Publishing before the first install would put the new bytes of the first file in
        // with the older version.
        bodies[files[0].download_url] = "verze 2:" + files[0].file + std::string(600, '.');
        bodies[added.download_url] = "verze 2:" + added.file + std::string(600, '.');
    }

    // Takes the hooks as an argument so that a case can replace one of them, such as the download.
    bool update(const install_job::Hooks &with)
    {
        messages.clear();
        return install_job::run_update(next, with);
    }

    GameEntry next;
    GameFile added;
};

// One update meets all four kinds of file: changed, unchanged, dropped and added. The first two
// must keep the backups of the first install, because what lies in the game now is the older
// translation and not an original.
TEST_F(NewerTranslation, UpdateKeepsTheFirstOriginalsRestoresADroppedFileAndBacksUpANewOne)
{
    ASSERT_TRUE(install());
    std::map<std::string, std::string> first_backups;
    for (const GameFile &file : files)
        first_backups[file.file] = read(backup(file));
    publish();
    // The same disk is judged against the new entry: version 1.0 is installed and 2.0 is listed,
    // so it is outdated. No game file changed since the install, so it is not overwritten.
    const TranslationStatus before = translation_status(next);
    EXPECT_TRUE(before.outdated());
    EXPECT_FALSE(before.overwritten());
    EXPECT_EQ(before.installed_version, "1.0");

    ASSERT_TRUE(update(hooks())) << messages.back();
    EXPECT_EQ(messages.back(), "🎉 Čeština aktualizována na verzi 2.0!");
    EXPECT_NE(std::find(messages.begin(), messages.end(), "💾 Zálohuji " + added.file + "..."), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "♻ Obnovovám " + files[2].file + "..."), messages.end());
    // The originals of the first install, byte for byte; the dropped file is the game's own again.
    EXPECT_EQ(read(backup(files[0])), first_backups[files[0].file]);
    EXPECT_EQ(read(backup(files[1])), first_backups[files[1].file]);
    EXPECT_EQ(read(target(files[0])), bodies[files[0].download_url]);
    EXPECT_EQ(read(target(files[1])), translation(files[1]));
    EXPECT_EQ(read(target(files[2])), original(files[2], 1));
    // The dropped file is no longer ours to manage, so its backup goes once the original is in
    // place.
    EXPECT_FALSE(fs::exists(backup(files[2])));
    EXPECT_EQ(read(target(added)), bodies[added.download_url]);
    EXPECT_EQ(read(backup(added)), original(added, 1));
    // The marker's whole content is the version, without a line end.
    EXPECT_EQ(read(*platform::state_folder() / (game.id + ".installed")), "2.0");
    const auto record = read_install_record(next, platform::path_to_utf8(folder));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, "2.0");
    EXPECT_TRUE(leaves_no_trace());
    const TranslationStatus after = translation_status(next);
    EXPECT_TRUE(after.installed);
    EXPECT_FALSE(after.outdated());
    EXPECT_EQ(after.record, TranslationStatus::Record::intact);

    // The uninstall puts back every original, the added file's too.
    messages.clear();
    // Called directly because the uninstall wrapper passes the older entry, which does not list
    // the added file.
    ASSERT_TRUE(install_job::run_uninstall(next, hooks())) << messages.back();
    for (const GameFile &file : { files[0], files[1], files[2], added }) {
        EXPECT_EQ(read(target(file)), original(file, 1)) << file.file;
        EXPECT_FALSE(fs::exists(backup(file))) << file.file;
    }
}

// A failure anywhere in the update, before or after game files changed, leaves the older
// translation as it was, with its record and its marker.
struct FailedUpdateCase {
    const char *name;
    // Makes the fault happen; returns the message the update ends with.
    std::function<std::string(NewerTranslation &, install_job::Hooks &)> arrange;
};

class FailedUpdate : public NewerTranslation, public testing::WithParamInterface<FailedUpdateCase>
{
};

TEST_P(FailedUpdate, LeavesTheOldTranslationWhole)
{
    ASSERT_TRUE(install());
    publish();
    const std::vector<fs::path> roots { folder, *platform::state_folder() };
    // Publishing changed the bodies in memory and not the disk, so this is the installed 1.0 with
    // its backups, record and marker.
    const Snapshot expected = snapshot(roots);
    install_job::Hooks with = hooks();
    // Runs before the update, so a case can either change the hooks it is given or arm at_message
    // for later.
    const std::string report = GetParam().arrange(*this, with);

    EXPECT_FALSE(update(with));
    EXPECT_EQ(messages.back(), report);
    EXPECT_EQ(snapshot(roots), expected);
    EXPECT_TRUE(leaves_no_trace());
    // The version installed is still 1.0, so the update goes on being offered after the failure.
    EXPECT_TRUE(translation_status(next).outdated());
}

const FailedUpdateCase kFailedUpdateCases[] = {
    { "DownloadOfTheAddedFileFails",
        [](NewerTranslation &t, install_job::Hooks &with) {
            // The working hook is copied before its place is taken. The new one passes the other
            // addresses on to it, so the files before the added one download normally.
            const auto download = with.download;
            with.download = [download, url = t.added.download_url](
                                const std::string &link, const fs::path &dest, const std::string &label) {
                return link == url ? DownloadResult::failure("Spojení bylo přerušeno.") : download(link, dest, label);
            };
            return std::string("❌ Chyba: Spojení bylo přerušeno.");
        } },
    { "SteamStartsAnUpdateAsTheDroppedFileIsRestored",
        [](NewerTranslation &t, install_job::Hooks &) {
            // Strikes late, when the update is already restoring the dropped file. The translation
            // and backup of that file have to return too.
            t.at_message = { "♻ Obnovovám " + t.files[2].file + "...", [&t] { t.steam_says("1026", "100"); } };
            return "❌ " + std::string(install_job::kSteamChangedReason);
        } },
    { "CancelAfterTheFirstFile",
        [](NewerTranslation &t, install_job::Hooks &) {
            t.at_message = { "✅ " + t.files[0].file + " nainstalován.", [&t] { t.stop = true; } };
            return std::string("❌ Instalace byla zrušena.");
        } },
};

INSTANTIATE_TEST_SUITE_P(Cases, FailedUpdate, testing::ValuesIn(kFailedUpdateCases),
    [](const testing::TestParamInfo<FailedUpdateCase> &info) { return info.param.name; });

std::string sha256_of(const std::string &bytes)
{
    platform::Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.final_hex();
}

// A row edits a copy of the catalogue entry and says whether the installed translation then counts
// as outdated.
struct OutdatedCase {
    const char *name;
    std::function<void(NewerTranslation &, GameEntry &)> catalogue;
    bool outdated;
};

class Outdated : public NewerTranslation, public testing::WithParamInterface<OutdatedCase>
{
};

// What the catalogue says against what the marker and the record say.
TEST_P(Outdated, ComparesVersionFilesAndDigests)
{
    ASSERT_TRUE(install());
    GameEntry listed = game;
    GetParam().catalogue(*this, listed);
    const TranslationStatus status = translation_status(listed);
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.outdated(), GetParam().outdated);
    // The installed version comes from the disk, so it stays 1.0 whatever the listed entry says.
    EXPECT_EQ(status.installed_version, "1.0");
}

// Gives all files the digests of their installed bytes and then sets the first one as asked, so
// the first file alone decides the result. The order matters: the loop would overwrite a value set
// before it.
void digests(NewerTranslation &t, GameEntry &listed, const std::string &first)
{
    std::vector<GameFile> with = t.files;
    for (GameFile &file : with)
        file.sha256 = sha256_of(t.translation(file));
    with[0].sha256 = first;
    listed.files = with;
}

const OutdatedCase kOutdatedCases[] = {
    { "TheSameTranslation", [](NewerTranslation &, GameEntry &) {}, false },
    { "MatchingDigests",
        [](NewerTranslation &t, GameEntry &listed) { digests(t, listed, sha256_of(t.translation(t.files[0]))); },
        false },
    { "ANewerVersion", [](NewerTranslation &, GameEntry &listed) { listed.version = "1.1"; }, true },
    { "AChangedDigest", [](NewerTranslation &t, GameEntry &listed) { digests(t, listed, sha256_of("jiné bajty")); },
        true },
    { "AFileDropped",
        [](NewerTranslation &t, GameEntry &listed) {
            // The version stays the same and the two remaining files are unchanged. A shorter list
            // is enough to make the translation outdated.
            listed.files = std::vector<GameFile> { t.files[0], t.files[1] };
        },
        true },
};

INSTANTIATE_TEST_SUITE_P(Cases, Outdated, testing::ValuesIn(kOutdatedCases),
    [](const testing::TestParamInfo<OutdatedCase> &info) { return info.param.name; });

// The catalogue dropped a file, and the player uninstalls without updating: every file that the
// install recorded goes back, not only those the catalogue lists now.
TEST_F(NewerTranslation, UninstallTakesBackWhatTheRecordListsNotWhatTheCatalogueDoes)
{
    ASSERT_TRUE(install());
    GameEntry listed = game;
    // The list shrinks from three files to one. An uninstall that followed it would leave the
    // other two translated, with their backups beside them.
    listed.files = std::vector<GameFile> { files[0] };
    EXPECT_TRUE(translation_status(listed).installed);
    messages.clear();
    ASSERT_TRUE(install_job::run_uninstall(listed, hooks())) << messages.back();
    // Goes over the files that were installed, not over the shortened list.
    for (const GameFile &file : files) {
        EXPECT_EQ(read(target(file)), original(file, 1)) << file.file;
        EXPECT_FALSE(fs::exists(backup(file))) << file.file;
    }
    EXPECT_FALSE(marker_exists());
}

} // namespace
