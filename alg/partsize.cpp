/*
 * Tries the units from largest to smallest, so 1500000000 fails G and comes out as "1500M".
 */
#include "alg/partsize.h"

#include <array>
#include <utility>

namespace alg {

std::string partSizeText(std::int64_t bytes) {
    constexpr std::array<std::pair<std::int64_t, char>, 3> units = {
        {{1000000000, 'G'}, {1000000, 'M'}, {1000, 'K'}}};
    // Zero divides by every factor and would come out as "0G".
    if (bytes > 0) {
        for (const auto& [factor, suffix] : units) {
            if (bytes % factor == 0) return std::to_string(bytes / factor) + suffix;
        }
    }
    return std::to_string(bytes);
}

}  // namespace alg
