// The install job holds each download against the size and digest the catalogue published.
#include "install/core/job.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "sandbox_test.h"
#include "steam/install_record.h"
#include "steam_sandbox.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace test_support;
namespace fs = std::filesystem;

namespace {

using test_files::read;
using test_files::write;

// Hashes a string with the project's own SHA-256 and returns it as hex, the form in which the
// catalogue entry, the download result and the install record are compared below.
std::string sha256_of(const std::string &bytes)
{
    platform::Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.final_hex();
}

// A well-formed digest that belongs to neither body: 64 characters is the length of a SHA-256 in
// hex, so a case that uses it fails on the comparison and not on the format.
const std::string kOther = std::string(64, 'e');

// What the catalogue promises for the second file; the first always matches.
struct DigestCase {
    const char *name;
    const char *entry;
    // The flags work in pairs: size_right counts only when give_size is set, and sha_right only
    // when give_sha is. With the first of a pair false, that promise is left out and the second
    // flag is ignored.
    bool give_size;
    bool size_right;
    bool give_sha;
    bool sha_right;
    bool installs;
};

class CatalogueDigest : public SandboxTest, public testing::WithParamInterface<DigestCase>
{
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        if (IsSkipped())
            return;
    }
};

// A copy of the catalogue entry with two files, the second carrying the case's promise.
GameEntry promised_entry(const DigestCase &c, const std::vector<std::string> &bodies)
{
    // A copy, so the changes below stay in this test and the shared catalogue keeps its entry.
    GameEntry entry = catalogue_entry(c.entry);
    std::vector<GameFile> files = get_game_files(entry);
    // Brings the list to exactly two files. For an entry with one file, the added element is
    // default-made and gets a size or digest only from the two conditions below.
    files.resize(2);
    // A name of its own beside the first: pak mode adds files to one folder.
    files[1].file = "druhý-" + files[0].file;
    // The suffix makes the two URLs differ, which is how the download hook tells which body to
    // hand out.
    files[1].download_url = files[0].download_url + "2";
    files[0].size = bodies[0].size();
    files[0].sha256 = sha256_of(bodies[0]);
    // A wrong size is off by a single byte: the second body has 315 bytes in UTF-8 (15 for the
    // words, 300 dots), so the promise becomes 316.
    if (c.give_size)
        files[1].size = bodies[1].size() + (c.size_right ? 0 : 1);
    if (c.give_sha)
        files[1].sha256 = c.sha_right ? sha256_of(bodies[1]) : kOther;
    entry.files = files;
    return entry;
}

TEST_P(CatalogueDigest, ADownloadThatIsNotWhatTheMakerPublishedStopsTheJob)
{
    const DigestCase &c = GetParam();
    const std::vector<std::string> bodies { "první překlad", "druhý překlad" + std::string(300, '.') };
    const GameEntry entry = promised_entry(c, bodies);
    const std::vector<GameFile> files = get_game_files(entry);
    // The folder name in the manifest has to be the one that ends the game path built next, or the
    // job and the test would look at different folders.
    SteamSandbox::write_manifest(
        sandbox->own_library(), entry.steam_id, SteamSandbox::manifest_body(entry.steam_id, "Hra"));
    const fs::path game = platform::path_from_utf8(join(join(sandbox->own_library(), "common"), "Hra"));
    const bool pak = is_pak_mode(entry);
    // Where a file ends up depends on the entry's mode: under its own name in the pak folder, or
    // over the game file it replaces.
    const auto target = [&](const GameFile &file) {
        return pak ? install_job::pak_folder(game, entry) / platform::path_from_utf8(file.file)
                   : install_job::replace_target(game, entry, file);
    };
    // Pak mode adds files, so the folder is enough. Otherwise each replaced file must exist first,
    // with its name in the contents so that the check after a stopped job can tell it was left
    // alone.
    if (pak)
        fs::create_directories(install_job::pak_folder(game, entry));
    else
        for (const GameFile &file : files)
            write(target(file), "original:" + file.file);

    std::vector<std::string> messages;
    std::vector<fs::path> downloaded;
    install_job::Hooks hooks;
    hooks.send = [&](const install_job::Message &message) { messages.push_back(message.text); };
    // Stands in for the network. It reports the digest of the bytes it really wrote, so the
    // transfer itself is consistent and a refusal can come only from what the catalogue promised.
    hooks.download = [&](const std::string &url, const fs::path &dest, const std::string &) {
        write(dest, url == files[0].download_url ? bodies[0] : bodies[1]);
        downloaded.push_back(dest);
        return install_job::DownloadResult::success(sha256_of(read(dest)));
    };

    const bool installed = install_job::run_install(entry, hooks);
    EXPECT_EQ(installed, c.installs);
    const auto record = read_install_record(entry, platform::path_to_utf8(game));
    if (c.installs) {
        ASSERT_TRUE(record);
        ASSERT_EQ(record->files.size(), 2u);
        EXPECT_EQ(record->files[0].sha256, *files[0].sha256);
        // Without a promised digest the record must still hold one, that of the bytes received.
        EXPECT_EQ(record->files[1].sha256, files[1].sha256.value_or(sha256_of(bodies[1])));
        EXPECT_EQ(read(target(files[1])), bodies[1]);
        return;
    }
    // An ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "❌ Soubor " + files[1].file + " neodpovídá katalogu – instalace zastavena.");
    EXPECT_FALSE(record);
    EXPECT_FALSE(fs::exists(*platform::state_folder() / (entry.id + ".installed")));
    // The file that does not match never reaches the game, and no later job resumes from it.
    if (pak)
        EXPECT_FALSE(fs::exists(target(files[1])));
    else
        EXPECT_EQ(read(target(files[1])), "original:" + files[1].file);
    // Both files were fetched: the first passed its check and the job went on to the second. It
    // also guards the index on the next line.
    ASSERT_EQ(downloaded.size(), 2u);
    EXPECT_FALSE(fs::exists(downloaded[1]));
}

// Each promise is tried alone, together and not at all. In size_wrong the digest is right, so the
// size alone has to stop the job; in digest_wrong it is the other way round. The names become test
// names, where gtest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Install, CatalogueDigest,
    testing::Values(DigestCase { "both_right", "cafe_business_manager", true, true, true, true, true },
        DigestCase { "nothing_promised", "cafe_business_manager", false, false, false, false, true },
        DigestCase { "size_only_right", "the_roast", true, true, false, false, true },
        DigestCase { "digest_only_right", "the_roast", false, false, true, true, true },
        DigestCase { "digest_wrong", "cafe_business_manager", true, true, true, false, false },
        DigestCase { "digest_wrong_pak", "the_roast", true, true, true, false, false },
        DigestCase { "size_wrong", "cafe_business_manager", true, false, true, true, false },
        DigestCase { "size_wrong_pak_no_digest", "the_roast", true, false, false, false, false }),
    [](const testing::TestParamInfo<DigestCase> &info) { return std::string(info.param.name); });

} // namespace
