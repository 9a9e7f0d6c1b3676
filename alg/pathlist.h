// A list of many paths held end to end in one block of bytes, not as a string
// each, and the beginning they all share held once: a run's list of the files
// of its tree.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace alg {

class PathList {
  public:
    PathList() = default;
    // Every path pushed begins with prefix.
    explicit PathList(std::string prefix) : prefix_(std::move(prefix)) {}

    void push_back(std::string_view path) {
        if (!path.starts_with(prefix_)) throw std::invalid_argument("a path outside the list's");
        path.remove_prefix(prefix_.size());
        bytes_.append(path);
        ends_.push_back(bytes_.size());
    }
    std::string operator[](std::size_t index) const {
        const std::size_t start = index == 0 ? 0 : ends_[index - 1];
        std::string path;
        path.reserve(prefix_.size() + ends_[index] - start);
        path.append(prefix_).append(std::string_view(bytes_).substr(start, ends_[index] - start));
        return path;
    }
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    void swap(PathList& other) noexcept {
        prefix_.swap(other.prefix_);
        bytes_.swap(other.bytes_);
        ends_.swap(other.ends_);
    }

  private:
    std::string prefix_;
    std::string bytes_;              // each path without the prefix
    std::vector<std::size_t> ends_;  // path i ends at bytes_[ends_[i]]
};

}  // namespace alg
