// The part size of a seal run, as given on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The window's default item, "1G".
inline constexpr std::int64_t DEFAULT_SPLIT = 1000000000;
// One cipher block: a smaller part could not hold a whole block.
inline constexpr std::int64_t MIN_SPLIT = 1048576;

// A whole number of bytes with an optional suffix in any case: K, M or G in
// powers of 1000, KiB, MiB or GiB in powers of 1024 ("1G", "700m", "512MiB",
// "1048576"), at least MIN_SPLIT. On a bad text returns nothing and says why
// in error.
[[nodiscard]] std::optional<std::int64_t> parseSplitSize(std::string_view text, std::string& error);

}  // namespace cli
