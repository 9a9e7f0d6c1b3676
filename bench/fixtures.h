// What the benchmarks share beside the scratch directory of the tests: data
// trees, and engine calls with the log's echo sent away.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace bench {

namespace fs = std::filesystem;

// count files f0, f1, … of size bytes each in a new directory dir.
inline void writeFlatTree(const fs::path& dir, int count, std::size_t size) {
    fs::create_directory(dir);
    for (int i = 0; i < count; ++i) {
        scratch::writeFile(dir / ("f" + std::to_string(i)),
                           scratch::noise(size, static_cast<unsigned>(i)));
    }
}

// Runs f with standard output, where the log echoes, sent to /dev/null.
template <class F>
void quietly(F f) {
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    f();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
}

}  // namespace bench
