/*
 * Tests the install record end to end and the check for whether an installed file was later
 * replaced. A fixture points the state folder into a sandbox; a good record is then written, read
 * back and removed, or its text is spoiled and must count as no record. The spoiling cases start
 * from the same sample record, so its literal values and their search strings have to change
 * together. A second table alters a file on disk after its stamp and digest were taken, and a last
 * test checks the time format.
 */
#include "platform/paths.h"
#include "platform/sha256.h"
#include "sandbox_test.h"
#include "steam/install_record.h"
#include "steam_sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace test_support;
namespace fs = std::filesystem;

namespace {

std::string digest_of(const std::string &bytes)
{
    platform::Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.final_hex();
}

void write_text(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes can be stamped or
    // read straight afterwards. Binary mode prevents newline translation, which would change sizes
    // and digests on Windows.
    std::ofstream(path, std::ios::binary) << text;
}

// A record of a three-file replace-mode translation, as an install leaves it.
InstallRecord three_files(const std::string &game_folder)
{
    InstallRecord record { "1.2", "2026-12-16T03:50:07Z", game_folder, "20984512", {} };
    std::int64_t time = 1'700'000'000'123'456'789;
    // The time is raised before use, so the three files end in 790, 791 and 792; the round-trip
    // test expects 792 at index 2. The NegativeSize case searches for the size 4096 in the
    // serialized text.
    for (const GameFile &file : get_game_files(catalogue_entry("coffie_simulator")))
        record.files.push_back({ file.file, { 4096, ++time }, digest_of(file.file), platform::FileStamp { 100, 7 } });
    return record;
}

class Record : public SandboxTest
{
protected:
    Record()
        : SandboxTest({ .register_steam = false, .own_state_folders = false })
    { }

    void SetUp() override
    {
        SandboxTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this override has to stop
        // by itself before it uses the sandbox.
        if (IsSkipped())
            return;
        appdata = std::make_unique<ScopedEnv>("APPDATA", join(sandbox->root(), "app data Č"));
        // Only the path is built; the folder is not created here. The OtherGameFolder case
        // searches for this folder name in the record, so renaming it here alone makes that case
        // throw.
        game_folder = join(join(sandbox->own_library(), "common"), "Hra Čeština");
    }

    // Held by pointer because its value needs the sandbox root, which is available only once the
    // base SetUp has run.
    std::unique_ptr<ScopedEnv> appdata;
    std::string game_folder;
};

TEST_F(Record, WrittenBesideTheMarkerAndReadBackWhole)
{
    const GameEntry &game = catalogue_entry("coffie_simulator");
    InstallRecord record = three_files(game_folder);
    std::error_code error;
    ASSERT_TRUE(write_install_record(game, record, error)) << error.message();
    const fs::path path = *install_record_path(game);
    EXPECT_EQ(path, *platform::state_folder() / "coffie_simulator.record.json");
    // Only the record itself is left in the folder: the temporary name is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

    const auto read = read_install_record(game, game_folder);
    ASSERT_TRUE(read);
    // Comparing the serialized text covers every field that is written, without needing an
    // equality operator on the record.
    EXPECT_EQ(serialize_install_record(*read), serialize_install_record(record));
    EXPECT_EQ(read->buildid, "20984512");
    EXPECT_EQ(read->files.at(2).installed.modified_ns, 1'700'000'000'123'456'792);
    EXPECT_EQ(read->files.at(0).backup, (platform::FileStamp { 100, 7 }));

    // Without a build and without backups (the pak mode) it reads back as such.
    record.buildid.reset();
    for (auto &file : record.files)
        file.backup.reset();
    const auto bare = parse_install_record(serialize_install_record(record));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->buildid, std::nullopt);
    EXPECT_EQ(bare->files.at(1).backup, std::nullopt);

    ASSERT_TRUE(remove_install_record(game, error));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(remove_install_record(game, error)) << "a record that is not there is removed already";
}

struct AbsentCase {
    // Becomes part of the test name, so it must be unique in the table and hold only characters
    // GoogleTest accepts there.
    const char *name;
    // Changes the text of a good record, or writes something else in its place.
    std::function<void(std::string &text, const fs::path &path)> spoil;
};

class AbsentRecord : public Record, public testing::WithParamInterface<AbsentCase>
{
};

TEST_P(AbsentRecord, CountsAsNoRecord)
{
    const GameEntry &game = catalogue_entry("coffie_simulator");
    const fs::path path = *install_record_path(game);
    std::string text = serialize_install_record(three_files(game_folder));
    GetParam().spoil(text, path);
    // Empty text means that nothing is written: the case wants either no file at all or what it
    // has already put at the path.
    if (!text.empty())
        write_text(path, text);
    EXPECT_EQ(read_install_record(game, game_folder), std::nullopt);
}

// Changes the first match only, so a size edit spoils one of the three file entries. A missing
// search string throws, as otherwise the case would run on an unchanged record.
void replace(std::string &text, const std::string &from, const std::string &to)
{
    const auto at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("no " + from);
    text.replace(at, from.size(), to);
}

const AbsentCase kAbsentCases[] = {
    { "Missing", [](std::string &text, const fs::path &) { text.clear(); } },
    { "Garbled", [](std::string &text, const fs::path &) { text.resize(text.size() / 2); } },
    { "NotJson", [](std::string &text, const fs::path &) { text = "\x01\xff nonsense"; } },
    { "FutureFormat", [](std::string &text, const fs::path &) { replace(text, "\"format\": 1", "\"format\": 2"); } },
    { "FormatAsText",
        [](std::string &text, const fs::path &) { replace(text, "\"format\": 1", "\"format\": \"1\""); } },
    { "OtherGameFolder", [](std::string &text, const fs::path &) { replace(text, "Hra Čeština", "Hra Cestina"); } },
    { "FilesOutOfCatalogueOrder",
        [](std::string &text, const fs::path &) { replace(text, "catalog.json", "catalog.jsonx"); } },
    { "NegativeSize", [](std::string &text, const fs::path &) { replace(text, "\"size\": 4096", "\"size\": -1"); } },
    { "ShortDigest", [](std::string &text, const fs::path &) { replace(text, "\"sha256\": \"", "\"sha256\": \"0"); } },
    { "AFolderInItsPlace",
        [](std::string &text, const fs::path &path) {
            // Keeps the test body from trying to write a file where the folder now stands.
            text.clear();
            fs::create_directories(path);
        } },
};

INSTANTIATE_TEST_SUITE_P(Cases, AbsentRecord, testing::ValuesIn(kAbsentCases),
    [](const testing::TestParamInfo<AbsentCase> &info) { return info.param.name; });

struct ReplacedCase {
    const char *name;
    // Does to the installed file what Steam (or the player) did.
    std::function<void(const fs::path &file)> change;
    bool replaced;
};

class Replaced : public Record, public testing::WithParamInterface<ReplacedCase>
{
};

TEST_P(Replaced, OnlyNewBytesCount)
{
    const fs::path file = platform::path_from_utf8(join(sandbox->root(), "resources.assets"));
    const std::string translation(5000, 't');
    write_text(file, translation);
    // The stamp is taken after the write, so the record agrees with the disk until the case makes
    // its change. The backup stamp stays empty.
    const InstallRecord::File recorded { "resources.assets", *platform::file_stamp(file), digest_of(translation), {} };

    GetParam().change(file);
    EXPECT_EQ(replaced_since_install(file, recorded), GetParam().replaced);
}

// Moves the time by three hours, since a rewrite moments after the first could keep the same
// timestamp. With 5000 bytes before and after, size and time would then both match. Used alone, it
// gives a new time over the same digest, which must not count as replaced.
void shift_time(const fs::path &file)
{
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(3));
}

const ReplacedCase kReplacedCases[] = {
    { "Untouched", [](const fs::path &) {}, false },
    { "OnlyTouched", shift_time, false },
    { "NewBytesOfTheSameSize",
        [](const fs::path &file) {
            write_text(file, std::string(5000, 'e'));
            shift_time(file);
        },
        true },
    { "NewSize", [](const fs::path &file) { write_text(file, "English original"); }, true },
    { "Deleted", [](const fs::path &file) { fs::remove(file); }, true },
};

INSTANTIATE_TEST_SUITE_P(Cases, Replaced, testing::ValuesIn(kReplacedCases),
    [](const testing::TestParamInfo<ReplacedCase> &info) { return info.param.name; });

TEST(RecordTime, IsUtcIso8601)
{
    const std::string now = utc_now_iso8601();
    // Stops here on a wrong length, because the checks below index up to position 19.
    ASSERT_EQ(now.size(), 20u) << now;
    EXPECT_EQ(now[4], '-');
    EXPECT_EQ(now[10], 'T');
    EXPECT_EQ(now[19], 'Z');
    // Four-digit years sort the same as text and as numbers, so a string comparison is enough.
    EXPECT_GE(now.substr(0, 4), "2024");
}

} // namespace
