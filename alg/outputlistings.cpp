#include "alg/outputlistings.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace alg {

const DirEntry* findEntry(const std::vector<DirEntry>& listing, const std::string& name) {
    const auto at =
        std::lower_bound(listing.begin(), listing.end(), name,
                         [](const DirEntry& e, const std::string& n) { return e.name < n; });
    return at != listing.end() && at->name == name ? &*at : nullptr;
}

Listing OutputListings::entriesOf(const std::string& dir) {
    std::promise<Listing> listed;
    std::shared_future<Listing> pending;
    {
        const std::lock_guard guard(lock_);
        if (auto found = byDir_.find(dir); found != byDir_.end()) {
            pending = found->second;
        } else {
            byDir_.emplace(dir, listed.get_future().share());
            order_.push_back(dir);
            if (order_.size() > MAX_HELD) {
                byDir_.erase(order_.front());
                order_.pop_front();
            }
        }
    }
    if (pending.valid()) return pending.get();
    // Listed outside the lock, so that other directories are listed meanwhile.
    // One that cannot be listed stays so for the run: it is not tried again.
    auto entries = std::make_shared<std::vector<DirEntry>>();
    Listing result = entries;
    if (auto err = lister_(dir, *entries)) {
        entries->clear();
        if (err->code != ENOENT) result = nullptr;
    }
    listed.set_value(result);
    return result;
}

}  // namespace alg
