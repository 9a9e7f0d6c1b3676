// What a user can do about a run that failed, said in the last line of
// standard error; the run's own text stays above it as the log has it.
#pragma once

#include <string>
#include <string_view>

#include "alg/runresult.h"

namespace cli {

// The failure's text, its English detail where it has one, then a line
// "vorl-cli: ..." for the failures a user can mend; sealedRole names the
// sealed tree on the command line ("OUTPUT" for a seal, "INPUT", "SEALED").
// seal: the run wrote sealed files, it did not open them.
std::string failureLines(const alg::RunResult& result, std::string_view sealedRole, bool seal);

}  // namespace cli
