// A job's process killed (SIGKILL, a real child process) at every point where it reports or
// downloads, across install, repair, a translation update and uninstall; the recovery at the next
// start must leave each game file the original or the whole translation with its record and
// marker, never a mixture, and no file of ours behind.
#include "install/core/job.h"
#include "install/core/journal.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "sandbox_test.h"
#include "scoped_env.h"
#include "steam/install_record.h"
#include "steam/markers.h"
#include "steam_sandbox.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace test_support;
namespace fs = std::filesystem;
using install_job::DownloadResult;

namespace {

using test_files::read;
using test_files::write;

enum class Action { install, repair, update, uninstall };

// The game and its state as each stage of a case leaves them: the bytes of every file under the
// game folder, and which of our files the state folder holds (lock files aside).
struct Picture {
    std::map<std::string, std::string> game;
    std::vector<std::string> state;
    friend bool operator==(const Picture &, const Picture &) = default;
};

std::ostream &operator<<(std::ostream &out, const Picture &picture)
{
    for (const auto &[path, bytes] : picture.game)
        out << "\n  " << path << " = " << bytes.substr(0, 40);
    for (const std::string &name : picture.state)
        out << "\n  state: " << name;
    return out;
}

struct KillCase {
    const char *name;
    const char *id;
    Action action;
};

const KillCase &kill_of(const KillCase &kill)
{
    return kill;
}

// The game and its state folder in a sandbox, the jobs run on it, and what they leave.
template <typename Param> class KillFixture : public SandboxTest, public testing::WithParamInterface<Param>
{
protected:
    const KillCase &kill() const { return kill_of(this->GetParam()); }

    void SetUp() override
    {
        SandboxTest::SetUp();
        if (IsSkipped())
            return;
        entry = &catalogue_entry(kill().id);
        folder = platform::path_from_utf8(join(join(sandbox->own_library(), "common"), "Hra"));
    }

    void steam_says(std::string_view buildid, std::string_view state_flags = "4") const
    {
        SteamSandbox::write_manifest(sandbox->own_library(), entry->steam_id,
            SteamSandbox::manifest_body(entry->steam_id, "Hra", state_flags, buildid));
    }

    fs::path target(const GameFile &file) const
    {
        return is_pak_mode(*entry) ? install_job::pak_folder(folder, *entry) / platform::path_from_utf8(file.file)
                                   : install_job::replace_target(folder, *entry, file);
    }

    // The game as Steam installed it, then whatever the action starts from.
    void prepare()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::remove_all(*platform::state_folder(), ignored);
        fs::create_directories(*platform::state_folder());
        steam_says("100");
        fs::create_directories(install_job::pak_folder(folder, *entry));
        write(install_job::pak_folder(folder, *entry) / "hra.exe", "the game itself");
        for (const GameFile &file : get_game_files(*entry)) {
            if (!is_pak_mode(*entry)) {
                write(target(file), "original 1:" + file.file);
                originals[file.file] = "original 1:" + file.file;
            }
            bodies[file.download_url] = "přeloženo 1:" + file.file + std::string(600, '.');
        }
        const Action action = kill().action;
        if (action == Action::install)
            return;
        ASSERT_TRUE(install_job::run_install(*entry, hooks({})));
        if (action == Action::repair && !is_pak_mode(*entry)) {
            // Steam's update rewrote the second file; the maker re-uploaded the translation.
            const GameFile second = get_game_files(*entry)[1];
            write(target(second), "original 2:" + second.file);
            originals[second.file] = "original 2:" + second.file;
            fs::last_write_time(target(second), fs::file_time_type::clock::now() + std::chrono::minutes(5));
            steam_says("101");
        }
        if (action == Action::repair || action == Action::update) {
            for (auto &[url, body] : bodies)
                body = "přeloženo 2" + body;
        }
    }

    bool run(const install_job::Hooks &h) const
    {
        switch (kill().action) {
        case Action::install:
        case Action::update:
            return install_job::run_install(*entry, h);
        case Action::repair:
            return install_job::run_repair(*entry, h);
        case Action::uninstall:
            return install_job::run_uninstall(*entry, h);
        }
        return false;
    }

    // Hooks that call `at_point` at every message and before and after every download.
    install_job::Hooks hooks(std::function<void()> at_point)
    {
        install_job::Hooks h;
        h.send = [at_point](const install_job::Message &) {
            if (at_point)
                at_point();
        };
        h.download = [this, at_point](const std::string &url, const fs::path &dest, const std::string &) {
            if (at_point)
                at_point();
            write(dest, bodies.at(url));
            platform::Sha256 sha;
            sha.update(bodies.at(url).data(), bodies.at(url).size());
            if (at_point)
                at_point();
            return DownloadResult::success(sha.final_hex());
        };
        return h;
    }

    // Runs the action in a child process killed at the point-th report or download; false when
    // the action ended before it.
    bool killed_at(int point)
    {
        const pid_t child = ::fork();
        EXPECT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            run(hooks([&] {
                if (seen++ == point)
                    ::kill(::getpid(), SIGKILL);
            }));
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status))
            return false;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        return true;
    }

    // A folder that is not there (a library unplugged) pictures as empty.
    Picture picture() const
    {
        Picture p;
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->is_regular_file())
                p.game[platform::path_to_utf8(fs::relative(it->path(), folder))] = read(it->path());
        }
        for (const auto &item : fs::directory_iterator(*platform::state_folder())) {
            if (item.path().extension() != ".lock")
                p.state.push_back(platform::path_to_utf8(item.path().filename()));
        }
        std::sort(p.state.begin(), p.state.end());
        return p;
    }

    // Steam's check: the files of the build Steam has now go over every file it knows.
    void steam_checks(const std::string &build)
    {
        for (const GameFile &file : get_game_files(*entry)) {
            if (!build.empty())
                originals[file.file] = "steam " + build + ":" + file.file;
            write(target(file), originals.at(file.file));
        }
    }

    const GameEntry *entry = nullptr;
    fs::path folder;
    std::map<std::string, std::string> bodies;
    // What each replaced file holds as Steam installed it.
    std::map<std::string, std::string> originals;
};

using KillTable = KillFixture<KillCase>;

TEST_P(KillTable, RecoveryLeavesTheOldStateOrTheNewNeverAMixture)
{
    prepare();
    const Picture before = picture();
    ASSERT_TRUE(run(hooks({})));
    const Picture after = picture();
    ASSERT_NE(before, after);

    int kills = 0;
    for (int point = 0;; ++point) {
        prepare();
        if (!killed_at(point))
            break; // the job ran to its end before this point
        ++kills;

        std::vector<std::string> log;
        const auto left = install_job::recover_unfinished_jobs(
            builtin_catalogue(), [&](const install_job::Message &m) { log.push_back(m.text); });
        EXPECT_TRUE(left.empty()) << "point " << point << ": " << left.front().second;
        const Picture now = picture();
        EXPECT_TRUE(now == before || now == after) << "killed at point " << point << ":" << now;
        EXPECT_FALSE(install_job::has_unfinished_job(*entry));
        for (const auto &[path, bytes] : now.game)
            EXPECT_EQ(path.find(".preklady-"), std::string::npos) << "point " << point << ": " << path;
        if (!log.empty()) {
            EXPECT_EQ(log.front(), "↩ Dokončuji přerušenou operaci: " + entry->name.value_or(entry->id));
        }
        // Whatever recovery left, the next job starts from it and finishes.
        EXPECT_TRUE(run(hooks({}))) << "point " << point;
        EXPECT_EQ(picture(), after) << "point " << point;
    }
    // At least one before the first change and one after the last (a pak uninstall reports no
    // file of its own).
    EXPECT_GE(kills, 2);
}

const KillCase kKillCases[] = {
    { "Install", "coffie_simulator", Action::install },
    { "RepairAfterASteamUpdate", "coffie_simulator", Action::repair },
    { "UpdateOfTheTranslation", "coffie_simulator", Action::update },
    { "Uninstall", "coffie_simulator", Action::uninstall },
    { "PakInstall", "the_roast", Action::install },
    { "PakUninstall", "the_roast", Action::uninstall },
};

INSTANTIATE_TEST_SUITE_P(Cases, KillTable, testing::ValuesIn(kKillCases),
    [](const testing::TestParamInfo<KillCase> &info) { return info.param.name; });

// A kill, then Steam updates the game (or not) before the next start, and the user recovers or
// discards the journal; after Steam's check the game must install and uninstall again, and end
// with Steam's files and nothing of ours.
struct SteamCheckCase {
    const char *name;
    KillCase kill;
    bool steam_update;
    bool discard;
};

const KillCase &kill_of(const SteamCheckCase &checked)
{
    return checked.kill;
}

using KillThenSteamCheck = KillFixture<SteamCheckCase>;

TEST_P(KillThenSteamCheck, TheGameInstallsAndUninstallsAfterSteamsCheck)
{
    int kills = 0;
    for (int point = 0;; ++point) {
        prepare();
        if (!killed_at(point))
            break;
        ++kills;
        if (GetParam().steam_update)
            steam_says("105");
        if (GetParam().discard)
            install_job::discard_journal(*entry);
        else
            install_job::recover_unfinished_jobs(builtin_catalogue(), {});
        steam_checks(GetParam().steam_update ? "105" : "");
        // The next look settles what Steam's check has made plain.
        const auto left = install_job::recover_unfinished_jobs(builtin_catalogue(), {});
        EXPECT_TRUE(left.empty()) << "point " << point << ": " << left.front().second;
        EXPECT_FALSE(install_job::has_unfinished_job(*entry)) << "point " << point;

        std::string failure;
        auto h = hooks({});
        h.send = [&](const install_job::Message &m) {
            if (m.kind == install_job::Message::Kind::failure)
                failure = m.text;
        };
        EXPECT_TRUE(install_job::run_install(*entry, h)) << "point " << point << ": " << failure;
        EXPECT_TRUE(install_job::run_uninstall(*entry, h)) << "point " << point << ": " << failure;
        for (const GameFile &file : get_game_files(*entry)) {
            EXPECT_EQ(read(target(file)), originals.at(file.file)) << "point " << point;
            EXPECT_FALSE(fs::exists(install_job::backup_path(target(file)))) << "point " << point;
        }
        for (const auto &[path, bytes] : picture().game)
            EXPECT_EQ(path.find(".preklady-"), std::string::npos) << "point " << point << ": " << path;
        EXPECT_TRUE(picture().state.empty()) << "point " << point << ":" << picture();
    }
    EXPECT_GE(kills, 2);
}

const SteamCheckCase kSteamCheckCases[] = {
    { "InstallThenSteamUpdate", { "Install", "coffie_simulator", Action::install }, true, false },
    { "RepairThenSteamUpdate", { "Repair", "coffie_simulator", Action::repair }, true, false },
    { "UpdateThenSteamUpdate", { "Update", "coffie_simulator", Action::update }, true, false },
    { "UninstallThenSteamUpdate", { "Uninstall", "coffie_simulator", Action::uninstall }, true, false },
    { "InstallSteamUpdateDiscard", { "Install", "coffie_simulator", Action::install }, true, true },
    { "RepairSteamUpdateDiscard", { "Repair", "coffie_simulator", Action::repair }, true, true },
    { "UpdateSteamUpdateDiscard", { "Update", "coffie_simulator", Action::update }, true, true },
    { "UninstallSteamUpdateDiscard", { "Uninstall", "coffie_simulator", Action::uninstall }, true, true },
    { "InstallDiscard", { "Install", "coffie_simulator", Action::install }, false, true },
    { "RepairDiscard", { "Repair", "coffie_simulator", Action::repair }, false, true },
    { "UpdateDiscard", { "Update", "coffie_simulator", Action::update }, false, true },
    { "UninstallDiscard", { "Uninstall", "coffie_simulator", Action::uninstall }, false, true },
};

INSTANTIATE_TEST_SUITE_P(Cases, KillThenSteamCheck, testing::ValuesIn(kSteamCheckCases),
    [](const testing::TestParamInfo<SteamCheckCase> &info) { return info.param.name; });

// What comes between the kill and the next start.
enum class Disturbance {
    journal_absolute, // a journal's path names a file outside the game by its full path
    journal_climbing, // ... by "../../"
    journal_relative_target, // its target is a path taken from the working folder
    journal_other_folder, // its game folder is another folder
    subfolder_link, // a folder on the way to a game file is swapped for a link outside
    undo_deleted, // the first copy kept for an undo: deleted,
    undo_link, // a link to a file outside,
    undo_folder, // a folder,
    undo_truncated, // cut to half,
    undo_same_size, // other bytes of the same size and time
    steam_update, // Steam updates the game (another build); the user then has Steam check it
    steam_busy, // Steam is updating it; then done
    steam_state_unreadable, // Steam's state is no number; then at rest again
    library_unplugged, // the library is gone, then back
    second_state_folder, // a copy of the application with another state folder installs
    catalogue_drops_game, // the next start's catalogue no longer lists the game
};

struct DisturbedCase {
    const char *name;
    KillCase kill;
    Disturbance disturbance;
};

const KillCase &kill_of(const DisturbedCase &disturbed)
{
    return disturbed.kill;
}

class DisturbedKill : public KillFixture<DisturbedCase>
{
protected:
    void SetUp() override
    {
        KillFixture::SetUp();
        if (IsSkipped())
            return;
        outside = platform::path_from_utf8(join(sandbox->root(), "outside"));
        write(outside / "notes.txt.backup", "a user's notes");
        write(outside / "other game.csv", "another game's table");
    }

    std::map<std::string, std::string> outside_files() const
    {
        std::map<std::string, std::string> files;
        for (const auto &item : fs::recursive_directory_iterator(outside)) {
            if (item.is_regular_file())
                files[platform::path_to_utf8(fs::relative(item.path(), outside))] = read(item.path());
        }
        return files;
    }

    std::optional<fs::path> first_undo_copy() const
    {
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (platform::path_to_utf8(it->path().filename()).ends_with(".preklady-undo"))
                return it->path();
        }
        return std::nullopt;
    }

    // Applies the disturbance; false when it has nothing to act on at this point (no journal, no
    // copy kept for an undo).
    bool disturb()
    {
        const fs::path journal_file = install_job::journal_path(*platform::state_folder(), entry->id);
        switch (GetParam().disturbance) {
        case Disturbance::journal_absolute:
        case Disturbance::journal_climbing:
        case Disturbance::journal_relative_target:
        case Disturbance::journal_other_folder: {
            if (!fs::exists(journal_file))
                return false;
            journal_text = read(journal_file);
            auto journal = install_job::parse_journal(journal_text);
            if (!journal || journal->files.empty())
                return false;
            install_job::Journal::File &file = journal->files.front();
            const fs::path victim = outside / "other game.csv";
            if (GetParam().disturbance == Disturbance::journal_absolute)
                file.path = file.target = platform::path_to_utf8(victim);
            else if (GetParam().disturbance == Disturbance::journal_climbing)
                file.path = "../../../../../outside/other game.csv";
            else if (GetParam().disturbance == Disturbance::journal_relative_target)
                file.target = "other game.csv";
            else
                journal->game_folder = platform::path_to_utf8(outside);
            write(journal_file, install_job::serialize_journal(*journal));
            return true;
        }
        case Disturbance::subfolder_link: {
            const fs::path sub = target(get_game_files(*entry).front()).parent_path();
            if (sub == folder || !fs::exists(journal_file))
                return false;
            fs::rename(sub, outside / "moved");
            fs::create_directory_symlink(outside / "moved", sub);
            return true;
        }
        case Disturbance::undo_deleted:
        case Disturbance::undo_link:
        case Disturbance::undo_folder:
        case Disturbance::undo_truncated:
        case Disturbance::undo_same_size: {
            const auto undo = first_undo_copy();
            if (!undo)
                return false;
            const std::string bytes = read(*undo);
            const auto time = fs::last_write_time(*undo);
            fs::remove(*undo);
            if (GetParam().disturbance == Disturbance::undo_link)
                fs::create_symlink(outside / "notes.txt.backup", *undo);
            else if (GetParam().disturbance == Disturbance::undo_folder)
                fs::create_directory(*undo);
            else if (GetParam().disturbance == Disturbance::undo_truncated)
                write(*undo, bytes.substr(0, bytes.size() / 2));
            else if (GetParam().disturbance == Disturbance::undo_same_size)
                write(*undo, std::string(bytes.size(), '#'));
            if (fs::is_regular_file(fs::symlink_status(*undo)))
                fs::last_write_time(*undo, time);
            return true;
        }
        case Disturbance::steam_update:
            // An update with no journal left is no recovery's business.
            if (!fs::exists(journal_file))
                return false;
            steam_says("101");
            return true;
        case Disturbance::steam_busy:
            steam_says("100", "1030");
            return true;
        case Disturbance::steam_state_unreadable:
            steam_says("100", "updating");
            return true;
        case Disturbance::library_unplugged:
            fs::rename(platform::path_from_utf8(sandbox->own_library()), unplugged());
            return true;
        case Disturbance::second_state_folder: {
            const std::string owner
                = "❌ " + install_job::other_owner_reason(platform::path_to_utf8(*platform::state_folder()));
            const ScopedEnv other("APPDATA", join(sandbox->root(), "other copy"));
            std::vector<std::string> said;
            auto h = hooks({});
            h.send = [&](const install_job::Message &m) { said.push_back(m.text); };
            other_installed = install_job::run_install(*entry, h);
            if (!other_installed && fs::exists(journal_file)) {
                EXPECT_EQ(said.back(), owner);
            }
            return true;
        }
        case Disturbance::catalogue_drops_game:
            return true;
        }
        return false;
    }

    fs::path unplugged() const { return platform::path_from_utf8(sandbox->own_library() + " (odpojeno)"); }

    // Takes the disturbance away as the user (or Steam) would; false when it cannot be.
    bool undisturb()
    {
        const fs::path journal_file = install_job::journal_path(*platform::state_folder(), entry->id);
        switch (GetParam().disturbance) {
        case Disturbance::journal_absolute:
        case Disturbance::journal_climbing:
        case Disturbance::journal_relative_target:
        case Disturbance::journal_other_folder:
            write(journal_file, journal_text);
            return true;
        case Disturbance::subfolder_link: {
            const fs::path sub = target(get_game_files(*entry).front()).parent_path();
            fs::remove(sub);
            fs::rename(outside / "moved", sub);
            return true;
        }
        case Disturbance::steam_update:
            // Steam's check puts the new build's files over every file it knows.
            if (!is_pak_mode(*entry)) {
                for (const GameFile &file : get_game_files(*entry))
                    write(target(file), "steam 101:" + file.file);
            }
            return true;
        case Disturbance::undo_deleted:
        case Disturbance::undo_link:
        case Disturbance::undo_folder:
        case Disturbance::undo_truncated:
        case Disturbance::undo_same_size:
            // Nothing puts the copy back, but Steam's check puts every original back.
            steam_checks("");
            return true;
        case Disturbance::steam_busy:
        case Disturbance::steam_state_unreadable:
            steam_says("100");
            return true;
        case Disturbance::library_unplugged:
            fs::rename(unplugged(), platform::path_from_utf8(sandbox->own_library()));
            return true;
        default:
            return false;
        }
    }

    std::vector<std::pair<std::string, std::string>> recover()
    {
        const Catalogue none;
        return install_job::recover_unfinished_jobs(
            GetParam().disturbance == Disturbance::catalogue_drops_game ? none : builtin_catalogue(), {});
    }

    fs::path outside;
    std::string journal_text;
    bool other_installed = false;
};

// Whatever the disturbance, the recovery either settles the game whole, or changes nothing and
// keeps the journal with its reason; no file outside the game is touched, and once the
// disturbance is gone the game ends whole with nothing of ours left behind.
TEST_P(DisturbedKill, RecoveryProvesWhatItActsOnOrChangesNothing)
{
    prepare();
    const Picture before = picture();
    ASSERT_TRUE(run(hooks({})));
    const Picture after = picture();
    const auto whole = [&](const Picture &now) {
        if (GetParam().disturbance == Disturbance::second_state_folder && other_installed)
            return now.game == before.game || now.game == after.game;
        return now == before || now == after;
    };

    // Every third point keeps the table quick; the plain kill table takes every point.
    int disturbed = 0;
    for (int point = 0;; point += 3) {
        prepare();
        if (!killed_at(point))
            break;
        if (!disturb())
            continue;
        const auto outside_then = outside_files();
        ++disturbed;
        const Picture disturbed_picture = picture();
        const auto left = recover();
        EXPECT_EQ(outside_files(), outside_then) << "point " << point;
        if (left.empty()) {
            if (undisturb()) {
                EXPECT_TRUE(recover().empty()) << "point " << point;
            }
        } else {
            EXPECT_TRUE(install_job::has_unfinished_job(*entry)) << "point " << point;
            EXPECT_NE(install_job::unfinished_job(*entry).kind, install_job::UnfinishedJob::Kind::none);
            EXPECT_EQ(picture(), disturbed_picture) << "point " << point << ": " << left.front().second;
            if (!undisturb()) {
                // Nothing takes the disturbance away: the way out drops the journal, and no more.
                EXPECT_TRUE(install_job::discard_journal(*entry)) << "point " << point;
                EXPECT_FALSE(install_job::has_unfinished_job(*entry));
                EXPECT_EQ(outside_files(), outside_then) << "point " << point;
                continue;
            }
            const auto again = recover();
            EXPECT_TRUE(again.empty()) << "point " << point << ": " << again.front().second;
        }
        EXPECT_FALSE(install_job::has_unfinished_job(*entry)) << "point " << point;
        const Picture now = picture();
        if (GetParam().disturbance == Disturbance::steam_update && !is_pak_mode(*entry) && !(now == after)) {
            // Steam's files, whole, and nothing of ours beside them.
            for (const auto &[path, bytes] : now.game)
                EXPECT_TRUE(bytes.starts_with("steam 101:") || bytes.starts_with("original 1:") || path == "hra.exe"
                    || path.ends_with("hra.exe"))
                    << "point " << point << ": " << path << " = " << bytes.substr(0, 30);
            EXPECT_TRUE(now.state.empty()) << "point " << point << ":" << now;
        } else {
            EXPECT_TRUE(whole(now)) << "point " << point << ":" << now;
        }
        for (const auto &[path, bytes] : now.game)
            EXPECT_EQ(path.find(".preklady-"), std::string::npos) << "point " << point << ": " << path;
    }
    EXPECT_GE(disturbed, 1);
}

constexpr KillCase kInstall { "Install", "coffie_simulator", Action::install };
constexpr KillCase kUninstall { "Uninstall", "coffie_simulator", Action::uninstall };
constexpr KillCase kPakInstall { "PakInstall", "the_roast", Action::install };

const DisturbedCase kDisturbedCases[] = {
    { "AbsolutePathInJournal", kInstall, Disturbance::journal_absolute },
    { "ClimbingPathInJournal", kUninstall, Disturbance::journal_climbing },
    { "RelativeTargetInJournal", kInstall, Disturbance::journal_relative_target },
    { "OtherGameFolderInJournal", kPakInstall, Disturbance::journal_other_folder },
    { "SubfolderSwappedForALink", kInstall, Disturbance::subfolder_link },
    { "UndoCopyDeleted", kInstall, Disturbance::undo_deleted },
    { "UndoCopyALink", kUninstall, Disturbance::undo_link },
    { "UndoCopyAFolder", kInstall, Disturbance::undo_folder },
    { "UndoCopyTruncated", kUninstall, Disturbance::undo_truncated },
    { "UndoCopyOtherBytes", kInstall, Disturbance::undo_same_size },
    { "SteamUpdatesTheGame", kInstall, Disturbance::steam_update },
    { "SteamUpdatesAfterAnUninstall", kUninstall, Disturbance::steam_update },
    { "SteamUpdatesAPakGame", kPakInstall, Disturbance::steam_update },
    { "SteamBusy", kUninstall, Disturbance::steam_busy },
    { "SteamStateNotANumber", kInstall, Disturbance::steam_state_unreadable },
    { "LibraryUnplugged", kInstall, Disturbance::library_unplugged },
    { "SecondStateFolderInstalls", kInstall, Disturbance::second_state_folder },
    { "SecondStateFolderOverAnUninstall", kUninstall, Disturbance::second_state_folder },
    { "CatalogueDropsTheGame", kInstall, Disturbance::catalogue_drops_game },
    { "CatalogueDropsAPakGame", kPakInstall, Disturbance::catalogue_drops_game },
};

INSTANTIATE_TEST_SUITE_P(Cases, DisturbedKill, testing::ValuesIn(kDisturbedCases),
    [](const testing::TestParamInfo<DisturbedCase> &info) { return info.param.name; });

// What a copy killed before its rename leaves, and the journal of that job: recovery removes
// the temporary files of the files the journal names, and nothing else of that kind.
TEST(Recovery, RemovesTheTemporaryFilesOfAKilledCopy)
{
    if (const std::string reason = SteamSandbox::unavailable_reason(); !reason.empty())
        GTEST_SKIP() << reason;
    SteamSandbox sandbox;
    sandbox.register_steam();
    sandbox.use_own_state_folders();
    const GameEntry &entry = catalogue_entry("cafe_business_manager");
    SteamSandbox::write_manifest(
        sandbox.own_library(), entry.steam_id, SteamSandbox::manifest_body(entry.steam_id, "Hra", "4", "100"));
    const fs::path game = platform::path_from_utf8(join(join(sandbox.own_library(), "common"), "Hra"));
    const fs::path target = install_job::replace_target(game, entry, get_game_files(entry)[0]);
    write(target, "original");
    const fs::path leftover = fs::path(target.string() + ".preklady-123456.tmp");
    const fs::path foreign = fs::path(target.string() + ".preklady-cizí.tmp");
    write(leftover, std::string(4096, 'x'));
    write(foreign, "not ours");
    install_job::Journal journal;
    journal.game = entry.id;
    journal.game_folder = platform::path_to_utf8(game);
    journal.steam_id = entry.steam_id;
    journal.mode = install_mode(entry);
    journal.folder = install_dir(entry);
    journal.buildid = "100";
    journal.files.push_back({ get_game_files(entry)[0].file, platform::path_to_utf8(target), true,
        install_job::Journal::File::Step::replace, install_job::Journal::File::Backup::kept, false, std::nullopt });
    const fs::path state = *platform::state_folder();
    write(install_job::journal_path(state, entry.id), install_job::serialize_journal(journal));

    EXPECT_TRUE(install_job::recover_unfinished_jobs(builtin_catalogue(), {}).empty());
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_EQ(read(target), "original");
    EXPECT_FALSE(fs::exists(install_job::journal_path(state, entry.id)));
}

} // namespace
