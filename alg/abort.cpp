#include "alg/abort.h"

#include "loggo/loggo.h"

namespace alg {

namespace {

// The log's own failure (its ERROR file cannot be opened, say for want of
// descriptors) must not take the place of the failure it was to report.
void logError(const loggo::Format& format, const std::string& text) {
    try {
        loggo::Error(format, text);
    } catch (const Abort&) {
    }
}

}  // namespace

void showError(const SysError& err) {
    // The line names this function, as ever, not the helper.
    logError("%v", err.message());
    throw Abort(err.message());
}

void showErrorStr(const std::string& err, const std::string& detail) {
    logError("%v", err);
    throw Abort(err, detail);
}

void abortIfStopped(const std::atomic<bool>* stop) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) showErrorStr(INTERRUPTED);
}

}  // namespace alg
