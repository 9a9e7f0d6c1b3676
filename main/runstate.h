// What one run's worker and tick handler share.
#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "alg/progress.h"

namespace vorlui {

struct RunState {
    alg::Progress p;

    // The result text: empty while the run is going, then "ok" or the reason
    // of the failure.
    std::string result() const {
        const std::lock_guard lock(mu);
        return errstr;
    }
    void finish(std::string text) {
        const std::lock_guard lock(mu);
        errstr = std::move(text);
    }

  private:
    mutable std::mutex mu;
    std::string errstr;
};

}  // namespace vorlui
