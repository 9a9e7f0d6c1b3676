// Part discovery that lists each input directory once per run: the opener
// never writes into its input tree, so the first listing stays true for the
// whole run, and opening a directory of n sets costs n, not n squared.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "alg/fileio.h"

namespace alg {

class PartListings {
  public:
    // The entries of dir that are no directory and whose names match the part
    // pattern, in name order. The first call for dir lists it; a failure aborts.
    // Workers ask at once.
    const std::vector<DirEntry>& partsIn(const std::string& dir);
    // Takes entries, a listing of dir that a walk made, as dir's first listing.
    void keep(const std::string& dir, const std::vector<DirEntry>& entries);

  private:
    std::unordered_map<std::string, std::vector<DirEntry>> byDir_;
    std::unique_ptr<std::mutex> lock_ = std::make_unique<std::mutex>();
};

}  // namespace alg
