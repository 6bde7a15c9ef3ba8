// Reading a downloaded catalogue of 390 entries (the built-in 39 repeated under new ids and Steam
// application numbers), and of 5,000 and 15,000 short single-file entries (the second just fits
// the 4 MiB limit on a document). The program takes at most 5,000 entries: the 15,000 measure
// what a refusal costs. The signature check and the reader run beside the bare JSON parse of the same
// bytes, the reference measured in the same run. All of it runs off the interface thread; what
// reaches the interface thread is the finished Catalogue.

#include "catalogue/catalogue.h"
#include "catalogue/envelope.h"
#include "tools/catalogue_signing.h"

#include <benchmark/benchmark.h>

#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

using json = nlohmann::json;

namespace {

struct Fixture {
    std::string catalogue;
    std::string envelope;
    catalogue_trust::TrustedKey key;

    explicit Fixture(int entries)
    {
        json document = json::parse(builtin_catalogue_json());
        const json builtin = document["games"];
        json games = json::array();
        for (int n = 0; games.size() < std::size_t(entries); ++n) {
            const std::string number = std::to_string(100000 + n);
            if (entries <= 390) {
                json game = builtin[std::size_t(n) % builtin.size()];
                game["id"] = game["id"].get<std::string>() + "_" + std::to_string(n);
                game["steam_id"] = number;
                games.push_back(std::move(game));
                continue;
            }
            games.push_back(json { { "id", "game_" + number }, { "name", "Hra " + number }, { "steam_id", number },
                { "version", "1.0" }, { "file", "resources.assets" },
                { "download_url", "https://files.example.cz/f/" + number } });
        }
        document["games"] = std::move(games);
        document["serial"] = 1000;
        document["expires"] = "2099-01-01T00:00:00Z";
        catalogue = document.dump();
        const auto pair = catalogue_signing::generate_key();
        key = { catalogue_trust::key_id(pair->public_der), pair->public_der };
        envelope
            = catalogue_trust::make_envelope(catalogue, key.id, *catalogue_signing::sign(pair->private_pem, catalogue));
    }
};

const Fixture &fixture(int entries)
{
    static std::map<int, Fixture> fixtures;
    return fixtures.try_emplace(entries, entries).first->second;
}

std::size_t entries(const benchmark::State &state)
{
    return std::size_t(state.range(0));
}

// Past the cap on entries the document is refused after the parse, before any entry is read.
bool taken(const benchmark::State &state)
{
    return entries(state) <= kCatalogueMaxEntries;
}

void json_parse_only(benchmark::State &state)
{
    const Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(f.catalogue));
    state.SetLabel(std::to_string(f.catalogue.size() / 1024) + " KiB");
}

void read_catalogue_bench(benchmark::State &state)
{
    const Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        const CatalogueRead read = read_catalogue(f.catalogue);
        if (read.catalogue.has_value() != taken(state)
            || (taken(state) && read.catalogue->games.size() != entries(state)))
            state.SkipWithError("the catalogue was not read as the cap says");
        benchmark::DoNotOptimize(read);
    }
}

void read_envelope_bench(benchmark::State &state)
{
    const Fixture &f = fixture(int(state.range(0)));
    const auto keys = std::span(&f.key, 1);
    for (auto _ : state) {
        const auto read = catalogue_trust::read_envelope(f.envelope, keys);
        if (read.catalogue.has_value() != taken(state)
            || (taken(state) && read.catalogue->games.size() != entries(state)))
            state.SkipWithError("the envelope was not read as the cap says");
        benchmark::DoNotOptimize(read);
    }
    state.SetLabel(std::to_string(f.envelope.size() / 1024) + " KiB envelope");
}

BENCHMARK(json_parse_only)->Arg(390)->Arg(5000)->Arg(15000)->Unit(benchmark::kMillisecond);
BENCHMARK(read_catalogue_bench)->Arg(390)->Arg(5000)->Arg(15000)->Unit(benchmark::kMillisecond);
BENCHMARK(read_envelope_bench)->Arg(390)->Arg(5000)->Arg(15000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
