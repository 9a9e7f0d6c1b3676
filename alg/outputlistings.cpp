#include "alg/outputlistings.h"

#include <algorithm>
#include <cerrno>

namespace alg {

const DirEntry* findEntry(const std::vector<DirEntry>& listing, const std::string& name) {
    const auto at =
        std::lower_bound(listing.begin(), listing.end(), name,
                         [](const DirEntry& e, const std::string& n) { return e.name < n; });
    return at != listing.end() && at->name == name ? &*at : nullptr;
}

Listing OutputListings::entriesOf(const std::string& dir) {
    {
        const std::lock_guard guard(lock_);
        if (auto found = byDir_.find(dir); found != byDir_.end()) return found->second;
    }
    // Listed outside the lock: two workers may list one directory at once,
    // and either listing is true.
    auto entries = std::make_shared<std::vector<DirEntry>>();
    if (auto err = listDir(dir, *entries)) {
        if (err->code != ENOENT) return nullptr;
        entries->clear();
    }
    const std::lock_guard guard(lock_);
    if (byDir_.emplace(dir, entries).second) {
        order_.push_back(dir);
        if (order_.size() > MAX_HELD) {
            byDir_.erase(order_.front());
            order_.pop_front();
        }
    }
    return entries;
}

}  // namespace alg
