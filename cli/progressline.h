// The one line of progress drawn on a terminal while a run goes.
#pragma once

#include <cstdint>
#include <string>

#include "alg/progress.h"

namespace cli {

// One reading of the four counters of a run.
struct ProgressSample {
    std::int32_t jobtotal = 0;
    std::int32_t jobdone = 0;
    std::int64_t filetotal = 0;
    std::int64_t filedone = 0;
};

ProgressSample sampleProgress(const alg::Progress& progress);

// "3/10 files  12.3 MB of 1.2 GB  45.6 MB/s"
std::string progressLine(const ProgressSample& sample, double bytesPerSecond);

}  // namespace cli
