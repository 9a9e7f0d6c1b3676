// The four counters a run updates and a front end samples.
#pragma once

#include <atomic>
#include <cstdint>

namespace alg {

struct Progress {
    std::atomic<std::int32_t> jobtotal{0};   // files of the run to do
    std::atomic<std::int32_t> jobdone{0};    // files finished or skipped
    std::atomic<std::int64_t> filetotal{0};  // size of the input file being read
    std::atomic<std::int64_t> filedone{0};   // bytes read from it so far
};

}  // namespace alg
