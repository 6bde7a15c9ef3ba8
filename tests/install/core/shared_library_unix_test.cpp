// One Steam library shared by two real users of the machine, each with a copy of the application
// of their own (state folder and download cache): what one installs, the other's game still
// reads, the other's copy refuses to take, and the first one's uninstall puts back.
#include "install/core/job.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "sandbox_test.h"
#include "steam_sandbox.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace test_support;
namespace fs = std::filesystem;
using test_files::read;
using test_files::write;

namespace {

struct User {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

bool run_command(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class SharedLibrary : public SandboxTest
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "two real users are made with useradd, which takes root";
        SandboxTest::SetUp();
        if (IsSkipped())
            return;
        const std::string tag = std::to_string(::getpid());
        group = "prvlib" + tag;
        if (!run_command("groupadd " + group))
            GTEST_SKIP() << "groupadd is not available here";
        for (const char *who : { "a", "b" }) {
            const std::string name = "prv" + std::string(who) + tag;
            if (!run_command("useradd -M -U -G " + group + " -s /usr/sbin/nologin " + name))
                GTEST_SKIP() << "useradd is not available here";
            const passwd *found = ::getpwnam(name.c_str());
            ASSERT_NE(found, nullptr);
            users.push_back({ name, found->pw_uid, found->pw_gid });
        }
        const struct group *shared = ::getgrnam(group.c_str());
        ASSERT_NE(shared, nullptr);
        shared_gid = shared->gr_gid;

        // Steam's files readable by all; the library's game folder the group's, as a shared
        // library is set up (group-writable, new files in the group).
        const fs::path root = platform::path_from_utf8(sandbox->root());
        entry = catalogue_entry("coffie_simulator");
        SteamSandbox::write_manifest(
            sandbox->own_library(), entry.steam_id, SteamSandbox::manifest_body(entry.steam_id, "Hra", "4", "100"));
        game = platform::path_from_utf8(join(join(sandbox->own_library(), "common"), "Hra"));
        for (const GameFile &file : get_game_files(entry)) {
            const fs::path target = install_job::replace_target(game, entry, file);
            write(target, "original:" + file.file);
            originals[target] = "original:" + file.file;
        }
        ASSERT_TRUE(run_command("chmod -R a+rX '" + sandbox->root() + "'"));
        const fs::path common = game.parent_path();
        ASSERT_TRUE(run_command("chgrp -R " + group + " '" + platform::path_to_utf8(common) + "'"));
        ASSERT_TRUE(run_command("find '" + platform::path_to_utf8(common) + "' -type d -exec chmod 2775 {} +"));
        ASSERT_TRUE(run_command("find '" + platform::path_to_utf8(common) + "' -type f -exec chmod 0664 {} +"));
        for (const User &user : users) {
            const fs::path own = root / ("user " + user.name);
            fs::create_directories(own);
            ASSERT_EQ(::chown(own.c_str(), user.uid, user.gid), 0);
            ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
        }
    }

    void TearDown() override
    {
        for (const User &user : users)
            run_command("userdel " + user.name);
        if (!group.empty())
            run_command("groupdel " + group);
    }

    fs::path state_of(const User &user) const
    {
        return platform::path_from_utf8(sandbox->root()) / ("user " + user.name) / "appdata";
    }

    // `work` in a child process running as `user`, with that user's own state folder and cache;
    // what it returned, or "" when the child did not end normally.
    std::string as(const User &user, const std::function<std::string()> &work) const
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const gid_t groups[] = { user.gid, shared_gid };
            if (::setgroups(2, groups) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)
                ::_exit(3);
            const fs::path own = state_of(user).parent_path();
            ::setenv("APPDATA", state_of(user).c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (own / "cache").c_str(), 1);
            ::setenv("TMPDIR", own.c_str(), 1);
            ::umask(022);
            const std::string output = "ran:" + work();
            (void)!::write(fds[1], output.data(), output.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string output;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !output.starts_with("ran:"))
            return {};
        return output.substr(4);
    }

    // A job's hooks in the child: the download writes the private cache's file as the real one
    // does (0600); the result is "ok", or the last failure's text.
    std::string job(bool install) const
    {
        std::string failure;
        install_job::Hooks hooks;
        hooks.send = [&](const install_job::Message &m) {
            if (m.kind == install_job::Message::Kind::failure)
                failure = m.text;
        };
        hooks.download = [](const std::string &url, const fs::path &dest, const std::string &) {
            const std::string body = "přeloženo:" + url + std::string(600, '.');
            write(dest, body);
            fs::permissions(dest, fs::perms::owner_read | fs::perms::owner_write);
            platform::Sha256 sha;
            sha.update(body.data(), body.size());
            return install_job::DownloadResult::success(sha.final_hex());
        };
        const bool ok = install ? install_job::run_install(entry, hooks) : install_job::run_uninstall(entry, hooks);
        return ok ? std::string("ok") : failure;
    }

    std::string group;
    gid_t shared_gid = 0;
    std::vector<User> users;
    GameEntry entry;
    fs::path game;
    std::map<fs::path, std::string> originals;
};

TEST_F(SharedLibrary, OneUsersInstallIsTheOthersToPlayNotToTakeAndTheFirstsToUninstall)
{
    const User &first = users[0];
    const User &second = users[1];
    ASSERT_EQ(as(first, [&] { return job(true); }), "ok");

    // The translated files have the permissions of the files they replaced, not the cache's.
    for (const auto &[target, original] : originals) {
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write
                | fs::perms::others_read)
            << target;
        EXPECT_TRUE(read(target).starts_with("přeloženo:")) << target;
    }

    // The second user's game reads its files; their copy of the application refuses the game.
    const std::string played = as(second, [&] {
        std::string all;
        for (const auto &[target, original] : originals) {
            const std::string bytes = read(target);
            all += bytes.empty() ? "unreadable " : "read ";
        }
        return all;
    });
    EXPECT_EQ(played.find("unreadable"), std::string::npos) << played;
    EXPECT_FALSE(played.empty());
    EXPECT_EQ(as(second, [&] { return job(true); }),
        "❌ " + install_job::other_owner_reason(platform::path_to_utf8(state_of(first) / "PrEkladyVortana")));
    for (const auto &[target, original] : originals)
        EXPECT_TRUE(read(target).starts_with("přeloženo:")) << target;

    // The first user's uninstall puts the originals back; then the game is free for the second.
    ASSERT_EQ(as(first, [&] { return job(false); }), "ok");
    for (const auto &[target, original] : originals) {
        EXPECT_EQ(read(target), original) << target;
        EXPECT_FALSE(fs::exists(install_job::backup_path(target))) << target;
    }
    EXPECT_EQ(as(second, [&] { return job(true); }), "ok");
    EXPECT_EQ(as(second, [&] { return job(false); }), "ok");
    for (const auto &[target, original] : originals)
        EXPECT_EQ(read(target), original) << target;
}

} // namespace
