// The password of a run, checked against the tree's check file before the run
// starts, so that a wrong one can be asked for again.
#pragma once

#include "cli/clierror.h"
#include "cli/password.h"
#include "cli/run.h"

namespace cli {

// Tries on a terminal, the first included; a file or the environment gets one.
inline constexpr int PASSWORD_TRIES = 3;

// Sets request.key to the password from sources that the tree accepts; a tree
// without a check file accepts any. A wrong password is asked for again on the
// terminal; the last wrong one, or another part size, is an error.
[[nodiscard]] bool getCheckedPassword(PasswordSources sources, JobRequest& request,
                                      CliError& error);

}  // namespace cli
