// Reading a set's members from its directory, and keeping its part files
// without gaps and without leftovers, since the reader stops at the first
// missing index and reads every index it reaches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "alg/fileio.h"

namespace alg {

struct SetMember {
    std::string name;
    std::int64_t size = 0;
};

struct SetReading {
    // The sealed file, then part 0, 1, ... up to the first index without a
    // file of its name: what a reader reads, in order.
    std::vector<SetMember> members;
    // The name of the first missing part when a part with a higher index exists.
    std::optional<std::string> gap;
    // The first member but the last that is not a whole number of blocks.
    std::optional<std::string> damaged;
};

// The members' sizes added up: the length of the plain file an open gives back.
std::int64_t setLength(const SetReading& reading);

// The reading rule applied to a listing, touching nothing on disk. Names are
// base names, sorted as listDir sorts them; only canonical part indexes count
// (decimal digits, no leading zero but "0"), and a directory is never a member.
SetReading readSet(const std::string& sealedName, std::int64_t sealedSize,
                   const std::vector<DirEntry>& entries);

// Removes the part files of the set sealedName in dir from index from on, for
// as long as they exist, the highest first; a directory of such a name, never
// read as a part, is left alone, and a link of such a name aborts the run.
// With listing, dir's listing tells which exist instead of a look for each.
void removeStaleParts(const File& dir, const std::string& sealedName, std::int64_t from,
                      const std::vector<DirEntry>* listing = nullptr);

}  // namespace alg
