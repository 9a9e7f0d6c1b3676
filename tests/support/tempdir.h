// A private temporary directory for one test or benchmark, which is also the
// working directory while it lives (the log writes its files there), and small
// file helpers. Shared by the tests and the benchmarks.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace scratch {

class Dir {
  public:
    Dir() {
        // TMPDIR where set, as every other temporary of the user's.
        std::string pattern = std::filesystem::temp_directory_path() / "vorl-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        previous = std::filesystem::current_path();
        if (::chdir(root.c_str()) != 0) throw std::runtime_error("chdir failed");
    }
    ~Dir() {
        // Out of the directory before it goes; "/" when the previous one is gone.
        [[maybe_unused]] const bool left = ::chdir(previous.c_str()) == 0 || ::chdir("/") == 0;
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;

    const std::string& path() const { return root; }
    std::string path(const std::string& relative) const { return root + "/" + relative; }
    // path(relative), for code that reads as a path: dir / "in/a.txt".
    std::string operator/(const std::string& relative) const { return path(relative); }

  private:
    std::string root;
    std::string previous;
};

// Writes bytes to path, making its missing parent directories.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// The bytes of path; a file that cannot be read is a fault of the test.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The bytes of path, or nothing when there is no such file.
inline std::string readFileIfAny(const std::string& path) {
    return exists(path) ? readFile(path) : std::string();
}

inline void makeDir(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) throw std::runtime_error("cannot mkdir " + path);
}

inline void makeLink(const std::string& target, const std::string& path) {
    if (::symlink(target.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("cannot link " + path);
    }
}

// n reproducible bytes from seed, different from block to block.
inline std::string noise(std::size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    unsigned state = seed * 2654435761u + 1u;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

}  // namespace scratch
