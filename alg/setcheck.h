// Refusing sets that would open to missing or wrong bytes, before anything
// of them is written.
#pragma once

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
// set needs, since an open holds one of these for every set of the tree.
struct ListedSealed {
    ListedSealed(std::string cleaned, const DirEntry& entry)
        : path(std::move(cleaned)), size(entry.size), isLink(entry.isLink) {}
    std::string path;       // cleaned
    std::int64_t size = 0;  // of a link, its target's
    bool isLink = false;
};

struct SetRefusal {
    std::string path;  // the sealed file
    std::string text;
};

// The first of the listed sealed files whose set is refused, from the sizes
// the walk found; the directories not in listings yet are listed into it, where
// the run finds them again.
[[nodiscard]] std::optional<SetRefusal> firstRefusedSet(
    const std::vector<ListedSealed>& sealedFiles, PartListings& listings);
// Aborts with the first refused set's text, if any.
void requireWholeSets(const std::vector<ListedSealed>& sealedFiles, PartListings& listings);

}  // namespace alg
