// The translation catalogue, in display order.
#include "catalogue/catalogue.h"

#include "catalogue/file_links.h"

namespace {

GameFile listed(std::string_view entry, std::string_view file)
{
    return GameFile { std::string(file), catalogue_link(entry, file) };
}

} // namespace

// clang-format off
const std::vector<GameEntry> GAMES_CATALOG = [] {
    std::vector<GameEntry> list;
    list.reserve(39);
    {
        GameEntry e;
        e.id = "cafe_business_manager";
        e.name = "Cafe Business Manager DEMO";
        e.icon = "☕";
        e.engine = "Unity";
        e.steam_id = "4184780";
        e.install_dir = "CafeBusinessManager_Data";
        e.file = "resources.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "v0.5.31";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "local_supermarket";
        e.name = "Local Supermarket Tycoon DEMO";
        e.icon = "🏪";
        e.engine = "Unity";
        e.steam_id = "3317990";
        e.install_dir = "LocalSupermarketTycoon_Data";
        e.file = "data.unity3d";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "D1.5";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "coffie_simulator";
        e.name = "Coffie Simulator";
        e.icon = "☕";
        e.engine = "Unity";
        e.steam_id = "3453530";
        e.install_dir = "Coffie Simulator_Data";
        e.file = "StreamingAssets/aa/catalog.json";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "StreamingAssets/aa/catalog.json"),
            listed(e.id, "StreamingAssets/aa/StandaloneWindows64/localization-assets-shared_assets_all.bundle"),
            listed(e.id, "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle"),
        };
        e.translation_type = "AI";
        e.game_version = "v1.303a";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "the_roast";
        e.name = "The Roast: Coffee Shop Simulator";
        e.icon = "☕";
        e.engine = "Unreal";
        e.steam_id = "3561900";
        e.install_mode = "unreal_pak";
        e.install_dir = "CoffeeShop/Content/Paks";
        e.file = "666-TheRoast_P.pak";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "666-TheRoast_P.pak"),
            listed(e.id, "666-TheRoast_P.ucas"),
            listed(e.id, "666-TheRoast_P.utoc"),
        };
        e.translation_type = "AI";
        e.game_version = "v0.9.3";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "gamer_stop_simulator";
        e.name = "Gamer Stop Simulator";
        e.icon = "🎮";
        e.engine = "Unreal";
        e.steam_id = "3499220";
        e.install_mode = "unreal_pak";
        e.install_dir = "ConsoleGame/Content/Paks";
        e.file = "666-Gamer_Stop_Simulator_P.pak";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "666-Gamer_Stop_Simulator_P.pak"),
            listed(e.id, "666-Gamer_Stop_Simulator_P.ucas"),
            listed(e.id, "666-Gamer_Stop_Simulator_P.utoc"),
        };
        e.translation_type = "AI";
        e.game_version = "EA V0.07";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "woman_simulator_demo";
        e.name = "Woman Simulator DEMO";
        e.icon = "👩";
        e.engine = "Unreal";
        e.steam_id = "4366130";
        e.install_mode = "unreal_pak";
        e.install_dir = "WomanSimulator/Content/Paks";
        e.file = "666-Woman_Simulator_Demo_P.pak";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "666-Woman_Simulator_Demo_P.pak"),
            listed(e.id, "666-Woman_Simulator_Demo_P.ucas"),
            listed(e.id, "666-Woman_Simulator_Demo_P.utoc"),
        };
        e.translation_type = "AI";
        e.game_version = "DEMO 1.0.1";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "eshop_tycoon_demo";
        e.name = "E-Shop Tycoon DEMO";
        e.icon = "🛒";
        e.engine = "Unreal";
        e.steam_id = "4310590";
        e.install_mode = "unreal_pak";
        e.install_dir = "EShopTycoon/Content/Paks";
        e.file = "666-E-Shop_Tycoon_Demo_P.pak";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "666-E-Shop_Tycoon_Demo_P.pak"),
            listed(e.id, "666-E-Shop_Tycoon_Demo_P.ucas"),
            listed(e.id, "666-E-Shop_Tycoon_Demo_P.utoc"),
        };
        e.translation_type = "AI";
        e.game_version = "D 0.3.3";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "memoriapolis";
        e.name = "MEMORIAPOLIS";
        e.icon = "🏛";
        e.engine = "Unity";
        e.steam_id = "2228280";
        e.install_mode = "copy_file";
        e.install_dir = "Memoriapolis_Data/StreamingAssets/Localization";
        e.file = "Localization - Localization.csv";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "v1.0.104";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "medieval_frontiers_demo";
        e.name = "Medieval Frontiers DEMO";
        e.icon = "⚔️";
        e.engine = "Unreal";
        e.steam_id = "3450580";
        e.install_mode = "unreal_pak";
        e.install_dir = "Medieval_Frontiers/Content/Paks";
        e.file = "666-Medieval_Frontiers_Demo_P.pak";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "666-Medieval_Frontiers_Demo_P.pak"),
            listed(e.id, "666-Medieval_Frontiers_Demo_P.ucas"),
            listed(e.id, "666-Medieval_Frontiers_Demo_P.utoc"),
        };
        e.translation_type = "AI";
        e.game_version = "unknown";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "rangers_path";
        e.name = "Ranger's Path: National Park Simulator";
        e.icon = "🌲";
        e.engine = "Unreal";
        e.steam_id = "2502780";
        e.install_mode = "unreal_pak";
        e.install_dir = "Bear/Content/Paks";
        e.file = "666-ESD64108_P.pak";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "666-ESD64108_P.pak"),
            listed(e.id, "666-ESD64108_P.ucas"),
            listed(e.id, "666-ESD64108_P.utoc"),
        };
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "rangers_path_demo";
        e.name = "Ranger's Path: National Park Simulator DEMO";
        e.icon = "🌲";
        e.engine = "Unreal";
        e.steam_id = "4311110";
        e.install_mode = "unreal_pak";
        e.install_dir = "Bear/Content/Paks";
        e.file = "666-Ranger_s_Path_National_Park_Simulator_Demo_P.pak";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "666-Ranger_s_Path_National_Park_Simulator_Demo_P.pak"),
            listed(e.id, "666-Ranger_s_Path_National_Park_Simulator_Demo_P.ucas"),
            listed(e.id, "666-Ranger_s_Path_National_Park_Simulator_Demo_P.utoc"),
        };
        e.translation_type = "AI";
        e.game_version = "DEMO";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "chocolate_factory_simulator";
        e.name = "Chocolate Factory Simulator";
        e.icon = "🍫";
        e.engine = "Unity";
        e.steam_id = "2822370";
        e.install_dir = "Chocolate Factory Simulator_Data";
        e.file = "resources.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "unknown";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "cafe_manager";
        e.name = "Café Manager";
        e.icon = "☕";
        e.engine = "Unity";
        e.steam_id = "2488790";
        e.install_dir = "CafeManager_Data";
        e.file = "resources.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "unknown";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "bubble_tea_revolution";
        e.name = "Bubble Tea Revolution";
        e.icon = "🧋";
        e.engine = "Unity";
        e.steam_id = "3406070";
        e.install_dir = "Bubble Tea Revolution_Data";
        e.file = "resources.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "unknown";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "ice_cream_revolution";
        e.name = "Ice Cream Revolution";
        e.icon = "🍦";
        e.engine = "Unity";
        e.steam_id = "4154590";
        e.install_dir = "Ice Cream Revolution_Data";
        e.file = "resources.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "unknown";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "hydroponics_farm_simulator";
        e.name = "Hydroponics Farm & Store Simulator";
        e.icon = "🌱";
        e.engine = "Unity";
        e.steam_id = "3152540";
        e.install_mode = "copy_file";
        e.install_dir = "Hydroponics Farm and Store Simulator_Data/StreamingAssets/Languages";
        e.file = "English.tsv";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "1.1.2-2026.1.1.1";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "ranch_farm_simulator";
        e.name = "Ranch Farm & Store Simulator";
        e.icon = "🐄";
        e.engine = "Unity";
        e.steam_id = "3706960";
        e.install_mode = "copy_file";
        e.install_dir = "Ranch Farm and Store Simulator_Data/StreamingAssets/Languages";
        e.file = "English.tsv";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "1.0.11";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "coastal_kitchen_simulator";
        e.name = "Coastal Kitchen Simulator";
        e.icon = "🍳";
        e.engine = "Unity";
        e.steam_id = "3444630";
        e.install_mode = "copy_file";
        e.install_dir = "Coastal Kitchen Simulator_Data/StreamingAssets/Languages";
        e.file = "English.tsv";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "1.0.1";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "ancient_farm";
        e.name = "Ancient Farm";
        e.icon = "🌾";
        e.engine = "Unity";
        e.steam_id = "1933930";
        e.install_dir = "Ancient Farm_Data";
        e.file = "resources.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "1.0.26";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "let_them_trade";
        e.name = "Let Them Trade";
        e.icon = "⚖️";
        e.engine = "Unreal";
        e.steam_id = "1313290";
        e.install_mode = "unreal_pak";
        e.install_dir = "LetThemTrade/Content/Paks";
        e.file = "666-LetThemTrade_P.pak";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "666-LetThemTrade_P.pak"),
            listed(e.id, "666-LetThemTrade_P.ucas"),
            listed(e.id, "666-LetThemTrade_P.utoc"),
            listed(e.id, "LetThemTrade-Windows_FontPatch_P.pak"),
        };
        e.translation_type = "AI";
        e.game_version = "1.1.5.2";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "sunny_blooms_garden_center";
        e.name = "Sunny Blooms Garden Center";
        e.icon = "🌸";
        e.engine = "Unreal";
        e.steam_id = "3479640";
        e.install_mode = "unreal_pak";
        e.install_dir = "SunnyBlooms/Content/Paks";
        e.file = "666-SunnyBlooms_P.pak";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "666-SunnyBlooms_P.pak"),
            listed(e.id, "666-SunnyBlooms_P.ucas"),
            listed(e.id, "666-SunnyBlooms_P.utoc"),
        };
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "packing_life";
        e.name = "Packing Life";
        e.icon = "📦";
        e.engine = "Unity";
        e.steam_id = "3482510";
        e.install_dir = "Packing Life_Data";
        e.file = "sharedassets0.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "beff_jezos_simulator";
        e.name = "Beff Jezos Simulator";
        e.icon = "📦";
        e.engine = "Unity";
        e.steam_id = "3128740";
        e.install_dir = "BeffJezos Simulator_Data";
        e.file = "StreamingAssets/aa/catalog.json";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "StreamingAssets/aa/catalog.json"),
            listed(e.id, "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle"),
        };
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "clothing_store_simulator";
        e.name = "Clothing Store Simulator";
        e.icon = "👗";
        e.engine = "Unity";
        e.steam_id = "2923390";
        e.install_dir = "Clothing Store Simulator_Data";
        e.file = "StreamingAssets/aa/catalog.json";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "StreamingAssets/aa/catalog.json"),
            listed(e.id, "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle"),
        };
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "candy_shop_simulator";
        e.name = "Candy Shop Simulator";
        e.icon = "🍬";
        e.engine = "Unity";
        e.steam_id = "2811530";
        e.install_dir = "Candy Shop_Data";
        e.file = "StreamingAssets/aa/catalog.bin";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "StreamingAssets/aa/catalog.bin"),
            listed(e.id, "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle"),
        };
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "lawn_mowing_simulator";
        e.name = "Lawn Mowing Simulator";
        e.icon = "🌿";
        e.engine = "Unity";
        e.steam_id = "1480560";
        e.install_dir = "Lawn Mowing Simulator_Data";
        e.file = "resources.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "modulus_demo";
        e.name = "Modulus DEMO";
        e.icon = "⚙️";
        e.engine = "Unity";
        e.steam_id = "3465000";
        e.install_dir = "Modulus Demo_data";
        e.file = "resources.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "DEMO";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "plant_nursery_simulator";
        e.name = "Plant Nursery Simulator";
        e.icon = "🌱";
        e.engine = "Unity";
        e.steam_id = "3474700";
        e.install_dir = "PlantNurserySimulator_Data";
        e.file = "StreamingAssets/aa/catalog.bin";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "StreamingAssets/aa/catalog.bin"),
            listed(e.id, "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle"),
        };
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "returns_outlet_simulator";
        e.name = "Returns Outlet Simulator";
        e.icon = "📦";
        e.engine = "Unity";
        e.steam_id = "3589510";
        e.install_dir = "Returns Outlet Simulator_Data";
        e.file = "resources.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "tailor_simulator_demo";
        e.name = "Tailor Simulator DEMO";
        e.icon = "🧵";
        e.engine = "Unity";
        e.steam_id = "3895490";
        e.install_dir = "Tailor Simulator Demo_Data";
        e.file = "StreamingAssets/aa/catalog.json";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "StreamingAssets/aa/catalog.json"),
            listed(e.id, "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle"),
        };
        e.translation_type = "AI";
        e.game_version = "DEMO";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "urbek_city_builder";
        e.name = "Urbek City Builder";
        e.icon = "🏙️";
        e.engine = "Unity";
        e.steam_id = "1411740";
        e.install_dir = "Urbek_Data";
        e.file = "resources.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "dvd_store_simulator";
        e.name = "DVD Store Simulator";
        e.icon = "💿";
        e.engine = "Unity";
        e.steam_id = "3590330";
        e.install_dir = "DVD Store Simulator_Data";
        e.file = "StreamingAssets/aa/catalog.bin";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "StreamingAssets/aa/catalog.bin"),
            listed(e.id, "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english_assets_all.bundle"),
        };
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "cargo_delivery_simulator_demo";
        e.name = "Cargo Delivery Simulator DEMO";
        e.icon = "🚚";
        e.engine = "Unity";
        e.steam_id = "3173330";
        e.install_dir = "Cargo Delivery Simulator Demo_data";
        e.file = "StreamingAssets/aa/catalog.json";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "StreamingAssets/aa/catalog.json"),
            listed(e.id, "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english_assets_all.bundle"),
        };
        e.translation_type = "AI";
        e.game_version = "DEMO";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "onigiri_shop_simulator";
        e.name = "Onigiri Shop Simulator";
        e.icon = "🍙";
        e.engine = "Unity";
        e.steam_id = "3915140";
        e.install_dir = "OnigiriShopSimulator_Data";
        e.file = "resources.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "power_to_the_people";
        e.name = "Power to the People";
        e.icon = "⚡";
        e.engine = "Unity";
        e.steam_id = "1413370";
        e.install_dir = "Power to the People_Data";
        e.file = "resources.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "night_is_coming";
        e.name = "Night is Coming";
        e.icon = "🌙";
        e.engine = "Unity";
        e.steam_id = "1011590";
        e.install_dir = "Night is Coming_Data";
        e.file = "resources.assets";
        e.download_url = catalogue_link(e.id, *e.file);
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "factory_outlet_simulator";
        e.name = "Factory Outlet Simulator";
        e.icon = "🏭";
        e.engine = "Unity";
        e.steam_id = "2981590";
        e.install_dir = "Factory Outlet Simulator_Data";
        e.file = "StreamingAssets/aa/catalog.json";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "StreamingAssets/aa/catalog.json"),
            listed(e.id, "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-0english(unitedstates)(en-us)_assets_all.bundle"),
        };
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "city_supermarket_simulator";
        e.name = "City Supermarket Simulator";
        e.icon = "🛒";
        e.engine = "Unity";
        e.steam_id = "3614600";
        e.install_dir = "City Supermarket Simulator_Data";
        e.file = "StreamingAssets/aa/catalog.bin";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "StreamingAssets/aa/catalog.bin"),
            listed(e.id, "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle"),
        };
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    {
        GameEntry e;
        e.id = "cargo_simulator";
        e.name = "Cargo Simulator";
        e.icon = "🚛";
        e.engine = "Unity";
        e.steam_id = "3573430";
        e.install_dir = "Cargo Simulator_Data";
        e.file = "StreamingAssets/aa/catalog.json";
        e.download_url = "";
        e.files = std::vector<GameFile>{
            listed(e.id, "StreamingAssets/aa/catalog.json"),
            listed(e.id, "StreamingAssets/aa/StandaloneWindows64/localization-string-tables-english(en)_assets_all.bundle"),
        };
        e.translation_type = "AI";
        e.game_version = "EA";
        e.version = "1.0";
        list.push_back(std::move(e));
    }
    return list;
}();
// clang-format on

const GameEntry *find_game(std::string_view id)
{
    for (const GameEntry &entry : GAMES_CATALOG) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

std::vector<GameFile> get_game_files(const GameEntry &game)
{
    if (game.files)
        return *game.files;
    return { GameFile { game.file.value_or(std::string()), game.download_url.value_or(std::string()) } };
}

std::string install_mode(const GameEntry &game)
{
    return game.install_mode.value_or("unity");
}

bool is_pak_mode(const GameEntry &game)
{
    return game.install_mode && *game.install_mode == kUnrealPak;
}

std::string install_dir(const GameEntry &game)
{
    return game.install_dir.value_or(std::string());
}

std::string paks_dir(const GameEntry &game)
{
    if (game.paks_subdir)
        return *game.paks_subdir;
    return install_dir(game);
}
