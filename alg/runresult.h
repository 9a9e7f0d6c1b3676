// How one run of the engine ended, the same for every front end: ok, or the
// text of what stopped it, and what it did on the way.
#pragma once

#include <functional>
#include <string>

#include "alg/runtally.h"

namespace alg {

struct RunResult {
    bool ok = false;
    std::string text;      // "ok", or the reason of the failure; never empty
    RunTally tally;        // what became of the files the run got to
    double seconds = 0.0;  // how long the run took
    std::string detail;    // the abort's line in English below text, if it has one
};

// Calls run with a fresh tally and times it. Whatever it throws becomes the
// result's text, an abort's own text above all, and nothing gets out: the
// top of a run's thread calls this.
RunResult runToEnd(const std::function<void(RunTally& tally)>& run);

}  // namespace alg
