// A full disk under a job: the game's library, or the application's state folder, on a small
// tmpfs of its own (where the tests run as root and may mount). The job must fail with a Czech
// message naming the cause, leave every game file as it was, no temporary file behind, and a
// record and marker that still describe the game.
#include "install/core/job.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "sandbox_test.h"
#include "steam_sandbox.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/mount.h>

using namespace test_support;
namespace fs = std::filesystem;
using install_job::DownloadResult;

namespace {

using test_files::read;
using test_files::write;

constexpr std::size_t kFileSize = 64 * 1024;

// A tmpfs of `bytes` mounted over `folder` for the life of the object.
class SmallDisk final
{
public:
    SmallDisk(fs::path folder, std::size_t bytes)
        : folder_(std::move(folder))
    {
        fs::create_directories(folder_);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0)
            reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (reason_.empty())
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    // Empty when mounted.
    const std::string &unavailable_reason() const { return reason_; }

private:
    fs::path folder_;
    std::string reason_;
};

class FullDisk : public SandboxTest
{
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        if (IsSkipped())
            return;
        entry = &catalogue_entry("coffie_simulator");
        files = get_game_files(*entry);
        ASSERT_GE(files.size(), 2u);
        SteamSandbox::write_manifest(
            sandbox->own_library(), entry->steam_id, SteamSandbox::manifest_body(entry->steam_id, "Hra"));
        folder = platform::path_from_utf8(join(join(sandbox->own_library(), "common"), "Hra"));
        serve(1);
    }

    void serve(int version)
    {
        for (const GameFile &file : files)
            bodies[file.download_url] = std::string(kFileSize, char('0' + version));
    }

    void add_originals()
    {
        for (const GameFile &file : files)
            write(install_job::replace_target(folder, *entry, file), std::string(kFileSize, 'o'));
    }

    install_job::Hooks hooks()
    {
        install_job::Hooks h;
        h.send = [this](const install_job::Message &message) { messages.push_back(message.text); };
        h.download = [this](const std::string &url, const fs::path &dest, const std::string &) {
            write(dest, bodies.at(url));
            return DownloadResult::success();
        };
        return h;
    }

    // Every file under the game folder, and the state folder's files of ours (lock files aside),
    // each with the start and length of its bytes.
    std::map<std::string, std::string> picture() const
    {
        std::map<std::string, std::string> all;
        for (const fs::path &root : { folder, *platform::state_folder() }) {
            std::error_code error;
            for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
                if (it->is_regular_file() && it->path().extension() != ".lock" && it->path().filename() != "filler") {
                    const std::string bytes = read(it->path());
                    all[platform::path_to_utf8(it->path())]
                        = bytes.substr(0, 40) + "… (" + std::to_string(bytes.size()) + " B)";
                }
            }
        }
        return all;
    }

    void expect_failed_cleanly(const std::map<std::string, std::string> &before)
    {
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().rfind("❌ Chyba: ", 0), 0u) << messages.back();
        EXPECT_NE(messages.back().find("na disku není dost místa"), std::string::npos) << messages.back();
        EXPECT_EQ(messages.back().find("Změny se nepodařilo vrátit"), std::string::npos) << messages.back();
        EXPECT_EQ(picture(), before);
        EXPECT_FALSE(install_job::has_unfinished_job(*entry));
        for (const auto &[path, bytes] : picture())
            EXPECT_EQ(path.find(".preklady-"), std::string::npos) << path;
    }

    const GameEntry *entry = nullptr;
    std::vector<GameFile> files;
    fs::path folder;
    std::map<std::string, std::string> bodies;
    std::vector<std::string> messages;
};

} // namespace

// The game's folder has room for the first file's backup and translation, not for the last's:
// the job stops there and takes the first file back as well.
TEST_F(FullDisk, InTheLibraryTheInstallFailsAndPutsEveryFileBack)
{
    const std::size_t n = files.size();
    // The originals, then per file a backup and a translation (the original stays as the undo
    // until the end); the last translation does not fit.
    const SmallDisk disk(folder, n * kFileSize + 2 * n * kFileSize - kFileSize / 2);
    if (!disk.unavailable_reason().empty())
        GTEST_SKIP() << disk.unavailable_reason();
    add_originals();
    fs::create_directories(*platform::state_folder());
    const auto before = picture();

    EXPECT_FALSE(install_job::run_install(*entry, hooks()));
    expect_failed_cleanly(before);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "✅ " + files[0].file + " nainstalován."), messages.end())
        << "the disk filled before the first file was done";
}

// The state folder cannot take the record: the job is refused before the game changes, an
// update over an installed translation included, whose record and marker stay as they were.
TEST_F(FullDisk, InTheStateFolderTheJobIsRefusedBeforeTheGameChanges)
{
    add_originals();
    const fs::path state = *platform::state_folder();
    const SmallDisk disk(state, 64 * 1024);
    if (!disk.unavailable_reason().empty())
        GTEST_SKIP() << disk.unavailable_reason();

    for (const bool installed : { false, true }) {
        SCOPED_TRACE(installed ? "an update over the installed translation" : "a first install");
        std::error_code ignored;
        fs::remove(state / "filler", ignored);
        if (installed) {
            ASSERT_TRUE(install_job::run_install(*entry, hooks())) << messages.back();
            serve(2);
        }
        // Names to spare, and room for the journal while it changes, not for the record and the
        // marker beside it.
        write(state / "filler", std::string(56 * 1024, 'f'));
        const auto before = picture();
        messages.clear();
        EXPECT_FALSE(install_job::run_install(*entry, hooks()));
        expect_failed_cleanly(before);
        EXPECT_EQ(fs::exists(state / (entry->id + ".installed")), installed);
        EXPECT_EQ(fs::exists(state / (entry->id + ".record.json")), installed);
    }
}
