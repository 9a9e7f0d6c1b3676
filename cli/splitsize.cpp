/*
 * Reads a part size in three steps: a suffix sets the factor, the digits before it become a
 * number, and their product is held against the minimum. Each multiplication is checked before it
 * is made, since signed overflow is undefined. A refusal quotes the text as it was given, suffix
 * included.
 */
#include "cli/splitsize.h"

#include <array>
#include <cctype>
#include <limits>

namespace cli {

namespace {

struct Suffix {
    std::string_view name;  // lower case; the text's is matched in any case
    std::int64_t factor;
};

// Longest first, so that "kib" is not read as "b" after "ki".
constexpr std::array<Suffix, 6> SUFFIXES = {{
    {"kib", 1024},
    {"mib", 1024 * 1024},
    {"gib", 1024 * 1024 * 1024},
    {"k", 1000},
    {"m", 1000000},
    {"g", 1000000000},
}};

bool endsWithNoCase(std::string_view text, std::string_view lower) {
    if (text.size() < lower.size()) return false;
    const std::string_view tail = text.substr(text.size() - lower.size());
    for (std::size_t i = 0; i < lower.size(); ++i) {
        // The cast is needed because std::tolower is undefined for negative values, which a plain
        // char may have outside ASCII.
        if (std::tolower(static_cast<unsigned char>(tail[i])) != lower[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> parseSplitSize(std::string_view text, std::string& error) {
    const std::string quoted = "'" + std::string(text) + "'";
    std::string_view digits = text;
    std::int64_t factor = 1;
    for (const Suffix& suffix : SUFFIXES) {
        if (endsWithNoCase(digits, suffix.name)) {
            factor = suffix.factor;
            digits.remove_suffix(suffix.name.size());
            break;
        }
    }
    // A suffix alone, as in "G", leaves no digits; a sign, a space or a point, as in "1.5G", is
    // refused too.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        error = "invalid part size " + quoted +
                ": expected a whole number of bytes with an optional suffix, K, M or G in "
                "powers of 1000 or KiB, MiB or GiB in powers of 1024 (1G, 4G, 700M, 512MiB, "
                "1048576)";
        return std::nullopt;
    }
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t number = 0;
    for (char c : digits) {
        const int digit = c - '0';
        // With the limit 9223372036854775807, the number 922337203685477580 may still take a 7 but
        // not an 8.
        if (number > (limit - digit) / 10) {
            error = "part size " + quoted + " is too large";
            return std::nullopt;
        }
        number = number * 10 + digit;
    }
    if (number > limit / factor) {
        error = "part size " + quoted + " is too large";
        return std::nullopt;
    }
    const std::int64_t bytes = number * factor;
    // "1M" is 1000000 bytes and so falls below the minimum, while "1MiB" just meets it.
    if (bytes < MIN_SPLIT) {
        error = "part size " + quoted + " is";
        if (factor != 1) error += " " + std::to_string(bytes) + " bytes,";
        error += " below the minimum of " + std::to_string(MIN_SPLIT) +
                 " bytes (1MiB): try --split 1MiB";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace cli
