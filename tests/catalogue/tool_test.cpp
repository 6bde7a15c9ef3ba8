// The maker's tool as the maker runs it: a release record filled from the files, and an expiry
// signed into the envelope.
#include "catalogue/catalogue.h"
#include "catalogue/envelope.h"
#include "platform/file_ops.h"
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

class Tool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/preklady-tool-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        std::ofstream(folder_ / "catalogue.json") << builtin_catalogue_json();
        // The three builds differ in length, 1000, 2000 and 3000 bytes, so a size taken from the
        // wrong file shows up in the record.
        std::ofstream(folder_ / "setup.exe", std::ios::binary) << std::string(1000, 'w');
        std::ofstream(folder_ / "app.tar.gz", std::ios::binary) << std::string(2000, 'l');
        std::ofstream(folder_ / "app.deb", std::ios::binary) << std::string(3000, 'd');
        ASSERT_EQ(run("keygen key.pem key.pub"), 0);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Returns 0 only when both the cd and the tool succeed. The arguments reach the shell as they
    // stand, so a value with spaces needs its own quotes.
    int run(const std::string &arguments)
    {
        const std::string command
            = "cd '" + folder_.string() + "' && '" PREKLADY_CATALOGUE_TOOL "' " + arguments + " > out.txt 2> err.txt";
        return std::system(command.c_str());
    }
    // Reads the file anew on each call, so it shows what the latest run wrote.
    json catalogue() const
    {
        return json::parse(*platform::read_small_file(folder_ / "catalogue.json", kCatalogueMaxBytes));
    }

    fs::path folder_;
};

TEST_F(Tool, ReleaseFillsTheRecordFromTheFilesAndSignIncludesAnExpiry)
{
    ASSERT_EQ(run("release catalogue.json --version 1.0.5 --windows setup.exe https://h/setup.exe --linux app.tar.gz "
                  "https://h/app.tar.gz --deb app.deb https://h/app.deb --notes 'Opravy chyb.'"),
        0);
    const json release = catalogue()["application"];
    EXPECT_EQ(release["version"], "1.0.5");
    EXPECT_EQ(release["notes"], "Opravy chyb.");
    EXPECT_EQ(release["windows"]["size"], 1000);
    EXPECT_EQ(release["windows"]["sha256"], *platform::sha256_of_file(folder_ / "setup.exe"));
    EXPECT_EQ(release["linux"]["url"], "https://h/app.tar.gz");
    EXPECT_EQ(release["linux"]["size"], 2000);
    EXPECT_EQ(release["deb"]["url"], "https://h/app.deb");
    EXPECT_EQ(release["deb"]["size"], 3000);
    EXPECT_EQ(release["deb"]["sha256"], *platform::sha256_of_file(folder_ / "app.deb"));

    // A new setup for the same version keeps the notes.
    ASSERT_EQ(run("release catalogue.json --version 1.0.5 --windows app.tar.gz https://h/setup2.exe"), 0);
    EXPECT_EQ(catalogue()["application"]["notes"], "Opravy chyb.");
    // The second run named only a Windows build. The other builds are dropped with the old record,
    // and only the notes carry over.
    EXPECT_FALSE(catalogue()["application"].contains("linux"));
    EXPECT_FALSE(catalogue()["application"].contains("deb"));

    ASSERT_EQ(run("sign catalogue.json key.pem --expires 2"), 0);
    // The shell empties out.txt before the tool starts, so the envelope has to be moved away
    // before verify runs.
    fs::rename(folder_ / "out.txt", folder_ / "envelope.json");
    ASSERT_EQ(run("verify envelope.json key.pub"), 0);
    const auto envelope = platform::read_small_file(folder_ / "envelope.json", kCatalogueMaxBytes);
    const auto der = catalogue_trust::public_key_from_pem(*platform::read_small_file(folder_ / "key.pub", 4096));
    // Read as the program reads it with the maker's key compiled in.
    const catalogue_trust::TrustedKey key { catalogue_trust::key_id(*der), *der, true };
    const auto read = catalogue_trust::read_envelope(*envelope, std::span(&key, 1));
    ASSERT_TRUE(read.catalogue && read.catalogue->expires);
    // Two days are 172800 seconds. The 120 seconds of slack cover the time between signing and
    // this check.
    EXPECT_NEAR(double(*read.catalogue->expires - utc_now()), 2 * 86400.0, 120.0);
    EXPECT_TRUE(read.catalogue->application);

    ASSERT_EQ(run("sign catalogue.json key.pem"), 0);
    fs::rename(folder_ / "out.txt", folder_ / "envelope.json");
    const auto thirty = catalogue_trust::read_envelope(
        *platform::read_small_file(folder_ / "envelope.json", kCatalogueMaxBytes), std::span(&key, 1));
    ASSERT_TRUE(thirty.catalogue && thirty.catalogue->expires);
    // Without --expires the envelope lasts 30 days, 2592000 seconds.
    EXPECT_NEAR(double(*thirty.catalogue->expires - utc_now()), 30 * 86400.0, 120.0);
}

TEST_F(Tool, DigestAddsMirrorsBesideTheDigestItFills)
{
    // Every file of the built-in catalogue, laid out as <id>/<file>.
    for (const GameEntry &game : builtin_catalogue().games) {
        for (const GameFile &file : get_game_files(game)) {
            const fs::path path = folder_ / "files" / game.id / file.file;
            fs::create_directories(path.parent_path());
            // The file name at the end gives differently named files different contents, and so
            // different digests.
            std::ofstream(path, std::ios::binary) << std::string(600, 'f') << file.file;
        }
    }
    const std::string two = "--mirror memoriapolis/'Localization - Localization.csv' https://m1.example/l.csv "
                            "--mirror the_roast/666-TheRoast_P.pak https://m2.example/r.pak";
    ASSERT_EQ(run("digest catalogue.json files " + two), 0);
    // Again: a mirror already listed is not listed twice.
    ASSERT_EQ(run("digest catalogue.json files " + two), 0);
    const json document = catalogue();
    // Goes through the program's reader, so a document the program would reject fails here.
    const CatalogueRead read = read_catalogue(document.dump());
    ASSERT_TRUE(read.catalogue) << read.error;
    EXPECT_EQ(get_game_files(*read.catalogue->find("memoriapolis"))[0].mirrors,
        std::vector<std::string> { "https://m1.example/l.csv" });
    const auto roast = get_game_files(*read.catalogue->find("the_roast"));
    EXPECT_EQ(roast[0].mirrors, std::vector<std::string> { "https://m2.example/r.pak" });
    EXPECT_TRUE(roast[1].mirrors.empty());

    // In turn: a file the catalogue does not list, a link that is not https, and a mirror without
    // its link.
    for (const char *arguments : { "digest catalogue.json files --mirror the_roast/absent.pak https://m/x",
             "digest catalogue.json files --mirror the_roast/666-TheRoast_P.pak http://m/x",
             "digest catalogue.json files --mirror the_roast/666-TheRoast_P.pak" })
        EXPECT_NE(run(arguments), 0) << arguments;
    // Compared as parsed JSON: a refused run must leave the catalogue's content as it was.
    EXPECT_EQ(catalogue(), document);
}

TEST_F(Tool, RefusesWhatTheProgramWouldLeaveOut)
{
    // The fourth case pairs a good Windows build with a bad deb link: one bad part refuses the
    // whole release.
    for (const char *arguments : { "release catalogue.json --version 1.0 --windows setup.exe https://h/s.exe",
             "release catalogue.json --version 1.0.5 --windows setup.exe http://h/s.exe",
             "release catalogue.json --version 1.0.5 --windows absent.exe https://h/s.exe",
             "release catalogue.json --version 1.0.5 --windows setup.exe https://h/s.exe --deb app.deb http://h/a.deb",
             "release catalogue.json --version 1.0.5", "sign catalogue.json key.pem --expires 0",
             "sign catalogue.json key.pem --expires x" })
        EXPECT_NE(run(arguments), 0) << arguments;
    // No refused release may leave even a partial record behind.
    EXPECT_FALSE(catalogue().contains("application"));
}

} // namespace
