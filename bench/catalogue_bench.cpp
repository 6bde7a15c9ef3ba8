// Reading a downloaded catalogue of 390 entries (the built-in 39, ten times over under new ids):
// the signature check and the reader, beside the bare JSON parse of the same bytes as the
// reference measured in the same run. All of it runs off the interface thread; what reaches the
// interface thread is the finished Catalogue.

#include "catalogue/catalogue.h"
#include "catalogue/envelope.h"
#include "tools/catalogue_signing.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <span>
#include <string>

using json = nlohmann::json;

namespace {

struct Fixture {
    std::string catalogue;
    std::string envelope;
    catalogue_trust::TrustedKey key;

    Fixture()
    {
        json document = json::parse(builtin_catalogue_json());
        json games = json::array();
        for (int copy = 0; copy < 10; ++copy) {
            for (json game : document["games"]) {
                game["id"] = game["id"].get<std::string>() + "_" + std::to_string(copy);
                games.push_back(std::move(game));
            }
        }
        document["games"] = std::move(games);
        document["serial"] = 1000;
        catalogue = document.dump(2);
        const auto pair = catalogue_signing::generate_key();
        key = { catalogue_trust::key_id(pair->public_der), pair->public_der };
        envelope
            = catalogue_trust::make_envelope(catalogue, key.id, *catalogue_signing::sign(pair->private_pem, catalogue));
    }
};

const Fixture &fixture()
{
    static const Fixture f;
    return f;
}

void json_parse_only(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(fixture().catalogue));
    state.SetLabel(std::to_string(fixture().catalogue.size() / 1024) + " KiB");
}

void read_catalogue_390(benchmark::State &state)
{
    for (auto _ : state) {
        const CatalogueRead read = read_catalogue(fixture().catalogue);
        if (!read.catalogue || read.catalogue->games.size() != 390)
            state.SkipWithError("the catalogue was not read whole");
        benchmark::DoNotOptimize(read);
    }
}

void read_envelope_390(benchmark::State &state)
{
    const auto keys = std::span(&fixture().key, 1);
    for (auto _ : state) {
        const auto read = catalogue_trust::read_envelope(fixture().envelope, keys);
        if (!read.catalogue || read.catalogue->games.size() != 390)
            state.SkipWithError("the envelope was not accepted");
        benchmark::DoNotOptimize(read);
    }
    state.SetLabel(std::to_string(fixture().envelope.size() / 1024) + " KiB envelope");
}

BENCHMARK(json_parse_only)->Unit(benchmark::kMillisecond);
BENCHMARK(read_catalogue_390)->Unit(benchmark::kMillisecond);
BENCHMARK(read_envelope_390)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
