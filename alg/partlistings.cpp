#include "alg/partlistings.h"

#include "alg/abort.h"
#include "alg/sealedset.h"

namespace alg {

const std::vector<DirEntry>& PartListings::partsIn(const std::string& dir) {
    if (auto found = byDir_.find(dir); found != byDir_.end()) return found->second;
    std::vector<DirEntry> entries;
    if (auto err = listDir(dir, entries)) showError(*err);
    std::vector<DirEntry> parts;
    for (DirEntry& entry : entries) {
        if (!entry.isDir && isPartName(entry.name)) parts.push_back(std::move(entry));
    }
    return byDir_.emplace(dir, std::move(parts)).first->second;
}

}  // namespace alg
