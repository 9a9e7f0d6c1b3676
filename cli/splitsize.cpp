#include "cli/splitsize.h"

#include <limits>

namespace cli {

namespace {

std::int64_t suffixFactor(char suffix) {
    switch (suffix) {
        case 'K':
            return 1000;
        case 'M':
            return 1000000;
        case 'G':
            return 1000000000;
        default:
            return 0;
    }
}

}  // namespace

std::optional<std::int64_t> parseSplitSize(std::string_view text, std::string& error) {
    const std::string quoted = "'" + std::string(text) + "'";
    std::string_view digits = text;
    std::int64_t factor = 1;
    if (!digits.empty() && suffixFactor(digits.back()) != 0) {
        factor = suffixFactor(digits.back());
        digits.remove_suffix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        error = "invalid part size " + quoted +
                ": expected a whole number of bytes with an optional K, M or G suffix "
                "(1G, 4G, 10G, 20G, 700M, 1048576)";
        return std::nullopt;
    }
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t number = 0;
    for (char c : digits) {
        const int digit = c - '0';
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
    if (bytes < MIN_SPLIT) {
        error = "part size " + quoted + " is below the minimum of " + std::to_string(MIN_SPLIT) +
                " bytes";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace cli
