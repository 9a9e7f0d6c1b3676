// Loading a done list must stay linear in its size, however long its lines:
// the time per byte of the larger list should match the smaller one's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "alg/done.h"
#include "fixtures.h"

namespace {

// Writes a done list into a scratch directory before the timed loop, then loads it into a new,
// empty set on each pass. One benchmark puts all the bytes into a single line, the other spreads
// them over many short ones. Both run at two sizes and give that size to the linear fit.
void BM_LoadDoneOneLongLine(benchmark::State& state) {
    const scratch::Dir dir;
    const bench::fs::path root = dir.path();
    // The argument is in MiB: 16 becomes 16 << 20 = 16777216 bytes.
    const auto size = static_cast<std::size_t>(state.range(0)) << 20;
    const bench::fs::path out = root / "out";
    bench::fs::create_directory(out);
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the first load.
    std::ofstream(out / alg::DONE_NAME) << "/in/" << std::string(size, 'a') << "\n";
    for (auto _ : state) {
        bench::quietly([&] {
            alg::DoneSet done;
            alg::loadDone(out.string(), done);
            benchmark::DoNotOptimize(done);
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadDoneOneLongLine)
    ->Arg(16)
    ->Arg(64)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LoadDoneManyLines(benchmark::State& state) {
    const scratch::Dir dir;
    const bench::fs::path root = dir.path();
    const auto lines = state.range(0);
    const bench::fs::path out = root / "out";
    bench::fs::create_directory(out);
    {
        // The inner block closes the stream, so the loads below read a complete list. The number
        // in each path keeps the entries distinct.
        std::ofstream list(out / alg::DONE_NAME);
        for (std::int64_t i = 0; i < lines; ++i) list << "/in/dir/file" << i << ".bin\n";
    }
    for (auto _ : state) {
        bench::quietly([&] {
            alg::DoneSet done;
            alg::loadDone(out.string(), done);
            benchmark::DoNotOptimize(done);
        });
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetComplexityN(lines);
}
BENCHMARK(BM_LoadDoneManyLines)
    ->Arg(25000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
