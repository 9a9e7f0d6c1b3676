#include "cli/ratemeter.h"

#include <algorithm>

namespace cli {

std::int64_t bytesReadBetween(const ProgressSample& before, const ProgressSample& after) {
    // Skipped files move jobdone only, so it says nothing about the file read.
    const bool sameFile = after.filetotal == before.filetotal && after.filedone >= before.filedone;
    if (sameFile) {
        return after.filedone - before.filedone;
    }
    const std::int64_t restOfEarlier =
        std::max<std::int64_t>(0, before.filetotal - before.filedone);
    return restOfEarlier + std::max<std::int64_t>(0, after.filedone);
}

void RateMeter::add(double seconds, const ProgressSample& sample) {
    const std::int64_t bytes =
        points.empty() ? 0 : points.back().bytes + bytesReadBetween(last, sample);
    last = sample;
    points.push_back({seconds, bytes});
    // Keep one point at or before the start of the window.
    while (points.size() > 2 && points[1].seconds <= seconds - window) {
        points.pop_front();
    }
}

double RateMeter::bytesPerSecond() const {
    if (points.size() < 2) {
        return 0.0;
    }
    const double span = points.back().seconds - points.front().seconds;
    if (span <= 0.0) {
        return 0.0;
    }
    return static_cast<double>(points.back().bytes - points.front().bytes) / span;
}

}  // namespace cli
