// Reading a settings file whose ignored member holds many numbers past the
// range of a double. The yardstick is the JSON library's own check of a file of
// the same size whose numbers fit: reading must stay a constant factor of it,
// so four times the numbers may take at most about four times as long.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "main/settings.h"

namespace {

std::string fileWithNumbers(std::int64_t count, const char* number) {
    std::string bytes = R"({"ignored":[)";
    for (std::int64_t i = 0; i < count; ++i) {
        if (i > 0) bytes += ',';
        bytes += number;
    }
    return bytes + R"(],"Input":"/in/"})";
}

void BM_ReadSettingsWithHugeNumbers(benchmark::State& state) {
    const std::string bytes = fileWithNumbers(state.range(0), "1e400");
    for (auto _ : state) {
        const auto c = vorlui::parseSettings(bytes);
        if (!c || c->Input != "/in/") throw std::logic_error("settings not read");
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadSettingsWithHugeNumbers)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// Yardstick: the library's validation of numbers it can hold, same length.
void BM_YardstickJsonAccept(benchmark::State& state) {
    const std::string bytes = fileWithNumbers(state.range(0), "1e300");
    for (auto _ : state) {
        if (!nlohmann::json::accept(bytes)) throw std::logic_error("not JSON");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_YardstickJsonAccept)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
