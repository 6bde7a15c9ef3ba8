// The portable archive's list of files: what it accepts, and what a folder holds beyond it.
#include "platform/portable_manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace platform::portable;

namespace {

// As long as a SHA-256 in hex but matching no content; neither test hashes a file, so 64 equal
// digits serve for every entry.
const std::string kDigest(64, 'a');

TEST(PortableManifest, ReadsWhatItWritesAndRefusesWhatLeavesTheFolder)
{
    const Manifest manifest { "1.0.5", { { "preklady-vortana", 12, kDigest }, { "lib/libQt6Core.so.6", 3, kDigest } } };
    const auto back = parse_manifest(manifest_text(manifest));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->version, "1.0.5");
    ASSERT_EQ(back->files.size(), 2u);
    EXPECT_EQ(back->files[1].path, "lib/libQt6Core.so.6");
    EXPECT_EQ(back->files[1].size, 3u);

    const std::string head = "preklady-vortana-manifest 1\nversion 1.0.5\n";
    // Each line breaks one rule: a path climbing out, an absolute one, an empty step, a trailing
    // slash, a size that is no number, a digest with a letter outside hex or of 63 digits, and the
    // manifest naming itself.
    for (const std::string &line : { "1 " + kDigest + " ../escape", "1 " + kDigest + " /etc/passwd",
             "1 " + kDigest + " lib/../../x", "1 " + kDigest + " lib//x", "1 " + kDigest + " lib/",
             "x " + kDigest + " name", "1 " + std::string(64, 'G') + " name", "1 " + kDigest.substr(1) + " name",
             "1 " + kDigest + " " + std::string(kManifestName) }) {
        EXPECT_FALSE(parse_manifest(head + line + "\n")) << line;
    }
    EXPECT_FALSE(parse_manifest(head + "1 " + kDigest + " a\n1 " + kDigest + " a\n")); // twice
    EXPECT_FALSE(parse_manifest(head + "1 " + kDigest + " a")); // cut short
    EXPECT_FALSE(parse_manifest("preklady-vortana-manifest 2\nversion 1.0.5\n"));
    EXPECT_FALSE(parse_manifest("preklady-vortana-manifest 1\n"));
    // The same head with a good line passes, so the refusals above come from their lines. The path
    // runs to the line's end, spaces included.
    EXPECT_TRUE(parse_manifest(head + "1 " + kDigest + " Stažené soubory/a b\n"));
}

TEST(PortableManifest, NamesWhatTheFolderHoldsBeyondIt)
{
    const fs::path folder = fs::temp_directory_path()
        / ("preklady-manifest-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(folder);
    fs::create_directories(folder / "lib" / "cizi");
    fs::create_directories(folder / "plugins" / "tls");
    std::ofstream(folder / "preklady-vortana") << "x";
    std::ofstream(folder / "lib" / "libQt6Core.so.6") << "x";
    std::ofstream(folder / "lib" / "cizi" / "soubor") << "x";
    std::ofstream(folder / "poznamky.txt") << "x";
    std::ofstream(folder / kManifestName) << "x";
    // The plugin is listed but never created: a missing file is not foreign, nor is the empty
    // plugins/tls that would hold it.
    const Manifest manifest { "1.0.5",
        { { "preklady-vortana", 1, kDigest }, { "lib/libQt6Core.so.6", 1, kDigest },
            { "plugins/tls/libqopensslbackend.so", 1, kDigest } } };
    auto foreign = foreign_entries(folder, manifest);
    // Directory order is unspecified, hence the sort. An unlisted folder is named once, as
    // lib/cizi, without the file in it.
    std::sort(foreign.begin(), foreign.end());
    EXPECT_EQ(foreign, (std::vector<fs::path> { "lib/cizi", "poznamky.txt" }));
    fs::remove_all(folder);
}

} // namespace
