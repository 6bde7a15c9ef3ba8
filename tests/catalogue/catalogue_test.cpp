#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

const GameEntry &entry(const std::string &id)
{
    const auto it = std::find_if(GAMES_CATALOG.begin(), GAMES_CATALOG.end(),
                                 [&](const GameEntry &e) { return e.id == id; });
    EXPECT_NE(it, GAMES_CATALOG.end()) << id;
    return *it;
}

} // namespace

TEST(Catalogue, HoldsThirtyNineUniqueEntriesInDisplayOrder)
{
    ASSERT_EQ(GAMES_CATALOG.size(), 39u);
    EXPECT_EQ(GAMES_CATALOG.front().id, "cafe_business_manager");
    EXPECT_EQ(GAMES_CATALOG.back().id, "cargo_simulator");
    std::set<std::string> ids, steam_ids;
    for (const auto &e : GAMES_CATALOG) {
        ids.insert(e.id);
        steam_ids.insert(e.steam_id);
        EXPECT_EQ(e.steam_id.size(), 7u) << e.id;
        EXPECT_EQ(e.version, "1.0");
        EXPECT_EQ(e.translation_type, "AI");
        EXPECT_TRUE(e.name && e.icon && e.engine && e.game_version) << e.id;
    }
    EXPECT_EQ(ids.size(), 39u);
    EXPECT_EQ(steam_ids.size(), 39u);
}

TEST(Catalogue, FormsModesAndEnginesAgree)
{
    int single = 0, listed = 0;
    for (const auto &e : GAMES_CATALOG) {
        if (e.files) {
            ++listed;
            ASSERT_FALSE(e.files->empty()) << e.id;
            EXPECT_LE(e.files->size(), 4u);
            EXPECT_EQ(e.file, e.files->front().file) << e.id;
            EXPECT_EQ(e.download_url, "") << e.id;
        } else {
            ++single;
        }
        EXPECT_EQ(e.engine, is_pak_mode(e) ? "Unreal" : "Unity") << e.id;
        if (is_pak_mode(e)) {
            EXPECT_TRUE(e.files.has_value()) << e.id;
        }
        EXPECT_FALSE(e.paks_subdir.has_value());
        EXPECT_EQ(install_dir(e).find('\\'), std::string::npos);
        for (const auto &f : get_game_files(e)) {
            EXPECT_EQ(f.file.find('\\'), std::string::npos) << f.file;
            // Every file has a link of its own whose file id is its last query key.
            EXPECT_EQ(f.download_url.rfind("https://drive.google.com/uc?export=download&id=", 0), 0u) << f.file;
            EXPECT_EQ(f.download_url.find("id="), f.download_url.rfind("id=")) << f.file;
        }
    }
    EXPECT_EQ(single, 19);
    EXPECT_EQ(listed, 20);
}

TEST(Catalogue, EveryFileHasItsOwnFileId)
{
    std::set<std::string> links;
    size_t files = 0;
    for (const auto &e : GAMES_CATALOG) {
        for (const auto &f : get_game_files(e)) {
            links.insert(f.download_url);
            ++files;
        }
    }
    EXPECT_EQ(links.size(), files);
}

TEST(Catalogue, GetGameFilesTakesTheListOrTheSingleFile)
{
    const auto coffie = get_game_files(entry("coffie_simulator"));
    ASSERT_EQ(coffie.size(), 3u);
    EXPECT_EQ(coffie[0].file, "StreamingAssets/aa/catalog.json");
    EXPECT_EQ(coffie[2].file, "StreamingAssets/aa/StandaloneWindows64/"
                              "localization-string-tables-english(en)_assets_all.bundle");

    const GameEntry &memoriapolis = entry("memoriapolis");
    const auto single = get_game_files(memoriapolis);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].file, "Localization - Localization.csv");
    EXPECT_EQ(single[0].download_url, memoriapolis.download_url);
    EXPECT_EQ(install_mode(memoriapolis), "copy_file");
    EXPECT_FALSE(is_pak_mode(memoriapolis));

    GameEntry empty_list = memoriapolis;
    empty_list.files = std::vector<GameFile>{};
    EXPECT_TRUE(get_game_files(empty_list).empty());
}

TEST(Catalogue, ModeDefaultsAndPakFolder)
{
    const GameEntry &cafe = entry("cafe_business_manager");
    EXPECT_EQ(install_mode(cafe), "unity");
    EXPECT_FALSE(is_pak_mode(cafe));
    const GameEntry &roast = entry("the_roast");
    EXPECT_TRUE(is_pak_mode(roast));
    EXPECT_EQ(paks_dir(roast), "CoffeeShop/Content/Paks");
    GameEntry custom = roast;
    custom.paks_subdir = "Other/Paks";
    EXPECT_EQ(paks_dir(custom), "Other/Paks");
    custom.paks_subdir.reset();
    custom.install_dir.reset();
    EXPECT_EQ(paks_dir(custom), "");
    // Rangers' Path and its demo share a folder name but are different applications.
    EXPECT_EQ(entry("rangers_path").install_dir, entry("rangers_path_demo").install_dir);
    EXPECT_NE(entry("rangers_path").steam_id, entry("rangers_path_demo").steam_id);
}
