// Where each translation file lives on the file host. Kept apart from the catalogue so that
// the ids can be replaced without touching the entries.
#include "catalogue/file_links.h"

#include <array>

namespace {

// One row of the lookup table: an entry id and a file path together form the key, and the file
// host's id is the value. Neither half is enough alone, since "resources.assets" stands under both
// cafe_business_manager and cafe_manager, and the_roast has three files. No pair occurs twice in
// the table. The views point at string literals, which live as long as the program, so a row owns
// nothing and the whole table can be constexpr.
struct FileLink {
    // The catalogue entry's id, repeated on a row for each file of that entry. It is compared
    // whole, so rangers_path and rangers_path_demo stay separate although one begins with the
    // other. Renaming an entry means changing all of its rows, or their lookups find nothing.
    std::string_view entry;
    // The file's path with forward slashes, folders included where there are any. It must equal
    // the text the caller asks with, byte for byte: case, spaces and brackets count, and
    // backslashes are not converted. The localization bundles show why this matters, as some names
    // end in "english(en)_assets_all.bundle" and others in "english_assets_all.bundle".
    std::string_view file;
    // The bare id, without the link around it. It goes after the prefix unencoded, so it must hold
    // no character with a meaning in a query. The ids here use only letters, digits, '-' and '_',
    // which also means that none can contain "id=", the text at which file_host::file_id_from_link
    // would cut it short.
    std::string_view file_id;
};

// clang-format off
constexpr std::array kFileLinks{
    FileLink{"cafe_business_manager", "resources.assets", "1fKYMlNX4IlwHYYi7QChp6Cy4WxbQpipN"},
    FileLink{"local_supermarket", "data.unity3d", "1BRqQpO2eWhbxZ-HHw5wnWUww0boqkPrX"},
    FileLink{"coffie_simulator", "StreamingAssets/aa/catalog.json", "15otk-j-JsvBGpRhhzcgstyO9pfmefNj0"},
    FileLink{"coffie_simulator", "StreamingAssets/aa/StandaloneWindows64/localization-assets-shared_assets_all.bundle", "1sdMNOjEBCJ0lCZX85pSlO05Tc8_purdK"},
    FileLink{"coffie_simulator", "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle", "1hYJLHTtoq8waNSeG1wGFHVjID7n-PJPG"},
    FileLink{"the_roast", "666-TheRoast_P.pak", "19rOi3Or1bWI0rp95M564CZJplW2lG70f"},
    FileLink{"the_roast", "666-TheRoast_P.ucas", "1sboAbzzSj4WmhSx_1lp3Tb12dhIZ59fD"},
    FileLink{"the_roast", "666-TheRoast_P.utoc", "1L6-1TGIuMs9bamajjjUkdo394jJQgDGa"},
    FileLink{"gamer_stop_simulator", "666-Gamer_Stop_Simulator_P.pak", "1yElDAm6PgV5SvEGSJOiO9yrze1xvU6qf"},
    FileLink{"gamer_stop_simulator", "666-Gamer_Stop_Simulator_P.ucas", "1YlSTfeqr9tXzPtWTh1Jz_OfbcSM1lwRA"},
    FileLink{"gamer_stop_simulator", "666-Gamer_Stop_Simulator_P.utoc", "1kP3mbcNdboh1WGi2c-uwDtEXbBODe8RX"},
    FileLink{"woman_simulator_demo", "666-Woman_Simulator_Demo_P.pak", "1H4LR4fR5Eh-jQ6kEemT-D6MVZuzk200_"},
    FileLink{"woman_simulator_demo", "666-Woman_Simulator_Demo_P.ucas", "18fpXyEECLoofr_X6uAli8pD20_xQDcmy"},
    FileLink{"woman_simulator_demo", "666-Woman_Simulator_Demo_P.utoc", "12sCdztPyLwS1FvvIcCZ86aIOCqH9eEtL"},
    FileLink{"eshop_tycoon_demo", "666-E-Shop_Tycoon_Demo_P.pak", "1IqkHoWJR4trAFyx5-VqTg4UgT3eaaHRy"},
    FileLink{"eshop_tycoon_demo", "666-E-Shop_Tycoon_Demo_P.ucas", "1GxxbkJmmTi40XWtaq00jqFhHnjLdA0Ro"},
    FileLink{"eshop_tycoon_demo", "666-E-Shop_Tycoon_Demo_P.utoc", "1MQzwWCZf2Y5fC30b2cNeak7nZG15_G8p"},
    FileLink{"memoriapolis", "Localization - Localization.csv", "1mBNR7Vr6K3nt-2cKcmxMYTd29awxF9i1"},
    FileLink{"medieval_frontiers_demo", "666-Medieval_Frontiers_Demo_P.pak", "1p84jsFpfV6bL0LIJ2DPF_kuPuRYLEw7u"},
    FileLink{"medieval_frontiers_demo", "666-Medieval_Frontiers_Demo_P.ucas", "1mFWwvGEc0XAS-ij95unRGsZVvrRrkVvc"},
    FileLink{"medieval_frontiers_demo", "666-Medieval_Frontiers_Demo_P.utoc", "1l-a_37KJB_0NeoMqez0wzG11gASHpLF1"},
    FileLink{"rangers_path", "666-ESD64108_P.pak", "1VWfr7z7ypajLS34LuPc5Vle0HW4fhSWK"},
    FileLink{"rangers_path", "666-ESD64108_P.ucas", "15UbKLpGhfkf4sCw1g_dlpw6e6PZF97MV"},
    FileLink{"rangers_path", "666-ESD64108_P.utoc", "1_I8q4kZToDyZUvjGINBQWmELTBrdm0rs"},
    FileLink{"rangers_path_demo", "666-Ranger_s_Path_National_Park_Simulator_Demo_P.pak", "1By10wdSMLgALsraDihiyH1dK1wEbVF3k"},
    FileLink{"rangers_path_demo", "666-Ranger_s_Path_National_Park_Simulator_Demo_P.ucas", "1EVmquu2XJnbl_EVRmoldIcZSbf-ucRVX"},
    FileLink{"rangers_path_demo", "666-Ranger_s_Path_National_Park_Simulator_Demo_P.utoc", "1Hb4yk66VEmT-BS5ndJx7PS_5kUTNM9H_"},
    FileLink{"chocolate_factory_simulator", "resources.assets", "1lWDaiX7WOVQ-fGw2MTB2AXgHh7kgeuba"},
    FileLink{"cafe_manager", "resources.assets", "1hck68HKH4ddmtmJWti6aLdk9kqyGS4LS"},
    FileLink{"bubble_tea_revolution", "resources.assets", "11ICVEupOS9B09-f8OnEKkuCTXxMw51xP"},
    FileLink{"ice_cream_revolution", "resources.assets", "1_OdlXGY3sxBUPpCDNXJoaWQphvmHfLY0"},
    FileLink{"hydroponics_farm_simulator", "English.tsv", "1n-F2I2V9PVA8Rt50_3TYZJeboYIq-VFi"},
    FileLink{"ranch_farm_simulator", "English.tsv", "1rWjolMuXqRrraq_bdXq_ZqmkkEjDYxIz"},
    FileLink{"coastal_kitchen_simulator", "English.tsv", "11ZfIsw51RSWPl3vhN_sSLOJwX2L0ttsI"},
    FileLink{"ancient_farm", "resources.assets", "1XABslmx0p75lAtTeRyVkYoeUzNCkopM2"},
    FileLink{"let_them_trade", "666-LetThemTrade_P.pak", "1dA4EpFl1cbp3-dbDwkpvZXVY0kTLsVAj"},
    FileLink{"let_them_trade", "666-LetThemTrade_P.ucas", "1S-YmK0iZteWPDMOg5AQ8Sy9UvmQSlOxS"},
    FileLink{"let_them_trade", "666-LetThemTrade_P.utoc", "15ztxsSWBOByKeWyu0aeY-IBnbyYfYPWS"},
    FileLink{"let_them_trade", "LetThemTrade-Windows_FontPatch_P.pak", "1NRAYXJipSOtlla7_zJXSi1PxR4S_pFEr"},
    FileLink{"sunny_blooms_garden_center", "666-SunnyBlooms_P.pak", "18a88bJAeYJ6-UlaAY0iCx5382WX4VTbX"},
    FileLink{"sunny_blooms_garden_center", "666-SunnyBlooms_P.ucas", "1JLRm-kSgc-RKcryoMaPr7AdWYnzEEgeu"},
    FileLink{"sunny_blooms_garden_center", "666-SunnyBlooms_P.utoc", "1BJcTOmPGYt8ATuaAJ2YSZxM4cil_zwHC"},
    FileLink{"packing_life", "sharedassets0.assets", "1o4jy6fBUwYvc7hoYOeqTQHVUDBw6a6zZ"},
    FileLink{"beff_jezos_simulator", "StreamingAssets/aa/catalog.json", "19pQ7-KimKhVVBLx77ZnCT2z6HYKJc_we"},
    FileLink{"beff_jezos_simulator", "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle", "1VDwNeN1viUsso3W3ghPSE0OJmCSbFg0L"},
    FileLink{"clothing_store_simulator", "StreamingAssets/aa/catalog.json", "1yFYzL7Q4BQM3g6gNJaJQgYwxy40bOK_z"},
    FileLink{"clothing_store_simulator", "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle", "1xGxtvIK6wmTIcf7tdmFIFhW94dwb956W"},
    FileLink{"candy_shop_simulator", "StreamingAssets/aa/catalog.bin", "1k9GlbxyI_T1hodMxdUdEEPs_104MBhuu"},
    FileLink{"candy_shop_simulator", "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle", "1f-XLclZCiVSxVqk9zvAAXThRgOm-H2Rw"},
    FileLink{"lawn_mowing_simulator", "resources.assets", "1GrKP9zBpfzPIdj1xCc57QLA3WvRBnKWu"},
    FileLink{"modulus_demo", "resources.assets", "16p5z5xtkXeTWIGlct4mnHPpJq-CLdCgo"},
    FileLink{"plant_nursery_simulator", "StreamingAssets/aa/catalog.bin", "14ZxxrBh3UAwUVzmfmfVM69mI62foAihg"},
    FileLink{"plant_nursery_simulator", "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle", "1G5ZuIg-X3BevduxP00JPr0pVAxZ9Dxfo"},
    FileLink{"returns_outlet_simulator", "resources.assets", "1bJb4Xy1E5BmBqPE3Gucd5efZpY3quHJX"},
    FileLink{"tailor_simulator_demo", "StreamingAssets/aa/catalog.json", "1FIHy7hN9qDW3EIj8awKzbzeAPZ4iLTe3"},
    FileLink{"tailor_simulator_demo", "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle", "1KhOPb_F7WdCK4GdVqXUmUC3VfV3jZpce"},
    FileLink{"urbek_city_builder", "resources.assets", "1yJ7DkiOlZBEo9B8c83N4IULDuKHibHTo"},
    FileLink{"dvd_store_simulator", "StreamingAssets/aa/catalog.bin", "11yMSwwvzoWzEZa12KsNRUPvK0VbVP-4B"},
    FileLink{"dvd_store_simulator", "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english_assets_all.bundle", "1jOvkES44GPIRQHGgcbndDgLnDUidq3dR"},
    FileLink{"cargo_delivery_simulator_demo", "StreamingAssets/aa/catalog.json", "1B0XmThnTiLw9W40sZlxMGggiJm8Yxzve"},
    FileLink{"cargo_delivery_simulator_demo", "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english_assets_all.bundle", "183HTZOjarYF4HahfQ0GvuVhW-FoPS6ul"},
    FileLink{"onigiri_shop_simulator", "resources.assets", "1OX29XKfGMIS7FmZFQJnEcBnVMJ9oetzg"},
    FileLink{"power_to_the_people", "resources.assets", "1N0pH2mRLyKr5u0_0xJ4EldOyJ-EhV7SX"},
    FileLink{"night_is_coming", "resources.assets", "1CgTAGHj7F6195nYAmMGQX4pQmPlqpqwN"},
    FileLink{"factory_outlet_simulator", "StreamingAssets/aa/catalog.json", "1H1uBaXPdW--n9MECcBXzD8ZihZPd7IV9"},
    FileLink{"factory_outlet_simulator", "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-0english(unitedstates)(en-us)_assets_all.bundle", "1x3rCdaN6oeB6fvfUi6XBTsutoCYr3IRR"},
    FileLink{"city_supermarket_simulator", "StreamingAssets/aa/catalog.bin", "1XqET_NK-ThC3ESYFAFhuhvSnx7HfotK1"},
    FileLink{"city_supermarket_simulator", "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle", "1d8jTTZQrIv0YWjlQqHDnwfSloZ0lo7LW"},
    FileLink{"cargo_simulator", "StreamingAssets/aa/catalog.json", "1JIdE9Voh6ViITyiwZfRxYsZRfdc7C7l-"},
    FileLink{"cargo_simulator", "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle", "1SrW4gep23p5nOO2M83kagu3SAc_2aNbC"},
};
// clang-format on

} // namespace

// Builds the share link for one file of one entry from the table above. For "memoriapolis" and
// "Localization - Localization.csv" the answer is kCatalogueLinkPrefix followed by that row's
// file_id. The result is a new string that the caller owns, so the arguments need to live only for
// the call. Nothing is fetched or checked here: a link says that the table has a row, not that the
// host still has the file.
std::string catalogue_link(std::string_view entry_id, std::string_view file)
{
    // A plain scan from the top, so the rows need no sorting and a new one can go anywhere. Should
    // a pair ever be entered twice, the upper row wins and the lower one is never reached.
    for (const auto &link : kFileLinks) {
        // Both halves must match on the same row: asking for "local_supermarket" with
        // "resources.assets" finds nothing, although each text occurs in the table. The id is
        // joined last because file_id_from_link reads from "id=" to the end of the link and does
        // not stop at "&".
        if (link.entry == entry_id && link.file == file)
            return std::string(kCatalogueLinkPrefix) + std::string(link.file_id);
    }
    // No row for the pair gives an empty string, not an exception and not a bare prefix. A caller
    // must test for it; file_id_from_link gives nothing for such a text, as it holds no "id=".
    return {};
}
