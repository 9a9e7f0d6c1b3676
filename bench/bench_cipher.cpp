// The block transform, per 1 MiB block: encrypt keys RC4 afresh and allocates
// its result every call; Keystream pays that once and then only XORs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "alg/cipher.h"

namespace {

std::vector<std::uint8_t> randomBlock() {
    std::mt19937_64 rng(1);
    std::vector<std::uint8_t> block(alg::BLOCK_SIZE);
    for (auto& b : block) {
        b = static_cast<std::uint8_t>(rng());
    }
    return block;
}

void BM_EncryptBlock(benchmark::State& state) {
    const auto block = randomBlock();
    for (auto _ : state) {
        auto sealed = alg::encrypt(block, "password");
        benchmark::DoNotOptimize(sealed.data());
    }
    state.SetBytesProcessed(state.iterations() * alg::BLOCK_SIZE);
}
BENCHMARK(BM_EncryptBlock);

void BM_KeystreamApplyBlock(benchmark::State& state) {
    auto block = randomBlock();
    const alg::Keystream keystream("password");
    for (auto _ : state) {
        keystream.apply(block);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * alg::BLOCK_SIZE);
}
BENCHMARK(BM_KeystreamApplyBlock);

}  // namespace
