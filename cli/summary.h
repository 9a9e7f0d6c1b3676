// The lines that sum a seal or open run up on standard error.
#pragma once

#include <cstdint>
#include <string>

#include "alg/runtally.h"

namespace cli {

struct RunFigures {
    bool seal = true;
    alg::RunTally tally;
    std::int32_t jobtotal = 0;  // files of the run's kind, done ones included
    double seconds = 0.0;
    bool dryRun = false;  // what a run would do: no time, no rate
};

// "sealed 3 files, 2.6 MB in 0.4 s (6.5 MB/s); passed over 2: 1 done, 1 part file\n";
// for a dry run "would seal 3 files, 2.6 MB; would pass over 2: ...".
std::string runSummary(const RunFigures& figures);
// For a run that handled no file, a line that says why and what the user may
// have meant; empty otherwise.
std::string runHint(const RunFigures& figures);

}  // namespace cli
