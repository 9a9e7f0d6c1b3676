// What one run's worker and tick handler share.
#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "alg/progress.h"

namespace vorlui {

// How a run ended: "ok" or the reason of the failure, and the summary line of
// what it did.
struct RunEnd {
    std::string text;
    std::string summary;
};

struct RunState {
    alg::Progress p;

    // The end of the run; its text is empty while the run is going.
    RunEnd result() const {
        const std::lock_guard lock(mu);
        return ended;
    }
    void finish(RunEnd end) {
        const std::lock_guard lock(mu);
        ended = std::move(end);
    }

  private:
    mutable std::mutex mu;
    RunEnd ended;
};

}  // namespace vorlui
