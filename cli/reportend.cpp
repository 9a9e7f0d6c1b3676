#include "cli/reportend.h"

#include <unistd.h>

#include <iostream>

#include "cli/advice.h"
#include "cli/commands.h"

namespace cli {

int endReport(Console& console, const StopOnSignals& signals, const RunResult& result,
              const ReportEnd& end) {
    if (stoppedBySignal(signals, result.ok, result.text)) {
        (void)console.write(STDOUT_FILENO, end.interrupted);
        std::cerr << LOOK_INTERRUPTED;
        return interruptedStatus(signals.signal());
    }
    if (!result.ok) {
        if (!end.failed.empty()) (void)console.write(STDOUT_FILENO, end.failed);
        std::cerr << failureLines(result, "SEALED", false);
        return end.failedStatus;
    }
    // A summary that could not be written must not pass for a report that holds.
    if (auto err = console.write(STDOUT_FILENO, end.finished)) {
        std::cerr << *err << "\n";
        return EXIT_FAILED;
    }
    return end.finishedStatus;
}

}  // namespace cli
