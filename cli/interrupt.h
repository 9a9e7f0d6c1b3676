// Ctrl-C and SIGTERM during a run: the run is asked to stop at its next file
// or block instead of the process ending wherever it is.
#pragma once

#include <atomic>
#include <string>

namespace cli {

// While one lives, the first SIGINT or SIGTERM sets the flag the run looks
// at (alg::RunSetup::stop); a second one ends the process as the signal
// would have. One at a time in a process.
class StopOnSignals {
  public:
    StopOnSignals();
    // The signals' earlier handling back.
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    const std::atomic<bool>& stop() const;
    // The signal that asked the run to stop, or 0.
    int signal() const;
};

// The exit status of a command that the signal stopped: 130 for SIGINT, 143
// for SIGTERM.
int interruptedStatus(int signal);

// Whether a run that ended with ok and text was stopped by one of the signals
// (its abort says alg::INTERRUPTED) rather than failing on its own.
bool stoppedBySignal(const StopOnSignals& signals, bool ok, const std::string& text);

// The last line of verify or check stopped by a signal: they write nothing
// to resume from, so the same command starts over.
inline constexpr const char* LOOK_INTERRUPTED =
    "interrupted: nothing was changed; run the same command again to finish\n";

}  // namespace cli
