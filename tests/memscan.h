// Looking for a secret in the test process's own memory. The secret is held
// masked, so that the search itself keeps no copy of it to find.
#pragma once

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace memscan {

inline constexpr std::uint8_t MASK = 0xA5;

class Masked {
  public:
    // Takes the bytes of secret masked; the caller wipes secret itself.
    explicit Masked(std::string_view secret) {
        for (const char c : secret) bytes.push_back(static_cast<std::uint8_t>(c) ^ MASK);
    }
    std::size_t size() const { return bytes.size(); }
    std::uint8_t maskedFirst() const { return bytes.front(); }
    bool at(const std::uint8_t* hay) const {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if ((hay[i] ^ MASK) != bytes[i]) return false;
        }
        return true;
    }

  private:
    std::vector<std::uint8_t> bytes;
};

namespace detail {

// Scans [start, end) through buffer, which lies outside it. The scan reads every
// readable byte of the process, so it is left out of the sanitizers' checks of
// each load, which made it minutes long; the code under test keeps them.
__attribute__((no_sanitize("address", "thread"))) inline std::size_t scanRange(
    int mem, const Masked& secret, std::uintptr_t start, std::uintptr_t end, std::uint8_t* buffer,
    std::size_t size) {
    std::size_t found = 0;
    // Pieces overlap by the secret's length, so no occurrence falls between two.
    for (std::uintptr_t at = start; at < end;) {
        const std::size_t want = std::min<std::uintptr_t>(size, end - at);
        const ssize_t got = ::pread(mem, buffer, want, static_cast<off_t>(at));
        if (got <= 0) break;
        const auto n = static_cast<std::size_t>(got);
        for (std::size_t i = 0; i + secret.size() <= n; ++i) {
            if ((buffer[i] ^ MASK) == secret.maskedFirst() && secret.at(buffer + i)) ++found;
        }
        // A copy left here would be found by the next search.
        OPENSSL_cleanse(buffer, n);
        if (n < secret.size() || at + n >= end) break;
        at += n - secret.size() + 1;
    }
    return found;
}

}  // namespace detail

// How many times the secret occurs in the readable mappings of this process,
// read through a buffer mapped apart and left out of the search.
inline std::size_t occurrences(const Masked& secret) {
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, maps) != nullptr) {
            unsigned long start = 0;
            unsigned long end = 0;
            char perms[5] = {};
            if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) != 3) continue;
            if (perms[0] != 'r' || std::string_view(line).find("[vvar") != std::string_view::npos) {
                continue;
            }
            // A sanitizer's shadow memory, terabytes reserved: nothing of a test's is there.
            if (end - start > (1UL << 32)) continue;
            ranges.emplace_back(start, end);
        }
        std::fclose(maps);
    }
    constexpr std::size_t SIZE = 1 << 20;
    void* mapped =
        ::mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mapped == MAP_FAILED || mem < 0) return static_cast<std::size_t>(-1);
    auto* buffer = static_cast<std::uint8_t*>(mapped);
    const auto own = reinterpret_cast<std::uintptr_t>(buffer);
    std::size_t found = 0;
    for (const auto& [start, end] : ranges) {
        found += detail::scanRange(mem, secret, start, std::min(end, std::max(start, own)), buffer,
                                   SIZE);
        found += detail::scanRange(mem, secret, std::max(start, own + SIZE), end, buffer, SIZE);
    }
    ::close(mem);
    ::munmap(mapped, SIZE);
    return found;
}

}  // namespace memscan
