// Refusing sets that would open to missing or wrong bytes, before anything
// of them is written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alg/partcheck.h"
#include "alg/partlistings.h"

namespace alg {

// Why reading the set of sealedPath would go wrong: it would stop at a gap and
// drop the rest, or cut blocks across the end of a member that is not whole.
[[nodiscard]] std::optional<std::string> wholeSetRefusal(const std::string& sealedPath,
                                                         const SetReading& reading);

// A sealed file as the walk of a run found it: only what the check of its
// set needs, since an open holds one of these for every set of the tree. Its
// path is the run's own list's, at file.
struct ListedSealed {
    ListedSealed(std::size_t listedAt, const DirEntry& entry)
        : file(listedAt), size(entry.size), isLink(entry.isLink) {}
    std::size_t file = 0;
    std::int64_t size = 0;  // of a link, its target's
    bool isLink = false;
};

// The path of the sealed file at an index of the run's list, cleaned.
using ListedPath = std::function<std::string(std::size_t file)>;

struct SetRefusal {
    std::string path;  // the sealed file
    std::string text;
};

// The first of the listed sealed files whose set is refused, from the sizes
// the walk found; the directories not in listings yet are listed into it, where
// the run finds them again.
[[nodiscard]] std::optional<SetRefusal> firstRefusedSet(
    const std::vector<ListedSealed>& sealedFiles, const ListedPath& pathOf, PartListings& listings);
// Aborts with the first refused set's text, if any.
void requireWholeSets(const std::vector<ListedSealed>& sealedFiles, const ListedPath& pathOf,
                      PartListings& listings);

}  // namespace alg
