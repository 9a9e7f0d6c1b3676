// The reading rate of a run, from samples of its counters.
#pragma once

#include <cstdint>
#include <deque>

#include "cli/progressline.h"

namespace cli {

// Bytes read from one sample to the next. When another file (or part file) has
// begun in between, seen as a new total or a count that went back, the rest of
// the earlier one is taken as read as well.
std::int64_t bytesReadBetween(const ProgressSample& before, const ProgressSample& after);

// Averages the rate over the last `window` seconds of samples, so that the
// figure does not jump with every 100 ms tick.
class RateMeter {
  public:
    explicit RateMeter(double windowSeconds = 1.0) : window(windowSeconds) {}

    // seconds: time of the sample since any fixed start, never decreasing.
    void add(double seconds, const ProgressSample& sample);
    double bytesPerSecond() const;

  private:
    struct Point {
        double seconds;
        std::int64_t bytes;  // read since the first sample
    };
    double window;
    ProgressSample last;
    std::deque<Point> points;
};

}  // namespace cli
