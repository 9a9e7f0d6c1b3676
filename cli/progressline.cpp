/*
 * Takes the four counters of a run as one sample and words such a sample, with a rate, as the
 * progress line.
 */
#include "cli/progressline.h"

#include "alg/runsummary.h"

namespace cli {

// These are four separate loads, so a running job can move a counter between two of them.
ProgressSample sampleProgress(const alg::Progress& progress) {
    return {progress.jobtotal.load(), progress.jobdone.load(), progress.filetotal.load(),
            progress.filedone.load()};
}

std::string progressLine(const ProgressSample& sample, double bytesPerSecond) {
    return std::to_string(sample.jobdone) + "/" + std::to_string(sample.jobtotal) + " files  " +
           alg::formatBytes(sample.filedone) + " of " + alg::formatBytes(sample.filetotal) + "  " +
           alg::formatRate(bytesPerSecond);
}

}  // namespace cli
