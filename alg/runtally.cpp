/*
 * Gives each outcome its display word and derives the passed-over total from the per-outcome
 * counters. The words are more than labels: the summary's plural helper looks at how they begin
 * and end, so rewording one can change its plural.
 */
#include "alg/runtally.h"

#include <numeric>

namespace alg {

std::string_view outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Handled:
            return "handled";
        case Outcome::Done:
            return "done";
        case Outcome::StateFile:
            return "state file";
        case Outcome::NotRegular:
            return "not regular";
        case Outcome::PartFile:
            return "part file";
        case Outcome::SealedFile:
            return "sealed file";
        case Outcome::PlainFile:
            return "plain file";
        case Outcome::Excluded:
            return "excluded";
        case Outcome::NotListed:
            return "not listed";
        case Outcome::Unchanged:
            return "unchanged";
        case Outcome::LinkToDir:
            return "link to directory";
        case Outcome::LinkToFile:
            return "link to file";
        case Outcome::DanglingLink:
            return "dangling link";
    }
    return "unknown";
}

std::int64_t RunTally::passedOver() const {
    // With 3 handled, 1 done and 1 part file, the sum 5 less 3 gives 2. The typed zero keeps the
    // sum in 64 bits.
    return std::accumulate(files.begin(), files.end(), std::int64_t{0}) - count(Outcome::Handled);
}

}  // namespace alg
