// Steam's records are files in the user's folders: a FIFO, a device or a huge file in their
// place must leave discovery and the installed test quick, with the game not found there.

#include "catalogue/catalogue.h"
#include "steam/discovery.h"
#include "steam/markers.h"
#include "steam_sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace test_support;
namespace fs = std::filesystem;

namespace {

enum class Record { library_list, manifest };
enum class Kind { fifo, dev_zero_link };

struct RecordCase {
    const char *name;
    Record record;
    Kind kind;
};

class UnsafeRecords : public testing::TestWithParam<RecordCase>
{
};

// Runs `call` on a thread of its own and waits long enough for any sane machine. A reader stuck
// on a FIFO is freed by opening the FIFO for writing; one stuck on /dev/zero cannot be, and the
// test program ends rather than grow without bound.
template <typename T> T within_reason(const std::function<T()> &call, const std::string &fifo)
{
    std::packaged_task<T()> task(call);
    std::future<T> answer = task.get_future();
    std::thread thread(std::move(task));
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked reading a Steam record";
        if (!fifo.empty()) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            std::fputs("blocked reading a Steam record for good\n", stderr);
            std::_Exit(1);
        }
    }
    thread.join();
    return answer.get();
}

} // namespace

TEST_P(UnsafeRecords, CountAsUnreadableAtOnce)
{
    if (const std::string reason = SteamSandbox::unavailable_reason(); !reason.empty())
        GTEST_SKIP() << reason;
    const RecordCase &c = GetParam();
    SteamSandbox sandbox;
    sandbox.register_steam();
    const GameEntry &entry = builtin_catalogue().games.front();
    const std::string other_library = sandbox.other_drive("Knihovna");
    make_folder(join(other_library, "steamapps"));
    SteamSandbox::write_manifest(
        join(other_library, "steamapps"), entry.steam_id, SteamSandbox::manifest_body(entry.steam_id, "Listed"));

    std::string path;
    if (c.record == Record::library_list) {
        // The list is the bad one; the own library still holds the game.
        SteamSandbox::write_manifest(
            sandbox.own_library(), entry.steam_id, SteamSandbox::manifest_body(entry.steam_id, "Own"));
        path = join(sandbox.own_library(), "libraryfolders.vdf");
    } else {
        // The own library's manifest is the bad one; the listed library still holds the game.
        sandbox.write_library_list({ SteamSandbox::escaped(other_library) });
        path = SteamSandbox::manifest_path(sandbox.own_library(), entry.steam_id);
    }
    make_folder(sandbox.own_library());
    if (c.kind == Kind::fifo)
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else
        fs::create_symlink("/dev/zero", path);

    const std::optional<std::string> expected = c.record == Record::library_list
        ? join(join(sandbox.own_library(), "common"), "Own")
        : join(join(join(other_library, "steamapps"), "common"), "Listed");
    const std::string fifo = c.kind == Kind::fifo ? path : std::string();
    EXPECT_EQ(
        within_reason<std::optional<std::string>>([&] { return find_steam_game(entry.steam_id); }, fifo), expected);

    // The library page's installed test, with a marker present, reads the same records.
    ASSERT_TRUE(mark_installed(entry, true));
    EXPECT_FALSE(within_reason<bool>([&] { return is_installed(entry); }, fifo));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeRecords,
    testing::Values(RecordCase { "LibraryListFifo", Record::library_list, Kind::fifo },
        RecordCase { "LibraryListLinkToDevZero", Record::library_list, Kind::dev_zero_link },
        RecordCase { "ManifestFifo", Record::manifest, Kind::fifo },
        RecordCase { "ManifestLinkToDevZero", Record::manifest, Kind::dev_zero_link }),
    [](const testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });
