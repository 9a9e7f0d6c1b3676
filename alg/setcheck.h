// Refusing sets that would open to missing or wrong bytes, before anything
// of them is written.
#pragma once

#include <string>
#include <vector>

#include "alg/partcheck.h"
#include "alg/partlistings.h"

namespace alg {

// Aborts when reading the set of sealedPath would stop at a gap and drop the
// rest, or cut blocks across the end of a member that is not whole.
void requireWholeSet(const std::string& sealedPath, const SetReading& reading);

// A sealed file as the walk of a run found it.
struct ListedSealed {
    std::string path;  // cleaned
    DirEntry entry;
};

// requireWholeSet for every listed sealed file, from the sizes the walk found;
// the directories not in listings yet are listed into it, where the run finds
// them again.
void requireWholeSets(const std::vector<ListedSealed>& sealedFiles, PartListings& listings);

}  // namespace alg
