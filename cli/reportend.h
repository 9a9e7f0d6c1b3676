// How the commands that report a tree entry by entry (verify, check) end:
// what their summaries share, their last line on standard output, what
// standard error says, and the exit status, by the way their run ended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "alg/runtally.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/json.h"
#include "cli/run.h"

namespace cli {

// How a summary line ends: that the seal into SEALED did not finish, then
// verdict ("; all match"), or that a signal stopped the report before it.
std::string summaryEnding(bool unfinishedSeal, bool finished, std::string_view verdict);

// The outcomes of tally that are not 0, as a JSON object of their counts.
std::string outcomesJson(const alg::RunTally& tally);

// The JSON summary of a report stopped at error: counts (the summary object
// of what it reported before), their bytes and seconds, the verdict's member
// allHolds ("all_match") false, and the error.
std::string stoppedSummaryJson(JsonObject counts, std::int64_t bytes, double seconds,
                               std::string_view allHolds, std::string_view error);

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
