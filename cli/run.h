// One run of the engine on a worker thread, watched from the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alg/pendingcheck.h"
#include "alg/progress.h"
#include "alg/runresult.h"
#include "alg/runsetup.h"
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
    // The check of key, settled or pending, that the run takes for its own.
    std::shared_ptr<alg::PendingCheck> check{};
    alg::RunChoices choices{};
    // Filled by the run: the sets it removed for having no source.
    std::vector<std::string> removed{};
    // When set, an open writes damaged sets as they can be read and names
    // each damage here, on the run's thread.
    std::function<void(const std::string& damage)> salvage{};
    const std::atomic<bool>* stop = nullptr;  // alg::RunSetup::stop
};

// The engine's result, with the counters as they stood when the run ended.
struct RunResult : alg::RunResult {
    ProgressSample last;
};

// Called on the calling thread every 100 ms while the run goes, with the
// counters and the seconds since the start.
using TickFn = std::function<void(const ProgressSample&, double)>;

// The engine's work of one command, run on the worker with fresh counters and
// the tally of the result.
using Work = std::function<void(alg::Progress&, alg::RunTally&)>;

// Runs work on a worker thread to its end (alg::runToEnd), calling tick meanwhile.
RunResult runWork(const Work& work, const TickFn& tick);

// dojob through runWork, its log files in request.logDir, its tally in the
// result. The run wipes the key.
RunResult runJob(JobRequest& request, const TickFn& tick);

}  // namespace cli
