/*
 * Turns digits into a number so that each accepted value has exactly one spelling: "0" passes,
 * while "007", "+7" and an empty text give nothing.
 */
#include "alg/decimal.h"

namespace alg {

std::optional<std::uint64_t> decimal(std::string_view text, std::uint64_t max) {
    // 19 digits stay below 2^64; more would wrap.
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // "42" gives 4, then 4 * 10 + 2 = 42.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

}  // namespace alg
