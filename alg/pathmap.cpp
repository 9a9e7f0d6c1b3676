/*
 * Numbers paths in the order they are added, appending their bytes to one string. Both find and
 * add go through slotOf, which probes slot by slot until it meets the path or an empty slot, so a
 * free slot must remain for it to end.
 */
#include "alg/pathmap.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace alg {

std::size_t PathTable::slotOf(std::string_view path) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>()(path) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = slots_[slot];
        if (held == 0 || this->path(held - 1) == path) return slot;
    }
}

std::size_t PathTable::find(std::string_view path) const {
    if (slots_.empty()) return npos;
    const std::uint32_t held = slots_[slotOf(path)];
    return held == 0 ? npos : held - 1;
}

std::size_t PathTable::add(std::string_view path) {
    // At most half the slots taken, so that a probe ends soon.
    if (2 * (size() + 1) > slots_.size()) grow();
    // Looked up only after grow(), which moves paths to other slots and gives an empty table its
    // first 16.
    const std::size_t slot = slotOf(path);
    if (slots_[slot] != 0) return slots_[slot] - 1;
    if (size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
        throw std::length_error("too many paths for one table");
    }
    bytes_.append(path);
    starts_.push_back(bytes_.size());
    // size() already counts the new path, so this is index + 1: the first path stores 1 and gets
    // index 0.
    slots_[slot] = static_cast<std::uint32_t>(size());
    return size() - 1;
}

void PathTable::grow() {
    std::vector<std::uint32_t> wider(std::max<std::size_t>(16, 2 * slots_.size()), 0);
    slots_.swap(wider);
    for (std::size_t index = 0; index < size(); ++index) {
        slots_[slotOf(path(index))] = static_cast<std::uint32_t>(index + 1);
    }
}

void PathTable::swap(PathTable& other) noexcept {
    bytes_.swap(other.bytes_);
    starts_.swap(other.starts_);
    slots_.swap(other.slots_);
}

}  // namespace alg
