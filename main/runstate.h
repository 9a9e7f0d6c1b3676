// What one run's worker and tick handler share.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "alg/progress.h"
#include "alg/runresult.h"

namespace vorlui {

// How a run ended, and the summary line of what it did.
struct RunEnd {
    alg::RunResult run;
    std::string summary;
};

struct RunState {
    alg::Progress p;

    // The end of the run; none while the run is going.
    std::optional<RunEnd> result() const {
        const std::lock_guard lock(mu);
        return ended;
    }
    void finish(RunEnd end) {
        const std::lock_guard lock(mu);
        ended = std::move(end);
    }

  private:
    mutable std::mutex mu;
    std::optional<RunEnd> ended;
};

}  // namespace vorlui
