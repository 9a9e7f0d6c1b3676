#include "alg/partcheck.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string_view>

#include "alg/abort.h"
#include "alg/sealedset.h"

namespace alg {
namespace {

// The index of a canonical part name of the set, or none.
std::optional<std::int64_t> partIndex(std::string_view prefix, std::string_view candidate) {
    if (!candidate.starts_with(prefix)) return std::nullopt;
    const std::string_view digits = candidate.substr(prefix.size());
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
    std::int64_t index = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // An index beyond any real set still stands above every gap.
        if (index > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
            index = std::numeric_limits<std::int64_t>::max();
        } else {
            index = index * 10 + (c - '0');
        }
    }
    return index;
}

}  // namespace

std::optional<std::string> firstMissingPart(const std::string& sealedPath,
                                            const std::vector<std::string>& candidates) {
    const std::string prefix = sealedPath + ".";
    std::vector<std::int64_t> indexes;
    for (const std::string& candidate : candidates) {
        if (auto index = partIndex(prefix, candidate)) indexes.push_back(*index);
    }
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // Sorted and distinct, the indexes run without a gap exactly when each equals its place.
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        const auto expected = static_cast<std::int64_t>(k);
        if (indexes[k] != expected) return partName(sealedPath, expected);
    }
    return std::nullopt;
}

void removeStaleParts(const std::string& sealedPath, std::int64_t from) {
    for (std::int64_t k = from;; ++k) {
        const std::string part = partName(sealedPath, k);
        if (::unlink(part.c_str()) == 0 || errno == EISDIR) continue;
        // A name too long for the directory is a part that cannot exist.
        if (errno == ENOENT || errno == ENAMETOOLONG) return;
        showError(lastError("remove", part));
    }
}

}  // namespace alg
