// The job's journal as text, and the durable writes and renames it and the job rely on, on this
// system's own paths (Windows paths under Wine).
#include "install/core/journal.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using install_job::Journal;

namespace {

using test_files::read;
using test_files::write;

// Fills the journal with values that are hard to carry through text: backslashes and accented
// letters in paths, quotes and a newline in the record, a negative number in the stamp. The
// refusal cases search the serialized form of this journal for exact pieces such as "repair" or
// 1234, so changing a value here means changing the case that looks for it.
Journal sample()
{
    Journal journal;
    journal.action = Journal::Action::repair;
    journal.game = "coffie_simulator";
    journal.game_folder = "C:\\Steam\\steamapps\\common\\Kávička";
    journal.steam_id = "2296260";
    journal.name = "Kávička";
    journal.mode = "replace";
    journal.buildid = "101";
    journal.phase = Journal::Phase::commit;
    journal.record = "{\"format\": 1}\n";
    journal.files.push_back({ "StreamingAssets/aa/catalog.json", "C:\\Hra\\catalog.json", true,
        Journal::File::Step::replace, Journal::File::Backup::renewed, true, platform::FileStamp { 1234, -5 } });
    // The proofs are attached through back(), so these lines must run before the second push_back.
    // Each digest is 64 hex characters, and the three differ in letter and numbers, so proofs
    // swapped in serializing or parsing would show up in the comparison.
    journal.files.back().before = Journal::Proof { { 77, 3 }, std::string(64, 'a') };
    journal.files.back().backup_before = Journal::Proof { { 78, 4 }, std::string(64, 'b') };
    journal.files.back().translation = Journal::Proof { { 79, 0 }, std::string(64, 'c') };
    // The second entry takes the opposite case: not existing before, not done, no stamp and no
    // proofs set, so absent values have to survive the round trip too.
    journal.files.push_back({ "b.bundle", "/hra/b.bundle", false, Journal::File::Step::restore,
        Journal::File::Backup::none, false, std::nullopt });
    return journal;
}

// Compares field by field. A field added to the journal must be added here as well, or the round
// trip test would not notice its loss.
bool same(const Journal &a, const Journal &b)
{
    if (a.action != b.action || a.game != b.game || a.game_folder != b.game_folder || a.buildid != b.buildid
        || a.steam_id != b.steam_id || a.name != b.name || a.mode != b.mode || a.folder != b.folder
        || a.phase != b.phase || a.record != b.record || a.files.size() != b.files.size())
        return false;
    // The file counts were found equal above, so the index is valid in both lists.
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        const auto &x = a.files[i];
        const auto &y = b.files[i];
        if (x.path != y.path || x.target != y.target || x.existed != y.existed || x.step != y.step
            || x.backup != y.backup || x.done != y.done || x.result != y.result || x.before != y.before
            || x.backup_before != y.backup_before || x.translation != y.translation)
            return false;
    }
    return true;
}

TEST(Journal, ReadsBackWhatItWrites)
{
    const Journal journal = sample();
    const auto back = install_job::parse_journal(install_job::serialize_journal(journal));
    ASSERT_TRUE(back);
    EXPECT_TRUE(same(*back, journal));
}

// One way to damage the text: the first occurrence of from is replaced by to. The name becomes
// part of the test's name, so it must be unique and hold only letters, digits or underscores.
struct Spoiled {
    const char *name;
    const char *from;
    const char *to;
};

class JournalRefuses : public testing::TestWithParam<Spoiled>
{
};

// A journal that is not wholly ours is never acted on: recovery must not rename or delete files
// on the word of a damaged one.
TEST_P(JournalRefuses, AnythingButAWellFormedJournal)
{
    std::string text = install_job::serialize_journal(sample());
    const std::size_t at = text.find(GetParam().from);
    // A piece that is not found fails the test here. Without this, replace would throw on npos,
    // and a case that no longer matches the format would go unexplained.
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, std::string(GetParam().from).size(), GetParam().to);
    EXPECT_FALSE(install_job::parse_journal(text)) << text;
}

// Each case spoils one spot and leaves the rest as written. DigestNotHex, for example, turns the
// first 8 of 64 characters into capitals, so the length stays right and only the letter case can
// be the cause of refusal. CommitWithoutRecord works because the sample is in the commit phase.
INSTANTIATE_TEST_SUITE_P(Cases, JournalRefuses,
    testing::Values(Spoiled { "OtherFormat", "\"format\": 2", "\"format\": 1" },
        Spoiled { "NoSteamApp", "\"2296260\"", "\"\"" }, Spoiled { "DigestNotHex", "\"aaaaaaaa", "\"AAAAAAAA" },
        Spoiled { "ProofWithoutDigest", "\"sha256\"", "\"sha\"" },
        Spoiled { "UnknownAction", "\"repair\"", "\"reformat\"" },
        Spoiled { "UnknownPhase", "\"commit\"", "\"later\"" }, Spoiled { "UnknownStep", "\"restore\"", "\"shred\"" },
        Spoiled { "UnknownBackup", "\"renewed\"", "\"elsewhere\"" },
        Spoiled { "EmptyTarget", "\"/hra/b.bundle\"", "\"\"" }, Spoiled { "EmptyGame", "\"coffie_simulator\"", "\"\"" },
        Spoiled { "DoneAsText", "\"done\": true", "\"done\": \"yes\"" },
        Spoiled { "NegativeSize", "\"size\": 1234", "\"size\": -1" },
        Spoiled { "CommitWithoutRecord", "\"record\"", "\"recorded\"" },
        Spoiled { "Truncated", "\"files\"", "\"files\": [ { \"path\": " }),
    [](const testing::TestParamInfo<Spoiled> &info) { return info.param.name; });

class DurableFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        // The clock count keeps runs apart, and the accented name puts every path of these tests
        // outside ASCII. The conversion from UTF-8 is explicit because Windows would read a narrow
        // string in its own code page.
        folder = fs::temp_directory_path()
            / platform::path_from_utf8(
                "preklady-deník-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of the teardown.
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

TEST_F(DurableFiles, ReplacingKeepsTheOldFileForAnUndo)
{
    const fs::path game_file = folder / "hra.assets";
    const fs::path source = folder / "překlad.assets";
    write(game_file, "originál");
    write(source, "překlad");
    std::error_code error;
    // The source must still be there afterwards, since it is installed a second time below under
    // another name.
    ASSERT_TRUE(platform::replace_file_keeping(source, game_file, install_job::undo_path(game_file), error))
        << error.message();
    EXPECT_EQ(read(game_file), "překlad");
    EXPECT_EQ(read(install_job::undo_path(game_file)), "originál");

    // The undo is a rename back.
    ASSERT_TRUE(platform::rename_durably(install_job::undo_path(game_file), game_file, error)) << error.message();
    EXPECT_EQ(read(game_file), "originál");
    // The undo was moved, not copied, so none may be left behind.
    EXPECT_FALSE(fs::exists(install_job::undo_path(game_file)));

    // Nothing in place: nothing kept, and no failure.
    const fs::path added = folder / "nový.pak";
    ASSERT_TRUE(platform::replace_file_keeping(source, added, install_job::undo_path(added), error));
    EXPECT_FALSE(fs::exists(install_job::undo_path(added)));
    EXPECT_TRUE(platform::remove_durably(added, error));
    EXPECT_TRUE(platform::remove_durably(added, error)) << "a missing file is removed already";

    // Only our own temporary names are cleared.
    write(fs::path(game_file.native() + platform::path_from_utf8(".preklady-42.tmp").native()), "x");
    write(fs::path(game_file.native() + platform::path_from_utf8(".preklady-x42.tmp").native()), "x");
    install_job::remove_leftover_temps(game_file);
    // Of the two names written above, the one with 42 should go and the one with x42 should stay,
    // which leaves 1. A count of 2 would mean nothing was cleared, 0 that the match is too loose.
    std::size_t left = 0;
    for (const auto &entry : fs::directory_iterator(folder))
        left += entry.path().filename().native().find(platform::path_from_utf8(".preklady-").native())
            != fs::path::string_type::npos;
    EXPECT_EQ(left, 1u);
}

TEST_F(DurableFiles, AWriteReplacesALinkInsteadOfWritingThroughIt)
{
    const fs::path elsewhere = folder / "cizí soubor";
    write(elsewhere, "nedotknutelné");
    const fs::path marker = folder / "hra.installed";
    std::error_code error;
    fs::create_symlink(elsewhere, marker, error);
    // Windows may refuse links to an ordinary user, so the test is skipped there; the teardown
    // still removes the folder.
    if (error)
        GTEST_SKIP() << "links cannot be made here";
    ASSERT_TRUE(platform::write_file_durably(marker, "1.0", error)) << error.message();
    EXPECT_EQ(read(elsewhere), "nedotknutelné");
    // Reading the marker would follow a link, so only the kind of the entry itself shows that the
    // link is gone.
    EXPECT_EQ(platform::entry_kind(marker, error), platform::EntryKind::regular);
    EXPECT_EQ(read(marker), "1.0");
}

} // namespace
