// A list of many paths held end to end in one block of bytes, not as a string
// each: a run's list of the files of its tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace alg {

class PathList {
  public:
    void push_back(std::string_view path) {
        bytes_.append(path);
        ends_.push_back(bytes_.size());
    }
    std::string_view view(std::size_t index) const {
        const std::size_t start = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(bytes_).substr(start, ends_[index] - start);
    }
    std::string operator[](std::size_t index) const { return std::string(view(index)); }
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    void swap(PathList& other) noexcept {
        bytes_.swap(other.bytes_);
        ends_.swap(other.ends_);
    }

  private:
    std::string bytes_;
    std::vector<std::size_t> ends_;  // path i ends at bytes_[ends_[i]]
};

}  // namespace alg
