/*
 * Turns the first SIGINT or SIGTERM into a flag that running work can poll. The handler reaches
 * only globals, so the constructor clears them before it installs the handler, and the destructor
 * puts the earlier handling back. Afterwards stoppedBySignal tells such a stop from other
 * failures.
 */
#include "cli/interrupt.h"

#include <signal.h>

#include "alg/abort.h"
#include "cli/commands.h"

namespace cli {

namespace {

// A signal handler may touch nothing but lock-free atomics.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
std::atomic<bool> stopAsked{false};
std::atomic<int> firstSignal{0};

constexpr int SIGNALS[] = {SIGINT, SIGTERM};
struct sigaction previous[std::size(SIGNALS)];

extern "C" void onStopSignal(int sig) {
    int none = 0;
    // Only the first signal finds 0 here and is recorded; a later one, of either kind, fails the
    // exchange and goes on to end the process.
    if (firstSignal.compare_exchange_strong(none, sig)) {
        stopAsked.store(true);
        return;
    }
    // Asked twice: the user wants out now. What the done list holds stays whole.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

StopOnSignals::StopOnSignals() {
    stopAsked.store(false);
    firstSignal.store(0);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(SIGNALS); ++i) {
        ::sigaction(SIGNALS[i], &action, &previous[i]);
    }
}

StopOnSignals::~StopOnSignals() {
    for (std::size_t i = 0; i < std::size(SIGNALS); ++i) {
        ::sigaction(SIGNALS[i], &previous[i], nullptr);
    }
}

const std::atomic<bool>& StopOnSignals::stop() const {
    return stopAsked;
}

int StopOnSignals::signal() const {
    return firstSignal.load();
}

// A signal alone proves nothing, as the run may have failed for another reason after it; the text
// must match too.
bool stoppedBySignal(const StopOnSignals& signals, bool ok, const std::string& text) {
    return !ok && signals.signal() != 0 && text == alg::INTERRUPTED;
}

int interruptedStatus(int signal) {
    return signal == SIGTERM ? EXIT_TERMINATED : EXIT_INTERRUPTED;
}

}  // namespace cli
