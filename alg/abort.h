// Ending a run: one ERROR line, then an Abort carrying the same text.
#pragma once

#include <string>

#include "alg/syserror.h"
#include "loggo/abort.h"

namespace alg {

using Abort = loggo::Abort;

[[noreturn]] void showError(const SysError& err);
[[noreturn]] void showErrorStr(const std::string& err);

}  // namespace alg
