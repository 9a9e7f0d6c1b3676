// One run of the engine on a worker thread, watched from the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "alg/runtally.h"
#include "cli/progressline.h"

namespace cli {

// The arguments of dojob, as the window's worker hands them over.
struct JobRequest {
    std::string input;   // as typed
    std::string output;  // as typed
    bool doen = true;    // seal; false opens
    std::string key;
    std::int64_t split = 0;
    std::string logDir;  // empty: the working directory
};

struct RunResult {
    bool ok = false;
    std::string text;      // "ok", or the reason of the failure
    ProgressSample last;   // the counters when the run ended
    double seconds = 0.0;  // how long it took
    alg::RunTally tally;   // what became of the files the run got to
};

// Called on the calling thread every 100 ms while the run goes, with the
// counters and the seconds since the start.
using TickFn = std::function<void(const ProgressSample&, double)>;

// Runs dojob, its log files in request.logDir. Nothing thrown by the engine
// gets out: it becomes the result's text. The run wipes the key.
RunResult runJob(JobRequest& request, const TickFn& tick);

}  // namespace cli
