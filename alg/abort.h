// Ending a run: one ERROR line, then an Abort carrying the same text.
#pragma once

#include <string>

#include "alg/syserror.h"
#include "loggo/abort.h"

namespace alg {

using Abort = loggo::Abort;

[[noreturn]] void showError(const SysError& err);
// The log line holds err alone; detail travels with the abort (loggo::Abort).
[[noreturn]] void showErrorStr(const std::string& err, const std::string& detail = {});

}  // namespace alg
