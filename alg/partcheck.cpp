#include "alg/partcheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <string_view>

#include "alg/abort.h"
#include "alg/cipher.h"
#include "alg/outputdir.h"
#include "alg/outputlistings.h"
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

std::int64_t setLength(const SetReading& reading) {
    std::int64_t length = 0;
    for (const SetMember& member : reading.members) length += member.size;
    return length;
}

SetReading readSet(const std::string& sealedName, std::int64_t sealedSize,
                   const std::vector<DirEntry>& entries) {
    const std::string prefix = sealedName + ".";
    std::map<std::int64_t, const DirEntry*> parts;
    // The names that begin with the prefix stand together in name order: a
    // directory of many sets is not read through once for each of them.
    auto listed = std::lower_bound(
        entries.begin(), entries.end(), prefix,
        [](const DirEntry& one, const std::string& name) { return one.name < name; });
    for (; listed != entries.end() && listed->name.starts_with(prefix); ++listed) {
        if (listed->isDir) continue;
        if (auto index = partIndex(prefix, listed->name)) parts.emplace(*index, &*listed);
    }

    SetReading reading;
    reading.members.push_back({sealedName, sealedSize});
    // Ordered and distinct, the indexes run without a gap exactly while each equals its place.
    std::int64_t expected = 0;
    for (const auto& [index, entry] : parts) {
        if (index != expected) {
            reading.gap = partName(sealedName, expected);
            break;
        }
        reading.members.push_back({entry->name, entry->size});
        ++expected;
    }
    for (std::size_t k = 0; k + 1 < reading.members.size(); ++k) {
        if (reading.members[k].size % BLOCK_SIZE != 0) {
            reading.damaged = reading.members[k].name;
            break;
        }
    }
    return reading;
}

void removeStaleParts(const File& dir, const std::string& sealedName, std::int64_t from,
                      const std::vector<DirEntry>* listing) {
    std::vector<std::string> stale;
    for (std::int64_t k = from;; ++k) {
        const std::string part = partName(sealedName, k);
        struct stat st {};
        if (listing != nullptr) {
            const DirEntry* entry = findEntry(*listing, part);
            if (entry == nullptr) break;
            st.st_mode = entry->mode;
        } else if (auto err = statIn(dir, part, st)) {
            // A name too long for the directory is a part that cannot exist.
            if (err->code == ENOENT || err->code == ENAMETOOLONG) break;
            showError(*err);
        }
        if (S_ISDIR(st.st_mode)) continue;
        if (S_ISLNK(st.st_mode)) showError(linkRefusal(dir.path() + "/" + part));
        stale.push_back(part);
    }
    // The highest first: a removal cut short leaves no gap below a part, which
    // the next seal would stop at and leave the parts above it.
    for (auto part = stale.rbegin(); part != stale.rend(); ++part) {
        if (::unlinkat(dir.fd(), part->c_str(), 0) != 0) {
            showError(lastError("remove", dir.path() + "/" + *part));
        }
    }
}

}  // namespace alg
