// The password of a run and its check against the tree's check file, which
// runs beside the run's start, or before it where a wrong one can be asked
// for again.
#pragma once

#include <optional>
#include <string>

#include "cli/clierror.h"
#include "cli/password.h"
#include "cli/run.h"

namespace cli {

// Tries on a terminal, the first included; a file or the environment gets one.
inline constexpr int PASSWORD_TRIES = 3;

// Sets request.key to the password and request.check to its check. On a
// terminal the check is waited for, and a wrong password asked for again; the
// last wrong one, or another part size, is an error. From a file or the
// environment the check goes on beside the run, which stops before its first
// write when it is refused (refusedPassword).
[[nodiscard]] bool getCheckedPassword(PasswordSources sources, JobRequest& request,
                                      CliError& error);

// The refusal of request's password, once the run that took it has ended.
std::optional<std::string> refusedPassword(const JobRequest& request);

}  // namespace cli
