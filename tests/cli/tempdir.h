// A private directory under /tmp for one test, removed with everything in it,
// and small file helpers.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace clitest {

class TempDir {
  public:
    TempDir() {
        std::string pattern = "/tmp/vorl-cli-test-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable string, and pattern is a real
        // path only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root = pattern;
    }
    ~TempDir() {
        // With an error_code a failed removal does not throw out of the destructor, which would
        // end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // A copy's destructor would remove the directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return root; }
    std::string operator/(const std::string& name) const { return root + "/" + name; }

  private:
    std::string root;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as empty.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reproducible bytes, different from block to block.
inline std::string noise(std::size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    unsigned state = seed * 2654435761u + 1u;
    for (char& c : bytes) {
        // Unsigned overflow wraps by definition. The top byte is taken because the low bits repeat
        // soonest: seed 0 starts at 1, steps to 1015568748 and gives 60.
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

}  // namespace clitest
