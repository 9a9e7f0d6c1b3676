// Whole runs through the engine: one large file (throughput bound by the disk
// and the page cache) and a tree of small files (bound by the cost per file).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "alg/jobrunner.h"
#include "alg/progress.h"

namespace {

namespace fs = std::filesystem;

// A private directory that is also the working directory, where the log goes.
class Scratch {
  public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "vorl-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        previous = fs::current_path();
        fs::current_path(root);
    }
    ~Scratch() {
        fs::current_path(previous);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;

  private:
    fs::path previous;
};

void writeRandom(const fs::path& path, std::size_t size, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<char> data(size);
    for (char& c : data) c = static_cast<char>(rng());
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
}

// One run with the log's echo on standard output sent away.
void runQuietly(const fs::path& in, const fs::path& out, bool doen) {
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    alg::Progress p;
    alg::dojob(p.jobtotal, p.jobdone, p.filetotal, p.filedone, in.string(), out.string(), doen,
               "password", 1000000000);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
}

void BM_SealOneLargeFile(benchmark::State& state) {
    const Scratch scratch;
    const auto size = static_cast<std::size_t>(state.range(0)) << 20;
    fs::create_directory(scratch.root / "plain");
    writeRandom(scratch.root / "plain" / "big.bin", size, 1);
    for (auto _ : state) {
        runQuietly(scratch.root / "plain", scratch.root / "sealed", true);
        state.PauseTiming();
        fs::remove_all(scratch.root / "sealed");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_SealOneLargeFile)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SealManySmallFiles(benchmark::State& state) {
    const Scratch scratch;
    const auto count = static_cast<int>(state.range(0));
    fs::create_directory(scratch.root / "plain");
    for (int i = 0; i < count; ++i) {
        writeRandom(scratch.root / "plain" / ("f" + std::to_string(i)), 4096,
                    static_cast<std::uint64_t>(i));
    }
    for (auto _ : state) {
        runQuietly(scratch.root / "plain", scratch.root / "sealed", true);
        state.PauseTiming();
        fs::remove_all(scratch.root / "sealed");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SealManySmallFiles)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
