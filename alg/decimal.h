// Counts written in the tool's own files as plain decimal digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace alg {

// Decimal digits without sign or leading zero, at most max; nothing otherwise.
std::optional<std::uint64_t> decimal(std::string_view text, std::uint64_t max);

}  // namespace alg
