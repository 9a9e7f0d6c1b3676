// How the commands that report a tree entry by entry (verify, check) end:
// their last line on standard output, what standard error says, and the exit
// status, by the way their run ended.
#pragma once

#include <string>

#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/run.h"

namespace cli {

struct ReportEnd {
    // A signal stopped the run: the summary of what was reported before it.
    std::string interrupted;
    // The run failed: the summary of what was reported before it, or empty
    // (the text's report leaves the failure to standard error).
    std::string failed;
    // The run came to its end: the summary of the whole report.
    std::string finished;
    int failedStatus;
    int finishedStatus;
};

// Writes the summary that fits result and returns the command's exit status.
int endReport(Console& console, const StopOnSignals& signals, const RunResult& result,
              const ReportEnd& end);

}  // namespace cli
