// One run over a whole input tree.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "alg/runsetup.h"

namespace alg {

// Seals (doen) or opens every file of input into output; aborts on any failure.
// key, the password, is wiped as soon as its keystream is made and the check
// file is done with it, also when the run is refused.
void dojob(std::atomic<std::int32_t>& jobtotal, std::atomic<std::int32_t>& jobdone,
           std::atomic<std::int64_t>& filetotal, std::atomic<std::int64_t>& filedone,
           const std::string& input, const std::string& output, bool doen, std::string& key,
           std::int64_t split, const RunSetup& setup = {});

}  // namespace alg
