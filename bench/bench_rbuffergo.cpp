// The sealer's use of the ring: 4 MiB pieces in, 1 MiB pieces out, 16 MiB store.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "rbuffergo/rbuffergo.h"

namespace {

constexpr std::int64_t MIB = 1048576;

void BM_RingWrite4MiBRead1MiB(benchmark::State& state) {
    auto ring = rbuffergo::New(16 * MIB, false);
    std::vector<std::uint8_t> in(4 * MIB, 0x5a);
    std::vector<std::uint8_t> out(MIB);
    // A standing fill that is no multiple of the pieces keeps both positions
    // moving round the store, so transfers regularly cross its end.
    std::vector<std::uint8_t> prefill(3 * MIB + 12345);
    ring.Write(prefill);
    for (auto _ : state) {
        if (!ring.Write(in)) {
            state.SkipWithError("write refused");
            break;
        }
        for (int i = 0; i < 4; ++i) {
            if (!ring.Read(out)) {
                state.SkipWithError("read refused");
                break;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 4 * MIB);
}
BENCHMARK(BM_RingWrite4MiBRead1MiB);

}  // namespace
