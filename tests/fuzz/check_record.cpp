// The check file's reader: a refusal says why; an accepted text is exactly the
// record as this program writes it, at a cost within the reader's bounds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "alg/checkrecord.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    const std::optional<alg::CheckRecord> record = alg::parseCheckRecord(text, why);
    if (!record) {
        fuzz::require(!why.empty(), "a refusal says why");
        return 0;
    }
    fuzz::require(alg::formatCheckRecord(*record) == text,
                  "an accepted text is written back alike");
    const alg::ScryptCost& cost = record->cost;
    fuzz::require(cost.n >= 2 && (cost.n & (cost.n - 1)) == 0, "N is a power of two");
    fuzz::require(128 * cost.r * (cost.n + cost.p + 2) <= (std::uint64_t{1} << 30),
                  "the cost fits the memory bound");
    fuzz::require(record->split >= 0, "the part size is not negative");
    return 0;
}
