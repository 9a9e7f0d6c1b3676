/*
 * Keeps one filtered list of part files per directory, taken from a walk's listing or read here on
 * the first request.
 */
#include "alg/partlistings.h"

#include "alg/abort.h"
#include "alg/sealedset.h"

namespace alg {

namespace {

std::vector<DirEntry> partsOf(const std::vector<DirEntry>& entries) {
    std::vector<DirEntry> parts;
    for (const DirEntry& entry : entries) {
        if (!entry.isDir && isPartName(entry.name)) parts.push_back(entry);
    }
    return parts;
}

}  // namespace

const std::vector<DirEntry>& PartListings::partsIn(const std::string& dir) {
    // A map's elements stay where they are when others are added.
    const std::lock_guard lock(*lock_);
    // The lock stays held while the directory is read, so workers asking meanwhile wait and then
    // find the list.
    if (auto found = byDir_.find(dir); found != byDir_.end()) return found->second;
    std::vector<DirEntry> entries;
    if (auto err = listDir(dir, entries)) showError(*err);
    return byDir_.emplace(dir, partsOf(entries)).first->second;
}

void PartListings::keep(const std::string& dir, const std::vector<DirEntry>& entries) {
    const std::lock_guard lock(*lock_);
    // emplace would not replace a held list either; looking first saves filtering entries for
    // nothing.
    if (!byDir_.contains(dir)) byDir_.emplace(dir, partsOf(entries));
}

}  // namespace alg
