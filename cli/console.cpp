#include "cli/console.h"

#include <unistd.h>

#include "cli/fdio.h"
#include "cli/ratemeter.h"

namespace cli {

namespace {

// The line is shared with the echo, which another thread of the log may still
// hold a copy of when the run is over.
RunResult runWithProgress(JobRequest& request, bool quiet) {
    const auto line = std::make_shared<StatusLine>(STDERR_FILENO);
    // A separate standard output needs no care: only a terminal shows the two mixed.
    const bool above = !quiet && isatty(STDOUT_FILENO);
    const EchoScope scope(above   ? loggo::Echo([line](std::string_view text) {
        line->writeAbove(STDOUT_FILENO, text);
    })
                          : quiet ? echoNowhere()
                                  : echoTo(STDOUT_FILENO));
    RateMeter meter;
    // Counted from the start, so that the first tick has a rate already.
    meter.add(0.0, ProgressSample{});
    const RunResult result = runJob(request, [&](const ProgressSample& sample, double seconds) {
        meter.add(seconds, sample);
        line->draw(progressLine(sample, meter.bytesPerSecond()));
    });
    meter.add(result.seconds, result.last);
    line->draw(progressLine(result.last, meter.bytesPerSecond()));
    line->finish();
    return result;
}

}  // namespace

loggo::Echo echoTo(int fd) {
    return [fd](std::string_view text) { writeAll(fd, text); };
}

loggo::Echo echoNowhere() {
    return [](std::string_view) {};
}

RunResult runJobOnConsole(JobRequest& request, bool quiet) {
    if (isatty(STDERR_FILENO)) {
        return runWithProgress(request, quiet);
    }
    const EchoScope scope(quiet ? echoNowhere() : echoTo(STDOUT_FILENO));
    return runJob(request, {});
}

}  // namespace cli
