// vorl-cli's part-size reader: an accepted size is at least one cipher block,
// a whole multiple of its suffix, and reads back the same as plain digits.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/splitsize.h"
#include "require.h"

namespace {

std::int64_t suffixFactor(std::string_view text) {
    if (text.ends_with('K')) return 1000;
    if (text.ends_with('M')) return 1000000;
    if (text.ends_with('G')) return 1000000000;
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<std::int64_t> bytes = cli::parseSplitSize(text, error);
    if (!bytes) {
        fuzz::require(!error.empty(), "a refusal says why");
        fuzz::require(error.find("'" + std::string(text) + "'") != std::string::npos,
                      "a refusal quotes the text");
        return 0;
    }
    fuzz::require(*bytes >= cli::MIN_SPLIT, "an accepted size holds a whole block");
    fuzz::require(*bytes % suffixFactor(text) == 0, "an accepted size is a multiple of its suffix");
    std::string ignored;
    fuzz::require(cli::parseSplitSize(std::to_string(*bytes), ignored) == bytes,
                  "the size reads back the same as plain digits");
    return 0;
}
