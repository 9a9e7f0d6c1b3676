// Whole runs through the engine: one large file (throughput bound by the disk
// and the page cache) and a tree of small files (bound by the cost per file).
#include <benchmark/benchmark.h>
#include <cstdint>
#include <filesystem>
#include <string>

#include "alg/jobrunner.h"
#include "alg/progress.h"
#include "fixtures.h"

namespace {

using bench::writeFlatTree;
namespace fs = std::filesystem;

// One run with the log's echo on standard output sent away.
void runQuietly(const fs::path& in, const fs::path& out, bool doen) {
    bench::quietly([&] {
        alg::Progress p;
        std::string key = "password";
        alg::dojob(p.jobtotal, p.jobdone, p.filetotal, p.filedone, in.string(), out.string(), doen,
                   key, 1000000000);
    });
}

void BM_SealOneLargeFile(benchmark::State& state) {
    const scratch::Dir dir;
    const fs::path root = dir.path();
    const auto size = static_cast<std::size_t>(state.range(0)) << 20;
    fs::create_directory(root / "plain");
    scratch::writeFile(root / "plain" / "big.bin", scratch::noise(size, 1));
    for (auto _ : state) {
        runQuietly(root / "plain", root / "sealed", true);
        state.PauseTiming();
        fs::remove_all(root / "sealed");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_SealOneLargeFile)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SealManySmallFiles(benchmark::State& state) {
    const scratch::Dir dir;
    const fs::path root = dir.path();
    const auto count = static_cast<int>(state.range(0));
    writeFlatTree(root / "plain", count, 4096);
    for (auto _ : state) {
        runQuietly(root / "plain", root / "sealed", true);
        state.PauseTiming();
        fs::remove_all(root / "sealed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SealManySmallFiles)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening many sets that lie in one directory: linear in their number, so the
// time per file at 8,000 should match the one at 2,000.
void BM_OpenOneDirectory(benchmark::State& state) {
    const scratch::Dir dir;
    const fs::path root = dir.path();
    const auto count = static_cast<int>(state.range(0));
    writeFlatTree(root / "plain", count, 64);
    runQuietly(root / "plain", root / "sealed", true);
    for (auto _ : state) {
        runQuietly(root / "sealed", root / "back", false);
        state.PauseTiming();
        fs::remove_all(root / "back");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}
BENCHMARK(BM_OpenOneDirectory)
    ->Arg(2000)
    ->Arg(8000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
