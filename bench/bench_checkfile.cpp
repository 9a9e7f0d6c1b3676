// What one password guess costs: against the check file a scrypt at the cost
// it is written with; against the sealed data the key text's MD5 and an RC4
// key schedule with the few keystream bytes that tell a known plain start.
// The ratio of the two is the point; the scrypt's own time shows whether its
// cost still fits one run's start (about 0.05 to 0.2 s).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "alg/checkrecord.h"
#include "alg/cipher.h"

namespace {

void BM_GuessAgainstCheckFile(benchmark::State& state) {
    alg::CheckRecord record;
    alg::RecordKey recordKey{};
    if (alg::makeCheckRecord("the password", 1000000000, alg::SCRYPT_COST, record, recordKey)) {
        state.SkipWithError("scrypt failed");
        return;
    }
    for (auto _ : state) {
        bool matches = false;
        benchmark::DoNotOptimize(alg::passwordMatches(record, "a guess", matches, recordKey));
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_GuessAgainstCheckFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GuessAgainstSealedData(benchmark::State& state) {
    const std::array<std::uint8_t, 16> sealedStart{};
    for (auto _ : state) {
        auto plainStart = alg::decrypt(sealedStart, "a guess");
        benchmark::DoNotOptimize(plainStart.data());
    }
}
BENCHMARK(BM_GuessAgainstSealedData)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
