// Values by path for trees of many files: the paths lie end to end in one
// block of bytes and are found again through an open-addressed index, the
// values in a deque, so that an entry costs its path's bytes and its value
// instead of a node, a string and their allocations each. A path once added
// stays; a value stays where it is, so that references to it hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace alg {

// The paths of a PathMap, each once, by the order they were added in.
class PathTable {
  public:
    // The index of path, added when it is not there yet.
    std::size_t add(std::string_view path);
    // The index of path, or npos.
    std::size_t find(std::string_view path) const;
    std::string_view path(std::size_t index) const {
        return std::string_view(bytes_).substr(starts_[index], starts_[index + 1] - starts_[index]);
    }
    std::size_t size() const { return starts_.size() - 1; }
    void swap(PathTable& other) noexcept;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  private:
    // The slot where path is, or the empty one where it would go.
    std::size_t slotOf(std::string_view path) const;
    void grow();

    std::string bytes_;
    std::vector<std::size_t> starts_{0};  // path i is bytes_[starts_[i], starts_[i + 1])
    std::vector<std::uint32_t> slots_;    // index + 1 of a path, 0 for none; a power of two long
};

// An iterator over a map whose entries are numbered from 0, in the order
// they were first set; the map gives the pair at an index (pairAt).
template <class Map, class Pair>
class IndexIterator {
  public:
    IndexIterator() = default;
    IndexIterator(const Map* map, std::size_t index) : map_(map), index_(index) {}
    Pair operator*() const { return map_->pairAt(index_); }
    struct Arrow {
        Pair pair;
        const Pair* operator->() const { return &pair; }
    };
    Arrow operator->() const { return {**this}; }
    IndexIterator& operator++() {
        ++index_;
        return *this;
    }
    bool operator==(const IndexIterator&) const = default;

  private:
    const Map* map_ = nullptr;
    std::size_t index_ = 0;
};

template <class Value>
class PathMap {
  public:
    using value_type = std::pair<std::string_view, const Value&>;

    using const_iterator = IndexIterator<PathMap, value_type>;

    PathMap() = default;
    PathMap(std::initializer_list<std::pair<std::string_view, Value>> values) {
        for (const auto& [path, value] : values) (*this)[path] = value;
    }

    // The value of path, a new one made when it has none: the last one set wins.
    Value& operator[](std::string_view path) {
        const std::size_t index = paths_.add(path);
        if (index == values_.size()) values_.emplace_back();
        return values_[index];
    }
    const_iterator find(std::string_view path) const {
        const std::size_t index = paths_.find(path);
        return index == PathTable::npos ? end() : const_iterator(this, index);
    }
    bool contains(std::string_view path) const { return paths_.find(path) != PathTable::npos; }
    const Value& at(std::string_view path) const {
        const std::size_t index = paths_.find(path);
        if (index == PathTable::npos) throw std::out_of_range("no value of this path");
        return values_[index];
    }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, values_.size()}; }
    void swap(PathMap& other) noexcept {
        paths_.swap(other.paths_);
        values_.swap(other.values_);
    }

  private:
    friend const_iterator;
    value_type pairAt(std::size_t index) const { return {paths_.path(index), values_[index]}; }

    PathTable paths_;
    std::deque<Value> values_;
};

}  // namespace alg
