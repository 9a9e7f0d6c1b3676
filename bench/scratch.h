// What the benchmarks share: a private working directory, data files, and
// engine calls with the log's echo sent away.
#pragma once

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

namespace bench {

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

inline void writeRandom(const fs::path& path, std::size_t size, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<char> data(size);
    for (char& c : data) c = static_cast<char>(rng());
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
}

// count files f0, f1, … of size bytes each in a new directory dir.
inline void writeFlatTree(const fs::path& dir, int count, std::size_t size) {
    fs::create_directory(dir);
    for (int i = 0; i < count; ++i) {
        writeRandom(dir / ("f" + std::to_string(i)), size, static_cast<std::uint64_t>(i));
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
