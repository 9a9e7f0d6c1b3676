// The reading rule of a sealed set over any directory listing. The input is
// text: the first line "NAME SIZE" is the sealed file, each further line
// "NAME SIZE" or "NAME SIZE d" an entry of its directory (d: a directory); a
// name that begins with "." is short for the sealed file's name followed by it.
// The entries are given to the reading in name order, as a listing gives them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "alg/cipher.h"
#include "alg/partcheck.h"
#include "alg/sealedset.h"
#include "require.h"

namespace {

struct Listing {
    std::string sealedName;
    std::int64_t sealedSize = 0;
    std::vector<alg::DirEntry> entries;
};

// Names are unique in a directory, so a repeated one is dropped.
Listing decode(std::string_view text) {
    Listing listing;
    std::istringstream lines{std::string(text)};
    std::string line;
    std::set<std::string> seen;
    bool first = true;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string flag;
        long long size = 0;
        fields >> name >> size >> flag;
        if (first) {
            listing.sealedName = name;
            listing.sealedSize = size;
            first = false;
            continue;
        }
        if (name.starts_with('.')) name = listing.sealedName + name;
        if (name.empty() || name == listing.sealedName || !seen.insert(name).second) continue;
        listing.entries.push_back({name, flag == "d", size});
    }
    // A directory's listing comes in name order, which the reading relies on.
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const alg::DirEntry& a, const alg::DirEntry& b) { return a.name < b.name; });
    return listing;
}

// The index of a canonical part name of the set, capped where it outgrows any
// real set; -1 for any other name.
std::int64_t partIndex(const std::string& sealedName, const alg::DirEntry& entry) {
    const std::string prefix = sealedName + ".";
    if (entry.isDir || !entry.name.starts_with(prefix)) return -1;
    const std::string digits = entry.name.substr(prefix.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    if (digits.size() > 1 && digits[0] == '0') return -1;
    if (digits.size() > 18) return INT64_MAX;
    return std::stoll(digits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Listing l = decode({reinterpret_cast<const char*>(data), size});
    const alg::SetReading reading = alg::readSet(l.sealedName, l.sealedSize, l.entries);

    fuzz::require(!reading.members.empty() && reading.members[0].name == l.sealedName &&
                      reading.members[0].size == l.sealedSize,
                  "the sealed file is read first");
    const std::int64_t parts = static_cast<std::int64_t>(reading.members.size()) - 1;
    for (std::int64_t k = 0; k < parts; ++k) {
        const alg::SetMember& member = reading.members[k + 1];
        fuzz::require(member.name == alg::partName(l.sealedName, k), "parts are read in order");
        bool listed = false;
        for (const alg::DirEntry& entry : l.entries) {
            listed =
                listed || (!entry.isDir && entry.name == member.name && entry.size == member.size);
        }
        fuzz::require(listed, "a member is a file of the listing, with its size");
    }

    bool nextListed = false;
    bool higherListed = false;
    for (const alg::DirEntry& entry : l.entries) {
        const std::int64_t index = partIndex(l.sealedName, entry);
        nextListed = nextListed || index == parts;
        higherListed = higherListed || index > parts;
    }
    fuzz::require(!nextListed, "reading stops at the first missing index only");
    fuzz::require(reading.gap.has_value() == higherListed,
                  "a gap is told when a higher part exists");
    if (reading.gap) {
        fuzz::require(*reading.gap == alg::partName(l.sealedName, parts),
                      "the gap is the missing index");
    }

    std::string damaged;
    for (std::int64_t k = 0; k < parts && damaged.empty(); ++k) {
        if (reading.members[k].size % alg::BLOCK_SIZE != 0) damaged = reading.members[k].name;
    }
    fuzz::require(reading.damaged.value_or("") == damaged,
                  "the first short member but the last is told as damaged");
    return 0;
}
