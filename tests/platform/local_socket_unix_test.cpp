/*
 * Checks where the local socket's address lies, which rights its folder gets and how the user at
 * the other end is recognised. The fixture makes a temporary root for each address test, and
 * ScopedEnv sets XDG_RUNTIME_DIR for one scope. Asking for an address also creates its folder, so
 * the mode is read right after the call.
 */
#include "platform/local_socket.h"
#include "platform/paths.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using test_support::ScopedEnv;
namespace fs = std::filesystem;

namespace {

class Runtime : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/preklady-socket-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        // The error_code overload does not throw, so a failed removal does not disturb the test's
        // result.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

mode_t mode_of(const fs::path &folder)
{
    struct stat info {
    };
    // lstat looks at a link itself, not its target. The mask drops the file type, and a failure
    // gives 0, which matches no expected mode.
    return ::lstat(folder.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

TEST_F(Runtime, TheSocketLivesInAFolderOfTheUsersOwnInXdgRuntimeDir)
{
    const ScopedEnv runtime("XDG_RUNTIME_DIR", root.string());
    const auto address = platform::local_socket_address("okno");
    ASSERT_TRUE(address);
    EXPECT_EQ(platform::path_from_utf8(*address), root / "preklady-vortana" / "okno");
    EXPECT_EQ(mode_of(root / "preklady-vortana"), 0700u);
}

TEST_F(Runtime, WithoutXdgRuntimeDirTheFolderIsOneOfOursInTmp)
{
    // A relative value is no folder at all, as the XDG rules have it.
    for (const std::optional<std::string> &value :
        { std::optional<std::string>(), std::optional<std::string>("run") }) {
        const ScopedEnv runtime("XDG_RUNTIME_DIR", value);
        const auto address = platform::local_socket_address("okno");
        ASSERT_TRUE(address);
        const fs::path folder = platform::path_from_utf8(*address).parent_path();
        // This folder lies outside root and is not removed by TearDown, so the second round also
        // checks that an existing folder is accepted.
        EXPECT_EQ(folder, fs::path("/tmp/preklady-vortana." + std::to_string(::geteuid())));
        EXPECT_EQ(mode_of(folder), 0700u);
    }
}

TEST_F(Runtime, AFolderThatIsALinkIsNoPlaceForTheSocket)
{
    fs::create_directory(root / "elsewhere");
    // The link leads to a real folder of the same user, so the refusal can only come from its
    // being a link.
    fs::create_directory_symlink(root / "elsewhere", root / "preklady-vortana");
    const ScopedEnv runtime("XDG_RUNTIME_DIR", root.string());
    EXPECT_EQ(platform::local_socket_address("okno"), std::nullopt);
}

TEST(PeerUser, BothEndsOfOneProcessAreTheSameUserAndNonsenseIsNot)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // socketpair joins two ends within this process, so each end's peer is the test's own user.
    EXPECT_TRUE(platform::peer_is_same_user(ends[0]));
    EXPECT_TRUE(platform::peer_is_same_user(ends[1]));
    ::close(ends[0]);
    ::close(ends[1]);
    // A descriptor that is no socket.
    EXPECT_FALSE(platform::peer_is_same_user(9999));
}
