// Damage done to sealed files on purpose, as a failing medium or a careless
// hand would do it. Shared by the engine's and vorl-cli's tests.
#pragma once

#include <cstdint>
#include <string>

#include "support/tempdir.h"

namespace scratch {

// One bit of the byte at offset at turned over.
inline void flipByte(const std::string& path, std::int64_t at) {
    std::string bytes = readFile(path);
    bytes.at(static_cast<std::size_t>(at)) ^= 0x20;
    writeFile(path, bytes);
}

// The n bytes at a and at b of one file change places.
inline void swapRanges(const std::string& path, std::int64_t a, std::int64_t b, std::int64_t n) {
    std::string bytes = readFile(path);
    const std::string first =
        bytes.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(n));
    bytes.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(n),
                  bytes.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(n)));
    bytes.replace(static_cast<std::size_t>(b), static_cast<std::size_t>(n), first);
    writeFile(path, bytes);
}

}  // namespace scratch
