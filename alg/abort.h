// Ending a run: one ERROR line, then an Abort carrying the same text.
#pragma once

#include <atomic>
#include <string>

#include "alg/syserror.h"
#include "loggo/abort.h"

namespace alg {

using Abort = loggo::Abort;

[[noreturn]] void showError(const SysError& err);
// The log line holds err alone; detail travels with the abort (loggo::Abort).
[[noreturn]] void showErrorStr(const std::string& err, const std::string& detail = {});

// The text of a run that was asked to stop.
inline constexpr const char* INTERRUPTED = "interrupted";
// Ends the run through showErrorStr(INTERRUPTED) once stop is set, by another
// thread or a signal handler; none is never set.
void abortIfStopped(const std::atomic<bool>* stop);

}  // namespace alg
