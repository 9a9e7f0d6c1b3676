/*
 * Keeps entries by path in parallel stores: the path table gives a path its index, and the record
 * at that index holds the fixed-size fields. Writing splits an entry over these and a separate
 * store for links, and a lookup builds a whole entry again by value.
 */
#include "alg/entrymap.h"

#include <stdexcept>

namespace alg {

EntryMap::EntryMap(std::initializer_list<std::pair<std::string_view, TreeEntry>> entries) {
    for (const auto& [path, entry] : entries) set(path, entry);
}

void EntryMap::set(std::string_view path, const TreeEntry& entry) {
    const std::size_t index = paths_.add(path);
    // An index equal to the count means a new path; a known one has its record overwritten in
    // place.
    if (index == held_.size()) held_.emplace_back();
    Held& held = held_[index];
    held.mac = entry.mac;
    held.sec = entry.mtime.tv_sec;
    held.nsec = static_cast<std::int32_t>(entry.mtime.tv_nsec);
    held.uid = entry.uid;
    held.gid = entry.gid;
    held.mode = static_cast<std::uint16_t>(entry.mode);
    held.kind = entry.kind;
    if (entry.kind != EntryKind::Link) return;
    // Slots count from 1: the first link gets 1 and lies in links_[0]. A path that had a slot
    // reuses it, even after being another kind in between.
    if (held.link == 0) {
        links_.emplace_back();
        held.link = static_cast<std::uint32_t>(links_.size());
    }
    links_[held.link - 1] = Link{entry.nonce, entry.target};
}

TreeEntry EntryMap::entryAt(std::size_t index) const {
    const Held& held = held_[index];
    TreeEntry entry;
    entry.kind = held.kind;
    entry.mode = held.mode;
    entry.uid = held.uid;
    entry.gid = held.gid;
    entry.mtime.tv_sec = static_cast<time_t>(held.sec);
    entry.mtime.tv_nsec = held.nsec;
    entry.mac = held.mac;
    if (held.kind == EntryKind::Link) {
        const Link& link = links_[held.link - 1];
        entry.nonce = link.nonce;
        entry.target = link.target;
    }
    return entry;
}

EntryMap::const_iterator EntryMap::find(std::string_view path) const {
    const std::size_t index = paths_.find(path);
    return index == PathTable::npos ? end() : const_iterator(this, index);
}

TreeEntry EntryMap::at(std::string_view path) const {
    const std::size_t index = paths_.find(path);
    if (index == PathTable::npos) throw std::out_of_range("no entry of this path");
    return entryAt(index);
}

void EntryMap::swap(EntryMap& other) noexcept {
    // All three must go together, since indices in one point into another.
    paths_.swap(other.paths_);
    held_.swap(other.held_);
    links_.swap(other.links_);
}

}  // namespace alg
