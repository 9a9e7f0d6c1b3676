// What the integrity records cost. A large file sealed and opened with the
// records and, in turn, by the same code with them switched off: the ratio of
// the two times, and each run's peak RSS, each run in a process of its own so
// that its peak is its own. And the memory the records of 200,000 sets take
// once an open has read them.
//
//   build-rel/bench/bench_records --benchmark_filter=Large/2048   (2 GiB)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "alg/abort.h"
#include "alg/integrity.h"
#include "alg/jobrunner.h"
#include "alg/progress.h"
#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

struct Measured {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system, of all its threads
    double peakMiB = 0;
};

double seconds(const struct timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// One run in a child process: its wall and processor times and its peak
// resident set. On a shared machine the processor time tells the records'
// own cost where the wall time also holds the others' load.
Measured runInChild(const fs::path& in, const fs::path& out, bool doen, bool records) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int status = 0;
        bench::quietly([&] {
            alg::Progress p;
            std::string key = "password";
            alg::RunSetup setup;
            setup.integrityRecords = records;
            try {
                alg::dojob(p.jobtotal, p.jobdone, p.filetotal, p.filedone, in.string(),
                           out.string(), doen, key, 1000000000, setup);
            } catch (const alg::Abort&) {
                status = 1;
            }
        });
        ::_exit(status);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the run failed");
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime),
            static_cast<double>(usage.ru_maxrss) / 1024.0};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs with records (the measured time) and without them, in turn, each
// preceded by prepare; reports the ratio of the medians and the peaks.
template <class Prepare>
void inTurn(benchmark::State& state, const fs::path& in, const fs::path& out, bool doen,
            Prepare prepare) {
    std::vector<double> with;
    std::vector<double> without;
    std::vector<double> cpuWith;
    std::vector<double> cpuWithout;
    double peakWith = 0;
    double peakWithout = 0;
    for (auto _ : state) {
        prepare();
        const Measured off = runInChild(in, out, doen, false);
        prepare();
        const Measured on = runInChild(in, out, doen, true);
        state.SetIterationTime(on.seconds);
        with.push_back(on.seconds);
        without.push_back(off.seconds);
        cpuWith.push_back(on.cpuSeconds);
        cpuWithout.push_back(off.cpuSeconds);
        peakWith = std::max(peakWith, on.peakMiB);
        peakWithout = std::max(peakWithout, off.peakMiB);
    }
    state.counters["ratio"] = median(with) / median(without);
    state.counters["s_with"] = median(with);
    state.counters["s_without"] = median(without);
    state.counters["cpu_ratio"] = median(cpuWith) / median(cpuWithout);
    state.counters["cpu_s_with"] = median(cpuWith);
    state.counters["cpu_s_without"] = median(cpuWithout);
    state.counters["rss_MiB_with"] = peakWith;
    state.counters["rss_MiB_without"] = peakWithout;
    const auto size = static_cast<std::int64_t>(state.range(0)) << 20;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}

void writeLargeFile(const fs::path& dir, std::int64_t mib) {
    fs::create_directories(dir);
    const std::string chunk = scratch::noise(std::size_t{1} << 20, 1);
    std::ofstream file(dir / "big.bin", std::ios::binary);
    for (std::int64_t i = 0; i < mib; ++i) file << chunk;
    if (!file) throw std::runtime_error("cannot write the large file");
}

void BM_RecordsSealLarge(benchmark::State& state) {
    const scratch::Dir dir;
    const fs::path root = dir.path();
    writeLargeFile(root / "plain", state.range(0));
    inTurn(state, root / "plain", root / "sealed", true, [&] { fs::remove_all(root / "sealed"); });
}
BENCHMARK(BM_RecordsSealLarge)
    ->Arg(256)
    ->Arg(2048)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_RecordsOpenLarge(benchmark::State& state) {
    const scratch::Dir dir;
    const fs::path root = dir.path();
    writeLargeFile(root / "plain", state.range(0));
    (void)runInChild(root / "plain", root / "sealed", true, true);
    fs::remove_all(root / "plain");
    inTurn(state, root / "sealed", root / "back", false, [&] { fs::remove_all(root / "back"); });
}
BENCHMARK(BM_RecordsOpenLarge)
    ->Arg(256)
    ->Arg(2048)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The heap that the records of count sets of one block each take once read,
// as an open of such a tree holds them, with paths as long as a photo
// archive's; and the record file's size.
void BM_RecordsInMemory(benchmark::State& state) {
    const scratch::Dir dir;
    const auto count = static_cast<int>(state.range(0));
    {
        std::mt19937_64 random(7);
        std::ofstream file(fs::path(dir.path()) / alg::RECORDS_NAME, std::ios::binary);
        file << alg::recordsHeader(alg::NEW_RECORD_FORMAT);
        for (int i = 0; i < count; ++i) {
            alg::IntegrityRecord record;
            record.length = 4096 + i % 1000;
            record.blocks.resize(1);
            for (auto& byte : record.blocks[0]) byte = static_cast<std::uint8_t>(random());
            for (auto& byte : record.setMac) byte = static_cast<std::uint8_t>(random());
            const std::string path = "photos/" + std::to_string(2000 + i / 10000) + "/IMG_" +
                                     std::to_string(100000 + i) + ".jpg.vorlantexium";
            file << alg::recordLines(path, record);
        }
    }
    double heapMiB = 0;
    for (auto _ : state) {
        const std::size_t before = ::mallinfo2().uordblks;
        std::optional<alg::RecordFile> records;
        if (alg::loadRecords(dir.path(), records) || !records ||
            records->records.size() != static_cast<std::size_t>(count)) {
            state.SkipWithError("the records did not read back");
            return;
        }
        heapMiB = static_cast<double>(::mallinfo2().uordblks - before) / 1048576.0;
    }
    state.counters["heap_MiB"] = heapMiB;
    state.counters["file_MiB"] =
        static_cast<double>(fs::file_size(fs::path(dir.path()) / alg::RECORDS_NAME)) / 1048576.0;
}
BENCHMARK(BM_RecordsInMemory)->Arg(200000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
