// The installed test as the library page runs it: every one of the 39 translations installed,
// each game in the third of three Steam libraries, so that every call reads the library list,
// misses in two libraries and reads the manifest in the third before it looks at the backups or
// pak files. The reference, measured in the same run, is the bare existence test of a marker
// (what an entry without a marker costs).
//
// One library page build asks 156 times (39 entries, four times each); the goal for those is
// under 10 ms.
//
// Apart from that, a hostile "libraryfolders.vdf" of 4 MB listing 141,000 libraries: the list
// must come out in time linear in the file, against a reference of reading the same file and
// passing over its bytes once. And one listing 38,000 spellings of one folder of 2,000 files that
// holds no steamapps folder: the goal is under 1 s, the folder looked into once (the reference:
// one listing of it).

#include "catalogue/catalogue.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "scoped_env.h"
#include "steam/discovery.h"
#include "steam/markers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kCallsPerPage = 156;

fs::path root;

void write(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string manifest(const std::string &app, const std::string &folder)
{
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + app + "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" + folder
        + "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + folder
        + "\"\n\t\"LastUpdated\"\t\t\"1717000000\"\n\t\"SizeOnDisk\"\t\t\"2147483648\"\n\t\"buildid\"\t\t\"14000000\""
          "\n\t\"InstalledDepots\"\n\t{\n\t\t\""
        + app
        + "1\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"5102850000000000000\"\n"
          "\t\t\t\"size\"\t\t\"2147483648\"\n\t\t}\n\t}\n"
          "\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
}

// Steam under ~/.local/share/Steam and two more libraries, listed the way Steam lists them
// (its own folder first, with the apps each one holds); the markers in APPDATA. The variables
// stay changed while `environment` lasts.
void make_steam(test_support::ScopedEnvironment &environment)
{
    char pattern[] = "/tmp/preklady-steam-bench-XXXXXX";
    root = mkdtemp(pattern);
    const fs::path home = root / "home";
    const fs::path steam = home / ".local/share/Steam";
    environment.set("HOME", platform::path_to_utf8(home));
    environment.set("XDG_DATA_HOME", std::nullopt);
    environment.set("APPDATA", platform::path_to_utf8(root / "appdata"));

    const fs::path libraries[] = { steam, root / "disk2/SteamLibrary", root / "disk3/SteamLibrary" };
    std::string folders = "\"libraryfolders\"\n{\n";
    for (int i = 0; i < 3; ++i) {
        folders += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + libraries[i].string()
            + "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"4630158251462719712\"\n\t\t\"totalsize\"\t\t\"0\"\n"
              "\t\t\"update_clean_bytes_tally\"\t\t\"0\"\n"
              "\t\t\"time_last_update_corruption\"\t\t\"0\"\n\t\t\"apps\"\n\t\t{\n";
        // Other games fill the first two libraries.
        for (int app = 0; app < 25; ++app) {
            const std::string id = std::to_string(1000000 + i * 1000 + app);
            folders += "\t\t\t\"" + id + "\"\t\t\"123456789\"\n";
            if (i < 2)
                write(libraries[i] / "steamapps" / ("appmanifest_" + id + ".acf"), manifest(id, "Other " + id));
        }
        if (i == 2) {
            for (const GameEntry &entry : builtin_catalogue().games)
                folders += "\t\t\t\"" + entry.steam_id + "\"\t\t\"123456789\"\n";
        }
        folders += "\t\t}\n\t}\n";
    }
    folders += "}\n";
    write(steam / "steamapps/libraryfolders.vdf", folders);

    for (const GameEntry &entry : builtin_catalogue().games) {
        const fs::path library = libraries[2] / "steamapps";
        write(library / ("appmanifest_" + entry.steam_id + ".acf"), manifest(entry.steam_id, entry.id));
        const fs::path game = library / "common" / entry.id;
        for (const GameFile &file : get_game_files(entry)) {
            if (is_pak_mode(entry))
                write(game / paks_dir(entry) / file.file, "pak");
            else
                write(game / install_dir(entry) / (file.file + ".backup"), "backup");
        }
        mark_installed(entry);
    }
}

constexpr int kHugeListPaths = 141'000;

fs::path huge_home;

// Each library in as few bytes as Steam's syntax allows, so that 141,000 of them fit in 4 MB.
void make_huge_library_list()
{
    huge_home = root / "huge-home";
    std::string text = "\"libraryfolders\"\n{\n";
    for (int i = 0; i < kHugeListPaths; ++i) {
        const std::string n = std::to_string(100000 + i);
        text += "\"" + n + "\"{\"path\" \"/l/" + n + "\"}\n";
    }
    text += "}\n";
    write(huge_home / ".local/share/Steam/steamapps/libraryfolders.vdf", text);
}

fs::path huge_list()
{
    return huge_home / ".local/share/Steam/steamapps/libraryfolders.vdf";
}

// The reference: the file read whole and its quotes counted, one pass over its bytes.
double read_and_pass_seconds()
{
    const auto start = std::chrono::steady_clock::now();
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        const auto text = platform::read_small_file(huge_list(), 8 << 20);
        benchmark::DoNotOptimize(std::count(text->begin(), text->end(), '"'));
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}

void BM_HugeLibraryList(benchmark::State &state)
{
    const test_support::ScopedEnv home("HOME", platform::path_to_utf8(huge_home));
    const double reference = read_and_pass_seconds();
    std::size_t libraries = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        libraries = steam_libraries().size();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (libraries != kHugeListPaths + 1)
        state.SkipWithError("not every library was listed");
    state.counters["bytes"] = static_cast<double>(fs::file_size(huge_list()));
    state.counters["read+pass"] = reference;
    state.counters["list/read+pass"] = spent.count() / static_cast<double>(state.iterations()) / reference;
}
BENCHMARK(BM_HugeLibraryList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reader alone on the same text, without the look at each library folder on the disk.
void BM_HugeLibraryListRead(benchmark::State &state)
{
    const double reference = read_and_pass_seconds();
    const auto text = platform::read_small_file(huge_list(), 8 << 20);
    std::size_t paths = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        paths = listed_library_paths(*text).size();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (paths != kHugeListPaths)
        state.SkipWithError("not every library was listed");
    state.counters["read+pass"] = reference;
    state.counters["list/read+pass"] = spent.count() / static_cast<double>(state.iterations()) / reference;
}
BENCHMARK(BM_HugeLibraryListRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

constexpr int kSpellings = 38'000;

fs::path spelled_home;
fs::path spelled_folder;

// "/tmp//./bench-root/././spelled///": every spelling a different text for the same folder,
// each about as long as a real library's path.
void make_spelled_library_list()
{
    spelled_home = root / "spelled-home";
    spelled_folder = root / "spelled";
    fs::create_directories(spelled_folder);
    for (int i = 0; i < 2000; ++i)
        std::ofstream(spelled_folder / ("file-" + std::to_string(i)));
    // 34 ways to spell each of three separators: 39,304 spellings.
    const auto separator = [](int n) {
        std::string text = "/";
        for (int dot = 0; dot < n / 6; ++dot)
            text += "./";
        return text + std::string(static_cast<std::size_t>(n % 6), '/');
    };
    std::string text = "\"libraryfolders\"\n{\n";
    for (int i = 0; i < kSpellings; ++i) {
        const std::string spelling = root.parent_path().string() + separator(i % 34) + root.filename().string()
            + separator(i / 34 % 34) + "spelled" + separator(i / (34 * 34));
        text += "\"" + std::to_string(i) + "\"{\"path\" \"" + spelling + "\"}\n";
    }
    text += "}\n";
    write(spelled_home / ".local/share/Steam/steamapps/libraryfolders.vdf", text);
}

double one_listing_seconds()
{
    const auto start = std::chrono::steady_clock::now();
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        std::size_t entries = 0;
        for (const auto &entry : fs::directory_iterator(spelled_folder))
            entries += entry.path().filename().string().size();
        benchmark::DoNotOptimize(entries);
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}

void BM_OneFolderInManySpellings(benchmark::State &state)
{
    const test_support::ScopedEnv home("HOME", platform::path_to_utf8(spelled_home));
    const double reference = one_listing_seconds();
    std::size_t libraries = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) // NOLINT(clang-analyzer-deadcode.DeadStores)
        libraries = steam_libraries().size();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    // Steam's own library and the one folder.
    if (libraries != 2)
        state.SkipWithError(("the spellings were not taken for one library: " + std::to_string(libraries)).c_str());
    const double seconds = spent.count() / static_cast<double>(state.iterations());
    state.counters["seconds"] = seconds;
    state.counters["listing"] = reference;
    state.counters["list/listing"] = seconds / reference;
}
BENCHMARK(BM_OneFolderInManySpellings)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

fs::path marker_of(const GameEntry &entry)
{
    return *platform::state_folder() / (entry.id + ".installed");
}

// The reference: the existence test of a marker with its path worked out the way is_installed
// does it, per call, timed over many page-sized rounds.
double exists_seconds_per_call()
{
    const auto start = std::chrono::steady_clock::now();
    constexpr int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        for (int call = 0; call < kCallsPerPage; ++call)
            benchmark::DoNotOptimize(
                fs::exists(marker_of(builtin_catalogue().games[call % builtin_catalogue().games.size()])));
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / (rounds * kCallsPerPage);
}

void BM_MarkerExists(benchmark::State &state)
{
    const fs::path marker = marker_of(builtin_catalogue().games.front());
    for (auto _ : state)
        benchmark::DoNotOptimize(fs::exists(marker));
}
BENCHMARK(BM_MarkerExists)->Unit(benchmark::kMicrosecond);

void BM_IsInstalled(benchmark::State &state)
{
    const GameEntry &entry = builtin_catalogue().games.front();
    for (auto _ : state)
        benchmark::DoNotOptimize(is_installed(entry));
}
BENCHMARK(BM_IsInstalled)->Unit(benchmark::kMicrosecond);

// One library page: 156 installed tests over all 39 entries. The time per iteration is the
// page's cost; the counters give the cost per call and its ratio to the existence test.
void BM_LibraryPage156(benchmark::State &state)
{
    const double reference = exists_seconds_per_call();
    int installed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        installed = 0;
        for (int call = 0; call < kCallsPerPage; ++call)
            installed += is_installed(builtin_catalogue().games[call % builtin_catalogue().games.size()]) ? 1 : 0;
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (installed != kCallsPerPage)
        state.SkipWithError("not every translation counts as installed");
    const double per_call = spent.count() / (static_cast<double>(state.iterations()) * kCallsPerPage);
    state.counters["call"] = benchmark::Counter(
        kCallsPerPage, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["exists"] = reference;
    state.counters["call/exists"] = per_call / reference;
}
BENCHMARK(BM_LibraryPage156)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    {
        test_support::ScopedEnvironment environment;
        make_steam(environment);
        make_huge_library_list();
        make_spelled_library_list();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    fs::remove_all(root);
    return 0;
}
