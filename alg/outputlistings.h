// What stands in the output directories a seal writes to, each listed once
// instead of a look per member of every set. Only this run writes the output
// (its lock), and a set's names are written only after its own decision, so a
// listing taken at any time of the run tells each set what stood there before
// the run of its own names, and of its parts past those it writes.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "alg/fileio.h"

namespace alg {

using Listing = std::shared_ptr<const std::vector<DirEntry>>;

// The entry of listing named name, or nullptr.
[[nodiscard]] const DirEntry* findEntry(const std::vector<DirEntry>& listing,
                                        const std::string& name);

// How a directory is read: listDir, or a test's stand-in.
using DirLister =
    std::function<std::optional<SysError>(const std::string& dir, std::vector<DirEntry>& entries)>;

class OutputListings {
  public:
    explicit OutputListings(DirLister lister = listDir) : lister_(std::move(lister)) {}

    // Listings held at once; the oldest is dropped past that and listed again
    // when asked for, which gives the same answers.
    static constexpr std::size_t MAX_HELD = 64;

    // The entries of dir in name order, empty when dir is not there; nullptr
    // when it cannot be listed, and the caller must look name by name.
    // Workers ask at once; those who ask while a directory is being listed
    // wait for that listing rather than list it again.
    [[nodiscard]] Listing entriesOf(const std::string& dir);

  private:
    DirLister lister_;
    std::mutex lock_;
    std::unordered_map<std::string, std::shared_future<Listing>> byDir_;
    std::deque<std::string> order_;  // oldest first
};

}  // namespace alg
