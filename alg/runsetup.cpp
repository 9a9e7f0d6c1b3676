/*
 * Small helpers for starting a run: they map a selection's verdict to a tally outcome, fix the log
 * settings and word the refusal for a leftover done list.
 */
#include "alg/runsetup.h"

#include <sys/stat.h>

#include "alg/done.h"

namespace alg {

Outcome leftOutAs(Selected why) {
    return why == Selected::NotListed ? Outcome::NotListed : Outcome::Excluded;
}

loggo::Config runLogConfig(const std::string& logDir) {
    return loggo::Config{loggo::LEVEL_DEBUG, "vorl", 2, logDir};
}

std::optional<std::string> unfinishedSeal(const std::string& in) {
    const std::string list = in + "/" + DONE_NAME;
    struct stat st {};
    // lstat does not follow links, so even a dangling link of that name counts.
    if (::lstat(list.c_str(), &st) != 0) return std::nullopt;
    return "the seal into " + in + " did not finish: " + list +
           " is still there. Run the same seal again to finish it, or remove " + list +
           " to open what is there";
}

}  // namespace alg
