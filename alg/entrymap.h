// The entries of a record file by path. A tree sealed with its owners has an
// entry for every file, so each is held in a few bytes more than its MAC: a
// link's nonce and target lie apart, and an entry is made whole when asked for.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "alg/pathmap.h"
#include "alg/treeentry.h"

namespace alg {

// An entry is made whole at each look, so that found->second lasts as long
// as the expression it is in: keep a copy, never a reference to it.
class EntryMap {
  public:
    using value_type = std::pair<std::string_view, TreeEntry>;

    using const_iterator = IndexIterator<EntryMap, value_type>;

    EntryMap() = default;
    EntryMap(std::initializer_list<std::pair<std::string_view, TreeEntry>> entries);

    // The entry of path from now on: the last one set wins.
    void set(std::string_view path, const TreeEntry& entry);
    const_iterator find(std::string_view path) const;
    bool contains(std::string_view path) const { return paths_.find(path) != PathTable::npos; }
    // Throws std::out_of_range when path has none.
    TreeEntry at(std::string_view path) const;
    std::size_t size() const { return held_.size(); }
    bool empty() const { return held_.empty(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, held_.size()}; }
    void swap(EntryMap& other) noexcept;

  private:
    struct Held {
        Mac mac{};
        std::int64_t sec = 0;
        std::int32_t nsec = 0;
        std::uint32_t uid = 0;
        std::uint32_t gid = 0;
        std::uint32_t link = 0;  // the index in links_ + 1, 0 for none
        std::uint16_t mode = 0;
        EntryKind kind = EntryKind::File;
    };
    struct Link {
        Nonce nonce{};
        std::vector<std::uint8_t> target;
    };

    friend const_iterator;
    TreeEntry entryAt(std::size_t index) const;
    value_type pairAt(std::size_t index) const { return {paths_.path(index), entryAt(index)}; }

    PathTable paths_;
    std::deque<Held> held_;
    std::deque<Link> links_;
};

}  // namespace alg
