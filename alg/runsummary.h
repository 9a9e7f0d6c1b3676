// The line that sums a seal or open run up, the same for every front end.
#pragma once

#include <cstdint>
#include <string>

#include "alg/runtally.h"

namespace alg {

// Bytes in decimal units: "999 B", "1.5 kB", "12.3 MB", "1.2 GB".
std::string formatBytes(std::int64_t bytes);
// A rate in the same units: "12.3 MB/s".
std::string formatRate(double bytesPerSecond);

// "; passed over 2: 1 done, 1 part file" (for a dry run "; would pass over
// ..."), each reason the tally counts with its count.
std::string passedOverText(const RunTally& tally, bool dryRun);

struct RunFigures {
    bool seal = true;
    RunTally tally;
    std::int32_t jobtotal = 0;  // files of the run's kind, done ones included
    double seconds = 0.0;
    bool dryRun = false;  // what a run would do: no time, no rate
};

// "sealed 3 files, 2.6 MB in 0.4 s (6.5 MB/s); passed over 2: 1 done, 1 part file\n";
// for a dry run "would seal 3 files, 2.6 MB; would pass over 2: ...".
std::string runSummary(const RunFigures& figures);

}  // namespace alg
