// Damage done to sealed files on purpose, as a failing medium or a careless
// hand would do it. Shared by the engine's and vorl-cli's tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "alg/checkfile.h"
#include "alg/integrity.h"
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

// Two files change places, as a careless copy back leaves them.
inline void swapFiles(const std::string& a, const std::string& b) {
    const std::string aside = a + ".aside";
    std::filesystem::rename(a, aside);
    std::filesystem::rename(b, a);
    std::filesystem::rename(aside, b);
}

// One digit of the first block MAC in the record of set (its path in the
// sealed tree) turned: the line still reads, the record's own MAC fails.
inline void damageRecord(const std::string& sealed, const std::string& set) {
    const std::string records = sealed + "/" + alg::RECORDS_NAME;
    std::string text = readFile(records);
    const std::string line = "b " + set + " 1 ";
    const std::size_t found = text.find(line);
    if (found == std::string::npos) throw std::runtime_error("no block record of " + set);
    char& digit = text[found + line.size()];
    digit = digit == '0' ? '1' : '0';
    writeFile(records, text);
}

// A tree as a version before integrity records leaves it: no record file,
// and a check file of the version that announces none (the same verifier
// serves both), or none at all when withCheck is false.
inline void asTreeWithoutRecords(const std::string& sealed, bool withCheck = true) {
    std::filesystem::remove(sealed + "/" + alg::RECORDS_NAME);
    const std::string check = sealed + "/" + alg::CHECK_NAME;
    if (!withCheck) {
        std::filesystem::remove(check);
        return;
    }
    std::string text = readFile(check);
    text.replace(0, 9, "version=1");
    writeFile(check, text);
}

}  // namespace scratch
