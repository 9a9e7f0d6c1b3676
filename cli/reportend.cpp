/*
 * Builds the closing lines of a report and picks the exit status. The helpers word parts of a
 * summary; endReport takes the prepared endings, writes the one that fits how the run ended, and
 * puts any error lines on standard error.
 */
#include "cli/reportend.h"

#include <unistd.h>

#include <iostream>

#include "cli/advice.h"
#include "cli/commands.h"

namespace cli {

// A run that did not finish loses its verdict: given "; all match", a finished one ends with just
// that, a stopped one with "; STOPPED BEFORE THE END", each after the note on the seal if there is
// one.
std::string summaryEnding(bool unfinishedSeal, bool finished, std::string_view verdict) {
    std::string text;
    if (unfinishedSeal) text += "; the seal into SEALED did not finish (its done list is there)";
    if (!finished) return text + "; STOPPED BEFORE THE END\n";
    return text + std::string(verdict) + "\n";
}

std::string outcomesJson(const alg::RunTally& tally) {
    JsonObject object;
    // The cast relies on the outcomes being numbered from 0 without holes up to OUTCOME_COUNT.
    for (std::size_t i = 0; i < alg::OUTCOME_COUNT; ++i) {
        const auto outcome = static_cast<alg::Outcome>(i);
        if (tally.count(outcome) > 0)
            object.add(jsonName(alg::outcomeName(outcome)), tally.count(outcome));
    }
    return object.text();
}

std::string stoppedSummaryJson(JsonObject counts, std::int64_t bytes, double seconds,
                               std::string_view allHolds, std::string_view error) {
    return counts.add("bytes", bytes)
               .add("seconds", seconds)
               .add(allHolds, false)
               .add("error", error)
               .text() +
           "\n";
}

int endReport(Console& console, const StopOnSignals& signals, const RunResult& result,
              const ReportEnd& end) {
    // Asked before result.ok, so that a run cut off by a signal is reported as interrupted and not
    // as failed.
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
