// verify against a seal of the same tree, run in turn in one benchmark so that
// a noisy machine slows both alike: the figure that counts is the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "alg/jobrunner.h"
#include "alg/progress.h"
#include "alg/verify.h"
#include "fixtures.h"

namespace {

using bench::writeFlatTree;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times a seal of a tree and then a verify of the result against its source, both by wall clock
// with the log output kept quiet. Each benchmark builds its plain tree once and passes it to the
// shared loop, which adds up the two times apart and turns them into a ratio and two rates. The
// loop reports its own times, so the benchmarks must be registered with manual time.
double seal(const fs::path& in, const fs::path& out) {
    const auto start = Clock::now();
    bench::quietly([&] {
        alg::Progress p;
        std::string key = "password";
        alg::dojob(p.jobtotal, p.jobdone, p.filetotal, p.filedone, in.string(), out.string(), true,
                   key, 1000000000);
    });
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double verify(const fs::path& sealed, const fs::path& source) {
    const auto start = Clock::now();
    bench::quietly([&] {
        alg::Progress p;
        const alg::VerifySummary summary = alg::verifyTree(
            sealed.string(), source.string(), "password", "", p, [](const alg::VerifyRecord&) {});
        // A mismatch throws, so no time is returned for a seal that failed to verify.
        if (!summary.allMatch()) throw std::runtime_error("the seal does not verify");
    });
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One iteration: a fresh seal, then a verify of it. The counter verify_per_seal
// is the verify's time over the seal's, summed over all iterations.
void runInTurn(benchmark::State& state, const fs::path& plain, std::int64_t bytes) {
    double sealSeconds = 0.0;
    double verifySeconds = 0.0;
    // The sealed tree lies beside the plain one, not inside it, so it never becomes part of the
    // next seal's input.
    const fs::path sealed = plain.parent_path() / "sealed";
    for (auto _ : state) {
        const double s = seal(plain, sealed);
        const double v = verify(sealed, plain);
        sealSeconds += s;
        verifySeconds += v;
        state.SetIterationTime(s + v);
        // Removal comes after both clocks have stopped, so it is not in the reported time; without
        // it the next seal would find the old output.
        fs::remove_all(sealed);
    }
    // Sums weigh long passes more: seals of 2 s and 4 s with verifies of 1 s and 2 s give 3 / 6 =
    // 0.5.
    state.counters["verify_per_seal"] = verifySeconds / sealSeconds;
    // MB here is 1e6 bytes, so a 256 MiB file counts as about 268.4 MB per pass.
    state.counters["seal_MB/s"] =
        static_cast<double>(bytes) * static_cast<double>(state.iterations()) / sealSeconds / 1e6;
    state.counters["verify_MB/s"] =
        static_cast<double>(bytes) * static_cast<double>(state.iterations()) / verifySeconds / 1e6;
}

void BM_VerifyAgainstSealOneLargeFile(benchmark::State& state) {
    const scratch::Dir dir;
    const fs::path root = dir.path();
    const auto size = static_cast<std::size_t>(state.range(0)) << 20;
    fs::create_directory(root / "plain");
    scratch::writeFile(root / "plain" / "big.bin", scratch::noise(size, 1));
    runInTurn(state, root / "plain", static_cast<std::int64_t>(size));
}
BENCHMARK(BM_VerifyAgainstSealOneLargeFile)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_VerifyAgainstSealManySmallFiles(benchmark::State& state) {
    const scratch::Dir dir;
    const fs::path root = dir.path();
    const auto count = static_cast<int>(state.range(0));
    writeFlatTree(root / "plain", count, 4096);
    // The total only feeds the MB/s counters: 4096 * 1000 = 4096000 bytes per pass.
    runInTurn(state, root / "plain", std::int64_t{4096} * count);
}
BENCHMARK(BM_VerifyAgainstSealManySmallFiles)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
