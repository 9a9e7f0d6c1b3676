#include "alg/setcheck.h"

#include <algorithm>
#include <unordered_map>

#include "alg/abort.h"
#include "alg/cipher.h"
#include "alg/fileio.h"
#include "alg/path.h"

namespace alg {

void requireWholeSet(const std::string& sealedPath, const SetReading& reading) {
    const std::string dir = dirName(sealedPath);
    if (reading.gap) showErrorStr("missing part " + dir + "/" + *reading.gap);
    if (reading.damaged) {
        showErrorStr("damaged set " + sealedPath + ": " + dir + "/" + *reading.damaged +
                     " is not a whole number of blocks of " + std::to_string(BLOCK_SIZE) +
                     " bytes");
    }
}

void requireWholeSets(const std::vector<std::string>& sealedFiles) {
    std::unordered_map<std::string, std::vector<DirEntry>> listings;
    for (const std::string& listed : sealedFiles) {
        const std::string ss = cleanPath(listed);
        const std::string dir = dirName(ss);
        auto [at, added] = listings.try_emplace(dir);
        if (added) {
            if (auto err = listDir(dir, at->second)) showError(*err);
        }
        const std::vector<DirEntry>& entries = at->second;
        const std::string base = baseName(ss);
        const auto self = std::find_if(entries.begin(), entries.end(),
                                       [&](const DirEntry& e) { return e.name == base; });
        // Gone since the walk: opening it reports that in its turn.
        if (self == entries.end()) continue;
        requireWholeSet(ss, readSet(base, self->size, entries));
    }
}

}  // namespace alg
