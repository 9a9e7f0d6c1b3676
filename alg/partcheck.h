// Keeping a set's part files without gaps and without leftovers, since the
// reader stops at the first missing index and reads every index it reaches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace alg {

// The path of the first missing part of the set of sealedPath when a part with
// a higher index is among the candidates; none when the indexes run without a
// gap. Only canonical indexes count: decimal digits, no leading zero but "0".
std::optional<std::string> firstMissingPart(const std::string& sealedPath,
                                            const std::vector<std::string>& candidates);

// Removes the part files of sealedPath from index from on, for as long as they
// exist; a directory of such a name, never read as a part, is left alone.
void removeStaleParts(const std::string& sealedPath, std::int64_t from);

}  // namespace alg
