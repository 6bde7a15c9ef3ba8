/*
 * Tests the SHA-256 digest, fed in pieces and taken from a file, and the stamp of size and
 * modification time that is read for a file. Known digests check the incremental class first; that
 * class then serves as the reference for the file function.
 */
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct DigestCase {
    const char *name;
    std::vector<std::string> pieces;
    const char *digest;
};

class Digest : public testing::TestWithParam<DigestCase>
{
};

// FIPS 180-2's examples, fed whole and in uneven pieces.
TEST_P(Digest, PiecesGiveTheDigestOfTheWhole)
{
    platform::Sha256 sha;
    // These bytes must not reach the digest; without a working reset() all the cases would fail.
    sha.update("left over", 9);
    sha.reset();
    for (const std::string &piece : GetParam().pieces)
        sha.update(piece.data(), piece.size());
    EXPECT_EQ(sha.final_hex(), GetParam().digest);
    // Starts afresh after the digest.
    EXPECT_EQ(sha.final_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The 56 bytes of the third case arrive as 28, 0 and 28. Padding adds at least 9 more, and 65
// exceeds one 64-byte block, so a second is needed. The last case feeds 1000 pieces of 1000 bytes.
const DigestCase kDigestCases[] = {
    { "Empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
    { "Abc", { "abc" }, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
    { "TwoBlocksInUnevenPieces", { "abcdbcdecdefdefgefghfghighij", "", "hijkijkljklmklmnlmnomnopnopq" },
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
    { "MillionAs", std::vector<std::string>(1000, std::string(1000, 'a')),
        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
};

INSTANTIATE_TEST_SUITE_P(Cases, Digest, testing::ValuesIn(kDigestCases),
    [](const testing::TestParamInfo<DigestCase> &info) { return info.param.name; });

class TempFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        // The Czech letters make the file functions open a path that is not plain ASCII.
        folder = fs::temp_directory_path()
            / platform::path_from_utf8(
                "sha256_test_Čeština_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(TempFolder, FileDigestAndStamp)
{
    const fs::path file = folder / platform::path_from_utf8("soubor ž.bin");
    {
        // The inner scope closes the stream, so all 300000 bytes are on disk before the file is
        // hashed.
        std::ofstream out(file, std::ios::binary);
        out << std::string(300000, 'a');
    }
    platform::Sha256 whole;
    const std::string bytes(300000, 'a');
    whole.update(bytes.data(), bytes.size());
    EXPECT_EQ(platform::sha256_of_file(file), whole.final_hex());
    EXPECT_EQ(platform::sha256_of_file(folder / "missing"), std::nullopt);

    // 2001-09-09 01:46:40 UTC, in whole seconds: mingw's last_write_time sets no finer.
    const auto when = std::chrono::file_clock::from_sys(
        std::chrono::sys_time<std::chrono::seconds>(std::chrono::seconds(1'000'000'000)));
    // The file clock's tick differs between standard libraries, hence the cast.
    fs::last_write_time(file, std::chrono::time_point_cast<fs::file_time_type::duration>(when));
    const auto stamp = platform::file_stamp(file);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 300000u);
    // 1,000,000,000 s times 1,000,000,000 ns: the stamp counts from the Unix epoch, whatever epoch
    // the file clock uses.
    EXPECT_EQ(stamp->modified_ns, 1'000'000'000'000'000'000);
    // A folder has no stamp, just like a missing file.
    EXPECT_EQ(platform::file_stamp(folder), std::nullopt);
    EXPECT_EQ(platform::file_stamp(folder / "missing"), std::nullopt);
}

} // namespace
